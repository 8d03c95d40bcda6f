// Netpbm: every member of the family (PBM, PGM, PPM plain and raw, PAM) read
// to 8-bit RGB and alpha, maxvals scaled with rounding, each kind written as
// its extension says, and damaged headers and rasters refused by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>
#include <thread>

#include "fixtures.h"
#include "image/codecs.h"

namespace quvo::image::test {
namespace {

// Repeats each level three times, so a table row can give one number a pixel: {0, 136} becomes 0 0
// 0 136 136 136.
Bytes Grey(std::initializer_list<uint8_t> levels) {
  Bytes rgb;
  for (uint8_t level : levels) rgb.insert(rgb.end(), {level, level, level});
  return rgb;
}

// Joins a header written as text to raster bytes written as numbers. The first argument is taken
// by value, so growing it leaves the caller's bytes alone.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each variant, written by hand, against the pixels it must come out as.
TEST(Pnm, EveryVariantReadsToEightBits) {
  // An empty alpha expects no alpha plane at all, which differs from a plane full of 255. A set
  // bit is black in PBM, while a 1 in a BLACKANDWHITE PAM is white. PBM rows start on whole bytes:
  // at width 10 the row 0x00 0x7f gives nine white pixels and one black, and its last six bits are
  // ignored.
  const struct {
    const char* name;
    Bytes file;
    int width;
    int height;
    Bytes rgb;
    Bytes alpha;
  } cases[] = {
      {"plain PBM, digits run together, comments in the raster",
       FromString("P1\n# a bit map\n3 2\n1 0 1#row one\n0\n11\n"),
       3,
       2,
       Grey({0, 255, 0, 255, 0, 0}),
       {}},
      {"plain PBM", FromString("P1\n1 1\n1\n"), 1, 1, Grey({0}), {}},
      {"plain PGM", FromString("P2\n1 1\n255\n7\n"), 1, 1, Grey({7}), {}},
      {"plain PGM, maxval 15, the last number at the end of the file",
       FromString("P2 3 1 15 0 # none\n 8\t15"),
       3,
       1,
       Grey({0, 136, 255}),
       {}},
      {"plain PPM", FromString("P3\n1 1\n255\n1 2 3\n"), 1, 1, {1, 2, 3}, {}},
      {"plain PPM, 16-bit",
       FromString("P3 2 1 65535\n65535 0 257 32768 1 65534\n"),
       2,
       1,
       {255, 0, 1, 128, 0, 255},
       {}},
      {"raw PBM", FromString("P4\n8 1\n\x55"), 8, 1, Grey({255, 0, 255, 0, 255, 0, 255, 0}), {}},
      {"raw PBM, rows padded to whole bytes",
       Concat(FromString("P4 10 2\n"), {0xff, 0xc0, 0x00, 0x7f}),
       10,
       2,
       Grey({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0}),
       {}},
      {"raw PGM", FromString("P5\n1 1\n255\n\x07"), 1, 1, Grey({7}), {}},
      {"raw PGM, 16-bit big-endian",
       Concat(FromString("P5 3 1 65535\n"), {0, 0, 0x80, 0, 0xff, 0xff}),
       3,
       1,
       Grey({0, 128, 255}),
       {}},
      {"raw PGM, maxval 1000",
       Concat(FromString("P5 2 1 1000\n"), {0x03, 0xe8, 0x01, 0xf4}),
       2,
       1,
       Grey({255, 128}),
       {}},
      {"raw PPM, maxval 65535",
       FromString("P6 1 1 65535\n\x01\x02\x03\x04\x05\x06"),
       1,
       1,
       {1, 3, 5},
       {}},
      {"raw PPM, maxval 15", FromString("P6 1 1 15\n\x01\x02\x03"), 1, 1, {17, 34, 51}, {}},
      {"PAM, RGB_ALPHA",
       Concat(
           FromString("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"),
           {1, 2, 3, 0, 4, 5, 6, 255}),
       2,
       1,
       {1, 2, 3, 4, 5, 6},
       {0, 255}},
      {"PAM, GRAYSCALE_ALPHA, 16-bit, comments and blank lines in the header",
       Concat(FromString("P7\n# grey and alpha\nWIDTH 1\n\nHEIGHT 2\n  DEPTH 2\nMAXVAL 65535\n"
                         "# two words\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"),
              {0x80, 0x00, 0xff, 0xff, 0x00, 0x01, 0x00, 0x00}),
       1,
       2,
       Grey({128, 0}),
       {255, 0}},
      {"PAM, BLACKANDWHITE: 0 is black",
       Concat(
           FromString("P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n"),
           {0, 1, 0}),
       3,
       1,
       Grey({0, 255, 0}),
       {}},
      {"PAM, GRAYSCALE, maxval 3",
       Concat(FromString("P7\nWIDTH 4\nHEIGHT 1\nDEPTH 1\nMAXVAL 3\nTUPLTYPE GRAYSCALE\nENDHDR\n"),
              {0, 1, 2, 3}),
       4,
       1,
       Grey({0, 85, 170, 255}),
       {}},
      {"PAM, RGB with a plane more than it names",
       Concat(FromString("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n"),
              {9, 8, 7, 6}),
       1,
       1,
       {9, 8, 7},
       {}},
      {"PAM without a tuple type, four planes: RGB and alpha",
       Concat(FromString("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nENDHDR\n"), {9, 8, 7, 6}),
       1,
       1,
       {9, 8, 7},
       {6}},
      {"PAM, the header's lines ending in CR LF",
       Concat(FromString("P7\r\nWIDTH 1\r\nHEIGHT 1\r\nDEPTH 3\r\nMAXVAL 255\r\nENDHDR\r\n"),
              {1, 2, 3}),
       1,
       1,
       {1, 2, 3},
       {}},
  };
  // Samples of a maxval other than 255 are rescaled before the comparison: 8 of 15 gives 136, 500
  // of 1000 gives 127.5 and so 128, and the 16-bit 0x0102 is 258 of 65535, which gives 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = DecodeImage(c.file);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.rgb, c.rgb);
    EXPECT_EQ(image.alpha, c.alpha);
  }
}

// Every sample of a maxval, raw and plain, comes out as round(v × 255 / maxval).
TEST(Pnm, MaxvalsScaleWithRounding) {
  // The list surrounds 255 and 256, where raw samples go from one byte to two, and ends at 65535,
  // the largest value two bytes hold.
  for (uint32_t maxval : {1u, 2u, 3u, 7u, 100u, 254u, 255u, 256u, 1000u, 4095u, 65534u, 65535u}) {
    SCOPED_TRACE(maxval);
    // All values for small maxvals; for large ones, a spread with the ends.
    std::vector<uint32_t> values;
    // Keeps the large maxvals to about two thousand samples: 4095 goes in steps of 2 and 65535 in
    // steps of 32.
    const uint32_t step = maxval < 2048 ? 1 : maxval / 1999;
    for (uint32_t v = 0; v <= maxval; v += step) values.push_back(v);
    // A step above 1 can miss the top: for 4095 the loop ends at 4094. With a step of 1 the maxval
    // is already there and is not added twice.
    if (values.back() != maxval) values.push_back(maxval);
    Bytes expected;
    // All values go into a single row, so the width is their count. The raw and plain files carry
    // the same values in the same order, which lets one expected raster serve both.
    Bytes raw =
        FromString("P5 " + std::to_string(values.size()) + " 1 " + std::to_string(maxval) + "\n");
    std::string plain =
        "P2 " + std::to_string(values.size()) + " 1 " + std::to_string(maxval) + "\n";
    for (uint32_t v : values) {
      // The reference is worked out in floating point, and lround takes halves upwards here: 1 of
      // maxval 2 is 127.5 and must come out as 128.
      const auto level = static_cast<uint8_t>(std::lround(v * 255.0 / maxval));
      expected.insert(expected.end(), {level, level, level});
      // Above 255 a raw sample takes two bytes, high byte first; up to 255 it takes one, and an
      // extra byte would shift every later sample.
      if (maxval > 255) raw.push_back(static_cast<uint8_t>(v >> 8));
      raw.push_back(static_cast<uint8_t>(v));
      plain += std::to_string(v) + "\n";
    }
    EXPECT_EQ(DecodeImage(raw).rgb, expected);
    EXPECT_EQ(DecodeImage(FromString(plain)).rgb, expected);
  }
}

// Pictures of each kind of content, 7 x 5, for the writers' table.
struct Pictures {
  // A width of 7 is not a multiple of 8, so each PBM row written from these pictures ends in a
  // padding bit.
  Image colour = Pattern(7, 5);
  Image grey = Pattern(7, 5);
  Image blackWhite = Pattern(7, 5);
  Image translucent = Pattern(7, 5, true);
  Image opaqueAlpha = Pattern(7, 5);  // alpha, all of it 255
  // Runs after the members have their patterns and reshapes them in place. One index walks both
  // grey and blackWhite, so the two must keep the same size.
  Pictures() {
    for (size_t i = 0; i < grey.rgb.size(); i += 3) {
      // The red value is copied over green and blue, which makes the pixel grey without computing
      // a luma. The black and white picture is then cut from that level: 127 becomes 0 and 128
      // becomes 255.
      grey.rgb[i + 1] = grey.rgb[i + 2] = grey.rgb[i];
      const uint8_t bw = grey.rgb[i] < 128 ? 0 : 255;
      blackWhite.rgb[i] = blackWhite.rgb[i + 1] = blackWhite.rgb[i + 2] = bw;
    }
    // Sets one fully transparent and one half transparent pixel, so the picture has both whatever
    // the pattern put there.
    translucent.alpha[3] = 0;
    translucent.alpha[4] = 128;
    // One value a pixel, 7 × 5 = 35; the count has to follow the size above. This picture holds an
    // alpha plane but no transparency, which separates .pam, where the plane is kept, from .pnm,
    // where it is dropped and a P6 is enough.
    opaqueAlpha.alpha.assign(35, 255);
  }
};

// What a writer makes of the picture, as the reader gives it back.
Image Expected(const Image& picture, const char* magic) {
  // Works on a copy and reads the first byte of each pixel as red, so the picture must be in the
  // file's own layout, not the plug-in's. For P6 and P7 the colours stay as they are.
  Image expected = picture;
  const std::string kind(magic);
  // P7 is the one kind here that carries alpha; for the others the reader must give back an empty
  // plane.
  if (kind != "P7") expected.alpha.clear();
  for (size_t i = 0; i < expected.rgb.size(); i += 3) {
    const uint8_t* rgb = &expected.rgb[i];
    // ImageMagick's Rec. 709 weights, rounded; black below 128.
    const double luma = 0.212656 * rgb[0] + 0.715158 * rgb[1] + 0.072186 * rgb[2];
    // The weights add up to 1, so a grey pixel keeps its level and white stays 255, within a byte.
    // Pure green gives 182.4 and so 182, pure red 54.
    uint8_t grey = static_cast<uint8_t>(std::lround(luma));
    // The cut is made on the rounded level, so the order matters: a luma of 127.6 rounds to 128
    // and turns white, where the unrounded value would be black.
    if (kind == "P4") grey = grey < 128 ? 0 : 255;
    if (kind == "P5" || kind == "P4")
      expected.rgb[i] = expected.rgb[i + 1] = expected.rgb[i + 2] = grey;
  }
  return expected;
}

// Each extension's kind, whatever the picture holds; .pnm the smallest that
// holds it. A grey picture written as .ppm was once a PGM.
TEST(Pnm, EachKindIsWrittenAsItsExtensionSays) {
  // The table below holds references into this object, so it must live as long as the table does.
  const Pictures p;
  const struct {
    Format format;
    const char* picture;
    const Image& image;
    const char* magic;
    // Null for the kinds whose header has no tuple type, which skips the search for it.
    const char* tupleType;  // P7's
  } cases[] = {
      {Format::Ppm, "colour", p.colour, "P6", nullptr},
      {Format::Ppm, "grey", p.grey, "P6", nullptr},
      {Format::Ppm, "black and white", p.blackWhite, "P6", nullptr},
      {Format::Ppm, "translucent", p.translucent, "P6", nullptr},
      {Format::Pgm, "grey", p.grey, "P5", nullptr},
      {Format::Pgm, "colour", p.colour, "P5", nullptr},
      {Format::Pbm, "black and white", p.blackWhite, "P4", nullptr},
      {Format::Pbm, "grey", p.grey, "P4", nullptr},
      {Format::Pbm, "colour", p.colour, "P4", nullptr},
      {Format::Pam, "colour", p.colour, "P7", "RGB"},
      {Format::Pam, "grey", p.grey, "P7", "RGB"},
      {Format::Pam, "translucent", p.translucent, "P7", "RGB_ALPHA"},
      {Format::Pam, "alpha all opaque", p.opaqueAlpha, "P7", "RGB_ALPHA"},
      {Format::Pnm, "colour", p.colour, "P6", nullptr},
      {Format::Pnm, "grey", p.grey, "P5", nullptr},
      {Format::Pnm, "black and white", p.blackWhite, "P4", nullptr},
      {Format::Pnm, "translucent", p.translucent, "P7", "RGB_ALPHA"},
      {Format::Pnm, "alpha all opaque", p.opaqueAlpha, "P6", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(FormatName(c.format)) + ", " + c.picture);
    const Bytes file = EncodeImage(c.image, c.format);
    const std::string text(file.begin(), file.end());
    // The newline is part of the check: the magic must stand alone on the first line.
    EXPECT_EQ(text.substr(0, 3), std::string(c.magic) + "\n");
    if (c.tupleType) {
      // Looking for the tuple type together with ENDHDR pins it as the last line before the
      // raster. A grey picture in a .pam is still expected as RGB, not as GRAYSCALE.
      EXPECT_NE(text.find("\nTUPLTYPE " + std::string(c.tupleType) + "\nENDHDR\n"),
                std::string::npos);
    }
    const Image back = DecodeImage(file);
    // The file is compared with what its kind can hold, not with the source picture, since P4 and
    // P5 give up colours and every kind but P7 gives up alpha.
    const Image expected = Expected(c.image, c.magic);
    EXPECT_EQ(back.rgb, expected.rgb);
    EXPECT_EQ(back.alpha, expected.alpha);
  }
}

// The bytes do not depend on how the pixels are held: the plug-in's layout
// (blue first, bottom row first) is turned row by row as it is written.
TEST(Pnm, EachKindWritesThePluginsLayoutAsTheFilesOwn) {
  const Pictures p;
  for (const Image* picture : {&p.colour, &p.grey, &p.blackWhite, &p.translucent}) {
    const Image held = InPluginLayout(*picture);
    // Stops the test if the picture was not really turned; otherwise two pictures of the same
    // layout would be compared and the test would pass without proving anything.
    ASSERT_EQ(held.layout, PixelLayout::BgrBottomUp);
    for (Format format : {Format::Ppm, Format::Pgm, Format::Pbm, Format::Pam, Format::Pnm}) {
      SCOPED_TRACE(FormatName(format));
      // Whole files are compared, headers included, so .pnm must also choose the same kind for
      // both layouts.
      EXPECT_EQ(EncodeImage(held, format), EncodeImage(*picture, format));
    }
  }
}

// What each kind loses of a picture is told in one line, as transparency
// has always been.
TEST(Pnm, WhatAKindLosesIsToldInOneLine) {
  const Pictures p;
  // Grey pixels with a translucent plane, so that PGM loses transparency alone; p.translucent
  // makes it lose colours as well and gets the joined sentence. Both pictures are 7 × 5, so the
  // plane fits.
  Image greyTranslucent = p.grey;
  greyTranslucent.alpha = p.translucent.alpha;
  const struct {
    Format format;
    const Image& image;
    // No value means that nothing is lost. That holds for a translucent picture as .pnm, because
    // P7 is then chosen. The text is compared whole, so a change of wording has to be made here
    // too.
    std::optional<std::string> told;
  } cases[] = {
      {Format::Pgm, p.grey, std::nullopt},
      {Format::Pgm, p.colour,
       "PGM files have no colours: the picture is saved in greys (Rec. 709 luma)"},
      {Format::Pgm, greyTranslucent,
       "PGM files have no transparency: the transparent pixels are saved opaque"},
      {Format::Pgm, p.translucent,
       "PGM files have no colours and no transparency: the picture is saved in greys (Rec. 709 "
       "luma), and the transparent pixels are saved opaque"},
      {Format::Pbm, p.blackWhite, std::nullopt},
      {Format::Pbm, p.grey,
       "PBM files have only black and white: the picture is saved in black and white (black "
       "where its luma is below 128)"},
      {Format::Ppm, p.colour, std::nullopt},
      {Format::Ppm, p.translucent,
       "PPM files have no transparency: the transparent pixels are saved opaque"},
      {Format::Pam, p.translucent, std::nullopt},
      {Format::Pnm, p.translucent, std::nullopt},
      {Format::Pnm, p.colour, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FormatName(c.format));
    EXPECT_EQ(WhatWritingLoses(c.image, c.format), c.told);
  }
}

TEST(Pnm, DamagedAndUnsupportedAreRefusedByName) {
  // The samples over maxval miss by one: 0x65 is 101 of 100, and 0x03e9 is 1001 of 1000. A number
  // inside a comment does not count as a sample, so "1 2 3 # 4" is one short of four. The picture
  // of 120000 × 90000 has no raster at all, yet must be refused for its size and not as truncated.
  const struct {
    const char* name;
    Bytes file;
    const char* message;
  } cases[] = {
      {"raw sample over maxval", FromString("P5 2 1 100\n\x64\x65"),
       "damaged PGM file (a sample over maxval)"},
      {"16-bit sample over maxval", Concat(FromString("P6 1 1 1000\n"), {0, 1, 0, 2, 0x03, 0xe9}),
       "damaged PPM file (a sample over maxval)"},
      {"plain sample over maxval", FromString("P2 2 1 15\n3 16\n"),
       "damaged PGM file (a sample over maxval)"},
      {"plain bit map with a 2", FromString("P1 2 1\n1 2\n"),
       "damaged PBM file (a pixel is not 0 or 1)"},
      {"plain sample not a number", FromString("P3 1 1 255\n1 x 3\n"),
       "damaged PPM file (a sample is not a number)"},
      {"plain sample running into text", FromString("P3 1 1 255\n1 2x 3\n"),
       "damaged PPM file (a sample is not a number)"},
      {"plain raster cut short", FromString("P3 2 1 255\n1 2 3 4 5 "), "truncated"},
      {"plain raster ending in a comment", FromString("P2 4 1 255\n1 2 3 # 4\n"), "truncated"},
      {"plain bit map cut short", FromString("P1 3 3\n010 101 11"), "truncated"},
      {"raw bit map cut short", FromString("P4 10 2\n\xff\xc0\x00"), "truncated"},
      {"16-bit raster cut short", FromString("P5 2 1 65535\n\x01\x02\x03"), "truncated"},
      {"PAM without ENDHDR", FromString("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n"),
       "truncated"},
      {"PAM without WIDTH", FromString("P7\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n"),
       "damaged PAM file (no WIDTH)"},
      {"PAM without MAXVAL", FromString("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nENDHDR\n"),
       "damaged PAM file (no MAXVAL)"},
      {"PAM with an unknown line", FromString("P7\nWIDTH 1\nHEIGHT 1\nCOLOUR 3\nENDHDR\n"),
       "damaged PAM file (unknown header line \"COLOUR 3\")"},
      {"PAM width not a number", FromString("P7\nWIDTH one\nENDHDR\n"),
       "damaged PAM file (WIDTH is not a number)"},
      {"PAM maxval 0", FromString("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 0\nENDHDR\n"),
       "damaged PAM file (maxval 0)"},
      {"PAM with fewer planes than its type",
       FromString("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"),
       "damaged PAM file (RGB_ALPHA with DEPTH 3)"},
      {"PAM of CMYK",
       FromString("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n"),
       "PAM of tuple type CMYK is not supported"},
      {"PAM of five untyped planes",
       FromString("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n"),
       "PAM with 5 planes is not supported"},
      {"PAM raster cut short",
       Concat(FromString("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n"), {1, 2, 3}),
       "truncated"},
      {"PAM too large", FromString("P7\nWIDTH 120000\nHEIGHT 90000\nDEPTH 1\nMAXVAL 1\nENDHDR\n"),
       "120000 \u00d7 90000 pixels is larger than this program handles"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      DecodeImage(c.file);
      // Reached only when the damaged file was accepted. An exception of another type is not
      // caught here and fails the whole test.
      ADD_FAILURE() << "decoded";
    } catch (const ImageError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// A plain raster is checked against the least text its samples need
// before their memory is taken.
// ---- Read as it comes --------------------------------------------------------

// Bytes through a pipe, written by a thread of their own in pieces of
// `piece` bytes; read with ReadImageFrom.
Image ThroughAPipe(const Bytes& bytes, size_t piece) {
  // A pipe holds a limited amount, so writing a large file before reading would block for ever;
  // hence the thread that writes while this one reads. The first end is for reading, the second
  // for writing.
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  std::thread writer([&] {
    for (size_t at = 0; at < bytes.size(); at += piece)
      if (write(ends[1], bytes.data() + at, std::min(piece, bytes.size() - at)) < 0) break;
    // Closing the writing end is what tells the reader that the file is over. Without it, the read
    // of a file cut short would wait for bytes that never come.
    close(ends[1]);
  });
  // Closes the reading end when the function is left, by return or by exception. That comes after
  // the join, so the thread does not write to a pipe without a reader, which would raise SIGPIPE.
  struct Closing {
    int fd;
    ~Closing() { close(fd); }
  } reading{ends[0]};
  try {
    Image image = ReadImageFrom(ends[0]);
    // The thread uses locals of this function by reference, and destroying a std::thread that was
    // not joined ends the program, so both ways out join first.
    writer.join();
    return image;
  } catch (...) {
    writer.join();
    throw;
  }
}

// A 16-bit or low-maxval raw file of the picture, by hand.
Bytes RawWithMaxval(const Image& picture, uint32_t maxval) {
  Bytes file = FromString("P6\n" + std::to_string(picture.width) + " " +
                          std::to_string(picture.height) + "\n" + std::to_string(maxval) + "\n");
  for (uint8_t v : picture.rgb) {
    // Adding 127 rounds to the nearest: 128 at maxval 15 is 2047 / 255, so 8. A level of 255 gives
    // exactly the maxval, so no sample exceeds it, and the largest product, 255 × 65535, fits in
    // 32 bits.
    const uint32_t sample = (v * maxval + 127) / 255;
    if (maxval > 255) file.push_back(static_cast<uint8_t>(sample >> 8));
    file.push_back(static_cast<uint8_t>(sample));
  }
  return file;
}

// A raw raster past the first read is read a chunk of rows at a time
// straight into the picture: from a pipe in small pieces, or a file, it
// comes out as from memory, rows split across reads and chunks included;
// cut short or damaged late, it is refused alike.
TEST(Pnm, ARasterReadAsItComesIsTheRasterReadWhole) {
  Image grey = Pattern(700, 200);
  for (size_t i = 0; i < grey.rgb.size(); i += 3) grey.rgb[i + 1] = grey.rgb[i + 2] = grey.rgb[i];
  // The PBM is 3001 pixels wide, so a row takes 376 bytes with seven bits of padding. The last
  // case has rows of 300000 × 4 = 1,200,000 bytes.
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"PPM, rows across chunks", EncodeImage(Pattern(1000, 400), Format::Ppm)},
      {"PAM RGB_ALPHA", EncodeImage(Pattern(600, 300, true), Format::Pam)},
      {"PGM", EncodeImage(grey, Format::Pgm)},
      {"PBM, rows padded", EncodeImage(Pattern(3001, 300), Format::Pbm)},
      {"16-bit PPM", RawWithMaxval(Pattern(300, 300), 65535)},
      {"PPM of maxval 1000", RawWithMaxval(Pattern(300, 300), 1000)},
      {"PPM of maxval 15", RawWithMaxval(Pattern(400, 300), 15)},
      {"a row longer than a chunk", EncodeImage(Pattern(300000, 2, true), Format::Pam)},
  };
  const quvo::test::TempFolder folder("quvo-pnm-test");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A file of 64 KiB or less would not reach the reading by chunks that this test is about, so a
    // case that shrinks below it must fail.
    ASSERT_GT(c.file.size(), size_t{1} << 16) << "held whole by the first read";
    const Image whole = DecodeImage(c.file);
    // 4093 is not a multiple of 2, 3 or 4, so the pieces end at varying places inside pixels and
    // 16-bit samples. The other size hands over up to 1 MiB in one write.
    for (size_t piece : {size_t{4093}, size_t{1} << 20}) {
      const Image piped = ThroughAPipe(c.file, piece);
      EXPECT_EQ(piped.rgb, whole.rgb);
      EXPECT_EQ(piped.alpha, whole.alpha);
    }
    quvo::test::WriteBytes(folder / "file", c.file);
    EXPECT_EQ(ReadImage(folder / "file").rgb, whole.rgb);

    // Losing only the last byte is the smallest damage there is, and shows up at the very end of
    // the raster.
    Bytes cut = c.file;
    cut.pop_back();
    EXPECT_EQ(MessageOf([&] { ThroughAPipe(cut, 4093); }), "truncated");
    quvo::test::WriteBytes(folder / "cut", cut);
    EXPECT_EQ(MessageOf([&] { ReadImage(folder / "cut"); }), "truncated");
  }
  // A sample over maxval in the last row, long past the first read.
  Bytes over = RawWithMaxval(Pattern(300, 300), 1000);
  // The file ends in a two-byte sample, and this is its high byte: the value becomes at least
  // 0xff00, or 65280, far over 1000.
  over[over.size() - 2] = 0xff;
  EXPECT_EQ(MessageOf([&] { ThroughAPipe(over, 4093); }),
            "damaged PPM file (a sample over maxval)");
}

// The headers promise 27, 16 and 12 million samples with almost no text behind them. Even digits
// run together need a byte each, so the length alone shows that the raster cannot be whole.
TEST(Pnm, PlainRasterTooShortIsNeverAllocated) {
  for (const char* header :
       {"P3 3000 3000 255\n1 2 3\n", "P1 4000 4000\n0101", "P2 4000 3000 9\n"}) {
    SCOPED_TRACE(header);
    // Measured afresh for each header. The limit of 100,000 bytes lies far below the smallest of
    // the rasters, so taking memory for one would show.
    ResetLargestAllocation();
    EXPECT_THROW(DecodeImage(FromString(header)), ImageError);
    EXPECT_LT(LargestAllocation(), 100'000u);
  }
}

// Nor is a raw file's read as it comes, where the file's size tells it is
// too short.
TEST(Pnm, RawFileTooShortIsNeverAllocated) {
  const quvo::test::TempFolder folder("quvo-pnm-test");
  for (const char* header : {"P6 3000 3000 255\n",
                             "P7\nWIDTH 3000\nHEIGHT 3000\nDEPTH 4\nMAXVAL "
                             "255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"}) {
    SCOPED_TRACE(header);
    Bytes file = FromString(header);
    // The 200,000 bytes go well past a first read of 64 KiB, yet fall far short of the 27 and 36
    // million that the headers call for.
    file.resize(file.size() + 200'000, 7);
    quvo::test::WriteBytes(folder / "short", file);
    // Reset after the test has built and written its own file, so that those buffers are not
    // counted.
    ResetLargestAllocation();
    EXPECT_EQ(MessageOf([&] { ReadImage(folder / "short"); }), "truncated");
    // The limit leaves room for reading buffers but not for a picture of 3000 × 3000, which takes
    // 27 million bytes in RGB alone.
    EXPECT_LT(LargestAllocation(), 2'000'000u);
  }
}

// The probe gives the size once the header is whole, nothing before, and
// refuses what the decoder refuses as damaged.
TEST(Pnm, ProbeSeesTheWholeHeaderOrWaits) {
  // Each header ends with the very byte that completes it. In "P1 3 4 " that is the final space:
  // without it the 4 might be the start of a longer number.
  const struct {
    std::string header;
    uint64_t width;
    uint64_t height;
  } cases[] = {
      {"P6 # made by hand\n7 5\n255\n", 7, 5},
      {"P4\n10 2\n", 10, 2},
      {"P1 3 4 ", 3, 4},
      {"P7\nWIDTH 300\nHEIGHT 200\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n", 300, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const Bytes bytes = Concat(FromString(c.header), Bytes(64, 0));
    // Tries every shorter beginning from the two bytes of the magic on. An early answer at any
    // length fails, and the length is printed.
    for (size_t size = 2; size < c.header.size(); ++size)
      ASSERT_FALSE(detail::ProbePpm(std::span(bytes).first(size))) << size;
    const auto probed = detail::ProbePpm(bytes);
    // The result is dereferenced below, so the test must stop here if there is none.
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->width, c.width);
    EXPECT_EQ(probed->height, c.height);
  }
  EXPECT_THROW(detail::ProbePpm(FromString("P6 7 x 255\n")), ImageError);
  // The header has no ENDHDR, yet the probe must throw and not wait: an unknown line is refused as
  // soon as it is read.
  EXPECT_THROW(detail::ProbePpm(FromString("P7\nWIDTH 1\nBREADTH 2\n")), ImageError);
}

}  // namespace
}  // namespace quvo::image::test
