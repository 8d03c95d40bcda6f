// SDL's events as a person's mouse and keyboard give them to a screen that
// shows the desktop, at desktop points (y upward; the screen's grows down).
// The program that includes this links SDL itself.
#pragma once

#include <SDL.h>
#include <pmhost.h>

#include <cstdio>

namespace quvo::test {

inline int ScreenY(LONG desktopY) {
  return static_cast<int>(pm::DesktopRectOf(HWND_DESKTOP).yTop - 1 - desktopY);
}

// A press (SDL_MOUSEBUTTONDOWN) or release (SDL_MOUSEBUTTONUP) of the left
// button.
inline SDL_Event MouseButtonEvent(Uint32 window, Uint32 type, POINTL at) {
  SDL_Event e{};
  e.button.type = type;
  e.button.windowID = window;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = static_cast<int>(at.x);
  e.button.y = ScreenY(at.y);
  return e;
}

inline SDL_Event MouseMotionEvent(Uint32 window, POINTL at, bool held) {
  SDL_Event e{};
  e.motion.type = SDL_MOUSEMOTION;
  e.motion.windowID = window;
  e.motion.state = held ? SDL_BUTTON_LMASK : 0;
  e.motion.x = static_cast<int>(at.x);
  e.motion.y = ScreenY(at.y);
  return e;
}

// The wheel turned over a point: `y` notches, away from the person unless
// the direction is SDL_MOUSEWHEEL_FLIPPED.
inline SDL_Event WheelEvent(Uint32 window, POINTL at, int y,
                            Uint32 direction = SDL_MOUSEWHEEL_NORMAL) {
  SDL_Event e{};
  e.wheel.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = window;
  e.wheel.y = y;
  e.wheel.direction = direction;
  e.wheel.mouseX = static_cast<Sint32>(at.x);
  e.wheel.mouseY = ScreenY(at.y);
  return e;
}

// A key going down (SDL_KEYDOWN) or up (SDL_KEYUP).
inline SDL_Event KeyEvent(Uint32 window, Uint32 type, SDL_Keycode key, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.key.type = type;
  e.key.windowID = window;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  e.key.keysym.mod = mod;
  return e;
}

// Typed text, as much of it as one event holds.
inline SDL_Event TextEvent(Uint32 window, const char* utf8) {
  SDL_Event e{};
  e.text.type = SDL_TEXTINPUT;
  e.text.windowID = window;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
  return e;
}

inline SDL_Event WindowEvent(Uint32 window, Uint8 event) {
  SDL_Event e{};
  e.window.type = SDL_WINDOWEVENT;
  e.window.windowID = window;
  e.window.event = event;
  return e;
}

}  // namespace quvo::test
