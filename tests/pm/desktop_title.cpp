/*
 * Asks SDL for the X11 display and window behind an SDL window, then reads the title properties
 * from the X server. Both functions answer with a fixed string when there is no X11 window or no
 * title. What Xlib allocates is copied into a std::string and freed before returning.
 */
#include "desktop_title.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <clocale>

namespace quvo::test {

std::string DesktopTitle(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL fills the struct only if its version is set beforehand.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return "(not X11)";
  Display* display = info.info.x11.display;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  // A missing property still returns Success, with data left null, so both are checked.
  if (XGetWindowProperty(display, info.info.x11.window, XInternAtom(display, "_NET_WM_NAME", False),
                         0, 1024, False, XInternAtom(display, "UTF8_STRING", False), &type, &format,
                         &count, &left, &data) != Success ||
      !data)
    return "(none)";
  std::string title(reinterpret_cast<char*>(data), count);
  XFree(data);
  return title;
}

std::string LegacyTitle(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return "(not X11)";
  Display* display = info.info.x11.display;
  XTextProperty name{};
  if (!XGetWMName(display, info.info.x11.window, &name) || !name.value) return "(none)";
  char* typeName = XGetAtomName(display, name.encoding);
  std::string title = typeName ? typeName : "?";
  XFree(typeName);
  // Converted as a reader in a UTF-8 locale would.
  const std::string was = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(display, &name, &list, &count) == Success && count > 0)
    title += std::string(":") + list[0];
  if (list) XFreeStringList(list);
  // The old name was copied before the switch, as setlocale may reuse the storage it returns.
  std::setlocale(LC_CTYPE, was.c_str());
  XFree(name.value);
  return title;
}

}  // namespace quvo::test
