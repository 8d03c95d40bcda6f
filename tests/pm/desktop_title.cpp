#include "desktop_title.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace quvo::test {

std::string DesktopTitle(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return "(not X11)";
  Display* display = info.info.x11.display;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, info.info.x11.window, XInternAtom(display, "_NET_WM_NAME", False),
                         0, 1024, False, XInternAtom(display, "UTF8_STRING", False), &type, &format,
                         &count, &left, &data) != Success ||
      !data)
    return "(none)";
  std::string title(reinterpret_cast<char*>(data), count);
  XFree(data);
  return title;
}

}  // namespace quvo::test
