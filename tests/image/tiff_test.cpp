// TIFF: files that libtiff itself writes in each layout, depth, colour space
// and compression read to the pixels they hold, alpha as stored; what the
// library writes, as libtiff reads it; metadata through a round trip; and
// damaged, truncated and unsupported files refused by name.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "fixtures.h"
#include "image/codecs.h"
#include "metadata_fixtures.h"
#include "tiff_fixtures.h"

namespace quvo::image::test {
namespace {

// The same picture's samples in each layout.
Bytes Interleaved(const Image& image, bool withAlpha) {
  Bytes data;
  for (size_t i = 0; i < image.rgb.size() / 3; ++i) {
    data.insert(data.end(), image.rgb.begin() + static_cast<ptrdiff_t>(i * 3),
                image.rgb.begin() + static_cast<ptrdiff_t>(i * 3 + 3));
    // Needs one alpha value per pixel: a picture without alpha would be read past the end of an
    // empty vector here, so the flag may be true only for one made with alpha.
    if (withAlpha) data.push_back(image.alpha[i]);
  }
  return data;
}

// One whole channel after another, red, green, blue, which is the order the cases with `separate`
// set hand to the fixture. Alpha is left out even if the picture has it. For two pixels (1,2,3)
// and (4,5,6) the result is 1,4,2,5,3,6.
Bytes Planes(const Image& image) {
  Bytes data;
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < image.rgb.size() / 3; ++i) data.push_back(image.rgb[i * 3 + c]);
  return data;
}

// 16-bit samples in the byte order of the machine the test runs on. libtiff takes them so and
// swaps them itself when it writes a file of the other order, which is why the cases with mode
// "wb" pass the same data as the others.
Bytes Host16(std::initializer_list<unsigned> samples) {
  Bytes bytes;
  for (unsigned s : samples) {
    const auto value = static_cast<uint16_t>(s);
    // The vector grows first and the value is then copied into its last two bytes; the address has
    // to be taken after the resize, which may move the storage.
    bytes.resize(bytes.size() + 2);
    std::memcpy(&bytes[bytes.size() - 2], &value, 2);
  }
  return bytes;
}

// Rounds to the nearest 8-bit level instead of taking the high byte: 0x1234 is 4660, and 4660 ×
// 255 / 65535 = 18.13 gives 18. The argument must not be above 65535, or the cast would wrap.
uint8_t Scale16(unsigned value) { return static_cast<uint8_t>(std::lround(value * 255.0 / 65535)); }

// Each level three times over, as a grey pixel looks in the interleaved RGB that DecodeImage
// gives.
Bytes Grey(std::initializer_list<uint8_t> levels) {
  Bytes rgb;
  for (uint8_t level : levels) rgb.insert(rgb.end(), {level, level, level});
  return rgb;
}

// The pixels alone, in stored order, exactly.
TEST(Tiff, EveryLayoutAndCompressionReadsExactly) {
  // The 20 × 18 size divides evenly by none of the strip and tile sizes below: strips of 5 rows
  // end in one of 3, strips of 7 rows in one of 4, and tiles of 16 make a 2 × 2 grid whose right
  // and bottom tiles reach outside the picture.
  const Image picture = Pattern(20, 18, true);
  const Bytes rgb = Interleaved(picture, false);
  const Bytes rgba = Interleaved(picture, true);
  const struct {
    const char* name;
    TiffFields fields;
    // Whether alpha is expected back, not whether the data has a fourth sample: the RGBX case
    // passes the RGBA samples and expects none, since its extra sample is marked unspecified.
    bool withAlpha;
  } cases[] = {
      {"strips, uncompressed", {.width = 20, .height = 18, .rowsPerStrip = 5, .data = rgb}, false},
      {"big-endian, LZW with the predictor",
       {.width = 20,
        .height = 18,
        .compression = COMPRESSION_LZW,
        .predictor = PREDICTOR_HORIZONTAL,
        .mode = "wb",
        .data = rgb},
       false},
      {"deflate",
       {.width = 20, .height = 18, .compression = COMPRESSION_ADOBE_DEFLATE, .data = rgb},
       false},
      {"old deflate code",
       {.width = 20, .height = 18, .compression = COMPRESSION_DEFLATE, .data = rgb},
       false},
      {"PackBits",
       {.width = 20, .height = 18, .compression = COMPRESSION_PACKBITS, .data = rgb},
       false},
      {"tiles, partly outside the picture, deflate",
       {.width = 20,
        .height = 18,
        .compression = COMPRESSION_ADOBE_DEFLATE,
        .tileSize = 16,
        .data = rgb},
       false},
      {"separate planes in strips",
       {.width = 20, .height = 18, .separate = true, .rowsPerStrip = 7, .data = Planes(picture)},
       false},
      {"separate planes in tiles, LZW",
       {.width = 20,
        .height = 18,
        .compression = COMPRESSION_LZW,
        .separate = true,
        .tileSize = 16,
        .data = Planes(picture)},
       false},
      {"BigTIFF", {.width = 20, .height = 18, .mode = "w8", .data = rgb}, false},
      {"RGBA, unassociated alpha kept as stored",
       {.width = 20,
        .height = 18,
        .samples = 4,
        .compression = COMPRESSION_PACKBITS,
        .extraSamples = {EXTRASAMPLE_UNASSALPHA},
        .data = rgba},
       true},
      {"RGBA, tiled, big-endian",
       {.width = 20,
        .height = 18,
        .samples = 4,
        .compression = COMPRESSION_LZW,
        .tileSize = 16,
        .extraSamples = {EXTRASAMPLE_UNASSALPHA},
        .mode = "wb",
        .data = rgba},
       true},
      {"RGBX, its extra sample unspecified: no alpha",
       {.width = 20,
        .height = 18,
        .samples = 4,
        .extraSamples = {EXTRASAMPLE_UNSPECIFIED},
        .data = rgba},
       false},
      {"RGB and a fourth sample not marked: alpha, as libtiff makes it an extra sample",
       {.width = 20, .height = 18, .samples = 4, .data = rgba},
       true},
      {"first of two pages", {.width = 20, .height = 18, .data = rgb, .pages = 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = DecodeImage(MakeTiff(c.fields));
    EXPECT_EQ(image.width, 20);
    EXPECT_EQ(image.height, 18);
    EXPECT_EQ(image.rgb, picture.rgb);
    // No alpha is an empty vector, not one filled with 255, so the two outcomes need different
    // checks.
    if (c.withAlpha)
      EXPECT_EQ(image.alpha, picture.alpha);
    else
      EXPECT_TRUE(image.alpha.empty());
  }
}

// Depths and colour spaces, a few pixels each, against the 8-bit RGB and
// alpha they must come out as.
TEST(Tiff, EveryDepthAndColourSpaceBecomesEightBitRgb) {
  // A colour map is all its reds, then its greens, then its blues, 16 of each at 4 bits, hence the
  // offsets 0, 16 and 32. Entry 8 is 0x8000, 0xf7f7, 0x8080 and must read as the high bytes 128,
  // 247, 128; entry 15 is 0xf000, 0xf0f0, 0x8080, read as 240, 240, 128.
  std::vector<uint16_t> map(3 * 16, 0);
  for (int i = 0; i < 16; ++i) {
    map[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 4096);              // red
    map[16 + static_cast<size_t>(i)] = static_cast<uint16_t>(65535 - i * 257);  // green
    map[32 + static_cast<size_t>(i)] = 0x8080;                                  // blue
  }
  // Since no value here reaches 256, the map is to be taken as 8-bit values as they stand; by
  // their high bytes all its colours would be black. Raising a single entry to 256 or more would
  // change how the whole map is read.
  std::vector<uint16_t> eightBitMap(3 * 256, 0);  // an old writer's: values under 256
  eightBitMap[1] = 200;
  eightBitMap[256 + 1] = 100;
  eightBitMap[512 + 1] = 50;
  eightBitMap[2] = 255;
  // The 16-bit cases sit on the edges of rounding. 0xff00 is 65280, and 65280 / 257 = 254.01 gives
  // 254, not 255; 0x0080 gives 0.498 and so 0, while its neighbour 0x0081 gives 0.502 and so 1.
  // Cutting to the high byte would turn that last one into 0.
  const struct {
    const char* name;
    // Samples under 8 bits are packed from the high bits down and each row starts on a new byte.
    // So 0x0f, 0x70 are the 4-bit samples 0, 15, 7, and 7 × 17 = 119. The 12-bit bytes ff f8 00
    // are 0xfff and 0x800, or 255 and 127.5 rounded up to 128. A fax row of 10 pixels takes two
    // bytes, the last 6 bits unused, and with min-is-white a set bit is black.
    TiffFields fields;
    // The CMYK cases take their expected colours from InksWithoutProfile, given the same inks
    // interleaved at 8 bits. In separate planes 0xffff is the first pixel's cyan and 0x8000 the
    // second one's black, so the inks are 255,0,0,0 and 0,0,0,128.
    Bytes rgb;
    // Empty where the file has no alpha. For associated alpha the colours are divided by it: at
    // alpha 128, 100 becomes 100 × 255 / 128 = 199.2, so 199, and 50 becomes 99.6, so 100. At
    // alpha 0 there is nothing to divide by and the colour is black. Unassociated alpha leaves the
    // colours alone, even at 0.
    Bytes alpha;
  } cases[] = {
      {"RGB, 16-bit, deflate, big-endian",
       {.width = 2,
        .height = 1,
        .bits = 16,
        .compression = COMPRESSION_ADOBE_DEFLATE,
        .predictor = PREDICTOR_HORIZONTAL,
        .mode = "wb",
        .data = Host16({0xffff, 0x8080, 0x0000, 0xff00, 0x0080, 0x0081})},
       {255, 128, 0, 254, 0, 1},
       {}},
      {"RGBA, 16-bit, unassociated",
       {.width = 2,
        .height = 1,
        .bits = 16,
        .samples = 4,
        .extraSamples = {EXTRASAMPLE_UNASSALPHA},
        .data = Host16({0xc8c8, 0x6464, 0x3232, 0x0101, 0x0101, 0x0202, 0x0303, 0xffff})},
       {200, 100, 50, 1, 2, 3},
       {1, 255}},
      {"RGBA, associated alpha made straight",
       {.width = 3,
        .height = 1,
        .samples = 4,
        .extraSamples = {EXTRASAMPLE_ASSOCALPHA},
        .data = {100, 50, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255}},
       {199, 100, 0, 0, 0, 0, 10, 20, 30},
       {128, 0, 255}},
      {"grey, 8-bit",
       {.width = 3,
        .height = 1,
        .samples = 1,
        .photometric = PHOTOMETRIC_MINISBLACK,
        .data = {0, 77, 255}},
       Grey({0, 77, 255}),
       {}},
      {"grey, 1-bit, min-is-white, fax group 4",
       {.width = 10,
        .height = 2,
        .bits = 1,
        .samples = 1,
        .photometric = PHOTOMETRIC_MINISWHITE,
        .compression = COMPRESSION_CCITTFAX4,
        .data = {0b10000000, 0b01000000, 0xff, 0xff}},
       Grey({0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       {}},
      {"grey, 4-bit, min-is-black",
       {.width = 3,
        .height = 1,
        .bits = 4,
        .samples = 1,
        .photometric = PHOTOMETRIC_MINISBLACK,
        .data = {0x0f, 0x70}},
       Grey({0, 255, 119}),
       {}},
      {"grey, 12-bit",
       {.width = 2,
        .height = 1,
        .bits = 12,
        .samples = 1,
        .photometric = PHOTOMETRIC_MINISBLACK,
        .data = {0xff, 0xf8, 0x00}},
       Grey({255, 128}),
       {}},
      {"grey and alpha, 16-bit, LZW",
       {.width = 2,
        .height = 1,
        .bits = 16,
        .samples = 2,
        .photometric = PHOTOMETRIC_MINISBLACK,
        .compression = COMPRESSION_LZW,
        .extraSamples = {EXTRASAMPLE_UNASSALPHA},
        .data = Host16({0x1234, 0, 0xff00, 0x8000})},
       Grey({Scale16(0x1234), 254}),
       {0, 128}},
      {"palette, 4-bit",
       {.width = 3,
        .height = 1,
        .bits = 4,
        .samples = 1,
        .photometric = PHOTOMETRIC_PALETTE,
        .colourMap = map,
        .data = {0x0f, 0x80}},
       {0, 255, 128, 240, 240, 128, 128, 247, 128},
       {}},
      {"palette, 8-bit, a map of 8-bit values",
       {.width = 3,
        .height = 1,
        .samples = 1,
        .photometric = PHOTOMETRIC_PALETTE,
        .colourMap = eightBitMap,
        .data = {1, 2, 0}},
       {200, 100, 50, 255, 0, 0, 0, 0, 0},
       {}},
      {"CMYK, 8-bit: paper, cyan, black, half magenta",
       {.width = 4,
        .height = 1,
        .samples = 4,
        .photometric = PHOTOMETRIC_SEPARATED,
        .data = {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 128, 0, 0}},
       InksWithoutProfile({0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 128, 0, 0}),
       {}},
      {"CMYK, 16-bit, separate planes",
       {.width = 2,
        .height = 1,
        .bits = 16,
        .samples = 4,
        .photometric = PHOTOMETRIC_SEPARATED,
        .separate = true,
        .data = Host16({0xffff, 0, 0, 0, 0, 0, 0, 0x8000})},
       InksWithoutProfile({255, 0, 0, 0, 0, 0, 0, 128}),
       {}},
      {"CMYK and alpha",
       {.width = 1,
        .height = 1,
        .samples = 5,
        .photometric = PHOTOMETRIC_SEPARATED,
        .extraSamples = {EXTRASAMPLE_UNASSALPHA},
        .data = {0, 0, 255, 0, 99}},
       InksWithoutProfile({0, 0, 255, 0}),
       {99}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = DecodeImage(MakeTiff(c.fields));
    // The size is taken from the case itself, so a new case needs only its fields and the expected
    // samples.
    EXPECT_EQ(image.width, static_cast<int>(c.fields.width));
    EXPECT_EQ(image.height, static_cast<int>(c.fields.height));
    EXPECT_EQ(image.rgb, c.rgb);
    EXPECT_EQ(image.alpha, c.alpha);
  }
}

// JPEG inside TIFF, and L*a*b* (turned by LittleCMS; colour_test.cpp holds
// it against tificc).
TEST(Tiff, JpegAndLabReadClose) {
  // JPEG loses a little, so this picture is compared by its mean error and not sample by sample.
  // Strips have 16 rows because libtiff's default YCbCr halves the colour both ways, which makes a
  // coded block 16 rows high; the 24 rows are one full strip and a last one of 8.
  const Image picture = Gradient(32, 24);
  const Image jpeg =
      DecodeImage(MakeTiff({.width = 32,
                            .height = 24,
                            .photometric = PHOTOMETRIC_YCBCR,
                            .compression = COMPRESSION_JPEG,
                            .rowsPerStrip = 16,
                            .data = Interleaved(picture, false),
                            .more = [](TIFF* tiff) {
                              // This and the next are settings of libtiff's JPEG codec, not tags
                              // stored in the file. libtiff knows them only once the compression
                              // is set to JPEG, so they have to be set after it.
                              TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95);
                              // Has libtiff turn the RGB samples it is given into YCbCr while
                              // writing. Without it the strips would have to be handed over as
                              // YCbCr with its colour already subsampled.
                              TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
                            }}));
  ASSERT_EQ(jpeg.width, 32);
  EXPECT_LT(MeanError(jpeg, picture), 3.0);

  // L*, a*, b*: white, black, mid grey.
  const Image lab = DecodeImage(MakeTiff({.width = 3,
                                          .height = 1,
                                          .photometric = PHOTOMETRIC_CIELAB,
                                          .data = {255, 0, 0, 0, 0, 0, 128, 0, 0}}));
  // Stops the test before the loop reads samples 0 to 8, which exist only if three pixels came
  // back.
  ASSERT_EQ(lab.width, 3);
  // Channel c of the white, black and grey pixels is at c, 3 + c and 6 + c. With a* and b* zero
  // the three channels should agree. The lightness byte 128 is L* 50.2 of 100, which in sRGB is a
  // grey of about 119.
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_GE(lab.rgb[c], 220);
    EXPECT_LE(lab.rgb[3 + c], 5);
    EXPECT_NEAR(lab.rgb[6 + c], 119, 20);
  }
}

// Lets a unique_ptr own a libtiff handle, so that it is closed on each way out of a test, also
// when an ASSERT returns early. unique_ptr does not call it for null, which is what TIFFOpen
// returns when it fails.
struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// What EncodeImage wrote, opened by libtiff from a file.
std::unique_ptr<TIFF, TiffCloser> OpenWritten(const Bytes& bytes) {
  const std::string path = TempPath("written.tif");
  // The stream is a temporary: it is closed, and the file complete, at the end of this statement,
  // before libtiff opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "r"));
  // Only the name goes. POSIX keeps the data until the last handle on it is closed, and libtiff
  // still has to fetch strips and other directories through this one.
  std::remove(path.c_str());  // still open
  return tiff;
}

// T has to be exactly the type libtiff stores for the tag, uint16_t for a SHORT and float for a
// resolution: TIFFGetField takes the pointer as a variable argument, so the compiler can't catch a
// wrong one and libtiff would write the wrong number of bytes. A missing tag is a test failure but
// not the end of the test, and gives zero.
template <typename T>
T Tag(TIFF* tiff, ttag_t tag) {
  T value{};
  EXPECT_TRUE(TIFFGetField(tiff, tag, &value)) << tag;
  return value;
}

TEST(Tiff, WrittenAsEightBitRgbOrRgbaWithDeflate) {
  for (bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha ? "RGBA" : "RGB");
    const Image picture = Pattern(7, 5, withAlpha);
    const Bytes bytes = EncodeImage(picture, Format::Tiff);
    const auto tiff = OpenWritten(bytes);
    ASSERT_TRUE(tiff);
    EXPECT_EQ(Tag<uint16_t>(tiff.get(), TIFFTAG_COMPRESSION), COMPRESSION_ADOBE_DEFLATE);
    EXPECT_EQ(Tag<uint16_t>(tiff.get(), TIFFTAG_BITSPERSAMPLE), 8);
    EXPECT_EQ(Tag<uint16_t>(tiff.get(), TIFFTAG_SAMPLESPERPIXEL), withAlpha ? 4 : 3);
    EXPECT_EQ(Tag<uint16_t>(tiff.get(), TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_RGB);
    if (withAlpha) {
      uint16_t count = 0;
      // libtiff points this at its own array, which lives as long as the open directory and must
      // not be freed. The count is asserted before the first entry is read.
      uint16_t* types = nullptr;
      ASSERT_TRUE(TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &count, &types));
      ASSERT_EQ(count, 1);
      EXPECT_EQ(types[0], EXTRASAMPLE_UNASSALPHA);
    }
    // libtiff's own reading gives the same pixels (premultiplied where
    // there is alpha: compare the opaque ones).
    std::vector<uint32_t> raster(35);
    // The raster holds 7 × 5 = 35 packed pixels. Asking for the top left as origin makes raster[i]
    // the same pixel as picture.rgb[i * 3]; libtiff's plain RGBA call would start from the bottom
    // row. The last argument makes it stop at an error instead of going on with a partly filled
    // raster.
    ASSERT_TRUE(TIFFReadRGBAImageOriented(tiff.get(), 7, 5, raster.data(), ORIENTATION_TOPLEFT, 1));
    for (size_t i = 0; i < 35; ++i) {
      if (withAlpha && picture.alpha[i] != 255) continue;
      EXPECT_EQ(TIFFGetR(raster[i]), picture.rgb[i * 3]) << i;
      EXPECT_EQ(TIFFGetG(raster[i]), picture.rgb[i * 3 + 1]) << i;
      EXPECT_EQ(TIFFGetB(raster[i]), picture.rgb[i * 3 + 2]) << i;
    }
    // And back through the library, exactly, the colour under transparent
    // pixels too.
    const Image back = DecodeImage(bytes);
    // No pixel is skipped here as it was above: nothing is multiplied by alpha on the way through
    // the library, so the colours must match whatever the alpha.
    EXPECT_EQ(back.rgb, picture.rgb);
    EXPECT_EQ(back.alpha, picture.alpha);
  }
  // Alpha that is opaque throughout is not written.
  Image opaque = Pattern(7, 5, true);
  // The alpha vector stays full length with 255 throughout, so it is the encoder that has to
  // notice it says nothing.
  std::fill(opaque.alpha.begin(), opaque.alpha.end(), 255);
  EXPECT_TRUE(DecodeImage(EncodeImage(opaque, Format::Tiff)).alpha.empty());
}

// Two IPTC records, 12 + 9 bytes: not a whole number of 32-bit words.
const Bytes kIptc = {0x1c, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04, 0x1c, 0x02, 0x78, 0x00, 0x05,
                     'h',  'e',  'l',  'l',  'o',  0x1c, 0x02, 0x05, 0x00, 0x01, 'T'};

Metadata SomeMetadata() {
  Metadata metadata;
  // Not a real profile, just 600 bytes with a pattern, enough to show that the block is carried
  // byte for byte.
  for (int i = 0; i < 600; ++i) metadata.icc.push_back(static_cast<uint8_t>(i * 7));
  metadata.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
  metadata.iptc = kIptc;
  // The two resolutions differ so that a swap of x and y would be seen.
  metadata.resolution = Resolution{.x = 300, .y = 150, .unit = Resolution::Unit::Inch};
  return metadata;
}

// The profile, XMP and resolution of SomeMetadata() as libtiff reads them.
void ExpectLibtiffFindsTheMetadata(TIFF* tiff, const Metadata& metadata) {
  // This has to be a uint32_t: libtiff writes the count of both tags below through a pointer of
  // that type. The data stays libtiff's own, so it is copied into a Bytes or a string for
  // comparing.
  uint32_t size = 0;
  void* data = nullptr;
  ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &data));
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size), metadata.icc);
  ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_XMLPACKET, &size, &data));
  // Built with the size, as the packet is stored as bytes and need not end in a zero.
  EXPECT_EQ(std::string(static_cast<char*>(data), size), metadata.xmp);
  // These numbers are those of SomeMetadata(), not taken from the argument: metadata with another
  // resolution would fail here. Both are whole and so exact as floats.
  EXPECT_EQ(Tag<float>(tiff, TIFFTAG_XRESOLUTION), 300.0f);
  EXPECT_EQ(Tag<float>(tiff, TIFFTAG_YRESOLUTION), 150.0f);
}

TEST(Tiff, ProfileXmpIptcAndResolutionComeBack) {
  Image picture = Pattern(7, 5);
  picture.metadata = SomeMetadata();
  const Bytes bytes = EncodeImage(picture, Format::Tiff);
  // Compares the whole metadata at once, so an item that appears from nowhere fails as well as one
  // that is lost.
  EXPECT_EQ(DecodeImage(bytes).metadata, picture.metadata);

  // As libtiff reads them.
  const auto tiff = OpenWritten(bytes);
  ASSERT_TRUE(tiff);
  ExpectLibtiffFindsTheMetadata(tiff.get(), picture.metadata);
  EXPECT_EQ(Tag<uint16_t>(tiff.get(), TIFFTAG_RESOLUTIONUNIT), RESUNIT_INCH);

  // Each unit; a fraction comes back as near as TIFF's rationals hold it.
  for (const Resolution resolution :
       {Resolution{.x = 28.35, .y = 28.35, .unit = Resolution::Unit::Centimetre},
        Resolution{.x = 1, .y = 2, .unit = Resolution::Unit::None}}) {
    // Replaces all the metadata, leaving the resolution as the only item in these files.
    picture.metadata = {.resolution = resolution};
    const auto back = DecodeImage(EncodeImage(picture, Format::Tiff)).metadata.resolution;
    // The resolution is optional; it has to be there before the lines below look into it.
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->x, resolution.x, 1e-4);
    EXPECT_NEAR(back->y, resolution.y, 1e-4);
    EXPECT_EQ(back->unit, resolution.unit);
  }
}

TEST(Tiff, UnreadableExifIsDroppedAndSaysSo) {
  // The same picture without the bad offset, to show that the warning further down comes from the
  // EXIF directory and not from the file around it.
  const Image plain = DecodeImage(MakeTiff({.width = 1, .height = 1, .data = {1, 2, 3}}));
  EXPECT_TRUE(plain.warnings.empty());
  EXPECT_TRUE(plain.metadata.exif.empty());
  // The EXIF directory's offset points at the file's header.
  const Image withExif =
      DecodeImage(MakeTiff({.width = 1, .height = 1, .data = {1, 2, 3}, .more = [](TIFF* tiff) {
                              // The offset travels as a variable argument that libtiff reads as 64
                              // bits, so it must be given as a uint64_t; a bare 8 would be passed
                              // as an int.
                              TIFFSetField(tiff, TIFFTAG_EXIFIFD, uint64_t{8});
                            }}));
  EXPECT_EQ(withExif.rgb, (Bytes{1, 2, 3}));
  EXPECT_TRUE(withExif.metadata.exif.empty());
  // Exactly one warning, and the pixels above are still read: bad EXIF costs the file its EXIF and
  // nothing else.
  EXPECT_EQ(withExif.warnings, std::vector<std::string>{"damaged EXIF data dropped"});
}

// The EXIF directory the library writes holds the block's tags, and adding
// it leaves the pixels and the other metadata as libtiff wrote them.
TEST(Tiff, ExifIsWrittenAndReadBackBesideThePixelsAndTheOtherMetadata) {
  for (bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha ? "RGBA" : "RGB");
    Image picture = Pattern(7, 5, withAlpha);
    picture.metadata = SomeMetadata();
    // Orientation 1 and the picture's real size, so that reading has nothing to turn and the block
    // can be expected back with the same tags.
    picture.metadata.exif = MakeExif({.orientation = 1, .pixelWidth = 7, .pixelHeight = 5});
    const Bytes bytes = EncodeImage(picture, Format::Tiff);
    const Image back = DecodeImage(bytes);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(back.warnings.empty()) << back.warnings.front();
    EXPECT_EQ(back.metadata, picture.metadata) << "EXIF tags differ or other metadata changed";
    EXPECT_EQ(ExifTags(back.metadata.exif), ExifTags(picture.metadata.exif));
    EXPECT_EQ(back.rgb, picture.rgb);
    EXPECT_EQ(back.alpha, picture.alpha);

    const auto tiff = OpenWritten(bytes);
    ASSERT_TRUE(tiff);
    // libtiff reads the pixels of the finished file once more here, which shows that its strip
    // offsets still hold with the EXIF directory in place.
    std::vector<uint32_t> raster(35);
    ASSERT_TRUE(TIFFReadRGBAImageOriented(tiff.get(), 7, 5, raster.data(), ORIENTATION_TOPLEFT, 1));
    for (size_t i = 0; i < 35; ++i) {
      if (withAlpha && picture.alpha[i] != 255) continue;
      EXPECT_EQ(TIFFGetR(raster[i]), picture.rgb[i * 3]) << i;
      EXPECT_EQ(TIFFGetG(raster[i]), picture.rgb[i * 3 + 1]) << i;
      EXPECT_EQ(TIFFGetB(raster[i]), picture.rgb[i * 3 + 2]) << i;
    }
    // An ASSERT that fails inside this helper returns from the helper only; the failure is
    // recorded and the checks below still run.
    ExpectLibtiffFindsTheMetadata(tiff.get(), picture.metadata);
    EXPECT_EQ(Tag<uint16_t>(tiff.get(), TIFFTAG_COMPRESSION), COMPRESSION_ADOBE_DEFLATE);
    EXPECT_EQ(Tag<uint16_t>(tiff.get(), TIFFTAG_ORIENTATION), ORIENTATION_TOPLEFT);
    // The string belongs to libtiff's current directory. It has to be used before the EXIF
    // directory is read below, which replaces that directory.
    char* make = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff.get(), TIFFTAG_MAKE, &make));
    EXPECT_STREQ(make, "Quvo");

    // The EXIF directory as libtiff reads it.
    toff_t exifDirectory = 0;
    ASSERT_TRUE(TIFFGetField(tiff.get(), TIFFTAG_EXIFIFD, &exifDirectory));
    // From here on TIFFGetField answers from the EXIF directory, so checks on the picture's own
    // tags belong above this line.
    ASSERT_TRUE(TIFFReadEXIFDirectory(tiff.get(), exifDirectory));
    char* date = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff.get(), EXIFTAG_DATETIMEORIGINAL, &date));
    EXPECT_STREQ(date, "2021:06:05 04:03:02");
  }
}

// The directory entry of a tag in a classic TIFF, and its fields.
class Entry {
 public:
  // Edits the caller's bytes in place, so they must outlive the Entry. A file starting with 'M' is
  // big-endian, any other is taken as little-endian. The layout is classic TIFF's: the directory's
  // offset at byte 4, a 2-byte count, then entries of 12 bytes holding tag, type, count and value.
  // BigTIFF has wider fields and can't be used here.
  Entry(Bytes& tiff, uint16_t tag) : tiff_(tiff), big_(tiff[0] == 'M') {
    const size_t directory = Get(4, 4);
    for (size_t i = 0; i < Get(directory, 2); ++i) {
      at_ = directory + 2 + i * 12;
      if (Get(at_, 2) == tag) return;
    }
    // A constructor can't stop the test, so a missing tag is recorded as a failure and the entry
    // falls back to the start of the file. Later calls then touch its first twelve bytes, not some
    // other tag's entry.
    ADD_FAILURE() << "no tag " << tag;
    at_ = 0;
  }
  uint32_t Type() const { return Get(at_ + 2, 2); }
  uint32_t Count() const { return Get(at_ + 4, 4); }
  // A single SHORT fills the first two of the four value bytes in either byte order. Reading all
  // four in a big-endian file would give 40 as 0x00280000. In the other cases the four bytes are
  // read as one number, such as a LONG or the offset of values stored elsewhere.
  uint32_t Value() const { return Get(at_ + 8, Type() == TIFF_SHORT && Count() == 1 ? 2 : 4); }
  // Changes the label alone; the stored values are not converted, so type and count together must
  // still describe the same bytes.
  void SetType(uint16_t type) { Set(at_ + 2, 2, type); }
  void SetCount(uint32_t count) { Set(at_ + 4, 4, count); }
  // Goes by the type and count the entry has at this moment, so set those first if they change
  // too. For a lone SHORT only the low 16 bits of the value are kept.
  void SetValue(uint32_t value) {
    Set(at_ + 8, Type() == TIFF_SHORT && Count() == 1 ? 2 : 4, value);
  }

 private:
  uint32_t Get(size_t at, int size) const {
    uint32_t value = 0;
    // Collects the most significant byte first, walking forwards in a big-endian file and
    // backwards in a little-endian one. The little-endian bytes 3a 01 are taken as 01, then 3a,
    // which makes 0x013a, tag 314.
    for (int i = 0; i < size; ++i) value = value << 8 | tiff_[at + (big_ ? i : size - 1 - i)];
    return value;
  }
  // The reverse of Get: the lowest byte goes first, to the far end of the field in a big-endian
  // file and to its near end in a little-endian one, and the value moves down 8 bits each time.
  void Set(size_t at, int size, uint32_t value) {
    for (int i = 0; i < size; ++i, value >>= 8)
      tiff_[at + (big_ ? size - 1 - i : i)] = static_cast<uint8_t>(value);
  }

  Bytes& tiff_;
  bool big_;
  size_t at_ = 0;
};

// Photoshop stores IPTC as 32-bit numbers, padded, rather than as bytes.
// An EXIF tag of a type TIFF has not (a damaged block's) is not written:
// libtiff refuses a file with one among tags it does not know.
TEST(Tiff, ExifTagsOfNoTiffTypeAreNotWritten) {
  // Little-endian, one directory: an unknown tag 314 of type 0, Make.
  const Bytes exif = {'I',  'I',  42, 0, 8, 0, 0, 0,                    // header
                      2,    0,                                          // two entries
                      0x0f, 0x01, 2,  0, 4, 0, 0, 0, 'A', 'c', 'm', 0,  // Make, "Acm"
                      0x3a, 0x01, 0,  0, 1, 0, 0, 0, 0,   0,   0,   0,  // 314, type 0
                      0,    0,    0,  0};
  Image picture = Pattern(5, 4);
  picture.metadata.exif = exif;
  const Image back = DecodeImage(EncodeImage(picture, Format::Tiff));
  EXPECT_EQ(back.rgb, picture.rgb);
  // A missing Make makes at() throw and fails the test, so the good tag has to survive beside the
  // one that is left out.
  EXPECT_EQ(ExifTags(back.metadata.exif).at("Exif.Image.Make"), "Acm");
}

TEST(Tiff, IptcStoredAsNumbersReadsTheSame) {
  // Both byte orders matter: libtiff swaps the bytes of each LONG when the file's order is not the
  // machine's, and the text must still come out in its stored order, not as groups of four turned
  // round.
  for (const char* mode : {"w", "wb"}) {
    SCOPED_TRACE(mode);
    // 23 bytes and one zero make 24, the six 32-bit numbers claimed below. The reader has to drop
    // the zero again, since the result is compared with the 23 bytes.
    Bytes padded = kIptc;
    padded.push_back(0);
    Bytes bytes = MakeTiff(
        {.width = 1, .height = 1, .mode = mode, .data = {1, 2, 3}, .more = [&](TIFF* tiff) {
           // The count goes through a variable argument and libtiff reads it as 32 bits, hence the
           // cast from size_t.
           TIFFSetField(tiff, TIFFTAG_RICHTIFFIPTC, static_cast<uint32_t>(padded.size()),
                        padded.data());
         }});
    Entry entry(bytes, TIFFTAG_RICHTIFFIPTC);
    // The two asserts make sure of what is being relabelled: 24 single bytes become 6 LONGs of 4
    // bytes, the same length, so the offset and the stored data need no change.
    ASSERT_EQ(entry.Type(), TIFF_UNDEFINED);
    ASSERT_EQ(entry.Count(), 24u);
    entry.SetType(TIFF_LONG);
    entry.SetCount(6);
    EXPECT_EQ(DecodeImage(bytes).metadata.iptc, kIptc);
  }
}

TEST(Tiff, DamagedTruncatedAndUnsupportedAreRefusedByName) {
  const Image picture = Pattern(40, 30);
  const Bytes plain = MakeTiff({.width = 40, .height = 30, .data = Interleaved(picture, false)});
  const Bytes deflated = EncodeImage(picture, Format::Tiff);  // its directory at the end
  Bytes badData = deflated;
  // A classic TIFF's header takes bytes 0 to 7, and the first strip follows it at 8.
  badData[8] ^= 0xff;  // into the first strip's compressed data
  badData[9] ^= 0xff;
  Bytes noEntries = plain;
  // The low three bytes of the little-endian offset are enough, as the file holds only 40 × 30 × 3
  // = 3600 bytes of pixels and some tags. The two bytes found there are the number of entries, set
  // to zero next.
  const size_t directory = noEntries[4] | noEntries[5] << 8 | noEntries[6] << 16;
  noEntries[directory] = noEntries[directory + 1] = 0;
  Bytes badOffset = plain;
  // Offset 3 lies within the eight bytes of the header, where no directory can start.
  badOffset[4] = 3;
  badOffset[5] = badOffset[6] = badOffset[7] = 0;
  // One strip, its offset inline.
  Bytes stripPastTheEnd = plain;
  Entry strip(stripPastTheEnd, TIFFTAG_STRIPOFFSETS);
  // With one strip the entry's value is the strip's offset itself. With more it would point to a
  // list of offsets, and the change below would move the list instead of a strip.
  ASSERT_EQ(strip.Count(), 1u);
  strip.SetValue(strip.Value() + 65536);
  // The limit in the last case is one below the picture's 40 × 30 = 1200 pixels, so it also checks
  // the edge of the comparison. The floating-point sample's bytes 00 00 80 3f are 1.0, an ordinary
  // value: it is the sample format that gets the file refused.
  const std::vector<BadInput> cases = {
      {"header only", Cut(plain, 8), "truncated"},
      {"a strip past the end of the file", stripPastTheEnd, "truncated"},
      {"cut before its directory", Cut(deflated, deflated.size() - 40), "truncated"},
      {"cut in half, its directory lost", Cut(plain, plain.size() / 2), "truncated"},
      {"directory with no entries", noEntries, "damaged TIFF file (an empty directory)"},
      {"directory inside the header", badOffset, "damaged TIFF file (no first directory)"},
      {"compressed data damaged", badData, "damaged TIFF file ("},
      {"floating-point samples",
       MakeTiff(
           {.width = 1,
            .height = 1,
            .bits = 32,
            .samples = 1,
            .photometric = PHOTOMETRIC_MINISBLACK,
            .data = {0, 0, 0x80, 0x3f},
            .more = [](TIFF* t) { TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP); }}),
       "TIFF with floating-point samples is not supported"},
      {"signed samples",
       MakeTiff({.width = 1,
                 .height = 1,
                 .samples = 1,
                 .photometric = PHOTOMETRIC_MINISBLACK,
                 .data = {5},
                 .more = [](TIFF* t) { TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT); }}),
       "TIFF with signed samples is not supported"},
      {"32-bit samples",
       MakeTiff({.width = 1,
                 .height = 1,
                 .bits = 32,
                 .samples = 1,
                 .photometric = PHOTOMETRIC_MINISBLACK,
                 .data = {1, 2, 3, 4}}),
       "TIFF with 32-bit samples is not supported"},
      {"over a lowered limit", plain, "40 \u00d7 30 pixels is more than --max-pixels allows (1199)",
       1199},
  };
  ExpectAllRefused(cases);
  // Every cut is refused, none worse.
  for (size_t size = 0; size < deflated.size(); size += 7)
    EXPECT_THROW(DecodeImage(Cut(deflated, size)), ImageError) << size;
}

// A size over the limit, or more pixels than the strips can hold, is refused
// before the pixels' memory is taken.
TEST(Tiff, ClaimedSizeIsNeverAllocated) {
  const struct {
    const char* name;
    TiffFields fields;
    // The first case alone lowers the limit, to 1,000,000 against the 64,000,000 pixels claimed.
    ReadOptions options;
  } cases[] = {
      {"over the limit",
       {.width = 8000, .height = 8000, .rowsPerStrip = 8000, .data = Bytes(8000 * 3, 0)},
       {.maxPixels = 1'000'000}},
      {"uncompressed, its strips short",
       {.width = 8000, .height = 8000, .rowsPerStrip = 8000, .data = Bytes(8000 * 3, 0)},
       {}},
      {"deflated, its strips far too short",
       {.width = 8000,
        .height = 8000,
        .compression = COMPRESSION_ADOBE_DEFLATE,
        .rowsPerStrip = 8000,
        .data = Bytes(8000 * 3, 0)},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One row written, the rest of the strip left out.
    TiffFields fields = c.fields;
    // The fixture writes one row of 24,000 bytes, and the two changes below then make the file
    // claim 8000 rows. Both tags must say 8000 so that it is still one strip; the pixels would
    // take 192,000,000 bytes.
    fields.height = 1;
    Bytes bytes = MakeTiff(fields);
    Entry(bytes, TIFFTAG_IMAGELENGTH).SetValue(8000);
    Entry(bytes, TIFFTAG_ROWSPERSTRIP).SetValue(8000);
    // Has to come after the file is built and changed, or the fixture's own memory would count
    // towards what is measured.
    ResetLargestAllocation();
    EXPECT_THROW(DecodeImage(bytes, c.options), ImageError);
    // Far above what reading the small file needs and far below the 192,000,000 bytes it claims,
    // so that taking memory for the pixels before refusing would show.
    EXPECT_LT(LargestAllocation(), 1'000'000u);
  }
}

TEST(Tiff, ProbeWaitsForTheDirectory) {
  const Bytes bytes = EncodeImage(Pattern(300, 200), Format::Tiff);
  // The top byte is widened before it is shifted by 24: as an int, a byte of 128 or more would run
  // into the sign bit.
  const size_t directory = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | size_t{bytes[7]} << 24;
  ASSERT_GT(directory, 100u) << "libtiff writes the directory after the pixels";
  // Nothing, half a header, the header, everything up to the directory, its count alone, and a cut
  // within its second entry (2 + 12 + 6 bytes). In each the size can't be known yet, which is an
  // empty answer and not an error.
  for (size_t size : {size_t{0}, size_t{4}, size_t{8}, directory, directory + 2, directory + 20})
    EXPECT_FALSE(detail::ProbeTiff(std::span(bytes).first(size))) << size;
  const auto probed = detail::ProbeTiff(bytes);
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->width, 300u);
  EXPECT_EQ(probed->height, 200u);
  // BigTIFF in big-endian order, whose directory offset is 8 bytes wide and starts at byte 8
  // rather than 4. The data is 3 × 2 pixels of 3 samples, 18 bytes.
  const Bytes big = MakeTiff({.width = 3, .height = 2, .mode = "w8b", .data = Bytes(18, 9)});
  const auto probedBig = detail::ProbeTiff(big);
  ASSERT_TRUE(probedBig);
  EXPECT_EQ(probedBig->width, 3u);
  EXPECT_EQ(probedBig->height, 2u);
  // An offset of 2 points into the header itself. More bytes could not mend that, so it throws
  // where a short file would get the empty answer.
  EXPECT_THROW(detail::ProbeTiff(Bytes{'I', 'I', 42, 0, 2, 0, 0, 0}), ImageError);
}

// The picture as a file in `orientation` stores it: each stored pixel is
// the upright one at the place the orientation names.
Image Stored(const Image& upright, int orientation) {
  const int w = upright.width;
  const int h = upright.height;
  // From 5 on, rows and columns change places, so the stored picture is as wide as the upright one
  // is high.
  const bool across = orientation >= 5;
  Image stored;
  stored.width = across ? h : w;
  stored.height = across ? w : h;
  for (int sy = 0; sy < stored.height; ++sy)
    for (int sx = 0; sx < stored.width; ++sx) {
      // Orientation 1 has no case below and keeps this: the stored place is the upright one.
      int vx = sx, vy = sy;
      // Where the stored row 0 and column 0 lie in the upright picture.
      switch (orientation) {
        case 2:  // top, right
          vx = w - 1 - sx;
          break;
        case 3:  // bottom, right
          vx = w - 1 - sx, vy = h - 1 - sy;
          break;
        case 4:  // bottom, left
          vy = h - 1 - sy;
          break;
        case 5:  // left, top
          vx = sy, vy = sx;
          break;
        case 6:  // right, top
          // For an upright 5 × 3 picture stored as 3 × 5, stored (0, 0) is upright (4, 0), the top
          // right corner, and stored (2, 0) is (4, 2): the first stored row is the right-hand
          // column read downwards.
          vx = w - 1 - sy, vy = sx;
          break;
        case 7:  // right, bottom
          vx = w - 1 - sy, vy = h - 1 - sx;
          break;
        case 8:  // left, bottom
          vx = sy, vy = h - 1 - sx;
          break;
      }
      // The index uses the upright picture's width, since vx and vy are places in it; the stored
      // width would be wrong wherever the sides are swapped.
      const size_t from = static_cast<size_t>(vy * w + vx);
      stored.rgb.insert(stored.rgb.end(), upright.rgb.begin() + static_cast<ptrdiff_t>(from * 3),
                        upright.rgb.begin() + static_cast<ptrdiff_t>(from * 3 + 3));
      if (!upright.alpha.empty()) stored.alpha.push_back(upright.alpha[from]);
    }
  return stored;
}

// Each orientation is turned upright, in our reading and in libtiff's RGBA
// reading alike.
TEST(Tiff, OrientationIsAppliedOnReading) {
  // Sides of different length, so that a turn that forgets to swap them can't pass.
  const Image upright = Pattern(5, 3, true);
  Bytes greyUpright;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const Image stored = Stored(upright, orientation);
    const auto tag = [orientation](TIFF* tiff) {
      TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    };
    const Image image = DecodeImage(MakeTiff({.width = static_cast<uint32_t>(stored.width),
                                              .height = static_cast<uint32_t>(stored.height),
                                              .samples = 4,
                                              .extraSamples = {EXTRASAMPLE_UNASSALPHA},
                                              .data = Interleaved(stored, true),
                                              .more = tag}));
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.rgb, upright.rgb);
    EXPECT_EQ(image.alpha, upright.alpha);

    // L* only, a* and b* zero: grey, through libtiff's RGBA reader, which
    // alone reads 16-bit L*a*b*.
    Bytes lab;
    // There is one alpha value per pixel, so its size is the number of pixels. The red sample
    // serves as lightness and gives a picture that isn't the same when turned.
    for (size_t i = 0; i < stored.alpha.size(); ++i)
      lab.insert(lab.end(), {stored.rgb[i * 3], 0, 0});
    const Image grey = DecodeImage(MakeTiff({.width = static_cast<uint32_t>(stored.width),
                                             .height = static_cast<uint32_t>(stored.height),
                                             .bits = 16,
                                             .photometric = PHOTOMETRIC_CIELAB,
                                             .data = Doubled(lab),
                                             .more = tag}));
    EXPECT_EQ(grey.width, 5);
    EXPECT_EQ(grey.height, 3);
    // The first turn of the loop sets what the other seven are held to, so orientation 1 has to
    // come first. The greys themselves are not fixed here, only that they don't depend on the
    // orientation.
    if (orientation == 1) greyUpright = grey.rgb;
    EXPECT_EQ(grey.rgb, greyUpright);
  }
  // What is written is upright and says so.
  const Bytes written = EncodeImage(upright, Format::Tiff);
  const auto tiff = OpenWritten(written);
  ASSERT_TRUE(tiff);
  EXPECT_EQ(Tag<uint16_t>(tiff.get(), TIFFTAG_ORIENTATION), ORIENTATION_TOPLEFT);
}

// The picture's tags of another writer's first directory make the block,
// without the file's own and with the orientation the pixels were turned by
// set to 1.
TEST(Tiff, PictureTagsOfTheFirstDirectoryBecomeTheExifBlock) {
  const Image upright = Pattern(5, 3);
  // Orientation 6 swaps the sides: the file is 3 wide and 5 high, and must be read as 5 × 3.
  const Image stored = Stored(upright, 6);
  const Image image = DecodeImage(MakeTiff({.width = static_cast<uint32_t>(stored.width),
                                            .height = static_cast<uint32_t>(stored.height),
                                            .data = Interleaved(stored, false),
                                            .more = [](TIFF* tiff) {
                                              TIFFSetField(tiff, TIFFTAG_ORIENTATION, 6);
                                              TIFFSetField(tiff, TIFFTAG_MAKE, "Quvo");
                                              TIFFSetField(tiff, TIFFTAG_ARTIST, "A. Person");
                                              TIFFSetField(tiff, TIFFTAG_COPYRIGHT, "(c) Quvo");
                                              // Resolution is metadata of its own, so these two
                                              // tags are set to show that they don't turn up in
                                              // the block expected below.
                                              TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0f);
                                              TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0f);
                                            }}));
  EXPECT_TRUE(image.warnings.empty());
  EXPECT_EQ(image.rgb, upright.rgb);
  // The whole map is compared, so a tag that describes the file, such as its width or compression,
  // would fail the test if it got in. Orientation is 1 though the file says 6: the pixels are
  // already upright, and a reader of the block would otherwise turn them again.
  EXPECT_EQ(ExifTags(image.metadata.exif), (std::map<std::string, std::string>{
                                               {"Exif.Image.Make", "Quvo"},
                                               {"Exif.Image.Artist", "A. Person"},
                                               {"Exif.Image.Copyright", "(c) Quvo"},
                                               {"Exif.Image.Orientation", "1"},
                                           }));
  // The orientation alone is no EXIF.
  const Image turned = DecodeImage(
      MakeTiff({.width = static_cast<uint32_t>(stored.width),
                .height = static_cast<uint32_t>(stored.height),
                .data = Interleaved(stored, false),
                .more = [](TIFF* tiff) { TIFFSetField(tiff, TIFFTAG_ORIENTATION, 6); }}));
  EXPECT_TRUE(turned.metadata.exif.empty());
}

}  // namespace
}  // namespace quvo::image::test
