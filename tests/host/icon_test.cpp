// The icon's two steps: the rounded square the effect draws in, and its
// shrinking to the theme's sizes.
#include "desktop/icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using quvo::host::IconSquare;
using quvo::host::ShrinkIcon;
using quvo::image::Image;

uint8_t AlphaAt(const Image& image, int x, int y) {
  return image.alpha[static_cast<size_t>(y) * image.width + x];
}

TEST(IconSquare, IsOpaqueInsideTransparentAtItsCornersAndTheSameOnEverySide) {
  for (int size : {16, 48, 1024}) {
    SCOPED_TRACE(size);
    const Image square = IconSquare(size);
    ASSERT_EQ(square.alpha.size(), static_cast<size_t>(size) * size);
    EXPECT_EQ(AlphaAt(square, size / 2, size / 2), 255);
    // The rounded corners and the margin show nothing.
    EXPECT_EQ(AlphaAt(square, 0, 0), 0);
    EXPECT_EQ(AlphaAt(square, size - 1, size - 1), 0);
    EXPECT_EQ(AlphaAt(square, 0, size / 2), 0);
    bool partial = false;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const uint8_t a = AlphaAt(square, x, y);
        // Mirrored across and down, and turned a quarter.
        ASSERT_EQ(a, AlphaAt(square, size - 1 - x, y)) << x << "," << y;
        ASSERT_EQ(a, AlphaAt(square, x, size - 1 - y)) << x << "," << y;
        ASSERT_EQ(a, AlphaAt(square, y, x)) << x << "," << y;
        partial |= a > 0 && a < 255;
      }
    EXPECT_TRUE(partial) << "an edge without antialiasing";
  }
}

Image Filled(int size, uint8_t r, uint8_t g, uint8_t b, std::vector<uint8_t> alpha = {}) {
  Image image;
  image.width = image.height = size;
  for (int i = 0; i < size * size; ++i) image.rgb.insert(image.rgb.end(), {r, g, b});
  image.alpha = std::move(alpha);
  return image;
}

TEST(ShrinkIcon, AveragesWhatShowsWithoutDarkeningItByTransparentPixels) {
  // Left half opaque orange, right half transparent black: shrunk to one
  // pixel, half of it shows, still orange.
  std::vector<uint8_t> alpha;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) alpha.push_back(x < 2 ? 255 : 0);
  Image picture = Filled(4, 0, 0, 0, alpha);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 2; ++x) {
      uint8_t* p = picture.rgb.data() + (static_cast<size_t>(y) * 4 + x) * 3;
      p[0] = 250, p[1] = 140, p[2] = 10;
    }
  const Image one = ShrinkIcon(picture, 1);
  EXPECT_NEAR(one.alpha[0], 128, 1);
  EXPECT_NEAR(one.rgb[0], 250, 1);
  EXPECT_NEAR(one.rgb[1], 140, 1);
  EXPECT_NEAR(one.rgb[2], 10, 1);
}

TEST(ShrinkIcon, KeepsAnEvenColourAtEverySizeAndThePictureAtItsOwn) {
  const Image even = Filled(1024, 200, 90, 30);
  for (int size : {16, 22, 24, 48, 512}) {
    SCOPED_TRACE(size);
    const Image shrunk = ShrinkIcon(even, size);
    ASSERT_EQ(shrunk.width, size);
    ASSERT_EQ(shrunk.height, size);
    EXPECT_EQ(shrunk.rgb, Filled(size, 200, 90, 30).rgb);
    EXPECT_EQ(shrunk.alpha, std::vector<uint8_t>(static_cast<size_t>(size) * size, 255));
  }
  // At its own size, the same pixels: the colour as near as alpha in eight
  // bits keeps it (premultiplied, a faint pixel holds little of it).
  const Image square = IconSquare(48);
  const Image drawn = Filled(48, 17, 99, 201, square.alpha);
  const Image same = ShrinkIcon(drawn, 48);
  EXPECT_EQ(same.alpha, drawn.alpha);
  for (size_t i = 0; i < drawn.alpha.size(); ++i) {
    if (drawn.alpha[i] < 64) continue;
    for (int c = 0; c < 3; ++c)
      ASSERT_NEAR(same.rgb[i * 3 + c], drawn.rgb[i * 3 + c], 2)
          << i << " alpha " << int(drawn.alpha[i]);
  }
}

}  // namespace
