// Fixed sizes of the window system's own parts, in pixels.
#pragma once

#include <pmwin.h>

namespace pm::detail {

constexpr LONG kThinBorder = 1;    // FS_BORDER / FCF_BORDER
constexpr LONG kDialogBorder = 3;  // FS_DLGBORDER / FCF_DLGBORDER
constexpr LONG kSizeBorder = 4;    // FCF_SIZEBORDER
constexpr LONG kTitleBarHeight = 20;
// The close box at the right end of a title bar with a system menu.
constexpr LONG kCloseBoxSize = 16;

// One dialog unit in pixels: a quarter of the average character width across
// and an eighth of the character height up, for the system font's 8 x 16 cell.
constexpr LONG kDialogUnitX = 2;
constexpr LONG kDialogUnitY = 2;

// Slider parts.
constexpr LONG kSliderArmWidth = 10;
constexpr LONG kSliderArmHeight = 20;
constexpr LONG kSliderShaftHeight = 6;

// Menus: the bar under a frame's title bar, and its pull-downs.
constexpr LONG kMenuBarHeight = 22;
constexpr LONG kMenuBarItemPadding = 8;  // either side of a bar item's text
constexpr LONG kMenuBorder = 2;          // a pull-down's raised edge
constexpr LONG kMenuItemHeight = 20;
constexpr LONG kMenuSeparatorHeight = 8;
constexpr LONG kMenuTextIndent = 16;  // either side of a pull-down item's text
constexpr LONG kMenuMinWidth = 80;

// Entry fields: the sunken edge and a pixel of margin inside it.
constexpr LONG kEntryInset = 3;

// Pixel height of text in controls and title bars.
constexpr LONG kFontPixelSize = 12;

}  // namespace pm::detail
