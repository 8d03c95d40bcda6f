// What the desktop's window manager is given as the screen window's title,
// read from the X server: kept apart, as Xlib's macros clash with the tests'.
#pragma once

#include <SDL.h>

#include <string>

namespace quvo::test {

// The window's _NET_WM_NAME, which window managers show before WM_NAME;
// "(not X11)" or "(none)" when there is none to read.
std::string DesktopTitle(SDL_Window* window);

}  // namespace quvo::test
