/*
 * Sets a window's WM_NAME through Xlib functions looked up at run time in the copy already in the
 * process; when a lookup or the conversion fails, the name stays as it was.
 */
#include "x11_name.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

namespace pm::detail {

void SetLegacyWindowName(SDL_Window* window, const char* title) {
  SDL_SysWMinfo info;
  // SDL checks this version to know the struct's layout, so it must be filled in before the query.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  // The Xlib SDL loaded for itself: the window system does not link it.
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD yields null instead of loading the library afresh.
  if (!xlib) return;
  using ToProperty = int (*)(Display*, char**, int, XICCEncodingStyle, XTextProperty*);
  using SetName = void (*)(Display*, ::Window, XTextProperty*);
  using Free = int (*)(void*);
  const auto toProperty = reinterpret_cast<ToProperty>(dlsym(xlib, "Xutf8TextListToTextProperty"));
  const auto setName = reinterpret_cast<SetName>(dlsym(xlib, "XSetWMName"));
  const auto free = reinterpret_cast<Free>(dlsym(xlib, "XFree"));
  char* list[] = {const_cast<char*>(title)};
  XTextProperty name{};
  if (toProperty && setName && free &&
      toProperty(info.info.x11.display, list, 1, XStdICCTextStyle, &name) == Success) {
    setName(info.info.x11.display, info.info.x11.window, &name);
    // Xlib allocated the converted text, so its own XFree releases it.
    free(name.value);
  }
  dlclose(xlib);  // SDL keeps it loaded
}

}  // namespace pm::detail
