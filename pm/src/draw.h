// The drawing room: the grey 3D look's colours, and a painter that draws
// boxes, edges, lines and texts in one window's own coordinates (origin at
// its lower left, y upward, right and top exclusive), only where that window
// shows. Each window class paints its windows with it (WindowClass::paint);
// draw.cpp composes the windows into a picture.
#pragma once

#include <pmwin.h>

#include <algorithm>
#include <cstdint>

#include "state.h"
#include "text.h"

namespace pm::detail {

struct Rgb {
  uint8_t r, g, b;
};

inline constexpr Rgb kFace{192, 192, 192};   // dialogs and controls
inline constexpr Rgb kLight{255, 255, 255};  // lit edges
inline constexpr Rgb kSoftLight{223, 223, 223};
inline constexpr Rgb kShadow{128, 128, 128};  // shaded edges
inline constexpr Rgb kDark{0, 0, 0};          // outer shade, outlines, foreground
inline constexpr Rgb kText{0, 0, 0};
inline constexpr Rgb kDisabledText{128, 128, 128};
// Entry fields and the empty part of a progress bar.
inline constexpr Rgb kFieldFill{255, 255, 255};
inline constexpr Rgb kHighlight{0, 0, 128};  // an open menu's current item
inline constexpr Rgb kHighlightText{255, 255, 255};

inline RECTL Intersect(const RECTL& a, const RECTL& b) {
  return RECTL{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom),
               std::min(a.xRight, b.xRight), std::min(a.yTop, b.yTop)};
}

inline RECTL Inset(const RECTL& r, LONG by) {
  return RECTL{r.xLeft + by, r.yBottom + by, r.xRight - by, r.yTop - by};
}

inline RECTL Offset(const RECTL& r, LONG dx, LONG dy) {
  return RECTL{r.xLeft + dx, r.yBottom + dy, r.xRight + dx, r.yTop + dy};
}

inline RECTL LocalRect(const Window& w) { return RECTL{0, 0, w.cx, w.cy}; }

inline bool Disabled(const Window& w) { return (w.style & WS_DISABLED) != 0; }

class Canvas;

// Draws in one window's own coordinates, only where that window may show.
class Painter {
 public:
  Painter(Canvas& canvas, POINTL origin, RECTL clip)
      : canvas_(canvas), origin_(origin), clip_(clip) {}

  // The same window, kept inside `r` as well (its own coordinates).
  Painter Within(const RECTL& r) const;

  void Pixel(LONG x, LONG y, Rgb c) const;
  void Blend(LONG x, LONG y, Rgb c, uint8_t alpha) const;
  void Fill(const RECTL& r, Rgb c) const;
  // Both ends given, the second exclusive.
  void HLine(LONG x0, LONG x1, LONG y, Rgb c) const { Fill(RECTL{x0, y, x1, y + 1}, c); }
  void VLine(LONG x, LONG y0, LONG y1, Rgb c) const { Fill(RECTL{x, y0, x + 1, y1}, c); }
  void Outline(const RECTL& r, Rgb c) const { Edge(r, c, c); }
  // One ring of a 3D edge: light from the top left, so a raised part has its
  // top and left lit and its bottom and right shaded, a sunken part the
  // other way round.
  void Edge(const RECTL& r, Rgb topLeft, Rgb bottomRight) const;
  // A sunken box, as slider shafts, entry fields and progress bars are
  // drawn: filled, in two rings; what lies inside them is left to the caller.
  void Sunken(const RECTL& r, Rgb fill) const;
  // Every other pixel of the rectangle's outline, as the keyboard focus shows.
  void Dotted(const RECTL& r, Rgb c) const;
  // A label in lines (split at '\n'), aligned in `box` by the DT_* flags and
  // kept inside it; the marked character is underlined. Nothing without the
  // font.
  void Text(const RECTL& box, const Label& label, ULONG align, Rgb colour) const;

 private:
  bool Inside(LONG x, LONG y) const {
    return x >= clip_.xLeft && x < clip_.xRight && y >= clip_.yBottom && y < clip_.yTop;
  }

  Canvas& canvas_;
  POINTL origin_;  // the window's lower left on the canvas
  RECTL clip_;     // canvas coordinates
};

}  // namespace pm::detail
