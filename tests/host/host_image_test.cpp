// The picture handed to the plug-in: turned in place from the file's layout
// into blue, green, red bottom row first, exactly as a copy would be, and
// the fully transparent pixels' own colours put back into what the effect
// delivers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "picture.h"

namespace quvo::host {
namespace {

image::Image Varied(int width, int height, bool withAlpha) {
  image::Image picture;
  picture.width = width;
  picture.height = height;
  for (int i = 0; i < width * height; ++i) {
    picture.rgb.push_back(static_cast<uint8_t>(i * 7 + 1));
    picture.rgb.push_back(static_cast<uint8_t>(i * 13 + 2));
    picture.rgb.push_back(static_cast<uint8_t>(i * 29 + 3));
    if (withAlpha) picture.alpha.push_back(i % 3 == 0 ? 0 : static_cast<uint8_t>(i % 5 * 60));
  }
  return picture;
}

constexpr Rgb kTransparent{250, 5, 77};

// Odd and even heights (a middle row turns where it is), one row, one
// column, with and without alpha.
TEST(HostImage, TakenInPlaceIsExactlyTheCopy) {
  for (const auto& [width, height] : {std::pair{5, 4}, {5, 3}, {7, 1}, {1, 6}, {1, 1}}) {
    for (const bool withAlpha : {false, true}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                   (withAlpha ? " with alpha" : ""));
      image::Image picture = Varied(width, height, withAlpha);
      const HostImage copy = ToHostImage(picture, kTransparent);
      std::vector<uint8_t> clearColours;
      const image::Image before = picture;
      HostImage taken = TakeAsHostImage(picture, kTransparent, clearColours);
      EXPECT_TRUE(picture.rgb.empty());
      EXPECT_EQ(picture.alpha, before.alpha);
      ASSERT_EQ(taken.width, width);
      ASSERT_EQ(taken.height, height);
      EXPECT_EQ(0, std::memcmp(taken.pixels(), copy.pixels(), copy.size()));

      // A picture the reader gave in the plug-in's layout is taken as it is.
      image::Image held = before;
      held.rgb.assign(copy.pixels(), copy.pixels() + copy.size());
      held.layout = image::PixelLayout::BgrBottomUp;
      std::vector<uint8_t> heldClear;
      const HostImage heldTaken = TakeAsHostImage(held, kTransparent, heldClear);
      EXPECT_EQ(0, std::memcmp(heldTaken.pixels(), copy.pixels(), copy.size()));

      // What the effect delivers: every pixel changed; then the clear ones
      // get their own colours back, the others keep the delivered.
      for (size_t i = 0; i < taken.size(); ++i) taken.pixels()[i] ^= 0xFF;
      const std::vector<uint8_t> delivered(taken.pixels(), taken.pixels() + taken.size());
      RestoreClear(taken, picture.alpha, clearColours);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const size_t file = static_cast<size_t>(y) * width + x;
          const size_t held = (static_cast<size_t>(height - 1 - y) * width + x) * 3;
          const bool clear = withAlpha && before.alpha[file] == 0;
          for (int c = 0; c < 3; ++c) {
            const uint8_t expected =
                clear ? before.rgb[file * 3 + 2 - c] : delivered[held + static_cast<size_t>(c)];
            EXPECT_EQ(taken.pixels()[held + static_cast<size_t>(c)], expected)
                << "pixel " << x << "," << y << " channel " << c;
          }
        }
    }
  }
}

}  // namespace
}  // namespace quvo::host
