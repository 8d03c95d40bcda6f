// Reading what the window system drew and where: a picture's pixels with y
// upward, as windows are placed, and the points and corners of rectangles.
#pragma once

#include <pmhost.h>

#include <array>
#include <cstdint>
#include <vector>

namespace quvo::test {

using Rgb = std::array<uint8_t, 3>;

// x from the left, y upward from the bottom row.
inline Rgb DrawnAt(const pm::Picture& picture, LONG x, LONG y) {
  const size_t at = (static_cast<size_t>(picture.height - 1 - y) * picture.width + x) * 3;
  return Rgb{picture.rgb[at], picture.rgb[at + 1], picture.rgb[at + 2]};
}

inline POINTL Centre(const RECTL& r) {
  return POINTL{(r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2};
}

// Left, bottom, right, top: one value to compare and print.
inline std::vector<LONG> Corners(const RECTL& r) { return {r.xLeft, r.yBottom, r.xRight, r.yTop}; }

}  // namespace quvo::test
