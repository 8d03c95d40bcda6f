// The program's icon, made by the build in two steps around a run of
// quvo-host itself:
//   quvo-icon square SIZE OUT.png      a rounded square, opaque inside and
//                                      fully transparent around it, for
//                                      `quvo-host apply` to draw its bands in
//   quvo-icon shrink IN.png SIZE OUT.png
//                                      that picture at SIZE × SIZE, each
//                                      pixel the area average of those it
//                                      covers, as the editor's view shrinks
// so that every size of the icon shows the same bands.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"
#include "view/resampling.h"

namespace {

using quvo::image::Image;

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

Image Square(int size) {
  Image square;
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

Image Shrink(const Image& picture, int size) {
  namespace view = quvo::host::view;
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
  Image shrunk;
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
        // Back from premultiplied: the colour of what shows.
        const uint32_t premultiplied = (sum[c] + view::kProductHalf) >> view::kProductBits;
        shrunk.rgb[at * 3 + c] = alpha == 0 ? 0
                                            : static_cast<uint8_t>(std::min<uint32_t>(
                                                  (premultiplied * 255 + alpha / 2) / alpha, 255));
      }
    }
  }
  return shrunk;
}

std::optional<int> Size(std::string_view text) {
  int size = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || size > 4096) return std::nullopt;
    size = size * 10 + (c - '0');
  }
  if (size < 1 || size > 4096) return std::nullopt;
  return size;
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s square SIZE OUT.png | shrink IN.png SIZE OUT.png\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "square") {
      const std::optional<int> size = Size(args[1]);
      if (!size) return Usage(argv[0]);
      quvo::image::WriteImage(std::string(args[2]), Square(*size), quvo::image::Format::Png);
      return 0;
    }
    if (args.size() == 4 && args[0] == "shrink") {
      const std::optional<int> size = Size(args[2]);
      if (!size) return Usage(argv[0]);
      const Image picture = quvo::image::ReadImage(std::string(args[1]));
      quvo::image::WriteImage(std::string(args[3]), Shrink(picture, *size),
                              quvo::image::Format::Png);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return Usage(argv[0]);
}
