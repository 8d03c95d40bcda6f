// Small pictures and files for the end-to-end tests of quvo-host, and what
// the module's renderer gives, as a file holds it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "expected_pattern.h"
#include "files.h"
#include "image/image.h"

namespace quvo::test {

struct Colour {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Colour&) const = default;
};

Colour PixelAt(const image::Image& picture, int x, int y);
void SetPixel(image::Image& picture, int x, int y, Colour c);

// Many colours, none of them repeating in a simple way.
image::Image VariedPicture(int width, int height);

// Each of the 2^24 colours once, 4096 x 4096 pixels: no colour is left
// for the transparent one.
image::Image EveryColourPicture();

// Files written by hand, as other programs write them: 24-bit BMP with
// padded rows (bottom-up, or top-down with a negative height), binary PPM
// with a comment in its header.
std::vector<uint8_t> BmpBytes(const image::Image& picture, bool topDown);
std::vector<uint8_t> PpmBytes(const image::Image& picture);

// A socket bound at `file`, its descriptor closed: the file stays.
void MakeSocket(const std::filesystem::path& file);

// The pattern the module renders at `angle` for the sliders, as a picture
// holds it: top row first, red, green, blue (the plug-in's row 0 is the
// bottom of the picture).
std::vector<uint8_t> PatternRgb(int width, int height, int angle, SliderPositions sliders);

// Where two pictures of one size differ: the first pixel and how many.
::testing::AssertionResult SamePixels(const std::vector<uint8_t>& expected,
                                      const image::Image& actual);

}  // namespace quvo::test
