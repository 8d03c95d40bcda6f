// Static controls: texts, group boxes and outlines. They take no input; a
// click on one goes to nobody.
#include "controls.h"

using namespace pm::detail;

namespace pm::detail {

const WindowClass* BuiltinStaticClass() {
  static const WindowClass cls{"#static", WinDefWindowProc, 0, 4, nullptr};
  return &cls;
}

// A client of a host's frame, which the host gives a procedure of its own.
const WindowClass* BuiltinClientClass() {
  static const WindowClass cls{"#client", WinDefWindowProc, 0, 4, nullptr};
  return &cls;
}

ControlKind KindOf(const Window& w) {
  // Windows point at the process's copies of the built-in classes, which
  // keep their names ('#' names cannot be registered).
  auto is = [&](const WindowClass* builtin) { return w.cls && w.cls->name == builtin->name; };
  if (IsFrame(w)) return ControlKind::Frame;
  if (is(BuiltinStaticClass())) return ControlKind::Static;
  if (is(BuiltinButtonClass())) return ControlKind::Button;
  if (is(BuiltinSliderClass())) return ControlKind::Slider;
  if (is(BuiltinMenuClass())) return ControlKind::Menu;
  if (is(BuiltinEntryFieldClass())) return ControlKind::EntryField;
  if (is(BuiltinProgressBarClass())) return ControlKind::ProgressBar;
  return ControlKind::Other;
}

POINTL DesktopOrigin(const Window& w) {
  POINTL origin{0, 0};
  for (const Window* p = &w; p && p->handle != HWND_DESKTOP; p = Find(p->parent)) {
    origin.x += p->x;
    origin.y += p->y;
  }
  return origin;
}

RECTL DesktopRect(const Window& w) {
  const POINTL o = DesktopOrigin(w);
  return RECTL{o.x, o.y, o.x + w.cx, o.y + w.cy};
}

HWND FocusWindow() { return Find(S().focus) ? S().focus : NULLHANDLE; }

}  // namespace pm::detail
