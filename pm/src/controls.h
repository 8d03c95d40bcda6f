// What the built-in controls and frames look like from outside their own
// files: their kind, their parts' rectangles and their state, for drawing,
// input and automation. All rectangles are in the window's own coordinates
// (origin at its lower left, y upward, right and top exclusive).
#pragma once

#include <pmwin.h>

#include <optional>

#include "state.h"

namespace pm::detail {

enum class ControlKind { Other, Frame, Static, Button, Slider };
ControlKind KindOf(const Window& w);

// ---- Frames ----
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
// The character after '~' in a text, lower-cased, or 0.
char MnemonicOf(const std::string& text);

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

// ---- Geometry ----
// The window's lower-left corner in desktop coordinates.
POINTL DesktopOrigin(const Window& w);
RECTL DesktopRect(const Window& w);

// ---- Focus ----
HWND FocusWindow();

}  // namespace pm::detail
