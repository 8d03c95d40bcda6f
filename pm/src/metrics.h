// Fixed sizes of the window system's own parts, in pixels.
#pragma once

#include <pmwin.h>

namespace pm::detail {

// A frame's title bar, the close box at its right end (with a system menu),
// and the menu bar under it.
constexpr LONG kTitleBarHeight = 20;
constexpr LONG kCloseBoxSize = 16;
constexpr LONG kMenuBarHeight = 22;

// One dialog unit in pixels: a quarter of the average character width across
// and an eighth of the character height up, for the system font's 8 x 16 cell.
constexpr LONG kDialogUnitX = 2;
constexpr LONG kDialogUnitY = 2;

// Pixel height of text in controls and title bars.
constexpr LONG kFontPixelSize = 12;

}  // namespace pm::detail
