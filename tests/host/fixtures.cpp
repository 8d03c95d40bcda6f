/*
 * Builds the small pictures the end-to-end tests feed to the program, writes them as BMP and PPM
 * bytes, and computes and compares what should come back. A picture here holds red, green, blue
 * for each pixel, top row first; the renderer's rows and a usual BMP run from the bottom in blue,
 * green, red. BmpBytes and PatternRgb therefore turn both orders, while PpmBytes copies the bytes
 * as they are. SamePixels closes the round by comparing such bytes with a picture read back.
 */
#include "fixtures.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace quvo::test {

// The cast makes the index arithmetic run in size_t. Nothing checks the bounds: x and y must lie
// inside the picture.
Colour PixelAt(const image::Image& picture, int x, int y) {
  const uint8_t* p = &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
  return {p[0], p[1], p[2]};
}

void SetPixel(image::Image& picture, int x, int y, Colour c) {
  uint8_t* p = &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

image::Image VariedPicture(int width, int height) {
  image::Image picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(static_cast<size_t>(width) * height * 3);
  uint32_t state = 12345;
  // The seed is fixed, so one size gives the same picture in every run. The top byte is taken
  // because the low bits of such a generator repeat after few steps.
  for (uint8_t& byte : picture.rgb) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return picture;
}

image::Image EveryColourPicture() {
  image::Image picture;
  picture.width = 4096;
  picture.height = 4096;
  picture.rgb.resize(size_t{3} << 24);
  // The colour is also the pixel's index: 0x010203 is 66051, which lies at x 515, y 16.
  for (uint32_t colour = 0; colour < (1u << 24); ++colour) {
    uint8_t* p = &picture.rgb[size_t{colour} * 3];
    p[0] = static_cast<uint8_t>(colour >> 16);
    p[1] = static_cast<uint8_t>(colour >> 8);
    p[2] = static_cast<uint8_t>(colour);
  }
  return picture;
}

std::vector<uint8_t> BmpBytes(const image::Image& picture, bool topDown) {
  // Rows are rounded up to four bytes: 41 pixels take 123 bytes and one of padding, 40 take 120
  // and none.
  const uint32_t stride = (static_cast<uint32_t>(picture.width) * 3 + 3) & ~3u;
  BmpFields bmp;
  bmp.width = picture.width;
  bmp.height = topDown ? -picture.height : picture.height;
  for (int row = 0; row < picture.height; ++row) {
    const int y = topDown ? row : picture.height - 1 - row;
    for (int x = 0; x < picture.width; ++x) {
      const Colour c = PixelAt(picture, x, y);
      bmp.pixels.insert(bmp.pixels.end(), {c.b, c.g, c.r});
    }
    // Padding of a value a reader must not take for pixels.
    for (uint32_t i = static_cast<uint32_t>(picture.width) * 3; i < stride; ++i)
      bmp.pixels.push_back(0xEE);
  }
  return MakeBmp(bmp);
}

std::vector<uint8_t> PpmBytes(const image::Image& picture) {
  const std::string header = "P6\n# made by hand\n" + std::to_string(picture.width) + " " +
                             std::to_string(picture.height) + "\n255\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  out.insert(out.end(), picture.rgb.begin(), picture.rgb.end());
  return out;
}

std::vector<uint8_t> PatternRgb(int width, int height, int angle, SliderPositions sliders) {
  const std::vector<BYTE> bgr = ExpectedPattern(width, height, angle, sliders);
  std::vector<uint8_t> rgb(bgr.size());
  const size_t stride = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    const BYTE* from = &bgr[static_cast<size_t>(height - 1 - y) * stride];
    uint8_t* to = &rgb[static_cast<size_t>(y) * stride];
    for (size_t i = 0; i < stride; i += 3) {
      to[i] = from[i + 2];
      to[i + 1] = from[i + 1];
      to[i + 2] = from[i];
    }
  }
  return rgb;
}

void MakeSocket(const std::filesystem::path& file) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so that strcpy has room for the closing zero byte.
  ASSERT_LT(file.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, file.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// Where two pictures of one size differ: the first pixel and how many.
::testing::AssertionResult SamePixels(const std::vector<uint8_t>& expected,
                                      const image::Image& actual) {
  // The loop below indexes both buffers with one i, so unequal sizes must end here.
  if (expected.size() != actual.rgb.size())
    return ::testing::AssertionFailure() << "sizes differ: " << expected.size()
                                         << " bytes expected, " << actual.rgb.size() << " found";
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < expected.size(); i += 3) {
    if (std::equal(&expected[i], &expected[i] + 3, &actual.rgb[i])) continue;
    // Only the first difference sets `first`; later ones just count.
    if (differing++ == 0) first = i / 3;
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  const size_t i = first * 3;
  return ::testing::AssertionFailure()
         << differing << " pixels differ, the first at x " << first % actual.width << ", y "
         << first / actual.width << ": expected " << int{expected[i]} << "," << int{expected[i + 1]}
         << "," << int{expected[i + 2]} << ", found " << int{actual.rgb[i]} << ","
         << int{actual.rgb[i + 1]} << "," << int{actual.rgb[i + 2]};
}

}  // namespace quvo::test
