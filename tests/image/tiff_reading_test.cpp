// Reading TIFF: what libtiff says about a damaged file decides
// whether it is read (with one warning line) or refused in libtiff's own
// words; colour maps, associated alpha and extra samples as libtiff's
// tools take them; the first page of many, told so; and the common layouts
// read to the pixels ImageMagick reads from the same files.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "fixtures.h"
#include "image/codecs.h"
#include "metadata_fixtures.h"
#include "tiff_fixtures.h"

namespace quvo::image::test {
namespace {

using quvo::test::ReadText;
using quvo::test::WriteBytes;

struct Read {
  std::string error;                  // empty when read
  std::vector<std::string> warnings;  // when read
  Image image;
};

Read Decode(const Bytes& bytes) {
  Read read;
  try {
    read.image = DecodeImage(bytes);
    read.warnings = read.image.warnings;
  } catch (const ImageError& e) {
    read.error = e.what();
  }
  return read;
}

// The directory entry of `tag` in a little-endian classic TIFF, by hand:
// where its 12 bytes start.
size_t EntryOf(const Bytes& tiff, uint16_t tag) {
  const uint32_t directory = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | uint32_t{tiff[7]} << 24;
  const uint16_t count = static_cast<uint16_t>(tiff[directory] | tiff[directory + 1] << 8);
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = directory + 2 + i * 12;
    if ((tiff[entry] | tiff[entry + 1] << 8) == tag) return entry;
  }
  ADD_FAILURE() << "no tag " << tag;
  return 0;
}

Bytes WithTagNumber(Bytes tiff, uint16_t tag, uint16_t number) {
  const size_t entry = EntryOf(tiff, tag);
  tiff[entry] = static_cast<uint8_t>(number);
  tiff[entry + 1] = static_cast<uint8_t>(number >> 8);
  return tiff;
}

// Samples that are no picture's, every value of a byte over and over.
Bytes Noise(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + i / 7);
  return bytes;
}

// Six bytes a third of the way into chunk 1 turned over.
void Scribble(uint32_t chunk, Bytes& coded) {
  if (chunk != 1) return;
  for (size_t i = coded.size() / 3; i < coded.size() / 3 + 6 && i < coded.size(); ++i)
    coded[i] ^= 0x5a;
}

// Chunk 1 cut to half.
void Halve(uint32_t chunk, Bytes& coded) {
  if (chunk == 1) coded.resize(coded.size() / 2);
}

// Each kind of damage a file of some compression can have, with what
// libtiff says of it, and what follows: refused in libtiff's words (the
// picture would be partly made up), or read with its warning in one line
// (nothing of it is lost), the pixels those of the whole file.
TEST(TiffDamage, RefusedInLibtiffsWordsOrReadWithOneWarningLine) {
  const Image picture = Gradient(48, 32);
  const TiffFields rgb{.width = 48, .height = 32, .rowsPerStrip = 8, .data = picture.rgb};
  auto compressed = [&](uint16_t compression) {
    TiffFields f = rgb;
    f.compression = compression;
    return f;
  };
  TiffFields jpeg = compressed(COMPRESSION_JPEG);
  jpeg.photometric = PHOTOMETRIC_YCBCR;
  jpeg.rowsPerStrip = 16;
  jpeg.more = [](TIFF* tiff) { TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); };
  const TiffFields g4{.width = 48,
                      .height = 32,
                      .bits = 1,
                      .samples = 1,
                      .photometric = PHOTOMETRIC_MINISWHITE,
                      .compression = COMPRESSION_CCITTFAX4,
                      .rowsPerStrip = 8,
                      .data = Noise(48 / 8 * 32)};
  const TiffFields artist{.width = 48, .height = 32, .data = picture.rgb, .more = [](TIFF* tiff) {
                            TIFFSetField(tiff, TIFFTAG_ARTIST, "me");
                          }};
  const struct {
    const char* name;
    Bytes bytes;
    Bytes whole;          // the same undamaged, for a file that is read
    std::string refusal;  // or the warning line
  } cases[] = {
      // Strips libtiff gave all the same, rows made up: after a fax
      // decoder's warning, after an error.
      {"G4, a code word scribbled",
       MakeTiffWithChunks(g4, Scribble),
       {},
       "damaged TIFF file (Line length mismatch at line 2 of strip 1 (got 62, expected 48))"},
      {"G4, a strip cut short",
       MakeTiffWithChunks(g4, Halve),
       {},
       "damaged TIFF file (Premature EOF at line 3 of strip 1 (x 46))"},
      {"LZW, codes scribbled",
       MakeTiffWithChunks(compressed(COMPRESSION_LZW), Scribble),
       {},
       "damaged TIFF file (Using code not yet in table)"},
      {"LZW, a strip cut short",
       MakeTiffWithChunks(compressed(COMPRESSION_LZW), Halve),
       {},
       "damaged TIFF file (LZWDecode: Strip 1 not terminated with EOI code)"},
      {"deflate, scribbled",
       MakeTiffWithChunks(compressed(COMPRESSION_ADOBE_DEFLATE), Scribble),
       {},
       "damaged TIFF file (Decoding error at scanline 8)"},
      {"LZW, CIE L*a*b*, codes scribbled",
       MakeTiffWithChunks(
           [&] {
             TiffFields f = compressed(COMPRESSION_LZW);
             f.photometric = PHOTOMETRIC_CIELAB;
             return f;
           }(),
           Scribble),
       {},
       "damaged TIFF file (Using code not yet in table)"},
      {"LZW through libtiff's RGBA reader (16-bit CIE L*a*b*), codes scribbled",
       MakeTiffWithChunks(
           [&] {
             TiffFields f = compressed(COMPRESSION_LZW);
             f.photometric = PHOTOMETRIC_CIELAB;
             f.bits = 16;
             f.data = Doubled(f.data);
             return f;
           }(),
           Scribble),
       {},
       "damaged TIFF file (Using code not yet in table)"},
      {"LZMA, scribbled",
       MakeTiffWithChunks(compressed(COMPRESSION_LZMA), Scribble),
       {},
       "damaged TIFF file (Decoding error at scanline 8, data is corrupt)"},
      {"Zstandard, scribbled",
       MakeTiffWithChunks(compressed(COMPRESSION_ZSTD), Scribble),
       {},
       "damaged TIFF file (Error in ZSTD_decompressStream(): Data corruption detected)"},
      {"PackBits, a strip cut short",
       MakeTiffWithChunks(compressed(COMPRESSION_PACKBITS), Halve),
       {},
       "damaged TIFF file (Not enough data for scanline 8)"},
      // A PackBits warning, and the rest of the strip made up.
      {"PackBits, a literal run past its row",
       MakeTiffWithChunks(compressed(COMPRESSION_PACKBITS),
                          [](uint32_t chunk, Bytes& coded) {
                            if (chunk != 1) return;
                            coded.assign(1, 127);  // 128 bytes as they are
                            coded.resize(1 + 128 * 12, 9);
                          }),
       {},
       "damaged TIFF file (Discarding 6 bytes to avoid buffer overrun)"},
      // libjpeg's warnings, as in a JPEG file.
      {"JPEG, its entropy-coded data scribbled",
       MakeTiffWithChunks(jpeg, Scribble),
       {},
       "damaged TIFF file (Invalid SOS parameters for sequential JPEG)"},
      {"JPEG, a strip cut short",
       MakeTiffWithChunks(jpeg, Halve),
       {},
       "damaged TIFF file (Premature end of JPEG file)"},
      {"JPEG, bytes between two markers",
       MakeTiffWithChunks(jpeg,
                          [](uint32_t chunk, Bytes& coded) {
                            if (chunk == 1) coded.insert(coded.begin() + 2, {1, 2, 3});
                          }),
       MakeTiff(jpeg),
       "libtiff's warnings, no pixel lost (Corrupt JPEG data: 3 extraneous bytes before "
       "marker 0xc0)"},
      // The directory.
      {"a tag libtiff does not know", WithTagNumber(MakeTiff(artist), TIFFTAG_ARTIST, 314),
       MakeTiff(artist),
       "libtiff's warnings, no pixel lost (Unknown field with tag 314 (0x13a) encountered)"},
      {"a colour map of the wrong length, which the pixels need",
       WithTagNumber(MakeTiff(artist), TIFFTAG_ARTIST, TIFFTAG_COLORMAP),
       {},
       "damaged TIFF file (Incorrect count for \"ColorMap\"; tag ignored)"},
      {"a fourth sample the file does not say what it is",
       MakeTiff({.width = 2, .height = 1, .samples = 4, .data = {1, 2, 3, 4, 5, 6, 7, 8}}),
       MakeTiff({.width = 2,
                 .height = 1,
                 .samples = 4,
                 .extraSamples = {EXTRASAMPLE_UNASSALPHA},
                 .data = {1, 2, 3, 4, 5, 6, 7, 8}}),
       "libtiff's warnings, no pixel lost (Sum of Photometric type-related color channels "
       "and ExtraSamples doesn't "
       "match SamplesPerPixel. Defining non-color channels as ExtraSamples)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = Decode(c.bytes);
    if (c.whole.empty()) {
      EXPECT_EQ(read.error, c.refusal);
      continue;
    }
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.warnings, std::vector<std::string>{c.refusal});
    const Image whole = DecodeImage(c.whole);
    EXPECT_TRUE(whole.warnings.empty());
    EXPECT_EQ(read.image.rgb, whole.rgb);
    EXPECT_EQ(read.image.alpha, whole.alpha);
  }
  // The tag libtiff did not know is not lost: the EXIF block has it.
  const Image unknown = DecodeImage(WithTagNumber(MakeTiff(artist), TIFFTAG_ARTIST, 314));
  EXPECT_EQ(ExifTags(unknown.metadata.exif).at("Exif.Image.0x013a"), "me");
}

// A picture large enough to be decoded on every core is refused for its
// first damaged strip and warns in its strips' order, as one reader would,
// however the threads run; whole, it is read exactly.
TEST(TiffDamage, OnEveryCoreAsOnOne) {
  const Image picture = Pattern(1024, 1200);
  const TiffFields lzw{.width = 1024,
                       .height = 1200,
                       .compression = COMPRESSION_LZW,
                       .rowsPerStrip = 4,
                       .data = picture.rgb};
  EXPECT_EQ(DecodeImage(MakeTiff(lzw)).rgb, picture.rgb);
  TiffFields grey16{.width = 1024,
                    .height = 1200,
                    .bits = 16,
                    .samples = 1,
                    .photometric = PHOTOMETRIC_MINISBLACK,
                    .compression = COMPRESSION_ADOBE_DEFLATE,
                    .tileSize = 64};
  for (size_t i = 0; i < picture.rgb.size() / 3; ++i)
    grey16.data.insert(grey16.data.end(), {picture.rgb[i * 3], picture.rgb[i * 3]});
  Bytes grey;
  for (size_t i = 0; i < picture.rgb.size() / 3; ++i)
    grey.insert(grey.end(), 3, picture.rgb[i * 3]);
  EXPECT_EQ(DecodeImage(MakeTiff(grey16)).rgb, grey);

  const Bytes damaged = MakeTiffWithChunks(lzw, [](uint32_t chunk, Bytes& coded) {
    if (chunk == 70 || chunk == 200) coded.resize(coded.size() / 2);
    if (chunk == 250) coded[coded.size() / 2] ^= 0x5a;
  });
  TiffFields jpeg = lzw;
  jpeg.compression = COMPRESSION_JPEG;
  jpeg.photometric = PHOTOMETRIC_YCBCR;
  jpeg.rowsPerStrip = 16;
  jpeg.more = [](TIFF* tiff) { TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); };
  const Bytes junk = MakeTiffWithChunks(jpeg, [](uint32_t chunk, Bytes& coded) {
    if (chunk == 30) coded.insert(coded.begin() + 2, {1, 2, 3});
    if (chunk == 60) coded.insert(coded.begin() + 2, {1, 2, 3, 4, 5});
  });
  for (int time = 0; time < 3; ++time) {
    SCOPED_TRACE(time);
    EXPECT_EQ(Decode(damaged).error,
              "damaged TIFF file (LZWDecode: Strip 70 not terminated with EOI code)");
    EXPECT_EQ(Decode(junk).warnings,
              std::vector<std::string>{
                  "libtiff's warnings, no pixel lost (Corrupt JPEG data: 3 extraneous bytes "
                  "before marker 0xc0; Corrupt JPEG data: 5 extraneous bytes before marker 0xc0)"});
  }
}

// Many warnings make one line, each told once, the first few by name.
TEST(TiffDamage, ManyWarningsAreOneLine) {
  const Bytes tiff = MakeTiff({.width = 2,
                               .height = 1,
                               .samples = 4,
                               .data = {1, 2, 3, 4, 5, 6, 7, 8},
                               .more = [](TIFF* tiff) {
                                 TIFFSetField(tiff, TIFFTAG_SOFTWARE, "it");
                                 TIFFSetField(tiff, TIFFTAG_DATETIME, "2027:01:04 12:00:00");
                                 TIFFSetField(tiff, TIFFTAG_ARTIST, "me");
                               }});
  // Two warnings, and four.
  EXPECT_EQ(Decode(WithTagNumber(tiff, TIFFTAG_ARTIST, 314)).warnings,
            std::vector<std::string>{
                "libtiff's warnings, no pixel lost (Unknown field with tag 314 (0x13a) "
                "encountered; Sum of Photometric type-related color channels and "
                "ExtraSamples doesn't match SamplesPerPixel. Defining "
                "non-color channels as ExtraSamples)"});
  const Bytes unknown = WithTagNumber(
      WithTagNumber(WithTagNumber(tiff, TIFFTAG_SOFTWARE, 307), TIFFTAG_DATETIME, 308),
      TIFFTAG_ARTIST, 314);
  EXPECT_EQ(Decode(unknown).warnings,
            std::vector<std::string>{
                "libtiff's warnings, no pixel lost (Unknown field with tag 307 (0x133) "
                "encountered; Unknown field with tag 308 (0x134) encountered; Unknown field "
                "with tag 314 (0x13a) encountered; and 1 more)"});
}

// A map of 16-bit values is its high byte, whether it was written as
// value × 257 (libtiff's tools, ImageMagick) or value × 256 (Pillow); a
// map whose values all fit a byte is one of old writers' 8-bit values.
TEST(TiffColourMap, IsReadAsLibtiffReadsIt) {
  const uint8_t colours[][3] = {{0, 1, 2}, {127, 128, 129}, {200, 254, 255}, {255, 255, 255}};
  for (const unsigned scale : {257u, 256u, 1u}) {
    SCOPED_TRACE(scale);
    std::vector<uint16_t> map(3 * 256, 0);
    for (size_t i = 0; i < 4; ++i)
      for (size_t c = 0; c < 3; ++c)
        map[c * 256 + i] = static_cast<uint16_t>(colours[i][c] * scale);
    const Image image = DecodeImage(MakeTiff({.width = 4,
                                              .height = 1,
                                              .samples = 1,
                                              .photometric = PHOTOMETRIC_PALETTE,
                                              .colourMap = map,
                                              .data = {0, 1, 2, 3}}));
    EXPECT_EQ(image.rgb, (Bytes{0, 1, 2, 127, 128, 129, 200, 254, 255, 255, 255, 255}));
  }
}

// 16-bit associated alpha made straight before the cut to 8 bits: cut
// first, a colour at alpha 1/170 would have lost everything it held.
TEST(TiffAlpha, SixteenBitAssociatedAlphaIsMadeStraightAtSixteenBits) {
  // Red, green, blue, alpha: two thirds and one third of full at alpha
  // 384; grey at full alpha; half of full at half alpha; nothing.
  const std::vector<unsigned> pixels = {
      256, 128, 0, 384, 0x8080, 0x8080, 0x8080, 0xffff, 0x4000, 0x4000, 0x4000, 0x8000, 0, 0, 0, 0};
  const Bytes rgb = {170, 85, 0, 128, 128, 128, 128, 128, 128, 0, 0, 0};
  const Bytes alpha = {1, 255, 128, 0};
  for (const bool separate : {false, true}) {
    SCOPED_TRACE(separate ? "separate planes" : "interleaved");
    Bytes data;
    auto put = [&](unsigned sample) {
      const auto value = static_cast<uint16_t>(sample);
      data.resize(data.size() + 2);
      std::memcpy(&data[data.size() - 2], &value, 2);
    };
    if (separate) {
      for (size_t s = 0; s < 4; ++s)
        for (size_t p = 0; p < 4; ++p) put(pixels[p * 4 + s]);
    } else {
      for (unsigned sample : pixels) put(sample);
    }
    const Image image = DecodeImage(MakeTiff({.width = 4,
                                              .height = 1,
                                              .bits = 16,
                                              .samples = 4,
                                              .separate = separate,
                                              .extraSamples = {EXTRASAMPLE_ASSOCALPHA},
                                              .data = data}));
    EXPECT_EQ(image.rgb, rgb);
    EXPECT_EQ(image.alpha, alpha);
  }
}

// An extra sample marked unspecified is no alpha: RGBX opens opaque.
// Alpha is the first marked as alpha, wherever it is among them; a sample
// the file does not mark at all is alpha, as other readers take it.
TEST(TiffAlpha, UnspecifiedExtraSamplesAreNotAlpha) {
  const struct {
    const char* name;
    uint16_t samples;
    bool separate;
    std::vector<uint16_t> extra;
    Bytes alpha;  // empty: none
  } cases[] = {
      {"RGBX", 4, false, {EXTRASAMPLE_UNSPECIFIED}, {}},
      {"RGBX in separate planes", 4, true, {EXTRASAMPLE_UNSPECIFIED}, {}},
      {"RGB, padding, alpha",
       5,
       false,
       {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNASSALPHA},
       {50, 60}},
      {"RGB and a sample not marked", 4, false, {}, {40, 50}},
      {"RGBA", 4, false, {EXTRASAMPLE_UNASSALPHA}, {40, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Samples 10, 20, 30, then 40, 50 ... for the extra ones; the second
    // pixel's ten more.
    Bytes data;
    for (int p = 0; p < 2; ++p)
      for (int s = 0; s < c.samples; ++s) data.push_back(static_cast<uint8_t>(10 * (s + 1 + p)));
    if (c.separate) {
      Bytes planes;
      for (int s = 0; s < c.samples; ++s)
        for (int p = 0; p < 2; ++p) planes.push_back(data[static_cast<size_t>(p * c.samples + s)]);
      data = planes;
    }
    const Image image = DecodeImage(MakeTiff({.width = 2,
                                              .height = 1,
                                              .samples = c.samples,
                                              .separate = c.separate,
                                              .extraSamples = c.extra,
                                              .data = data}));
    EXPECT_EQ(image.rgb, (Bytes{10, 20, 30, 20, 30, 40}));
    EXPECT_EQ(image.alpha, c.alpha);
  }
}

// The first page is read, and one line says how many there are; copies of
// a page at a lower resolution (a thumbnail) are no pages.
TEST(TiffPages, TheFirstOfManyIsReadAndTheirNumberTold) {
  const Image picture = Pattern(20, 18);
  const struct {
    const char* name;
    int pages;
    bool laterReduced;
    std::vector<std::string> warnings;
  } cases[] = {
      {"one page", 1, false, {}},
      {"three pages", 3, false, {"TIFF of 3 pages: the first one read"}},
      {"a page and two reduced copies", 3, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = DecodeImage(
        MakeTiff({.width = 20,
                  .height = 18,
                  .data = picture.rgb,
                  .more =
                      [&](TIFF* tiff) {
                        if (c.laterReduced && TIFFCurrentDirectory(tiff) > 0)
                          TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
                      },
                  .pages = c.pages}));
    EXPECT_EQ(image.rgb, picture.rgb);
    EXPECT_EQ(image.warnings, c.warnings);
  }
}

// ImageMagick's convert, never another program of the name on PATH.
constexpr const char* kConvert = "/usr/bin/convert";

bool HaveImageMagick() {
  const std::string version = TempPath("convert-version.txt");
  const bool there =
      std::system((std::string(kConvert) + " -version > " + version + " 2>&1").c_str()) == 0 &&
      ReadText(version).find("ImageMagick") != std::string::npos;
  std::remove(version.c_str());
  return there;
}

// The file as ImageMagick reads it, through an 8-bit PAM that keeps its
// alpha; nullopt where it could not.
std::optional<Image> AsImageMagickReadsIt(const Bytes& tiff) {
  const std::string in = TempPath("oracle.tif"), out = TempPath("oracle.pam");
  WriteBytes(in, tiff);
  const std::string command =
      std::string(kConvert) + " " + in + " -colorspace sRGB -depth 8 " + out + " > /dev/null 2>&1";
  const bool converted = std::system(command.c_str()) == 0;
  std::optional<Image> image;
  if (converted) image = DecodeImage(ReadFile(out));
  std::remove(in.c_str());
  std::remove(out.c_str());
  return image;
}

// The common layouts, each read to exactly the pixels (and alpha)
// ImageMagick reads from the same file.
TEST(TiffLayouts, ReadAsImageMagickReadsThem) {
  if (!HaveImageMagick()) GTEST_SKIP() << kConvert << " is not ImageMagick's";
  const Image picture = Pattern(37, 21, true);
  Bytes rgb, rgba, planes, rgb16, grey, greyAlpha;
  // 16-bit samples and maps of exact 8-bit values: ImageMagick cuts to 8
  // bits where libtiff's tools and we round, and takes a map's values as
  // 65535ths where libtiff takes their high byte. For the same reasons CMYK
  // is left out: ImageMagick's rounding of ink is its own.
  for (size_t i = 0; i < picture.alpha.size(); ++i) {
    rgb.insert(rgb.end(), &picture.rgb[i * 3], &picture.rgb[i * 3] + 3);
    rgba.insert(rgba.end(), &picture.rgb[i * 3], &picture.rgb[i * 3] + 3);
    rgba.push_back(picture.alpha[i]);
    grey.push_back(picture.rgb[i * 3]);
    greyAlpha.insert(greyAlpha.end(), {picture.rgb[i * 3], picture.alpha[i]});
    for (int c = 0; c < 3; ++c) {
      const auto value = static_cast<uint16_t>(picture.rgb[i * 3 + c] * 257);
      rgb16.resize(rgb16.size() + 2);
      std::memcpy(&rgb16[rgb16.size() - 2], &value, 2);
    }
  }
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < picture.alpha.size(); ++i) planes.push_back(picture.rgb[i * 3 + c]);
  std::vector<uint16_t> map(3 * 256);
  for (size_t i = 0; i < 256; ++i) {
    map[i] = static_cast<uint16_t>(i * 257);
    map[256 + i] = static_cast<uint16_t>((255 - i) * 257);
    map[512 + i] = static_cast<uint16_t>((i * 7 % 256) * 257);
  }
  std::vector<uint16_t> map4(3 * 16);
  for (size_t i = 0; i < 16; ++i) {
    map4[i] = static_cast<uint16_t>(i * 17 * 257);
    map4[16 + i] = static_cast<uint16_t>((i * 15 + 7) * 257);
    map4[32 + i] = static_cast<uint16_t>((255 - i * 3) * 257);
  }
  const TiffFields base{.width = 37, .height = 21, .rowsPerStrip = 5, .data = rgb};
  auto with = [&](auto change) {
    TiffFields f = base;
    change(f);
    return f;
  };
  const struct {
    const char* name;
    TiffFields fields;
  } cases[] = {
      {"RGB, uncompressed", base},
      {"RGB, LZW with the predictor", with([](TiffFields& f) {
         f.compression = COMPRESSION_LZW;
         f.predictor = PREDICTOR_HORIZONTAL;
       })},
      {"RGB, deflate, big-endian", with([](TiffFields& f) {
         f.compression = COMPRESSION_ADOBE_DEFLATE;
         f.mode = "wb";
       })},
      {"RGB, PackBits", with([](TiffFields& f) { f.compression = COMPRESSION_PACKBITS; })},
      {"RGB, LZMA", with([](TiffFields& f) { f.compression = COMPRESSION_LZMA; })},
      {"RGB, Zstandard", with([](TiffFields& f) { f.compression = COMPRESSION_ZSTD; })},
      {"RGB, WebP, lossless", with([](TiffFields& f) {
         f.compression = COMPRESSION_WEBP;
         f.rowsPerStrip = 21;
         f.more = [](TIFF* tiff) { TIFFSetField(tiff, TIFFTAG_WEBP_LOSSLESS, 1); };
       })},
      {"RGB, LERC", with([](TiffFields& f) { f.compression = COMPRESSION_LERC; })},
      {"RGB, tiles", with([](TiffFields& f) {
         f.compression = COMPRESSION_ADOBE_DEFLATE;
         f.tileSize = 16;
       })},
      {"RGB, separate planes, LZW", with([&](TiffFields& f) {
         f.compression = COMPRESSION_LZW;
         f.separate = true;
         f.data = planes;
       })},
      {"RGB, BigTIFF", with([](TiffFields& f) { f.mode = "w8"; })},
      {"RGB, 16-bit, big-endian", with([&](TiffFields& f) {
         f.bits = 16;
         f.compression = COMPRESSION_ADOBE_DEFLATE;
         f.mode = "wb";
         f.data = rgb16;
       })},
      {"RGB, JPEG", with([](TiffFields& f) {
         f.photometric = PHOTOMETRIC_YCBCR;
         f.compression = COMPRESSION_JPEG;
         f.rowsPerStrip = 16;
         f.more = [](TIFF* tiff) { TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); };
       })},
      {"RGBA, unassociated", with([&](TiffFields& f) {
         f.samples = 4;
         f.compression = COMPRESSION_LZW;
         f.extraSamples = {EXTRASAMPLE_UNASSALPHA};
         f.data = rgba;
       })},
      {"grey", with([&](TiffFields& f) {
         f.samples = 1;
         f.photometric = PHOTOMETRIC_MINISBLACK;
         f.data = grey;
       })},
      {"grey, min-is-white, deflate", with([&](TiffFields& f) {
         f.samples = 1;
         f.photometric = PHOTOMETRIC_MINISWHITE;
         f.compression = COMPRESSION_ADOBE_DEFLATE;
         f.data = grey;
       })},
      {"grey and alpha", with([&](TiffFields& f) {
         f.samples = 2;
         f.photometric = PHOTOMETRIC_MINISBLACK;
         f.extraSamples = {EXTRASAMPLE_UNASSALPHA};
         f.data = greyAlpha;
       })},
      {"grey, 4-bit", with([&](TiffFields& f) {
         f.bits = 4;
         f.samples = 1;
         f.photometric = PHOTOMETRIC_MINISBLACK;
         f.data = Noise((37 * 4 + 7) / 8 * 21);
       })},
      {"grey, 2-bit, PackBits", with([&](TiffFields& f) {
         f.bits = 2;
         f.samples = 1;
         f.photometric = PHOTOMETRIC_MINISBLACK;
         f.compression = COMPRESSION_PACKBITS;
         f.data = Noise((37 * 2 + 7) / 8 * 21);
       })},
      {"bilevel, fax group 3", with([&](TiffFields& f) {
         f.bits = 1;
         f.samples = 1;
         f.photometric = PHOTOMETRIC_MINISWHITE;
         f.compression = COMPRESSION_CCITTFAX3;
         f.data = Noise((37 + 7) / 8 * 21);
       })},
      {"bilevel, fax group 4", with([&](TiffFields& f) {
         f.bits = 1;
         f.samples = 1;
         f.photometric = PHOTOMETRIC_MINISWHITE;
         f.compression = COMPRESSION_CCITTFAX4;
         f.data = Noise((37 + 7) / 8 * 21);
       })},
      {"palette, 8-bit", with([&](TiffFields& f) {
         f.samples = 1;
         f.photometric = PHOTOMETRIC_PALETTE;
         f.compression = COMPRESSION_LZW;
         f.colourMap = map;
         f.data = grey;
       })},
      {"palette, 4-bit", with([&](TiffFields& f) {
         f.bits = 4;
         f.samples = 1;
         f.photometric = PHOTOMETRIC_PALETTE;
         f.colourMap = map4;
         f.data = Noise((37 * 4 + 7) / 8 * 21);
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes tiff = MakeTiff(c.fields);
    const std::optional<Image> theirs = AsImageMagickReadsIt(tiff);
    ASSERT_TRUE(theirs);
    const Image ours = DecodeImage(tiff);
    EXPECT_TRUE(ours.warnings.empty()) << ours.warnings.front();
    ASSERT_EQ(ours.width, theirs->width);
    ASSERT_EQ(ours.height, theirs->height);
    EXPECT_EQ(ours.rgb, theirs->rgb);
    EXPECT_EQ(ours.alpha, theirs->alpha);
  }
}

}  // namespace
}  // namespace quvo::image::test
