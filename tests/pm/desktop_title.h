// What the desktop's window manager is given as the screen window's title,
// read from the X server: kept apart, as Xlib's macros clash with the tests'.
#pragma once

#include <SDL.h>

#include <string>

namespace quvo::test {

// The window's _NET_WM_NAME, which window managers show before WM_NAME;
// "(not X11)" or "(none)" when there is none to read.
std::string DesktopTitle(SDL_Window* window);

// The window's WM_NAME, as tools that read only it get it (the type's name,
// a colon, the text converted to UTF-8): "COMPOUND_TEXT:naïve — x" where it
// is in one of ICCCM's encodings; the type's name alone where Xlib cannot
// convert it.
std::string LegacyTitle(SDL_Window* window);

}  // namespace quvo::test
