// The PNG writer's image data, made in bands on several threads: every
// picture reads back through libpng to its own pixels, the chunks and the
// zlib stream hold together, pngcheck finds nothing, and the bytes are the
// same whatever the number of threads.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "expected_pattern.h"
#include "fixtures.h"
#include "image/codecs.h"
#include "image/png_image_data.h"
#include "metadata_fixtures.h"

namespace quvo::image::test {
namespace {

Image Blank(int width, int height, bool withAlpha = false) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  if (withAlpha) image.alpha.resize(image.rgb.size() / 3);
  return image;
}

// Soft bands about the lower-left corner, in about one colour, as the
// effect draws them: long runs of small differences.
Image Banded(int width, int height) {
  Image image = Blank(width, height);
  uint8_t* at = image.rgb.data();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, at += 3) {
      const double distance = std::hypot(x, height - 1 - y) / 23.7;
      const double level = 1 - std::abs(2 * (distance - std::floor(distance)) - 1);
      at[0] = static_cast<uint8_t>(std::lround(level * 250));
      at[1] = static_cast<uint8_t>(std::lround(level * 151));
      // and a little texture, for more colours than a palette holds
      at[2] = static_cast<uint8_t>(std::lround(level * 25) + (x * 3 + y) % 5);
    }
  }
  return image;
}

Image Noise(int width, int height, bool withAlpha = false) {
  Image image = Blank(width, height, withAlpha);
  std::mt19937 random(7);
  for (uint8_t& byte : image.rgb) byte = static_cast<uint8_t>(random());
  for (uint8_t& byte : image.alpha) byte = static_cast<uint8_t>(random());
  return image;
}

// Grey of `levels` levels evenly from 0 to 255, with alpha when asked.
Image Grey(int width, int height, int levels, bool withAlpha = false) {
  Image image = Blank(width, height, withAlpha);
  for (size_t i = 0; i < image.rgb.size() / 3; ++i) {
    const size_t x = i % static_cast<size_t>(width), y = i / static_cast<size_t>(width);
    const auto grey = static_cast<uint8_t>((x * 7 + y * 3) % static_cast<size_t>(levels) * 255 /
                                           static_cast<size_t>(levels - 1));
    image.rgb[3 * i] = image.rgb[3 * i + 1] = image.rgb[3 * i + 2] = grey;
    if (withAlpha) image.alpha[i] = static_cast<uint8_t>(x * 5 + y);
  }
  return image;
}

// `colours` colours, none grey, some of them half transparent when asked.
Image Palette(int width, int height, int colours, bool withAlpha = false) {
  Image image = Blank(width, height, withAlpha);
  for (size_t i = 0; i < image.rgb.size() / 3; ++i) {
    const size_t x = i % static_cast<size_t>(width), y = i / static_cast<size_t>(width);
    const auto colour = static_cast<uint8_t>((x / 3 + y * 5) % static_cast<size_t>(colours));
    image.rgb[3 * i] = colour;
    image.rgb[3 * i + 1] = static_cast<uint8_t>(255 - colour);
    image.rgb[3 * i + 2] = 9;
    if (withAlpha) image.alpha[i] = colour % 3 == 0 ? 128 : 255;
  }
  return image;
}

// Grey levels at random, with alpha at random when asked.
Image GreyNoise(int width, int height, bool withAlpha = false) {
  Image image = Noise(width, height, withAlpha);
  for (size_t i = 0; i < image.rgb.size(); i += 3)
    image.rgb[i + 1] = image.rgb[i + 2] = image.rgb[i];
  return image;
}

// All 256 colours a palette holds, pixel by pixel at random.
Image PaletteNoise(int width, int height) {
  Image image = Blank(width, height);
  std::mt19937 random(11);
  for (size_t i = 0; i < image.rgb.size(); i += 3) {
    const auto colour = static_cast<uint8_t>(random());
    image.rgb[i] = colour;
    image.rgb[i + 1] = static_cast<uint8_t>(colour * 7);
    image.rgb[i + 2] = static_cast<uint8_t>(255 - colour);
  }
  return image;
}

// Noise in which one colour, met in every seventh pixel, is fully
// transparent, and nothing else is: a tRNS colour's picture.
Image NoiseWithOneTransparentColour(int width, int height) {
  Image image = Noise(width, height);
  const uint8_t clear[3] = {12, 34, 56};
  image.alpha.assign(image.rgb.size() / 3, 255);
  for (size_t i = 0; i < image.alpha.size(); ++i) {
    if (i % 7 == 0) std::memcpy(&image.rgb[3 * i], clear, 3);
    if (std::memcmp(&image.rgb[3 * i], clear, 3) == 0) image.alpha[i] = 0;
  }
  return image;
}

// Stretches of 15, 16 and 17 pixels of one colour, each row starting unlike
// the row above ends: repeats that stop just short of sixteen pixels, at
// sixteen and just past. With `alphaOnly` the colour stays the same and only
// the alpha changes from stretch to stretch.
Image Runs(int width, int height, bool alphaOnly = false) {
  Image image = Blank(width, height, alphaOnly);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int stretch = (x / (15 + y % 3) + y) % 6;
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + x;
      uint8_t* at = image.rgb.data() + 3 * i;
      if (alphaOnly) {
        at[0] = 40, at[1] = 90, at[2] = 200;
        image.alpha[i] = stretch % 2 == 0 ? 0 : 255;
      } else {
        at[0] = static_cast<uint8_t>(40 * stretch);
        at[1] = static_cast<uint8_t>(200 - 30 * stretch);
        at[2] = static_cast<uint8_t>(7 * stretch);
      }
    }
  }
  return image;
}

struct Picture {
  const char* name;
  std::function<Image()> make;
  int colourType;  // as the writer chooses it
  int bitDepth;
};

std::vector<Picture> Pictures() {
  // Band sizes follow the filtered row, its bytes and its filter type.
  const uint32_t rgbBand = detail::png::BandRows(1001 * 3);
  const int uneven = static_cast<int>(2 * rgbBand + rgbBand / 3);
  return {
      {"OnePixel", [] { return Noise(1, 1); }, PNG_COLOR_TYPE_PALETTE, 1},
      {"OneRow", [] { return Noise(5000, 1); }, PNG_COLOR_TYPE_RGB, 8},
      {"UnevenBands", [=] { return Banded(1001, uneven); }, PNG_COLOR_TYPE_RGB, 8},
      // The 32 KiB a band is primed with span thousands of rows and reach
      // across a whole band; one row is more than a band.
      {"NarrowAndTall", [] { return Banded(3, 60'001); }, PNG_COLOR_TYPE_RGB, 8},
      {"RowWiderThanABand", [] { return Banded(100'003, 3); }, PNG_COLOR_TYPE_RGB, 8},
      {"Banded", [] { return Banded(1500, 1000); }, PNG_COLOR_TYPE_RGB, 8},
      {"Noise", [] { return Noise(1200, 800); }, PNG_COLOR_TYPE_RGB, 8},
      {"NoiseWithAlpha", [] { return Noise(700, 500, true); }, PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {"NoiseWithOneTransparentColour", [] { return NoiseWithOneTransparentColour(700, 500); },
       PNG_COLOR_TYPE_RGB, 8},
      {"Grey", [] { return Grey(700, 300, 200); }, PNG_COLOR_TYPE_GRAY, 8},
      {"GreyOfTwoLevels", [] { return Grey(37, 1000, 2); }, PNG_COLOR_TYPE_GRAY, 1},
      {"GreyOfFourLevels", [] { return Grey(1023, 260, 4); }, PNG_COLOR_TYPE_GRAY, 2},
      {"GreyOfSixteenLevels", [] { return Grey(501, 300, 16); }, PNG_COLOR_TYPE_GRAY, 4},
      {"GreyNoise", [] { return GreyNoise(1001, 300); }, PNG_COLOR_TYPE_GRAY, 8},
      {"GreyWithAlpha", [] { return Grey(600, 400, 256, true); }, PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"GreyNoiseWithAlpha", [] { return GreyNoise(999, 200, true); }, PNG_COLOR_TYPE_GRAY_ALPHA,
       8},
      {"Palette", [] { return Palette(333, 900, 200); }, PNG_COLOR_TYPE_PALETTE, 8},
      {"PaletteOfSixteen", [] { return Palette(101, 3000, 16); }, PNG_COLOR_TYPE_PALETTE, 4},
      {"PaletteWithAlpha", [] { return Palette(2999, 100, 40, true); }, PNG_COLOR_TYPE_PALETTE, 8},
      {"PaletteNoise", [] { return PaletteNoise(1001, 200); }, PNG_COLOR_TYPE_PALETTE, 8},
      // Translucent entries come first in PLTE whatever their shade.
      {"PaletteOfTwoWithAlpha", [] { return Palette(77, 50, 2, true); }, PNG_COLOR_TYPE_PALETTE, 1},
      {"Runs", [] { return Runs(203, 150); }, PNG_COLOR_TYPE_PALETTE, 4},
      {"RunsOfAlphaOnly", [] { return Runs(203, 150, true); }, PNG_COLOR_TYPE_PALETTE, 1},
  };
}

uint32_t Be32(const Bytes& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Every chunk's CRC is right, IHDR comes first and IEND last, the IDAT
// chunks follow each other, and their zlib stream (checked with its Adler-32)
// inflates to exactly `filteredBytes` bytes of rows whose filter types are
// PNG's five.
void ExpectSoundFile(const Bytes& png, size_t rowBytes, uint32_t height) {
  static constexpr uint8_t kSignature[] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
  ASSERT_GE(png.size(), 8u);
  ASSERT_TRUE(std::equal(std::begin(kSignature), std::end(kSignature), png.begin()));
  std::vector<std::string> types;
  Bytes stream;
  bool idatsEnded = false;
  for (size_t at = 8; at < png.size();) {
    ASSERT_LE(at + 12, png.size());
    const uint32_t length = Be32(png, at);
    ASSERT_LE(at + 12 + length, png.size());
    const std::string type(png.begin() + static_cast<ptrdiff_t>(at) + 4,
                           png.begin() + static_cast<ptrdiff_t>(at) + 8);
    EXPECT_EQ(crc32(0, png.data() + at + 4, length + 4), Be32(png, at + 8 + length)) << type;
    if (type == "IDAT") {
      EXPECT_FALSE(idatsEnded) << "IDAT chunks apart";
      stream.insert(stream.end(), png.begin() + static_cast<ptrdiff_t>(at) + 8,
                    png.begin() + static_cast<ptrdiff_t>(at) + 8 + length);
    } else if (!types.empty() && types.back() == "IDAT") {
      idatsEnded = true;
    }
    types.push_back(type);
    at += 12 + length;
  }
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), "IHDR");
  EXPECT_EQ(types.back(), "IEND");

  const size_t filteredBytes = (rowBytes + 1) * height;
  Bytes rows(filteredBytes + 1);
  z_stream inflating{};
  ASSERT_EQ(inflateInit(&inflating), Z_OK);
  inflating.next_in = stream.data();
  inflating.avail_in = static_cast<uInt>(stream.size());
  inflating.next_out = rows.data();
  inflating.avail_out = static_cast<uInt>(rows.size());
  EXPECT_EQ(inflate(&inflating, Z_FINISH), Z_STREAM_END) << inflating.msg;
  EXPECT_EQ(inflating.avail_in, 0u) << "bytes after the zlib stream";
  EXPECT_EQ(inflating.total_out, filteredBytes);
  inflateEnd(&inflating);
  for (uint32_t y = 0; y < height; ++y)
    ASSERT_LE(rows[y * (rowBytes + 1)], 4) << "filter type of row " << y;
}

class PngParallel : public testing::TestWithParam<size_t> {};

TEST_P(PngParallel, ReadsBackThroughLibpngWithTheSameBytesOnAnyNumberOfThreads) {
  const Picture picture = Pictures()[GetParam()];
  const Image image = picture.make();
  const int channels = picture.colourType == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                       : picture.colourType == PNG_COLOR_TYPE_RGB        ? 3
                       : picture.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                         : 1;
  const size_t rowBytes =
      (static_cast<size_t>(image.width) * static_cast<size_t>(channels * picture.bitDepth) + 7) / 8;
  Bytes oneThread;
  for (const unsigned threads : {1u, 2u, 8u, 0u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const Bytes png = EncodeImage(image, Format::Png, {.threads = threads});
    ExpectSoundFile(png, rowBytes, static_cast<uint32_t>(image.height));
    const LibpngView view = ReadWithLibpng(png);
    EXPECT_EQ(view.colourType, picture.colourType);
    EXPECT_EQ(view.bitDepth, picture.bitDepth);
    ASSERT_EQ(view.width, static_cast<uint32_t>(image.width));
    ASSERT_EQ(view.height, static_cast<uint32_t>(image.height));
    EXPECT_TRUE(view.pixels.rgb == image.rgb) << "pixels differ";
    EXPECT_TRUE(view.pixels.alpha == image.alpha) << "alpha differs";
    EXPECT_TRUE(view.warnings.empty()) << view.warnings.front();
    if (threads == 1)
      oneThread = png;
    else
      EXPECT_TRUE(png == oneThread) << "the bytes differ from one thread's";
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngParallel, testing::Range<size_t>(0, Pictures().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return std::string(Pictures()[info.param].name);
                         });

// The effect's soft bands, written in a palette or in RGB as their colours
// allow, are no larger than libpng's defaults make of the same pixels in RGB.
TEST(PngWriter, TheEffectsBandsAreNoLargerThanLibpngsDefaults) {
  using quvo::test::SliderPositions;
  constexpr int kWidth = 640, kHeight = 480;
  for (const SliderPositions& positions :
       {SliderPositions{}, SliderPositions{99, 60, 10, 30}, SliderPositions{99, 0, 0, 99},
        SliderPositions{20, 80, 50, 0}, SliderPositions{20, 80, 50, 60}}) {
    SCOPED_TRACE(testing::Message() << positions);
    const std::vector<BYTE> bgr = quvo::test::ExpectedPattern(kWidth, kHeight, 0, positions);
    Image image;
    image.width = kWidth;
    image.height = kHeight;
    image.rgb.resize(bgr.size());
    PngFields rgb{.width = kWidth, .height = kHeight, .colourType = PNG_COLOR_TYPE_RGB};
    const size_t rowBytes = size_t{kWidth} * 3;
    for (int y = 0; y < kHeight; ++y) {
      const BYTE* from = bgr.data() + static_cast<size_t>(kHeight - 1 - y) * rowBytes;
      uint8_t* to = image.rgb.data() + static_cast<size_t>(y) * rowBytes;
      for (size_t x = 0; x < rowBytes; x += 3) {
        to[x] = from[x + 2];
        to[x + 1] = from[x + 1];
        to[x + 2] = from[x];
      }
      rgb.rows.emplace_back(to, to + rowBytes);
    }
    EXPECT_LE(EncodeImage(image, Format::Png).size(), MakePng(rgb).size());
  }
}

// pngcheck, where it is installed, reads every picture of the table as
// written on all threads.
TEST(PngParallelCheck, PngcheckFindsNothingWrong) {
  if (std::system("command -v pngcheck > /dev/null") != 0)
    GTEST_SKIP() << "pngcheck is not installed (scripts/install-deps.sh installs it)";
  const quvo::test::TempFolder folder("quvo-pngcheck");
  std::string files;
  for (const Picture& picture : Pictures()) {
    const auto file = folder / (std::string(picture.name) + ".png");
    quvo::test::WriteBytes(file, EncodeImage(picture.make(), Format::Png));
    files += " '" + file.string() + "'";
  }
  const std::string report = (folder / "report.txt").string();
  const int status = std::system(("pngcheck -q" + files + " > '" + report + "' 2>&1").c_str());
  const Bytes printed = quvo::test::ReadBytes(report);
  EXPECT_EQ(status, 0) << std::string(printed.begin(), printed.end());
}

// ImageMagick, where it is installed, reads a picture written with a tRNS
// colour as it was: the transparent pixels transparent, the others opaque,
// every colour as it was.
TEST(PngTransparentColour, ImageMagickReadsItBackAsItWas) {
  if (!CommandOutput("convert -version 2> /dev/null"))
    GTEST_SKIP() << "ImageMagick is not installed";
  const quvo::test::TempFolder folder("quvo-trns");
  const Image image = NoiseWithOneTransparentColour(61, 40);
  const auto file = folder / "clear.png";
  const Bytes png = EncodeImage(image, Format::Png);
  ASSERT_EQ(png[25], PNG_COLOR_TYPE_RGB);
  quvo::test::WriteBytes(file, png);
  const auto rgba = CommandOutput("convert '" + file.string() + "' -depth 8 rgba:- 2> /dev/null");
  ASSERT_TRUE(rgba);
  Bytes expected;
  for (size_t i = 0; i < image.alpha.size(); ++i) {
    expected.insert(expected.end(), image.rgb.begin() + static_cast<ptrdiff_t>(3 * i),
                    image.rgb.begin() + static_cast<ptrdiff_t>(3 * i + 3));
    expected.push_back(image.alpha[i]);
  }
  EXPECT_TRUE(Bytes(rgba->begin(), rgba->end()) == expected) << "ImageMagick reads it otherwise";
}

}  // namespace
}  // namespace quvo::image::test
