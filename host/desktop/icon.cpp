#include "desktop/icon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "view/resampling.h"

namespace quvo::host {

namespace {

// The square's margin and its corners' radius, as parts of the side.
constexpr double kMargin = 1.0 / 16;
constexpr double kRadius = 0.18;

// How much of the pixel whose middle lies at (x, y) the rounded square
// covers: its signed distance from the edge, made a ramp one pixel wide.
double Coverage(double x, double y, int size) {
  const double half = size / 2.0;
  const double inner = half - size * kMargin - size * kRadius;  // the straight edges' half
  const double dx = std::max(std::abs(x - half) - inner, 0.0);
  const double dy = std::max(std::abs(y - half) - inner, 0.0);
  const double outside = std::hypot(dx, dy) - size * kRadius;
  return std::clamp(0.5 - outside, 0.0, 1.0);
}

}  // namespace

image::Image IconSquare(int size) {
  image::Image square;
  square.width = square.height = size;
  const size_t pixels = static_cast<size_t>(size) * static_cast<size_t>(size);
  square.rgb.assign(pixels * 3, 0);
  square.alpha.resize(pixels);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      square.alpha[static_cast<size_t>(y) * size + x] =
          static_cast<uint8_t>(std::lround(Coverage(x + 0.5, y + 0.5, size) * 255));
  return square;
}

image::Image ShrinkIcon(const image::Image& picture, int size) {
  std::vector<uint8_t> opaque;
  if (picture.alpha.empty())
    opaque.assign(static_cast<size_t>(picture.width) * picture.height, 255);
  const view::Source source{picture.rgb.data(),
                            picture.alpha.empty() ? opaque.data() : picture.alpha.data(),
                            picture.width, false};
  const view::AxisTaps cols =
      view::TapsFor(0, size, 0, size, double(size) / picture.width, picture.width, picture.width);
  const view::AxisTaps rows = view::TapsFor(0, size, 0, size, double(size) / picture.height,
                                            picture.height, picture.height);
  image::Image shrunk;
  shrunk.width = shrunk.height = size;
  shrunk.rgb.resize(static_cast<size_t>(size) * size * 3);
  shrunk.alpha.resize(static_cast<size_t>(size) * size);
  std::vector<uint32_t> sums(static_cast<size_t>(size) * 4);
  for (int y = 0; y < size; ++y) {
    view::SumPlaces<true>(sums, source, rows, static_cast<size_t>(y), cols, 0, size);
    for (int x = 0; x < size; ++x) {
      const uint32_t* sum = sums.data() + static_cast<size_t>(x) * 4;
      const uint32_t alpha = (sum[3] + view::kProductHalf) >> view::kProductBits;
      const size_t at = static_cast<size_t>(y) * size + x;
      shrunk.alpha[at] = static_cast<uint8_t>(alpha);
      for (int c = 0; c < 3; ++c) {
        // Back from premultiplied: the colour of what shows, not darkened
        // by the transparent pixels beside it.
        const uint32_t premultiplied = (sum[c] + view::kProductHalf) >> view::kProductBits;
        shrunk.rgb[at * 3 + c] = alpha == 0 ? 0
                                            : static_cast<uint8_t>(std::min<uint32_t>(
                                                  (premultiplied * 255 + alpha / 2) / alpha, 255));
      }
    }
  }
  return shrunk;
}

}  // namespace quvo::host
