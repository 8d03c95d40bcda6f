// Each format read and written in memory: round trips, the layout written,
// and files made by hand or by the reference libraries decoded right.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>

#include "fixtures.h"

namespace quvo::image::test {
namespace {

// Checks that the image encoders and decoders agree with each other and with bytes known
// beforehand. Some tests encode a generated picture and decode it again, comparing exactly for
// lossless formats and by mean error for JPEG. Others read header fields at fixed offsets in the
// encoded bytes, or hand the decoder files assembled field by field with the fixture builders.
// Each test makes its own pictures and shares no state with the others, so they can run in any
// order. Where a size is checked with ASSERT, the lines after it index into that buffer.
std::string FormatParamName(const testing::TestParamInfo<Format>& info) {
  return FormatName(info.param);
}

// Holds no state: the fixture exists so that each TEST_P below runs once per format in the
// instantiation, with GetParam() naming the format. A format added there must return rgb exactly,
// and the alpha test expects anything but PNG to drop alpha.
class LosslessRoundTrip : public testing::TestWithParam<Format> {};

// 7 × 5 makes BMP rows need padding; 4 × 3 needs none; 1 × 1 is the least.
TEST_P(LosslessRoundTrip, PixelsComeBackExactly) {
  // Padded rows: 7 pixels are 21 bytes, stored as 24; 3 pixels are 9, stored as 12; 1 pixel is 3,
  // stored as 4. Four pixels are 12 bytes already.
  for (const auto& [width, height] : {std::pair{7, 5}, {4, 3}, {1, 1}, {3, 8}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const Image original = Pattern(width, height);
    const Image back = DecodeImage(EncodeImage(original, GetParam()));
    EXPECT_EQ(back.width, width);
    EXPECT_EQ(back.height, height);
    EXPECT_EQ(back.rgb, original.rgb);
    EXPECT_TRUE(back.alpha.empty());
  }
}

TEST_P(LosslessRoundTrip, AlphaIsKeptOnlyByPng) {
  const Image original = Pattern(7, 5, true);
  const Image back = DecodeImage(EncodeImage(original, GetParam()));
  EXPECT_EQ(back.rgb, original.rgb);
  // The colours were compared above for all formats, so dropping alpha must leave rgb as it was,
  // neither blended nor premultiplied.
  if (GetParam() == Format::Png)
    EXPECT_EQ(back.alpha, original.alpha);
  else
    EXPECT_TRUE(back.alpha.empty());
}

// FormatParamName puts the format's name in the test's name instead of an index, so FormatName
// must give a distinct name of letters, digits or underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Formats, LosslessRoundTrip,
                         testing::Values(Format::Png, Format::Bmp, Format::Ppm), FormatParamName);

// The plug-in's layout, read in place, writes the very bytes the picture
// itself writes, in every format and in each of PNG's layouts.
TEST(PluginLayoutView, WritesTheSameBytesAsThePicture) {
  Image grey = Gradient(9, 6);
  // Red is copied over green and blue, so every pixel has equal channels and the picture counts as
  // grey although it is held as RGB.
  for (size_t i = 0; i < grey.rgb.size(); i += 3) grey.rgb[i + 1] = grey.rgb[i + 2] = grey.rgb[i];
  Image few = Pattern(9, 6);
  // Keeping the top two bits leaves four levels per channel (0, 64, 128, 192), so at most 64
  // colours, well within the 256 a PNG palette can hold.
  for (size_t i = 0; i < few.rgb.size(); ++i) few.rgb[i] &= 0xC0;  // a palette's worth
  Image greyAlpha = grey;
  greyAlpha.alpha = Pattern(9, 6, true).alpha;
  // Stretches of one colour longer and shorter than sixteen pixels, which
  // the palette's rows pass over whole.
  Image runs = Pattern(53, 4);
  // i / 3 is the pixel's index and / 17 the number of its stretch, counted through the picture
  // without regard to rows. With rows of 53, the first splits into 17, 17, 17 and 2 pixels, and
  // the second opens with the 15 left of that fourth stretch. Values past 255 wrap in the cast,
  // which does no harm as neighbouring stretches still differ.
  for (size_t i = 0; i < runs.rgb.size(); i += 3)
    for (size_t c = 0; c < 3; ++c) runs.rgb[i + c] = static_cast<uint8_t>(i / 3 / 17 * 50 + 20 * c);
  const std::vector<std::pair<const char*, Image>> pictures = {{"colour", Pattern(9, 6)},
                                                               {"alpha", Pattern(9, 6, true)},
                                                               {"grey", grey},
                                                               {"grey alpha", greyAlpha},
                                                               {"palette", few},
                                                               {"runs", runs},
                                                               {"one row", Pattern(5, 1)},
                                                               {"smooth", Gradient(33, 17)}};
  for (const auto& [name, picture] : pictures) {
    const Image held = InPluginLayout(picture);
    // Only the colour bytes come from the rearranged copy; alpha and metadata are the picture's
    // own, with alpha still in the picture's order. The expected bytes come from encoding the
    // picture directly, so any slip in row order or channel order shows as a difference.
    const ImageView view(picture.width, picture.height, held.rgb, PixelLayout::BgrBottomUp,
                         picture.alpha, picture.metadata);
    for (const Format format :
         {Format::Png, Format::Jpeg, Format::Bmp, Format::Ppm, Format::Tiff, Format::Webp}) {
      SCOPED_TRACE(std::string(name) + " as " + FormatName(format));
      EXPECT_EQ(EncodeImage(view, format), EncodeImage(picture, format));
    }
    // Here the rearranged image is passed itself, not through a view built by hand, so its layout
    // has to be known from the image.
    EXPECT_EQ(EncodeImage(held, Format::Png), EncodeImage(picture, Format::Png)) << name;
    // The loop above used default options; setting a quality compares WebP's quality-driven output
    // from both layouts too.
    WriteOptions lossy;
    lossy.webpQuality = 80;
    EXPECT_EQ(EncodeImage(view, Format::Webp, lossy), EncodeImage(picture, Format::Webp, lossy))
        << name;
  }
}

TEST(WrittenLayout, BmpIs24BitBottomUpWithInfoHeader) {
  const Image image = Pattern(7, 5);
  const Bytes bmp = EncodeImage(image, Format::Bmp);
  // Reads four bytes as BMP stores numbers, lowest first. The file here is 54 + 24 * 5 = 174
  // bytes, so its size field is AE 00 00 00.
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 |
                                 bmp[at + 3] << 24);
  };
  const size_t stride = 24;  // 21 bytes of pixels, padded to 4
  ASSERT_EQ(bmp.size(), 54 + stride * 5);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(u32(2), bmp.size());
  // Pixels start straight after the 14-byte file header and the 40-byte info header, whose own
  // size is the next field checked.
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 7u);
  EXPECT_EQ(u32(22), 5u);  // positive: bottom row first
  EXPECT_EQ(bmp[28], 24);
  // Compression 0 means plain, uncompressed rows.
  EXPECT_EQ(u32(30), 0u);
  // The first stored row is the bottom one, blue first; its padding is zero.
  const uint8_t* bottomLeft = &image.rgb[4 * 7 * 3];
  EXPECT_EQ(bmp[54], bottomLeft[2]);
  EXPECT_EQ(bmp[55], bottomLeft[1]);
  EXPECT_EQ(bmp[56], bottomLeft[0]);
  // Pixel bytes take offsets 0 to 20 of the stored row, so 21 to 23 are padding; the first and
  // last of them are checked.
  EXPECT_EQ(bmp[54 + 21], 0);
  EXPECT_EQ(bmp[54 + 23], 0);
}

TEST(WrittenLayout, PpmIsP6With255) {
  const Image image = Pattern(7, 5);
  const Bytes ppm = EncodeImage(image, Format::Ppm);
  const std::string header = "P6\n7 5\n255\n";
  // The header is 11 bytes and the raster 7 * 5 * 3 = 105, so the file is 116 bytes, with no row
  // padding. The comparisons below rely on this size to stay in bounds.
  ASSERT_EQ(ppm.size(), header.size() + image.rgb.size());
  EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + header.size()), header);
  EXPECT_TRUE(std::equal(image.rgb.begin(), image.rgb.end(), ppm.begin() + header.size()));
}

TEST(WrittenLayout, PngIsEightBitRgbOrRgba) {
  // IHDR's bit depth and colour type follow the signature, length, type,
  // width and height. 300 colours: too many for a palette.
  const Bytes rgb = EncodeImage(Pattern(20, 15), Format::Png);
  // 8 bytes of signature and 4 each of length, type, width and height put the bit depth at offset
  // 24 and the colour type at 25.
  EXPECT_EQ(rgb[24], 8);
  EXPECT_EQ(rgb[25], PNG_COLOR_TYPE_RGB);
  const Bytes rgba = EncodeImage(Pattern(20, 15, true), Format::Png);
  EXPECT_EQ(rgba[24], 8);
  EXPECT_EQ(rgba[25], PNG_COLOR_TYPE_RGBA);
}

TEST(Jpeg, RoundTripIsClose) {
  const Image original = Gradient(48, 32);
  const Image back = DecodeImage(EncodeImage(original, Format::Jpeg, {.jpegQuality = 90}));
  EXPECT_EQ(back.width, 48);
  EXPECT_EQ(back.height, 32);
  EXPECT_TRUE(back.alpha.empty());
  // JPEG does not return exact pixels, so the bound is on the mean error; a smooth gradient keeps
  // that small.
  EXPECT_LT(MeanError(original, back), 2.0);
}

TEST(Jpeg, QualityTradesSizeForError) {
  const Image original = Pattern(64, 48);
  // Starting values that any real file beats, so the first quality passes and each later one is
  // measured against the one before. The qualities must stay in rising order.
  size_t lastSize = 0;
  double lastError = 1e9;
  for (int quality : {1, 30, 75, 100}) {
    SCOPED_TRACE(quality);
    const Bytes jpeg = EncodeImage(original, Format::Jpeg, {.jpegQuality = quality});
    const double error = MeanError(original, DecodeImage(jpeg));
    EXPECT_GT(jpeg.size(), lastSize);
    EXPECT_LT(error, lastError);
    lastSize = jpeg.size();
    lastError = error;
  }
}

TEST(Jpeg, AlphaIsDropped) {
  // Colours are not compared, since JPEG changes them; what matters is that a picture with alpha
  // is accepted and comes back without it.
  const Image back = DecodeImage(EncodeImage(Pattern(7, 5, true), Format::Jpeg));
  EXPECT_EQ(back.width, 7);
  EXPECT_TRUE(back.alpha.empty());
}

TEST(Jpeg, GreyBecomesEqualChannels) {
  // The largest sample is 20 + 23 * 8 + 15 = 219, so nothing wraps, and the slow ramp loses little
  // in JPEG coding.
  Bytes grey;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) grey.push_back(static_cast<uint8_t>(20 + x * 8 + y));
  const Image image = DecodeImage(MakeJpeg(24, 16, JpegSpace::Grey, grey));
  ASSERT_EQ(image.rgb.size(), grey.size() * 3);
  double error = 0;
  for (size_t i = 0; i < grey.size(); ++i) {
    // The three channels must match exactly even though the level itself may be off by JPEG's
    // loss, which is averaged separately below.
    ASSERT_EQ(image.rgb[3 * i], image.rgb[3 * i + 1]);
    ASSERT_EQ(image.rgb[3 * i], image.rgb[3 * i + 2]);
    error += std::abs(image.rgb[3 * i] - grey[i]);
  }
  EXPECT_LT(error / static_cast<double>(grey.size()), 2.0);
}

// Four 16 × 16 blocks side by side: paper, full cyan, full black, half
// magenta. With the Adobe marker the samples are stored inverted
// (255 = no ink), without it as ink amounts; YCCK files always have it.
// Each comes out as those inks do without a profile on this machine.
TEST(Jpeg, CmykBecomesRgbInEachConvention) {
  const uint8_t inks[4][4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 255}, {0, 128, 0, 0}};
  uint8_t expected[4][3] = {};
  for (int block = 0; block < 4; ++block) {
    // The expected colours are worked out at run time, because the conversion without a profile
    // depends on what the machine has installed.
    const Bytes rgb = InksWithoutProfile(Bytes(inks[block], inks[block] + 4));
    std::copy(rgb.begin(), rgb.end(), expected[block]);
  }
  const struct {
    const char* name;
    JpegSpace space;
    bool inverted;
  } kinds[] = {{"CMYK, Adobe", JpegSpace::Cmyk, true},
               {"CMYK, plain", JpegSpace::CmykWithoutAdobeMarker, false},
               {"YCCK, Adobe", JpegSpace::Ycck, true}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    Bytes samples;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 64; ++x)
        for (int channel = 0; channel < 4; ++channel) {
          const uint8_t ink = inks[x / 16][channel];
          // Full ink, 255, is stored as 0 when inverted, and no ink as 255. Reading one convention
          // as the other would turn paper into full ink.
          samples.push_back(kind.inverted ? static_cast<uint8_t>(255 - ink) : ink);
        }
    const Image image = DecodeImage(MakeJpeg(64, 16, kind.space, samples, 100));
    ASSERT_EQ(image.width, 64);
    // Row 8 and column block * 16 + 8 give the sample point: block 1 is pixel 8 * 64 + 24 = 536,
    // at byte 1608.
    for (int block = 0; block < 4; ++block) {
      // The middle of each block, away from the edges' ringing.
      const uint8_t* pixel = &image.rgb[(8 * 64 + block * 16 + 8) * 3];
      for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(pixel[channel], expected[block][channel], 4)
            << "block " << block << " channel " << channel;
    }
  }
}

// The rows of `image` as a BMP stores them: blue first, padded to four bytes
// with `pad`, bottom row first unless topDown.
Bytes BmpPixels(const Image& image, bool topDown, uint8_t pad, bool padLastRow = true) {
  Bytes pixels;
  for (int i = 0; i < image.height; ++i) {
    // i counts stored rows and y picture rows: with height 4 and bottom-up order, stored row 0 is
    // picture row 3.
    const int y = topDown ? i : image.height - 1 - i;
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* rgb = &image.rgb[(y * image.width + x) * 3];
      pixels.insert(pixels.end(), {rgb[2], rgb[1], rgb[0]});
    }
    // Leaves before the padding loop, on the last stored row in either orientation. That loop can
    // test the whole buffer's size because each earlier row already ended on a multiple of four.
    if (i == image.height - 1 && !padLastRow) break;
    while (pixels.size() % 4 != 0) pixels.push_back(pad);
  }
  return pixels;
}

TEST(Bmp, HandMadeFilesInBothOrientationsAndAllHeaders) {
  // Three pixels take 9 bytes, so each row carries 3 of padding. Where that is 0xee rather than
  // zero, a decoder that took padding for pixels would show it in the colours.
  const Image image = Pattern(3, 4);
  const struct {
    const char* name;
    BmpFields fields;
  } cases[] = {
      {"bottom-up", {.width = 3, .height = 4, .pixels = BmpPixels(image, false, 0xee)}},
      {"top-down", {.width = 3, .height = -4, .pixels = BmpPixels(image, true, 0xee)}},
      {"V4 header, pixels past a gap",
       {.headerSize = 108,
        .width = 3,
        .height = 4,
        .gap = 10,
        .pixels = BmpPixels(image, false, 0)}},
      {"V5 header, top-down, pixels past a gap",
       {.headerSize = 124,
        .width = 3,
        .height = -4,
        .gap = 2,
        .pixels = BmpPixels(image, true, 0)}},
      {"last row unpadded", {.width = 3, .height = 4, .pixels = BmpPixels(image, false, 0, false)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image decoded = DecodeImage(MakeBmp(c.fields));
    EXPECT_EQ(decoded.width, 3);
    // The top-down cases store the height as -4; the sign only gives the row order, so the decoded
    // height is 4 throughout.
    EXPECT_EQ(decoded.height, 4);
    EXPECT_EQ(decoded.rgb, image.rgb);
    EXPECT_TRUE(decoded.alpha.empty());
  }
}

TEST(Ppm, HeaderWithCommentsAndAnyWhitespace) {
  // The raster starts with bytes that look like header text: a newline, a
  // space, '#'. Exactly one whitespace byte (or a comment) ends the header.
  const Bytes raster = {'\n', ' ', '#', 1,  2,  3,  '5', '\r', '\t', 250, 251, 252,
                        10,   11,  12,  13, 14, 15, 16,  17,   18,   19,  20,  21};
  // 2 * 4 pixels of 3 bytes use up the 24 raster bytes exactly. A header read one byte too far or
  // too short shifts every colour after it.
  Image expected;
  expected.width = 2;
  expected.height = 4;
  expected.rgb = raster;
  // Between them the headers separate fields by tab, form feed, vertical tab and carriage return,
  // end comments at either newline or carriage return, and put a comment directly after a number.
  for (const std::string header : {
           "P6\n2 4\n255\n",
           "P6 # made by hand\n# and one more\n2\t4\r\n#\n255\n",
           "P6\f2\v4 255\r",
           "P6\n2 4\n255# a comment stands for the last whitespace\n",
           "P6#\r2#width\n4#height\n255 ",
       }) {
    SCOPED_TRACE(header);
    Bytes file = FromString(header);
    file.insert(file.end(), raster.begin(), raster.end());
    const Image image = DecodeImage(file);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(image.rgb, expected.rgb);
  }
}

TEST(Ppm, BytesAfterTheRasterAreIgnored) {
  Bytes file = EncodeImage(Pattern(7, 5), Format::Ppm);
  const Bytes second = EncodeImage(Pattern(2, 2), Format::Ppm);
  // A whole second picture follows the first, so the decoder must stop after the 7 * 5 * 3 bytes
  // the first header promises.
  file.insert(file.end(), second.begin(), second.end());
  EXPECT_EQ(DecodeImage(file).rgb, Pattern(7, 5).rgb);
}

// Rounds to the nearest level, the same as dividing by 257, which is not the same as taking the
// high byte: 0xff00 gives 254, not 255, and 0x0081 gives 1 while 0x0080 gives 0.
uint8_t Scale16(unsigned value) { return static_cast<uint8_t>(std::lround(value * 255.0 / 65535)); }

// Puts each sample's high byte first, the order PNG stores 16-bit samples in.
Bytes Be16(std::initializer_list<unsigned> samples) {
  Bytes bytes;
  for (unsigned s : samples)
    bytes.insert(bytes.end(), {static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s)});
  return bytes;
}

// Every colour type and the depths that need converting, each a row or two
// of a few pixels, against the 8-bit RGB and alpha it must come out as.
TEST(Png, EveryColourTypeBecomesEightBitRgb) {
  // Samples below 8 bits are packed from the high bits down: 0b00011011 at 2 bits is palette
  // entries 0, 1, 2, 3, and 0b101 at 1 bit is white, black, white, with the remaining bits unused.
  // Grey levels are stretched to the full range, so at 4 bits 3 becomes 3 * 17 = 0x33 and 15
  // becomes 255.
  const struct {
    const char* name;
    PngFields fields;
    Bytes rgb;
    // Empty where the file has neither an alpha channel nor tRNS. With tRNS, palette entries past
    // its end are opaque, so {0, 128} over four entries gives 0, 128, 255, 255; for grey, pixels
    // equal to the named level get 0 and the others 255.
    Bytes alpha;
  } cases[] = {
      {"palette, 8-bit",
       {.width = 3,
        .height = 1,
        .colourType = PNG_COLOR_TYPE_PALETTE,
        .palette = {10, 20, 30, 40, 50, 60, 70, 80, 90},
        .rows = {{2, 0, 1}}},
       {70, 80, 90, 10, 20, 30, 40, 50, 60},
       {}},
      {"palette, 2-bit, tRNS for the first two entries",
       {.width = 4,
        .height = 1,
        .colourType = PNG_COLOR_TYPE_PALETTE,
        .bitDepth = 2,
        .palette = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
        .trnsAlpha = {0, 128},
        .rows = {{0b00011011}}},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {0, 128, 255, 255}},
      {"grey, 8-bit",
       {.width = 2, .height = 2, .colourType = PNG_COLOR_TYPE_GRAY, .rows = {{0, 77}, {200, 255}}},
       {0, 0, 0, 77, 77, 77, 200, 200, 200, 255, 255, 255},
       {}},
      {"grey, 1-bit",
       {.width = 3,
        .height = 1,
        .colourType = PNG_COLOR_TYPE_GRAY,
        .bitDepth = 1,
        .rows = {{0b10100000}}},
       {255, 255, 255, 0, 0, 0, 255, 255, 255},
       {}},
      {"grey and alpha, 8-bit",
       {.width = 2,
        .height = 1,
        .colourType = PNG_COLOR_TYPE_GRAY_ALPHA,
        .rows = {{9, 0, 99, 200}}},
       {9, 9, 9, 99, 99, 99},
       {0, 200}},
      {"grey, 4-bit, tRNS",
       {.width = 2,
        .height = 1,
        .colourType = PNG_COLOR_TYPE_GRAY,
        .bitDepth = 4,
        .trnsGrey = 3,
        .rows = {{0x3f}}},
       {0x33, 0x33, 0x33, 255, 255, 255},
       {0, 255}},
      {"grey, 16-bit, tRNS",
       {.width = 3,
        .height = 1,
        .colourType = PNG_COLOR_TYPE_GRAY,
        .bitDepth = 16,
        .trnsGrey = 0x1234,
        .rows = {Be16({0x1234, 0xff00, 0x0081})}},
       {Scale16(0x1234), Scale16(0x1234), Scale16(0x1234), 254, 254, 254, 1, 1, 1},
       {0, 255, 255}},
      {"RGB, 16-bit",
       {.width = 2,
        .height = 1,
        .colourType = PNG_COLOR_TYPE_RGB,
        .bitDepth = 16,
        .rows = {Be16({0xffff, 0x8080, 0x0000, 0xff00, 0x0080, 0x0081})}},
       {255, 128, 0, 254, 0, 1},
       {}},
      {"RGBA, 16-bit",
       {.width = 1,
        .height = 2,
        .colourType = PNG_COLOR_TYPE_RGB_ALPHA,
        .bitDepth = 16,
        .rows = {Be16({0x0101, 0x0202, 0x0303, 0x0000}), Be16({0xfefe, 0xfdfd, 0xfcfc, 0xffff})}},
       {1, 2, 3, 254, 253, 252},
       {0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = DecodeImage(MakePng(c.fields));
    EXPECT_EQ(image.width, static_cast<int>(c.fields.width));
    EXPECT_EQ(image.height, static_cast<int>(c.fields.height));
    EXPECT_EQ(image.rgb, c.rgb);
    EXPECT_EQ(image.alpha, c.alpha);
  }
}

TEST(Png, InterlacedReadsLikePlain) {
  for (bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha ? "RGBA" : "RGB");
    const Image original = Pattern(7, 5, withAlpha);
    PngFields fields{.width = 7,
                     .height = 5,
                     .colourType = withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                     .interlaced = true};
    // Rows are handed over whole, in plain top-to-bottom order, with alpha after blue where there
    // is any; the interlaced flag alone asks for the passes.
    for (int y = 0; y < 5; ++y) {
      Bytes row;
      for (int x = 0; x < 7; ++x) {
        const size_t i = static_cast<size_t>(y * 7 + x);
        row.insert(row.end(),
                   {original.rgb[3 * i], original.rgb[3 * i + 1], original.rgb[3 * i + 2]});
        if (withAlpha) row.push_back(original.alpha[i]);
      }
      fields.rows.push_back(row);
    }
    const Bytes png = MakePng(fields);
    // Byte 28 is the last of IHDR's fields, the interlace method. Without this check a file
    // written plain would pass the comparisons below and prove nothing about interlacing.
    ASSERT_EQ(png[28], PNG_INTERLACE_ADAM7);
    const Image image = DecodeImage(png);
    EXPECT_EQ(image.rgb, original.rgb);
    EXPECT_EQ(image.alpha, original.alpha);
  }
}

}  // namespace
}  // namespace quvo::image::test
