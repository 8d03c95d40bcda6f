// Malformed, unsupported and oversized input: each gives an ImageError
// whose message says what is wrong, and none gets as far as allocating the
// pixels it claims.
#include <gtest/gtest.h>
#include <png.h>

#include "concat.h"
#include "fixtures.h"

namespace quvo::image::test {
namespace {

using quvo::test::Concat;

// Shared by the PNG, BMP and PPM cases. JPEG needs its own text, since its 16-bit sides cannot
// reach 120000.
const std::string kTooLarge = "120000 \u00d7 90000 pixels is larger than this program handles";

TEST(BadInput, UnknownContent) {
  // Each entry gives a name, the bytes and text expected in the error; a fourth value, where
  // present, lowers the pixel limit.
  ExpectAllRefused({
      {"empty", {}, "empty file"},
      {"text", FromString("hello, world\n"), "not a PNG, JPEG, BMP, PPM, TIFF, WebP or GIF file"},
      {"GIF cut in its header", FromString("GIF89a\x01\x00\x01\x00"), "truncated"},
      {"one byte", {0x89}, "not a PNG, JPEG, BMP, PPM, TIFF, WebP or GIF file"},
  });
}

TEST(BadInput, Png) {
  // Noisy enough that the image data runs well past the middle of the file.
  const Bytes png = EncodeImage(Pattern(40, 30), Format::Png);
  // The small file serves the cases that change its header or lower the limit, where the amount of
  // pixel data does not matter.
  const Bytes tiny = EncodeImage(Pattern(7, 5), Format::Png);
  Bytes badCrc = png;
  // The height goes from 30 to 31, still a plausible size, so the checksum is what has to give the
  // damage away.
  badCrc[23] ^= 1;  // the height's low byte, under IHDR's CRC
  // The cuts fall after the 8-byte signature, inside IHDR at 20, and at 33, where the 25-byte IHDR
  // chunk ends. Offsets into a chunk count from its type, so 4 + 8 passes the type, width and
  // height to reach the bit depth. The last flag says whether the CRC is made to match: with a
  // right CRC, the value itself must be refused. 0x79 as the first IDAT byte does not name
  // deflate, so the zlib header is invalid.
  ExpectAllRefused({
      {"signature only", Cut(png, 8), "truncated"},
      {"cut in the header", Cut(png, 20), "truncated"},
      {"header and no data", Cut(png, 33), "truncated"},
      {"cut in the pixels", Cut(png, png.size() / 2), "truncated"},
      {"cut near the end of the pixels", Cut(png, png.size() - 20), "truncated"},
      {"header CRC wrong", badCrc, "damaged PNG file"},
      {"absurd size", WithPngSize(tiny, 120000, 90000), kTooLarge},
      {"sides that cannot be multiplied in 32 bits", WithPngSize(tiny, 0x7fffffff, 0x7fffffff),
       "2147483647 \u00d7 2147483647 pixels is larger"},
      {"over a lowered limit", tiny, "7 \u00d7 5 pixels is more than --max-pixels allows (34)", 34},
      {"no width", WithPngSize(tiny, 0, 5), "has no pixels"},
      {"100000 \u00d7 100000 in a small file", WithPngSize(tiny, 100000, 100000),
       "100000 \u00d7 100000 pixels is larger than this program handles"},
      // No IHDR where it must be: damaged, whatever size the renamed chunk
      // gives.
      {"header renamed, its size absurd",
       WithPngChunkChanged(WithPngSize(tiny, 100000, 100000), "IHDR", 3, 'X', true),
       "damaged PNG file"},
      {"bit depth 7", WithPngChunkChanged(tiny, "IHDR", 4 + 8, 7, true), "damaged PNG file"},
      {"colour type 5", WithPngChunkChanged(tiny, "IHDR", 4 + 9, 5, true), "damaged PNG file"},
      {"a byte of the pixel data changed, its CRC not",
       WithPngChunkChanged(png, "IDAT", 4 + 40, 0x55, false), "damaged PNG file"},
      {"pixel data not compressed data, its CRC right",
       WithPngChunkChanged(png, "IDAT", 4, 0x79, true), "damaged PNG file"},
  });
  // The limit is inclusive: 7 × 5 = 35 pixels pass at 35 and are refused at 34 above.
  EXPECT_EQ(DecodeImage(tiny, {.maxPixels = 35}).width, 7);
}

TEST(BadInput, Jpeg) {
  const Bytes jpeg = EncodeImage(Pattern(40, 30), Format::Jpeg);
  // 65535 × 2 is only 131070 pixels, so it is the length of one side that rules it out: libjpeg
  // accepts at most 65500. A height of 0 is also legal to write in a frame header, and must end in
  // an error all the same.
  ExpectAllRefused({
      {"marker only", Cut(jpeg, 3), "truncated"},
      {"cut in the header", Cut(jpeg, 30), "truncated"},
      {"cut in the pixels", Cut(jpeg, jpeg.size() / 2), "truncated"},
      {"cut near the end of the pixels", Cut(jpeg, jpeg.size() - 10), "truncated"},
      // A frame header holds 16-bit sides: as absurd as it gets.
      {"absurd size", WithJpegSize(jpeg, 60000, 60000),
       "60000 \u00d7 60000 pixels is larger than this program handles"},
      {"beyond libjpeg's own limit", WithJpegSize(jpeg, 65535, 2),
       "65535 \u00d7 2 pixels is larger than this program handles"},
      {"over a lowered limit", jpeg, "40 \u00d7 30 pixels is more than --max-pixels allows (1199)",
       1199},
      {"no height", WithJpegSize(jpeg, 40, 0), "has no pixels"},
      {"garbage after the marker", Concat(Bytes{0xff, 0xd8, 0xff}, FromString("not really a JPEG")),
       "damaged JPEG file"},
  });
  // 40 × 30 = 1200 pixels are exactly at the limit, one more than the 1199 refused above.
  EXPECT_EQ(DecodeImage(jpeg, {.maxPixels = 1200}).width, 40);
}

TEST(BadInput, Bmp) {
  const Image image = Pattern(7, 5);
  const Bytes bmp = EncodeImage(image, Format::Bmp);
  // The oversized files built here hold no pixels, yet must report their size and not "truncated",
  // so the sides have to be judged before the file's length. INT32_MIN as a height means
  // 2147483648 rows, which does not fit a signed 32-bit number, so the sign has to be removed in a
  // wider type.
  auto header = [](BmpFields fields) { return MakeBmp(fields); };
  // Dropping 4 bytes is the least that loses pixel data: the last row ends in 3 bytes of padding,
  // and a file without those still decodes.
  ExpectAllRefused({
      {"magic only", Cut(bmp, 2), "truncated"},
      {"cut in the file header", Cut(bmp, 10), "truncated"},
      {"cut in the info header", Cut(bmp, 30), "truncated"},
      {"header and no pixels", Cut(bmp, 54), "truncated"},
      {"cut in the pixels", Cut(bmp, 54 + 50), "truncated"},
      {"last pixel missing", Cut(bmp, bmp.size() - 4), "truncated"},
      {"absurd size", header({.width = 120000, .height = 90000}), kTooLarge},
      {"absurd size, top-down", header({.width = 120000, .height = -90000}), kTooLarge},
      // No picture has a side of 2^31: a damaged header, not a large picture.
      {"largest sides", header({.width = INT32_MAX, .height = INT32_MIN}),
       "damaged BMP file (2147483647 \u00d7 2147483648 pixels)"},
      {"over a lowered limit", bmp, "7 \u00d7 5 pixels is more than --max-pixels allows (34)", 34},
      {"no width", header({.width = 0, .height = 5}), "has no pixels"},
      {"no height", header({.width = 5, .height = 0}), "has no pixels"},
      {"negative width", header({.width = -5, .height = 5, .pixels = Bytes(80)}), "damaged BMP"},
      {"pixels inside the header",
       [&] {
         Bytes b = bmp;
         // Byte 10 is the low byte of the pixel offset. It goes from 54 to 20, which points into
         // the info header.
         b[10] = 20;
         return b;
       }(),
       "damaged BMP"},
      {"8 bits, no palette",
       header({.width = 4, .height = 1, .bitsPerPixel = 8, .pixels = Bytes(4)}),
       "damaged BMP file (no colour palette)"},
      {"64 bits", header({.width = 1, .height = 1, .bitsPerPixel = 64, .pixels = Bytes(8)}),
       "BMP with 64 bits per pixel is not supported"},
      {"3 bits", header({.width = 1, .height = 1, .bitsPerPixel = 3, .pixels = Bytes(4)}),
       "damaged BMP file (uncompressed pixels with 3 bits per pixel)"},
      {"RLE8 top-down", header({.width = 4, .height = -1, .bitsPerPixel = 8, .compression = 1}),
       "damaged BMP file (compressed rows stored top row first)"},
      {"RLE4 at 8 bits", header({.width = 4, .height = 1, .bitsPerPixel = 8, .compression = 2}),
       "damaged BMP file (RLE4 compression with 8 bits per pixel)"},
      {"bit fields without their masks",
       header({.width = 4, .height = 1, .bitsPerPixel = 32, .compression = 3}),
       "damaged BMP file (bit-field masks overlap the pixels)"},
      {"JPEG inside", header({.width = 4, .height = 1, .bitsPerPixel = 0, .compression = 4}),
       "BMP with JPEG compression is not supported"},
      {"66-byte header", header({.headerSize = 66, .width = 1, .height = 1}),
       "BMP with a 66-byte header is not supported"},
  });
  EXPECT_EQ(DecodeImage(bmp, {.maxPixels = 35}).rgb, image.rgb);
}

TEST(BadInput, Ppm) {
  const Bytes ppm = EncodeImage(Pattern(7, 5), Format::Ppm);  // "P6\n7 5\n255\n", 11 bytes
  // Running out of bytes is "truncated" and a wrong byte is "damaged". So "255" at the very end is
  // truncated, since more could follow, while "5x" is damaged. 4294967295 is the largest 32-bit
  // number and is read and quoted in the message; 99999999999 is beyond that range, so the message
  // is checked without its sides.
  ExpectAllRefused({
      {"magic only", FromString("P6"), "truncated"},
      {"no height", FromString("P6\n7 "), "truncated"},
      {"no maxval", FromString("P6\n7 5\n"), "truncated"},
      {"maxval with nothing after", FromString("P6\n7 5\n255"), "truncated"},
      {"comment never ends", FromString("P6\n# made by"), "truncated"},
      {"header and no pixels", Cut(ppm, 11), "truncated"},
      {"cut in the pixels", Cut(ppm, 11 + 50), "truncated"},
      {"last byte missing", Cut(ppm, ppm.size() - 1), "truncated"},
      {"absurd size", FromString("P6\n120000 90000\n255\n"), kTooLarge},
      {"largest sides", FromString("P6 4294967295 4294967295 255\n"),
       "damaged PPM file (4294967295 \u00d7 4294967295 pixels)"},
      {"side out of range", FromString("P6 99999999999 1 255\n"), "damaged PPM file"},
      {"over a lowered limit", ppm, "7 \u00d7 5 pixels is more than --max-pixels allows (34)", 34},
      {"no width", FromString("P6 0 5 255\n"), "has no pixels"},
      {"not a number", FromString("P6 7 x 255\n"), "damaged PPM file"},
      {"number runs into text", FromString("P6 7 5x 255\n"), "damaged PPM file"},
      {"no whitespace after maxval", FromString("P6 1 1 255\x01\x02\x03"), "damaged PPM file"},
      {"maxval 0", FromString("P6 1 1 0\n\x01\x02\x03"), "damaged PPM file"},
      {"maxval 70000", FromString("P6 1 1 70000\n\x01\x02\x03"), "damaged PPM file"},
      {"PAM header cut short", FromString("P7\nWIDTH 1\n"), "truncated"},
  });
  EXPECT_EQ(DecodeImage(ppm, {.maxPixels = 35}).width, 7);
}

// A claimed size over the limit is refused from the header alone: nothing
// near the claimed pixels' size is allocated. For BMP and PPM, whose size
// follows from the header, a file too short for its claim is refused before
// allocating too.
TEST(BadInput, ClaimedSizeIsNeverAllocated) {
  // The measure first: a file that is decoded allocates its pixels. Under a
  // tool that brings its own operator new (valgrind) nothing is seen.
  const Bytes bmp = EncodeImage(Pattern(200, 100), Format::Bmp);
  // The record is cleared after encoding, so that the encoder's own buffers do not count as the
  // decoder's.
  ResetLargestAllocation();
  DecodeImage(bmp);
  // A record of zero after a real decode means allocations are not being seen. The upper bounds
  // below would then pass without measuring anything, so the test is skipped.
  if (LargestAllocation() == 0) GTEST_SKIP() << "operator new is not the test's own";
  // 200 × 100 pixels of three bytes need 60000 bytes in one piece.
  EXPECT_GE(LargestAllocation(), 200u * 100 * 3);

  // The files below claim 8000 × 8000 = 64 million pixels, far over this limit of one million.
  const ReadOptions limit{.maxPixels = 1'000'000};
  const struct {
    const char* name;
    Bytes bytes;
    // Empty options leave the default limit, which these sizes do not exceed. The refusal then has
    // to come from comparing the claim with the data present.
    ReadOptions options;
  } cases[] = {
      {"PNG over the limit", WithPngSize(EncodeImage(Pattern(7, 5), Format::Png), 8000, 8000),
       limit},
      {"JPEG over the limit", WithJpegSize(EncodeImage(Pattern(7, 5), Format::Jpeg), 8000, 8000),
       limit},
      {"BMP over the limit", MakeBmp({.width = 8000, .height = 8000}), limit},
      {"PPM over the limit", FromString("P6 8000 8000 255\n"), limit},
      {"PNG within the limit, its pixels missing",
       WithPngSize(EncodeImage(Pattern(7, 5), Format::Png), 8000, 8000),
       {}},
      {"BMP within the limit, its pixels missing", MakeBmp({.width = 8000, .height = -8000}), {}},
      {"PPM within the limit, its pixels missing", FromString("P6 8000 8000 255\n"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that an earlier decode or the building of the table is not
    // counted.
    ResetLargestAllocation();
    EXPECT_THROW(DecodeImage(c.bytes, c.options), ImageError);
    // The claimed pixels would take 192 million bytes. The bound of 100000 leaves room for small
    // working buffers and nothing near that.
    EXPECT_LT(LargestAllocation(), 100'000u);
  }
}

// The bound a PNG's compressed data sets on its pixels leaves every real
// file alone, however well it compresses: one colour throughout, at any
// depth, packs tightest.
TEST(BadInput, PngsCompressedToTheUtmostStillRead) {
  Image flat;
  flat.width = 3000;
  flat.height = 2000;
  // The cast comes first so that the whole product is computed in size_t; here it is 18 million
  // bytes.
  flat.rgb.assign(static_cast<size_t>(flat.width) * flat.height * 3, 0xFF);
  const Bytes png = EncodeImage(flat, Format::Png);
  // The file must be under 36000 bytes, a ratio above 500. If the encoder packed less tightly, the
  // decode below would no longer test the bound.
  EXPECT_LT(png.size() * 500, flat.rgb.size()) << "not the tight case this is about";
  EXPECT_EQ(DecodeImage(png).rgb, flat.rgb);
  for (uint8_t depth : {1, 8, 16}) {
    SCOPED_TRACE(static_cast<int>(depth));
    PngFields fields{.width = 2500, .height = 2500, .colourType = 0, .bitDepth = depth};
    // Bytes per row: 2500 at depth 8 and 5000 at depth 16. At depth 1, 2500 / 8 gives 312 and
    // leaves four pixels over, so one more byte is added.
    fields.rows.assign(2500, Bytes(static_cast<size_t>(2500) * depth / 8 + (depth == 1), 0));
    EXPECT_EQ(DecodeImage(MakePng(fields)).width, 2500);
  }
}

TEST(BadOutput, JpegQualityOutOfRange) {
  const Image image = Pattern(7, 5);
  // 0 and 101 lie just outside the accepted range of 1 to 100.
  for (int quality : {0, 101, -5}) {
    SCOPED_TRACE(quality);
    // The exception is caught by hand because its message must quote the rejected value.
    // ADD_FAILURE is reached only when nothing was thrown.
    try {
      EncodeImage(image, Format::Jpeg, {.jpegQuality = quality});
      ADD_FAILURE() << "encoded";
    } catch (const ImageError& error) {
      EXPECT_NE(std::string(error.what()).find("quality " + std::to_string(quality)),
                std::string::npos)
          << error.what();
    }
  }
  // Other formats have no use for it.
  EXPECT_NO_THROW(EncodeImage(image, Format::Png, {.jpegQuality = 0}));
}

TEST(BadOutput, MalformedImages) {
  // A default Image has no sides and no pixels.
  Image empty;
  Image shortRgb = Pattern(7, 5);
  // One byte short: 104 where 7 × 5 × 3 = 105 are needed.
  shortRgb.rgb.pop_back();
  Image shortAlpha = Pattern(7, 5, true);
  // The colours stay complete and alpha has 34 values for 35 pixels, so alpha's length needs a
  // check of its own.
  shortAlpha.alpha.pop_back();
  Image negative = Pattern(7, 5);
  // Both sides are negative, so their product is still 35 and agrees with the pixel data. Only a
  // check of each side by itself finds this.
  negative.width = -7;
  negative.height = -5;
  const struct {
    const char* name;
    // A reference, so the table relies on the images declared above outliving it.
    const Image& image;
    const char* message;
  } cases[] = {
      {"empty", empty, "has no pixels"},
      {"negative sides", negative, "has no pixels"},
      {"rgb short", shortRgb, "do not match its size"},
      {"alpha short", shortAlpha, "do not match its size"},
  };
  for (const auto& c : cases) {
    // Each format is tried with each bad image, so no encoder can be reached by a path that leaves
    // out the checks.
    for (Format format : {Format::Png, Format::Jpeg, Format::Bmp, Format::Ppm}) {
      SCOPED_TRACE(std::string(c.name) + ", " + FormatName(format));
      try {
        EncodeImage(c.image, format);
        ADD_FAILURE() << "encoded";
      } catch (const ImageError& error) {
        EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      }
    }
  }
}

}  // namespace
}  // namespace quvo::image::test
