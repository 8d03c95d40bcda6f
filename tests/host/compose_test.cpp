// How an effect's result is laid over the picture: the blend modes against
// the formulas worked out by hand, the fast path against the definition on
// every pair of channel values, masks and kept colours on pictures small
// enough to follow pixel by pixel.
#include "compose/compose.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "compose/blend.h"
#include "compose/coverage.h"

namespace quvo::host::compose {

void PrintTo(BlendMode mode, std::ostream* os) { *os << NameOf(mode).name; }

namespace {

struct ModeCase {
  BlendMode mode;
  Rgb before, effect;
  int weight;
  Rgb expected;
};

// Cb = (0.8, 0.4, 0.2) and Cs = (0.2, 0.6, 1.0) unless told, each result
// worked out from the formulas by hand and rounded half up.
constexpr Rgb kB{204, 102, 51}, kS{51, 153, 255};
const ModeCase kModeCases[] = {
    {BlendMode::Normal, kB, kS, kFullWeight, kS},
    // 0.8 · 0.2 = 0.16 → 40.8; 0.24 → 61.2; 0.2 → 51
    {BlendMode::Multiply, kB, kS, kFullWeight, {41, 61, 51}},
    // Half of Cb and half of Multiply: 0.48, 0.32, 0.2
    {BlendMode::Multiply, kB, kS, WeightOf(50, 255), {122, 82, 51}},
    // At full opacity and a coverage of 102 (0.4): 0.6 · Cb + 0.4 · (0.16, 0.24, 0.2)
    {BlendMode::Multiply, kB, kS, WeightOf(100, 102), {139, 86, 51}},
    // 0.84, 0.76, 1
    {BlendMode::Screen, kB, kS, kFullWeight, {214, 194, 255}},
    // Hard light with the layers swapped: Screen(0.2, 0.6), Multiply(0.6, 0.8),
    // Multiply(1, 0.4)
    {BlendMode::Overlay, kB, kS, kFullWeight, {173, 122, 102}},
    {BlendMode::Darken, kB, kS, kFullWeight, {51, 102, 51}},
    {BlendMode::Lighten, kB, kS, kFullWeight, {204, 153, 255}},
    // Cb = (0.2, 0.6, 0), Cs = (0.4, 0.2, 0.8): 0.2 / 0.6, 0.6 / 0.8, and 0
    // where Cb is 0
    {BlendMode::ColourDodge, {51, 153, 0}, {102, 51, 204}, kFullWeight, {85, 191, 0}},
    // Cs = 1 gives 1 whatever Cb but 0
    {BlendMode::ColourDodge, {1, 0, 255}, {255, 255, 255}, kFullWeight, {255, 0, 255}},
    // 1 - 0.2 / 0.2, 1 - 0.6 / 0.6, 1 - 0.8 / 1
    {BlendMode::ColourBurn, kB, kS, kFullWeight, {0, 0, 51}},
    // Cb = 1 gives 1, Cs = 0 gives 0
    {BlendMode::ColourBurn, {255, 7, 255}, {0, 0, 9}, kFullWeight, {255, 0, 255}},
    // Multiply(0.8, 0.4) = 0.32, Screen(0.4, 0.2) = 0.52, Screen(0.2, 1) = 1
    {BlendMode::HardLight, kB, kS, kFullWeight, {82, 133, 255}},
    // 0.8 - 0.6 · 0.8 · 0.2 = 0.704; 0.4 + 0.2 (√0.4 - 0.4) = 0.44649;
    // 0.2 + ((16 · 0.2 - 12) 0.2 + 4) 0.2 - 0.2 = 0.448
    {BlendMode::SoftLight, kB, kS, kFullWeight, {180, 114, 114}},
    {BlendMode::Difference, kB, kS, kFullWeight, {153, 51, 204}},
    // 1 - 0.32, 1 - 0.48, 1.2 - 0.4
    {BlendMode::Exclusion, kB, kS, kFullWeight, {173, 133, 204}},
    // Lum(Cb) = 0.498, Sat(Cb) = 0.6; Cs with saturation 0.6 is
    // (0, 0.3, 0.6), of lum 0.243, raised by 0.255
    {BlendMode::Hue, kB, kS, kFullWeight, {65, 142, 218}},
    // Cb with saturation 0.8: (0.8, 0.26667, 0), of lum 0.39733, raised by
    // 0.10067
    {BlendMode::Saturation, kB, kS, kFullWeight, {230, 94, 26}},
    // Cs lowered by 0.026 to Cb's lum
    {BlendMode::Colour, kB, kS, kFullWeight, {44, 146, 248}},
    // Cb raised by 0.026 to Cs's lum (0.524)
    {BlendMode::Luminosity, kB, kS, kFullWeight, {211, 109, 58}},
    // Cs of lum 0.524 set to white's lum: 1.476 above it, clipped back to 1
    {BlendMode::Colour, {255, 255, 255}, kS, kFullWeight, {255, 255, 255}},
    // A tie, rounded up: 127.5
    {BlendMode::Normal, {0, 0, 0}, {255, 255, 255}, WeightOf(50, 255), {128, 128, 128}},
    // Cs of lum 0.524 brought down to black's: ClipColour pulls it to 0
    {BlendMode::Luminosity, kS, {0, 0, 0}, kFullWeight, {0, 0, 0}},
};

TEST(BlendModes, GiveTheFormulasOnChosenPixels) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(std::string(NameOf(c.mode).name) + " at weight " + std::to_string(c.weight));
    const Rgb defined = DefinedBlend(c.mode, c.before, c.effect, c.weight);
    EXPECT_EQ(defined, c.expected)
        << int{defined.red} << "," << int{defined.green} << "," << int{defined.blue};
    // And the row, with the weight as opacity and coverage.
    const int opacity = c.weight % 255 == 0 ? c.weight / 255 : 100;
    const uint8_t coverage = static_cast<uint8_t>(c.weight / opacity);
    const uint8_t before[] = {c.before.red, c.before.green, c.before.blue};
    const uint8_t effect[] = {c.effect.red, c.effect.green, c.effect.blue};
    uint8_t out[3];
    BlendRow(c.mode, opacity, before, effect, &coverage, out, 1);
    EXPECT_EQ((Rgb{out[0], out[1], out[2]}), c.expected);
  }
}

TEST(BlendModes, NamedAsTheCommandLineAndThePersonSeeThem) {
  EXPECT_EQ(BlendModes().size(), 16u);
  for (const BlendModeName& named : BlendModes()) {
    EXPECT_EQ(BlendModeNamed(named.name), named.mode);
    EXPECT_EQ(&NameOf(named.mode), &named);
  }
  EXPECT_EQ(BlendModeNamed("Color-Dodge"), BlendMode::ColourDodge);
  EXPECT_EQ(BlendModeNamed("color"), BlendMode::Colour);
  EXPECT_EQ(BlendModeNamed("SOFT-LIGHT"), BlendMode::SoftLight);
  EXPECT_EQ(BlendModeNamed("soft light"), std::nullopt);
  EXPECT_EQ(BlendModeNamed(""), std::nullopt);
  EXPECT_EQ(NameOf(BlendMode::ColourBurn).shown, "Colour Burn");
}

// Every pair of channel values, each one channel of a row's pixels, at
// opacities and coverages where the exact sums fall on and beside ties.
class FastPath : public testing::TestWithParam<BlendMode> {};

TEST_P(FastPath, IsTheDefinitionOnEveryPair) {
  const BlendMode mode = GetParam();
  std::vector<uint8_t> before, effect;
  for (int b = 0; b < 256; ++b)
    for (int s = 0; s < 256; ++s) {
      before.push_back(static_cast<uint8_t>(b));
      effect.push_back(static_cast<uint8_t>(s));
    }
  while (before.size() % 3 != 0) before.push_back(0), effect.push_back(0);
  const size_t pixels = before.size() / 3;
  for (const auto& [opacity, cover] : {std::pair{100, 255},
                                       {50, 255},
                                       {37, 255},
                                       {1, 255},
                                       {100, 1},
                                       {100, 128},
                                       {99, 254},
                                       {50, 17},
                                       {0, 255}}) {
    const std::vector<uint8_t> coverage(pixels, static_cast<uint8_t>(cover));
    std::vector<uint8_t> out(before.size());
    BlendRow(mode, opacity, before.data(), effect.data(), coverage.data(), out.data(), pixels);
    int wrong = 0;
    for (size_t i = 0; i < 65536 && wrong < 5; ++i) {
      const uint8_t defined = DefinedChannel(mode, before[i], effect[i], WeightOf(opacity, cover));
      if (out[i] == defined) continue;
      ++wrong;
      ADD_FAILURE() << "Cb " << int{before[i]} << ", Cs " << int{effect[i]} << " at " << opacity
                    << " % and " << cover << ": " << int{out[i]} << ", defined " << int{defined};
    }
    // Without a coverage, each pixel fully covered.
    if (cover != 255) continue;
    std::vector<uint8_t> plain(before.size());
    BlendRow(mode, opacity, before.data(), effect.data(), nullptr, plain.data(), pixels);
    EXPECT_EQ(plain, out);
  }
}

INSTANTIATE_TEST_SUITE_P(Separable, FastPath,
                         testing::Values(BlendMode::Normal, BlendMode::Multiply, BlendMode::Screen,
                                         BlendMode::Overlay, BlendMode::Darken, BlendMode::Lighten,
                                         BlendMode::ColourDodge, BlendMode::ColourBurn,
                                         BlendMode::HardLight, BlendMode::SoftLight,
                                         BlendMode::Difference, BlendMode::Exclusion),
                         [](const auto& info) {
                           std::string name(NameOf(info.param).shown);
                           std::erase(name, ' ');
                           return name;
                         });

// A 4 × 4 picture, row by row.
image::Image Picture(const std::array<Rgb, 16>& pixels, std::vector<uint8_t> alpha = {}) {
  image::Image picture;
  picture.width = picture.height = 4;
  for (const Rgb& c : pixels) picture.rgb.insert(picture.rgb.end(), {c.red, c.green, c.blue});
  picture.alpha = std::move(alpha);
  return picture;
}

Coverage Grey(const std::array<uint8_t, 16>& values) {
  image::Image grey;
  grey.width = grey.height = 4;
  for (const uint8_t v : values) grey.rgb.insert(grey.rgb.end(), {v, v, v});
  return Coverage::FromGrey(grey);
}

std::vector<uint8_t> Values(const Coverage& coverage) {
  std::vector<uint8_t> values;
  for (int y = 0; y < coverage.height(); ++y)
    values.insert(values.end(), coverage.Row(y), coverage.Row(y) + coverage.width());
  return values;
}

// What an effect delivers for a box: every pixel `c`, in the plug-in's layout.
std::vector<uint8_t> Delivered(const Box& box, Rgb c) {
  std::vector<uint8_t> result;
  for (int i = 0; i < box.width * box.height; ++i)
    result.insert(result.end(), {c.blue, c.green, c.red});
  return result;
}

Rgb PixelOf(const image::Image& picture, int x, int y) {
  const uint8_t* p = &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
  return {p[0], p[1], p[2]};
}

constexpr Rgb G{100, 100, 100}, K{10, 200, 30}, N{13, 204, 30};

TEST(Mask, OnAFourByFourPictureByHand) {
  // The grey picture covers four pixels, two fully, one at 128, one at 64;
  // (2, 1) is within 5 of a kept colour and (1, 2) fully transparent.
  const Coverage coverage = Grey({0, 0, 0, 0,      //
                                  0, 255, 128, 0,  //
                                  0, 64, 255, 0,   //
                                  0, 0, 0, 0});
  std::vector<uint8_t> alpha(16, 255);
  alpha[2 * 4 + 1] = 0;
  image::Image picture = Picture({G, G, G, G, G, G, N, G, G, G, G, G, G, G, G, K}, alpha);
  const KeptColour keep[] = {{K, 5}};
  const Placement placement(picture, coverage, keep);
  ASSERT_EQ(placement.box(), (Box{1, 1, 2, 2}));

  // The effect is given the box, what it is to leave alone at alpha 0.
  const image::Image input = placement.EffectInput(picture);
  EXPECT_EQ(input.width, 2);
  EXPECT_EQ(input.height, 2);
  EXPECT_EQ(input.rgb,
            (std::vector<uint8_t>{100, 100, 100, 13, 204, 30, 100, 100, 100, 100, 100, 100}));
  EXPECT_EQ(input.alpha, (std::vector<uint8_t>{255, 0, 0, 255}));

  const image::Image before = picture;
  placement.PutBack(picture, Delivered(placement.box(), {200, 0, 255}).data(), {});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      Rgb expected = PixelOf(before, x, y);
      if (x == 1 && y == 1) expected = {200, 0, 255};
      if (x == 2 && y == 2) expected = {200, 0, 255};
      // Not (2, 1), kept, nor (1, 2), fully transparent, though covered.
      EXPECT_EQ(PixelOf(picture, x, y), expected);
    }
  EXPECT_EQ(picture.alpha, before.alpha);

  // Coverage 128 and 64, without the kept colour and the transparency:
  // 100 + 128/255 · (200 - 100, 0 - 100, 255 - 100) = (150.2, 49.8, 177.8)
  // and at 64 (125.1, 74.9, 138.9).
  image::Image plain = Picture({G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G});
  const Placement open(plain, coverage, {});
  open.PutBack(plain, Delivered(open.box(), {200, 0, 255}).data(), {});
  EXPECT_EQ(PixelOf(plain, 2, 1), (Rgb{150, 50, 178}));
  EXPECT_EQ(PixelOf(plain, 1, 2), (Rgb{125, 75, 139}));
  EXPECT_EQ(PixelOf(plain, 1, 1), (Rgb{200, 0, 255}));
  EXPECT_EQ(PixelOf(plain, 0, 0), G);
}

TEST(Mask, Shapes) {
  EXPECT_EQ(Values(Coverage::Rectangle(4, 4, {1, 2, 9, 1})),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0}));
  // The pixels whose centres lie in the ellipse inscribed in the whole
  // picture: the corners' (at 1.5 pixels from the centre along both axes,
  // (1.5/2)² · 2 > 1) do not.
  EXPECT_EQ(Values(Coverage::Ellipse(4, 4, {0, 0, 4, 4})),
            (std::vector<uint8_t>{0, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 255,
                                  255, 0}));
  Coverage inverted = Coverage::Rectangle(4, 4, {1, 1, 2, 2});
  inverted.Invert();
  EXPECT_EQ(Values(inverted), (std::vector<uint8_t>{255, 255, 255, 255, 255, 0, 0, 255, 255, 0, 0,
                                                    255, 255, 255, 255, 255}));
  EXPECT_EQ(inverted.Bounds(), (Box{0, 0, 4, 4}));
  EXPECT_EQ(Coverage(4, 4, 0).Bounds(), Box{});
  EXPECT_EQ(Coverage::Rectangle(4, 4, {5, 0, 2, 2}).Bounds(), Box{});
  // A colour counts by its luma: (299 · 200 + 587 · 100 + 114 · 0) / 1000.
  image::Image colour;
  colour.width = colour.height = 1;
  colour.rgb = {200, 100, 0};
  EXPECT_EQ(Coverage::FromGrey(colour).At(0, 0), 119);
}

// Three passes of a box of three, across then down, each rounded half up,
// worked out by hand: across [0 255 255 0] gives [85 170 170 85], down
// the edge column [0 85 85 0] gives [28 57 57 28], and so on.
TEST(Mask, FeatheredByHand) {
  Coverage feathered = Coverage::Rectangle(4, 4, {1, 1, 2, 2});
  feathered.Feather(1);
  EXPECT_EQ(Values(feathered), (std::vector<uint8_t>{59, 64, 64, 59,  //
                                                     64, 68, 68, 64,  //
                                                     64, 68, 68, 64,  //
                                                     59, 64, 64, 59}));
  // A full picture stays full: beyond the edges counts as the edge.
  Coverage full(7, 3, 255);
  full.Feather(5);
  EXPECT_EQ(Values(full), std::vector<uint8_t>(21, 255));
}

// Kept pixels and fully transparent ones stay exactly as they were, whatever
// the mode and opacity, and an effect of the before picture's own colours at
// full Normal changes nothing.
TEST(Placement, LeavesKeptAndTransparentPixelsInEveryMode) {
  std::array<Rgb, 16> pixels;
  for (int i = 0; i < 16; ++i)
    pixels[i] = {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 9),
                 static_cast<uint8_t>(i * i)};
  pixels[5] = K;
  pixels[6] = N;
  std::vector<uint8_t> alpha(16, 200);
  alpha[9] = 0;
  const KeptColour keep[] = {{K, 0}};
  for (const BlendModeName& named : BlendModes())
    for (const int opacity : {100, 40}) {
      SCOPED_TRACE(std::string(named.name) + " at " + std::to_string(opacity));
      image::Image picture = Picture(pixels, alpha);
      const image::Image before = picture;
      const Placement placement(picture, std::nullopt, keep);
      placement.PutBack(picture, Delivered(placement.box(), {250, 3, 128}).data(),
                        {opacity, named.mode});
      EXPECT_EQ(PixelOf(picture, 1, 1), K);
      EXPECT_EQ(PixelOf(picture, 1, 2), PixelOf(before, 1, 2));
      EXPECT_NE(PixelOf(picture, 2, 1), PixelOf(before, 2, 1));  // N is 5 from K: not kept
      EXPECT_EQ(picture.alpha, before.alpha);
    }
  EXPECT_TRUE(IsKept(N, std::array{KeptColour{K, 5}}));
  EXPECT_FALSE(IsKept(N, std::array{KeptColour{K, 4}}));  // 3² + 4² = 25
}

}  // namespace
}  // namespace quvo::host::compose
