// Sizes of the window system's own parts, in pixels at a scale of 1, and
// the screen's scale that every one of them is drawn at.
#pragma once

#include <pmhost.h>
#include <pmwin.h>

#include <cmath>

namespace pm::detail {

void SetScale(double scale);
using pm::Scaled;
inline LONG Px(LONG base) { return ScaledPixels(base); }
inline double Scale() { return ScreenScale(); }

// A frame's title bar, the close box at its right end (with a system menu),
// and the menu bar under it.
inline constexpr Scaled kTitleBarHeight{20};
inline constexpr Scaled kCloseBoxSize{16};
inline constexpr Scaled kMenuBarHeight{22};

// One dialog unit in pixels at a scale of 1: a quarter of the average
// character width across and an eighth of the character height up, for the
// system font's 8 x 16 cell.
constexpr LONG kDialogUnitX = 2;
constexpr LONG kDialogUnitY = 2;

// Dialog units to pixels at the screen's scale: a place, and a length from
// a place (its far edge's place less its own, so that neighbours meet).
inline LONG DialogX(LONG units) {
  return static_cast<LONG>(std::lround(units * kDialogUnitX * Scale()));
}
inline LONG DialogY(LONG units) {
  return static_cast<LONG>(std::lround(units * kDialogUnitY * Scale()));
}

// Pixel height of text in controls and title bars.
inline constexpr Scaled kFontPixelSize{12};

}  // namespace pm::detail
