// Where the effect acts and how it shows, from the command line: each result
// held byte for byte against one composed here from the plain effect's own
// output (on the whole picture, or on the part a region or mask gives it),
// with the blend formulas worked out in whole numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host_program.h"
#include "image/image.h"

namespace {

namespace fs = std::filesystem;
using namespace quvo::test;
using quvo::image::Format;
using quvo::image::Image;

// B(Cb, Cs) in 8-bit units as a fraction n / d, from the W3C's formulas.
struct Fraction {
  int64_t n, d;
};

Fraction Blended(const std::string& mode, int64_t b, int64_t s) {
  if (mode == "normal") return {s, 1};
  if (mode == "multiply") return {b * s, 255};
  if (mode == "screen") return {255 * (b + s) - b * s, 255};
  if (mode == "darken") return {std::min(b, s), 1};
  if (mode == "difference") return {b > s ? b - s : s - b, 1};
  if (mode == "exclusion") return {255 * (b + s) - 2 * b * s, 255};
  ADD_FAILURE() << "no reference for " << mode;
  return {0, 1};
}

// (1 - o·m)·Cb + o·m·B, rounded half up, o in percent and m out of 255.
uint8_t Reference(const std::string& mode, int opacity, int coverage, uint8_t b, uint8_t s) {
  const Fraction blended = Blended(mode, b, s);
  const int64_t w = int64_t{opacity} * coverage, full = 25500;
  const int64_t n = (full - w) * b * blended.d + w * blended.n;  // over full · d
  return static_cast<uint8_t>((2 * n + full * blended.d) / (2 * full * blended.d));
}

Image Crop(const Image& picture, int x0, int y0, int width, int height) {
  Image crop;
  crop.width = width;
  crop.height = height;
  for (int y = y0; y < y0 + height; ++y) {
    const uint8_t* row = &picture.rgb[(static_cast<size_t>(y) * picture.width + x0) * 3];
    crop.rgb.insert(crop.rgb.end(), row, row + width * 3);
  }
  return crop;
}

class ComposeOptions : public ModuleHost {
 protected:
  // The picture at `file` with the effect applied as `options` say.
  Image Applied(const std::string& file, const std::vector<std::string>& options,
                const std::string& output) {
    std::vector<std::string> args{"apply"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"{dir}/" + file, "-o", "{dir}/" + output});
    EXPECT_TRUE(Succeeded(Run(args)));
    return quvo::image::ReadImage(At(output));
  }
};

struct BlendCase {
  const char* name;
  std::string mode;
  int opacity;
};
void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.name; }

class Blends : public ComposeOptions, public ::testing::WithParamInterface<BlendCase> {};

// Fully transparent pixels stay as they were, colour and alpha, in every
// mode; every other pixel is the formula on the plain result.
TEST_P(Blends, ThePlainEffectsResultIntoThePicture) {
  const BlendCase& c = GetParam();
  Image input = VariedPicture(40, 30);
  input.alpha.assign(40 * 30, 255);
  for (size_t i = 0; i < input.alpha.size(); i += 7) input.alpha[i] = 0;
  for (size_t i = 3; i < input.alpha.size(); i += 11) input.alpha[i] = 90;
  quvo::image::WriteImage(At("in.png"), input, Format::Png);
  const Image plain = Applied("in.png", {}, "plain.png");
  const Image out =
      Applied("in.png", {"--mode", c.mode, "--opacity", std::to_string(c.opacity)}, "out.png");
  std::vector<uint8_t> expected = input.rgb;
  for (size_t i = 0; i < expected.size(); ++i)
    if (input.alpha[i / 3] != 0)
      expected[i] = Reference(c.mode, c.opacity, 255, input.rgb[i], plain.rgb[i]);
  EXPECT_TRUE(SamePixels(expected, out));
  EXPECT_EQ(out.alpha, input.alpha);
}

INSTANTIATE_TEST_SUITE_P(ModesAndOpacities, Blends,
                         ::testing::Values(BlendCase{"NormalAt40", "normal", 40},
                                           BlendCase{"NormalAt0", "normal", 0},
                                           BlendCase{"MultiplyAt100", "multiply", 100},
                                           BlendCase{"ScreenAt73", "screen", 73},
                                           BlendCase{"DarkenAt50", "darken", 50},
                                           BlendCase{"DifferenceAt100", "difference", 100},
                                           BlendCase{"ExclusionAt33", "exclusion", 33}),
                         [](const auto& info) { return info.param.name; });

// The effect is given the region alone, so its bands centre on the region's
// lower-left corner: the plain effect on a picture cut to the region.
TEST_F(ComposeOptions, RegionIsThePlainEffectOnThePictureCutToIt) {
  const Image input = VariedPicture(40, 30);
  quvo::image::WriteImage(At("in.png"), input, Format::Png);
  quvo::image::WriteImage(At("cut.png"), Crop(input, 5, 4, 20, 12), Format::Png);
  const Image cut = Applied("cut.png", {}, "cut-out.png");
  for (const int opacity : {100, 30}) {
    SCOPED_TRACE(opacity);
    const Image out = Applied(
        "in.png", {"--region", "5,4,20,12", "--opacity", std::to_string(opacity)}, "out.png");
    std::vector<uint8_t> expected = input.rgb;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20 * 3; ++x) {
        uint8_t& p = expected[(static_cast<size_t>(y + 4) * 40 + 5) * 3 + x];
        p = Reference("normal", opacity, 255, p, cut.rgb[static_cast<size_t>(y) * 60 + x]);
      }
    EXPECT_TRUE(SamePixels(expected, out));
  }
  // A region reaching past the picture's edges is cut to them.
  const Image past = Applied("in.png", {"--region", "30,25,100,100"}, "past.png");
  quvo::image::WriteImage(At("corner.png"), Crop(input, 30, 25, 10, 5), Format::Png);
  const Image corner = Applied("corner.png", {}, "corner-out.png");
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(PixelAt(past, 30 + x, 25 + y), PixelAt(corner, x, y));
  EXPECT_EQ(PixelAt(past, 29, 24), PixelAt(input, 29, 24));
}

// A grey mask: the effect gets its bounding box and shows as much as the
// mask is white; inverted, the box is the whole picture and the mask's
// block shows the effect the least.
TEST_F(ComposeOptions, MaskGivesItsBoxAndHowMuchShows) {
  const Image input = VariedPicture(40, 30);
  quvo::image::WriteImage(At("in.png"), input, Format::Png);
  Image mask;
  mask.width = 40;
  mask.height = 30;
  mask.rgb.assign(40 * 30 * 3, 0);
  auto grey = [](int x, int y) { return static_cast<uint8_t>(1 + (x * 13 + y * 7) % 255); };
  for (int y = 8; y < 22; ++y)
    for (int x = 10; x < 30; ++x) SetPixel(mask, x, y, {grey(x, y), grey(x, y), grey(x, y)});
  quvo::image::WriteImage(At("mask.png"), mask, Format::Png);
  quvo::image::WriteImage(At("box.png"), Crop(input, 10, 8, 20, 14), Format::Png);
  const Image box = Applied("box.png", {}, "box-out.png");
  const Image whole = Applied("in.png", {}, "whole.png");

  const Image masked = Applied("in.png", {"--mask", "{dir}/mask.png"}, "masked.png");
  const Image inverted =
      Applied("in.png", {"--mask", "{dir}/mask.png", "--invert-mask"}, "inverted.png");
  std::vector<uint8_t> expectMasked = input.rgb, expectInverted = whole.rgb;
  for (int y = 8; y < 22; ++y)
    for (int x = 10; x < 30; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t at = (static_cast<size_t>(y) * 40 + x) * 3 + c;
        const uint8_t b = input.rgb[at];
        expectMasked[at] = Reference("normal", 100, grey(x, y), b,
                                     box.rgb[(static_cast<size_t>(y - 8) * 20 + (x - 10)) * 3 + c]);
        expectInverted[at] = Reference("normal", 100, 255 - grey(x, y), b, whole.rgb[at]);
      }
  EXPECT_TRUE(SamePixels(expectMasked, masked));
  EXPECT_TRUE(SamePixels(expectInverted, inverted));
}

// Colours within a tolerance keep theirs; --transparent is --keep with no
// tolerance, to the byte.
TEST_F(ComposeOptions, KeepsColoursWithinTheirTolerance) {
  Image input = VariedPicture(40, 30);
  // At distances 0, 5, √32 and 6 from 10,20,30.
  const Colour near[] = {{10, 20, 30}, {13, 24, 30}, {14, 24, 30}, {10, 20, 36}};
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      if ((x + 2 * y) % 3 == 0) SetPixel(input, x, y, near[(x + y) % 4]);
  quvo::image::WriteImage(At("in.png"), input, Format::Png);
  const Image whole = Applied("in.png", {}, "whole.png");

  struct Kept {
    std::vector<std::string> options;
    std::vector<Colour> kept;
  };
  const Kept cases[] = {
      {{"--keep", "10,20,30/5"}, {near[0], near[1]}},
      {{"--keep", "10,20,30/6"}, {near[0], near[1], near[2], near[3]}},
      {{"--keep", "10,20,30", "--keep", "14,24,30/0"}, {near[0], near[2]}},
      {{"--transparent", "10,20,30", "--keep", "10,20,36"}, {near[0], near[3]}},
  };
  for (const Kept& c : cases) {
    SCOPED_TRACE(c.options[1]);
    const Image out = Applied("in.png", c.options, "out.png");
    std::vector<uint8_t> expected = whole.rgb;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        if (std::count(c.kept.begin(), c.kept.end(), PixelAt(input, x, y)))
          std::copy_n(&input.rgb[(static_cast<size_t>(y) * 40 + x) * 3], 3,
                      &expected[(static_cast<size_t>(y) * 40 + x) * 3]);
    EXPECT_TRUE(SamePixels(expected, out));
  }

  Applied("in.png", {"--keep", "10,20,30/0"}, "keep.png");
  Applied("in.png", {"--transparent", "10,20,30"}, "transparent.png");
  EXPECT_EQ(ReadBytes(At("keep.png")), ReadBytes(At("transparent.png")));
}

}  // namespace
