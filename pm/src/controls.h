// What the built-in controls and frames look like from outside their own
// files: their kind, their parts' rectangles and their state, for drawing,
// input and automation. All rectangles are in the window's own coordinates
// (origin at its lower left, y upward, right and top exclusive).
#pragma once

#include <pmwin.h>

#include <optional>
#include <string>
#include <vector>

#include "state.h"

namespace pm::detail {

enum class ControlKind { Other, Frame, Static, Button, Slider, Menu, EntryField, ProgressBar };
ControlKind KindOf(const Window& w);

// ---- Frames ----
// A frame's menu bar (FID_MENU), or none.
HWND FrameMenuOf(const Window& frame);
ULONG FrameFlagsOf(const Window& frame);  // FCF_*
LONG FrameBorderOf(const Window& frame);
// The border width a frame of this style and these flags gets.
LONG FrameBorderFor(ULONG style, ULONG flags);
// Empty (all zero) when the frame has no such part.
RECTL TitleBarRect(const Window& frame);
RECTL CloseBoxRect(const Window& frame);

// ---- Push buttons ----
struct ButtonView {
  bool isDefault = false;  // BS_DEFAULT
  bool pressed = false;    // held down by the mouse
};
ButtonView ButtonViewOf(const Window& button);
// Presses a push button as a click or Space would: it tells its owner.
void PressButton(HWND button, bool byMouse);

// ---- Sliders ----
struct SliderView {
  LONG increments = 0;
  LONG arm = 0;     // increment index the arm stands on
  RECTL shaft{};    // the groove
  RECTL armRect{};  // the arm
};
std::optional<SliderView> SliderViewOf(const Window& slider);
// The x of the arm's centre on an increment.
LONG SliderIncrementX(const Window& slider, LONG increment);
// The increment nearest to a pointer x.
LONG SliderIncrementAt(const Window& slider, LONG x);

// ---- Menus ----
struct MenuItemView {
  RECTL rect{};
  std::string text;         // '~' marks included
  std::string accelerator;  // what followed a tab, shown at the right
  bool separator = false;
  bool disabled = false;
  bool highlighted = false;  // the bar item whose pull-down is open, a pull-down's current item
};
struct MenuView {
  bool bar = false;  // a frame's menu bar, else a pull-down
  std::vector<MenuItemView> items;
};
std::optional<MenuView> MenuViewOf(const Window& menu);
// The menu bar whose pull-down is open, or none.
HWND OpenMenuBar();
// Closes the open pull-down, if any, choosing nothing.
void CloseMenus();
// True when one of the bar's items marks the letter with '~'.
bool MenuBarHasMnemonic(const Window& bar, char letter);
bool IsPullDown(const Window& w);

// ---- Entry fields ----
struct EntryFieldView {
  std::u32string text;
  size_t caret = 0;  // characters before the caret
  LONG scroll = 0;   // pixels of the text scrolled out at the left
};
std::optional<EntryFieldView> EntryFieldViewOf(const Window& field);
// The window's text was set by a program.
void EntryFieldTextSet(HWND field);

// ---- Progress bars ----
struct ProgressView {
  ULONG done = 0;
  ULONG total = 0;
  // The part done of `whole` (the bar's width, or 100 for the percentage),
  // rounded down; more done than the total shows all of it, no total none.
  LONG Of(LONG whole) const;
};
std::optional<ProgressView> ProgressViewOf(const Window& bar);

// ---- Geometry ----
inline bool IsEmpty(const RECTL& r) { return r.xLeft >= r.xRight || r.yBottom >= r.yTop; }
// Right and top edges exclusive.
inline bool Contains(const RECTL& r, POINTL p) {
  return p.x >= r.xLeft && p.x < r.xRight && p.y >= r.yBottom && p.y < r.yTop;
}
// The window's lower-left corner in desktop coordinates.
POINTL DesktopOrigin(const Window& w);
RECTL DesktopRect(const Window& w);

// ---- Focus ----
HWND FocusWindow();

}  // namespace pm::detail
