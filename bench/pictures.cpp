/*
 * Makes the benchmarks' test pictures as packed top-down RGB, and keeps the last one made. Picture
 * compares the kind and megapixels asked for with those of the kept picture, and on a mismatch has
 * SizeOf choose the dimensions and Bands or Photo fill the pixels. Bands and Photo keep nothing
 * themselves, so calling them directly builds a new picture each time.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "plugin.h"

namespace quvo::bench {

using image::Image;

const char* KindName(Kind kind) { return kind == Kind::Bands ? "bands" : "photo"; }

// Any number other than 12 or 100 gives the 24-megapixel size.
Size SizeOf(int megapixels) {
  if (megapixels == 100) return Size{10000, 10000};
  return megapixels == 12 ? Size{4000, 3000} : Size{6000, 4000};
}

// The effect's pattern as its kernel draws it, in the README's colours
// (slider positions 99, 60, 10) at a spacing of 30, turned into the file's
// top-down RGB.
Image Bands(Size size) {
  const BarParameters bars = {ScaleSliderColour(99), ScaleSliderColour(60), ScaleSliderColour(10),
                              30, 278};
  const BarRegion region = {0, 0, size.width, size.height};
  std::vector<BYTE> bgr(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 3);
  RenderBarsRegion(&bars, &region, bgr.data(), nullptr, nullptr);
  Image image;
  image.width = size.width;
  image.height = size.height;
  image.rgb.resize(bgr.size());
  const size_t rowBytes = static_cast<size_t>(size.width) * 3;
  for (int y = 0; y < size.height; ++y) {
    // The kernel's rows run bottom-up, so at height 4000 the file's row 0 comes from row 3999 of
    // the buffer.
    const BYTE* from = bgr.data() + static_cast<size_t>(size.height - 1 - y) * rowBytes;
    uint8_t* to = image.rgb.data() + static_cast<size_t>(y) * rowBytes;
    for (size_t x = 0; x < rowBytes; x += 3) {
      to[x] = from[x + 2];
      to[x + 1] = from[x + 1];
      to[x + 2] = from[x];
    }
  }
  return image;
}

Image Photo(Size size) {
  Image image;
  image.width = size.width;
  image.height = size.height;
  image.rgb.resize(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 3);
  const std::filesystem::path file =
      std::filesystem::path(QUVO_TESTDATA_DIR) / "exif-orientation" / "Landscape_0.jpg";
  if (std::filesystem::exists(file)) {
    // Mirrored at every tile's edge, so that no seam runs through it.
    const Image tile = quvo::image::ReadImage(file);
    // Odd-numbered tiles are read backwards: with a side of 4, positions 3, 4, 5 and 7 read 3, 3,
    // 2 and 0, and 8 starts again at 0.
    const auto at = [](int i, int side) {
      return (i / side) % 2 == 0 ? i % side : side - 1 - i % side;
    };
    uint8_t* to = image.rgb.data();
    for (int y = 0; y < size.height; ++y) {
      const uint8_t* row =
          tile.rgb.data() + static_cast<size_t>(at(y, tile.height)) * tile.width * 3;
      for (int x = 0; x < size.width; ++x, to += 3)
        std::copy_n(row + static_cast<size_t>(at(x, tile.width)) * 3, 3, to);
    }
    return image;
  }
  // The fixed seed gives the same noise on every run, so that timings and file sizes can be
  // compared.
  std::mt19937 random(1);
  std::normal_distribution<double> grain(0, 6);
  uint8_t* to = image.rgb.data();
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      for (int c = 0; c < 3; ++c, ++to) {
        // The gradient stays between 38 and 218, but the grain has no bound, hence the clamp
        // before the cast to a byte.
        const double smooth = 128 + 90 * std::sin(x * 0.002 * (c + 1) + y * 0.003);
        *to = static_cast<uint8_t>(std::clamp(smooth + grain(random), 0.0, 255.0));
      }
  return image;
}

// The reference holds only until a call with another kind or size, which frees the picture behind
// it.
const Image& Picture(Kind kind, int megapixels) {
  static std::unique_ptr<Image> kept;
  static std::pair<Kind, int> keptFor;
  if (!kept || keptFor != std::pair{kind, megapixels}) {
    // Freed before the next is made, so that two pictures are never held here at once; at 100
    // megapixels each takes 300 MB.
    kept.reset();
    const Size size = SizeOf(megapixels);
    kept = std::make_unique<Image>(kind == Kind::Bands ? Bands(size) : Photo(size));
    keptFor = {kind, megapixels};
  }
  return *kept;
}

}  // namespace quvo::bench
