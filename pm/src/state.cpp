/*
 * Keeps the table of windows by handle, which starts out with the desktop, and the table of window
 * classes, filled from the built-in ones. Windows name their parent and children by handle, not
 * pointer, so walks up or down the tree go through Find and stop or skip where a handle is no
 * longer known. The drawing scale is held apart from that state, in a variable of its own.
 */
#include "state.h"

#include <algorithm>
#include <cmath>

#include "button.h"
#include "entry_field.h"
#include "frame.h"
#include "list_box.h"
#include "menu.h"
#include "metrics.h"
#include "progress.h"
#include "scroll_bar.h"
#include "slider.h"
#include "static.h"

namespace pm::detail {

namespace {

constexpr LONG kDesktopWidth = 1024;
constexpr LONG kDesktopHeight = 768;

MRESULT DesktopProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

State::State() : backend(MakeHeadlessBackend()) {
  auto desktop = std::make_unique<Window>();
  desktop->handle = HWND_DESKTOP;
  desktop->cx = kDesktopWidth;
  desktop->cy = kDesktopHeight;
  desktop->style = WS_VISIBLE;
  desktop->proc = DesktopProc;
  desktop->words.assign(4, 0);
  windows.emplace(HWND_DESKTOP, std::move(desktop));

  for (const WindowClass* builtin :
       {BuiltinFrameClass(), BuiltinSliderClass(), BuiltinStaticClass(), BuiltinButtonClass(),
        BuiltinClientClass(), BuiltinMenuClass(), BuiltinEntryFieldClass(),
        BuiltinProgressBarClass(), BuiltinScrollBarClass(), BuiltinListBoxClass()}) {
    auto cls = std::make_unique<WindowClass>(*builtin);
    classes.emplace(cls->name, std::move(cls));
  }
}

// Built on the first call. The constructor works on its own members because calling S() or Find
// from it would re-enter this initialisation, which is undefined.
State& S() {
  static State state;
  return state;
}

Window* Find(HWND hwnd) {
  auto& windows = S().windows;
  auto it = windows.find(hwnd);
  if (it == windows.end()) return nullptr;
  return it->second.get();
}

bool IsAnchor(HAB hab) { return S().anchors.count(hab) != 0; }

// A window is within itself. The ancestor test precedes the desktop stop, so asking for
// HWND_DESKTOP succeeds for a window whose chain reaches it.
bool IsWithin(const Window& w, HWND ancestor) {
  for (const Window* p = &w; p; p = p->parent ? Find(p->parent) : nullptr) {
    if (p->handle == ancestor) return true;
    if (p->handle == HWND_DESKTOP) return false;
  }
  return false;
}

// A chain that breaks off before the desktop is not showing, even if each window on it is visible.
bool IsShowing(const Window& w) {
  for (const Window* p = &w; p; p = p->parent ? Find(p->parent) : nullptr) {
    if (!(p->style & WS_VISIBLE)) return false;
    if (p->handle == HWND_DESKTOP) return true;
  }
  return false;
}

void InvalidateTree(Window& w) {
  w.invalid = true;
  for (HWND child : w.children)
    if (Window* c = Find(child)) InvalidateTree(*c);
}

}  // namespace pm::detail

namespace pm::detail {

namespace {
double screenScale = 1.0;
}  // namespace

// NaN fails the comparison too and becomes 1.
void SetScale(double scale) { screenScale = scale > 0 ? scale : 1.0; }

}  // namespace pm::detail

namespace pm {

double ScreenScale() { return detail::screenScale; }

LONG ScaledPixels(LONG base) {
  const double scale = detail::screenScale;
  if (scale == 1.0 || base == 0) return base;
  // lround takes halves away from zero: 6 at 1.25 is 7.5, giving 8. A nonzero length never
  // vanishes: 1 at 0.25 stays 1.
  const LONG scaled = static_cast<LONG>(std::lround(base * scale));
  return scaled == 0 ? (base > 0 ? 1 : -1) : scaled;
}

}  // namespace pm
