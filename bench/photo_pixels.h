// Photo-like pixels for the writers' benchmarks: the EXIF test suite's
// landscape, mirrored into tiles, or noise over gradients where the suite
// is not there (QUVO_TESTDATA_DIR).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>

#include "image/image.h"

inline quvo::image::Image PhotoPixels(int width, int height) {
  using quvo::image::Image;
  Image image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  const std::filesystem::path file =
      std::filesystem::path(QUVO_TESTDATA_DIR) / "exif-orientation" / "Landscape_0.jpg";
  if (std::filesystem::exists(file)) {
    // Mirrored at every tile's edge, so that no seam runs through it.
    const Image tile = quvo::image::ReadImage(file);
    const auto at = [](int i, int side) {
      return (i / side) % 2 == 0 ? i % side : side - 1 - i % side;
    };
    uint8_t* to = image.rgb.data();
    for (int y = 0; y < height; ++y) {
      const uint8_t* row =
          tile.rgb.data() + static_cast<size_t>(at(y, tile.height)) * tile.width * 3;
      for (int x = 0; x < width; ++x, to += 3)
        std::copy_n(row + static_cast<size_t>(at(x, tile.width)) * 3, 3, to);
    }
    return image;
  }
  std::mt19937 random(1);
  std::normal_distribution<double> grain(0, 6);
  uint8_t* to = image.rgb.data();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c, ++to) {
        const double smooth = 128 + 90 * std::sin(x * 0.002 * (c + 1) + y * 0.003);
        *to = static_cast<uint8_t>(std::clamp(smooth + grain(random), 0.0, 255.0));
      }
  return image;
}
