// The screen's window's name as the X protocol's older readers take it,
// apart from the window system's own names (Xlib's Window and Status clash
// with them).
#pragma once

struct SDL_Window;

namespace pm::detail {

// WM_NAME set to `title` (UTF-8) in ICCCM's own encodings: STRING where it
// is Latin-1, else COMPOUND_TEXT. Xlib in a UTF-8 locale writes it in that
// locale's encoding, named "UTF-8", which tools that read WM_NAME (xdotool,
// window managers that predate _NET_WM_NAME) cannot convert. Nothing where
// the window is not on X11. Called with a UTF-8 locale in place.
void SetLegacyWindowName(SDL_Window* window, const char* title);

}  // namespace pm::detail
