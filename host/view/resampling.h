// How the view turns a picture, or a reduced copy of it, into screen pixels:
// enlarged, each screen pixel takes the pixel under its middle; shrunk, the
// area average of the pixels its square covers, in fixed point, over the
// checkerboard where there is alpha. What the renderer draws tiles with and
// the Fit copy is made with, so that both give the same pixels.
#pragma once

#include <pmwin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "view/look.h"

namespace quvo::host::view {

// Weights of the pixels a screen pixel averages, in fixed point: each
// direction's sum to 1 << kWeightBits, so that a colour times the two
// directions' weights fits 32 bits.
inline constexpr int kWeightBits = 10;
inline constexpr uint32_t kWeightOne = 1u << kWeightBits;
inline constexpr int kProductBits = 2 * kWeightBits;
// Half of a place's whole weight, to round its sums.
inline constexpr uint32_t kProductHalf = 1u << (kProductBits - 1);

// x / 255, rounded, for x up to 255 * 255.
inline uint32_t Div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// What the screen places along one direction take from a copy: the places
// [begin, end) show the picture, each averaging `count` pixels from
// `first` with its weights (summing to kWeightOne).
struct AxisTaps {
  LONG begin = 0, end = 0;
  std::vector<int32_t> first;
  std::vector<uint16_t> count;
  std::vector<uint32_t> weightAt;
  std::vector<uint16_t> weights;
  bool single = true;  // each place one pixel, whole
};

// The places [from, to) of a direction whose picture starts at view place
// `origin`, shown at `scale` screen pixels a copy pixel; the copy has
// `pixels` pixels, of which `length` (a fraction at its far edge) are
// picture. Enlarged, each place takes the pixel under its middle; shrunk,
// the average of the pixels its square covers, each by how much of it.
AxisTaps TapsFor(LONG from, LONG to, LONG origin, LONG shown, double scale, int pixels,
                 double length);

// The copy a part of the view draws from.
struct Source {
  const uint8_t* rgb = nullptr;
  const uint8_t* alpha = nullptr;  // none: opaque
  int width = 0;
  bool premultiplied = false;
};

inline uint8_t Checker(LONG x, LONG y) {
  return ((x / kCheckerSize) ^ (y / kCheckerSize)) & 1 ? kCheckerDark : kCheckerLight;
}

// A pixel over the checkerboard grey `under`: straight colour, or colour
// premultiplied by its alpha.
inline uint8_t Over(uint32_t colour, uint32_t alpha, uint32_t under, bool premultiplied) {
  if (premultiplied)
    return static_cast<uint8_t>(std::min<uint32_t>(colour + Div255(under * (255 - alpha)), 255));
  return static_cast<uint8_t>(Div255(colour * alpha + under * (255 - alpha)));
}

// `n` places of one row from place `from` of `cols` on, written from `out`
// on, from one pixel of the copy each. `checkerX`, `checkerY`: the first
// place's distance from the picture's corner, for the checkerboard.
void NearestRow(uint8_t* out, const Source& s, int row, const AxisTaps& cols, size_t from, LONG n,
                LONG checkerX, LONG checkerY);

// Each of `n` places from place `from` of `cols` on, in the row place `at`
// of `rows`: the copy's pixels it covers, summed by their weights (red,
// green, blue and, with kAlpha, alpha, with colour premultiplied by it),
// into `sums`, which has room for 4 values a place.
template <bool kAlpha>
void SumPlaces(std::vector<uint32_t>& sums, const Source& s, const AxisTaps& rows, size_t at,
               const AxisTaps& cols, size_t from, LONG n);

// The same, each place the average of the copy's rows that row place `at`
// takes and of the pixels across that its place takes, over the
// checkerboard. `sums` has room for 4 values a place.
template <bool kAlpha>
void AveragedRow(uint8_t* out, const Source& s, const AxisTaps& rows, size_t at,
                 const AxisTaps& cols, size_t from, LONG n, std::vector<uint32_t>& sums,
                 LONG checkerX, LONG checkerY);

// A whole tile of an opaque copy shrunk, `width` × `height` places from
// places `colFrom` and `rowFrom` of `cols` and `rows`, into `out` (rows of
// `width` pixels): each of the copy's rows it needs is averaged across once,
// and the places' rows are sums of those. False, with nothing drawn, if a
// place takes more than three pixels either way.
bool AveragedTile(uint8_t* out, const Source& s, int pixelsX, int pixelsY, const AxisTaps& cols,
                  size_t colFrom, LONG width, const AxisTaps& rows, size_t rowFrom, LONG height);

}  // namespace quvo::host::view
