// BMP in all its variants: every file of Jason Summers's BMP Suite read as
// its reference rendering shows it, or refused in words; the header probe;
// resolution and colour profile read and written; and what the suite does
// not cover, made by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "fixtures.h"
#include "image/codecs.h"

namespace quvo::image::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSuite = fs::path(QUVO_TESTDATA_DIR) / "bmpsuite";

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string MessageOf(const Bytes& bytes) {
  try {
    DecodeImage(bytes);
  } catch (const ImageError& error) {
    return error.what();
  }
  return "(read)";
}

uint8_t AlphaAt(const Image& image, size_t pixel) {
  return image.alpha.empty() ? 255 : image.alpha[pixel];
}

// The same picture as the reference: the same alpha (opaque where an image
// has none), and the same colour wherever it can be seen. Under a fully
// transparent pixel the references differ among themselves (black, palette
// colour 0, a tRNS grey), so there the colour is not compared.
void ExpectSamePicture(const Image& got, const Image& want, int tolerance = 0) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  ASSERT_EQ(got.rgb.size(), want.rgb.size());
  size_t wrong = 0;
  std::string first;
  for (size_t pixel = 0; pixel < want.rgb.size() / 3; ++pixel) {
    const uint8_t alpha = AlphaAt(want, pixel);
    const bool same = AlphaAt(got, pixel) == alpha &&
                      (alpha == 0 || std::equal(&got.rgb[pixel * 3], &got.rgb[pixel * 3 + 3],
                                                &want.rgb[pixel * 3], [&](uint8_t a, uint8_t b) {
                                                  return std::abs(a - b) <= tolerance;
                                                }));
    if (same) continue;
    if (wrong++ == 0) {
      auto show = [&](const Image& image) {
        const uint8_t* rgb = &image.rgb[pixel * 3];
        return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," +
               std::to_string(rgb[2]) + "/" + std::to_string(AlphaAt(image, pixel));
      };
      first = "at " + std::to_string(pixel % want.width) + "," +
              std::to_string(pixel / want.width) + ": " + show(got) + " instead of " + show(want);
    }
  }
  EXPECT_EQ(wrong, 0u) << "pixels differ, first " << first;
}

Image SwappedRedGreen(Image image) {
  for (size_t at = 0; at < image.rgb.size(); at += 3) std::swap(image.rgb[at], image.rgb[at + 1]);
  return image;
}

// Each file of the suite, and what reading it must give: the picture of
// bmpsuite.html's reference beside it, or a refusal saying why. Where the
// html offers several renderings, the first is followed: pixels that
// run-length codes skip are transparent, a 32-bit pixel's fourth byte is
// alpha only where a mask says so, a picture with non-square pixels is left
// as stored.
struct SuiteFile {
  const char* file;
  const char* reference;  // or null: refused
  const char* refusal = "";
  // The reference's red and green swapped: what the file's profile undoes.
  bool redGreenSwapped = false;
  // Levels of 255 a channel may differ by, where the reference is the
  // picture the file was made from rather than a rendering of its values.
  int tolerance = 0;
};

const SuiteFile kSuiteFiles[] = {
    {"g/pal1.bmp", "pal1.png"},
    {"g/pal1wb.bmp", "pal1.png"},
    {"g/pal1bg.bmp", "pal1bg.png"},
    {"g/pal4.bmp", "pal4.png"},
    {"g/pal4gs.bmp", "pal4gs.png"},
    {"g/pal4rle.bmp", "pal4.png"},
    {"g/pal8.bmp", "pal8.png"},
    {"g/pal8-0.bmp", "pal8.png"},
    {"g/pal8gs.bmp", "pal8gs.png"},
    {"g/pal8rle.bmp", "pal8.png"},
    {"g/pal8w126.bmp", "pal8w126.png"},
    {"g/pal8w125.bmp", "pal8w125.png"},
    {"g/pal8w124.bmp", "pal8w124.png"},
    {"g/pal8topdown.bmp", "pal8.png"},
    {"g/pal8nonsquare.bmp", "pal8nonsquare-e.png"},
    {"g/pal8os2.bmp", "pal8.png"},
    {"g/pal8v4.bmp", "pal8.png"},
    {"g/pal8v5.bmp", "pal8.png"},
    {"g/rgb16.bmp", "rgb16.png"},
    {"g/rgb16bfdef.bmp", "rgb16.png"},
    {"g/rgb16-565.bmp", "rgb16-565.png"},
    {"g/rgb16-565pal.bmp", "rgb16-565.png"},
    {"g/rgb24.bmp", "rgb24.png"},
    {"g/rgb24pal.bmp", "rgb24.png"},
    {"g/rgb32.bmp", "rgb24.png"},
    {"g/rgb32bfdef.bmp", "rgb24.png"},
    {"g/rgb32bf.bmp", "rgb24.png"},

    {"q/pal1p1.bmp", "pal1p1.png"},
    {"q/pal2.bmp", "pal2.png"},
    {"q/pal2color.bmp", "pal2color.png"},
    {"q/pal4rletrns.bmp", "pal4rletrns.png"},
    {"q/pal4rlecut.bmp", "pal4rlecut.png"},
    {"q/pal8rletrns.bmp", "pal8rletrns.png"},
    {"q/pal8rlecut.bmp", "pal8rlecut.png"},
    {"q/pal8offs.bmp", "pal8.png"},
    {"q/pal8oversizepal.bmp", "pal8.png"},
    {"q/pal8os2-sz.bmp", "pal8.png"},
    {"q/pal8os2-hs.bmp", "pal8.png"},
    {"q/pal8os2sp.bmp", "pal8.png"},
    {"q/pal8os2v2.bmp", "pal8.png"},
    {"q/pal8os2v2-16.bmp", "pal8.png"},
    {"q/pal8os2v2-sz.bmp", "pal8.png"},
    {"q/pal8os2v2-40sz.bmp", "pal8.png"},
    {"q/rgb24rle24.bmp", "pal8.png"},
    {"q/pal1huffmsb.bmp", nullptr, "BMP with Huffman 1D compression is not supported"},
    {"q/rgb16faketrns.bmp", "rgb16.png"},
    {"q/rgb16-231.bmp", "rgb16-231.png"},
    {"q/rgb16-3103.bmp", "rgb16-3103.png"},
    {"q/rgba16-4444.bmp", "rgba16-4444.png"},
    {"q/rgba16-5551.bmp", "rgba16-5551.png"},
    {"q/rgba16-1924.bmp", "rgba16-1924.png"},
    {"q/rgb24largepal.bmp", "rgb24.png"},
    // The profiles are kept, not applied: rgb24prof2.bmp's pixels have red
    // and green swapped for its profile to swap back.
    {"q/rgb24prof.bmp", "rgb24.png"},
    {"q/rgb24prof2.bmp", "rgb24.png", "", true},
    {"q/rgb24lprof.bmp", "rgb24.png"},
    {"q/rgb24jpeg.bmp", nullptr, "BMP with JPEG compression is not supported"},
    {"q/rgb24png.bmp", nullptr, "BMP with PNG compression is not supported"},
    {"q/rgb32h52.bmp", "rgb24.png"},
    {"q/rgb32-xbgr.bmp", "rgb24.png"},
    {"q/rgb32fakealpha.bmp", "rgb24.png"},
    // Its 11-bit red holds 1690 where rgb24.png shows 210 (1690 / 2047 is
    // 210.53 / 255) and 357 where it shows 45 (44.47): no scaling gives both.
    {"q/rgb32-111110.bmp", "rgb24.png", "", false, 1},
    {"q/rgb32-7187.bmp", "rgb32-7187.png"},
    {"q/rgba32-1.bmp", "rgba32.png"},
    {"q/rgba32-2.bmp", "rgba32.png"},
    {"q/rgba32-1010102.bmp", "rgba32-1010102.png"},
    {"q/rgba32-81284.bmp", "rgba32-81284.png"},
    {"q/rgba32-61754.bmp", "rgba32-61754.png"},
    {"q/rgba32abf.bmp", "rgba32.png"},
    {"q/rgba32h56.bmp", "rgba32.png"},
    {"q/rgba64.bmp", nullptr, "BMP with 64 bits per pixel is not supported"},

    // The html has no reference for these two, but their pixels are
    // pal1.bmp's; only the density is odd.
    {"b/baddens1.bmp", "pal1.png"},
    {"b/baddens2.bmp", "pal1.png"},
    {"b/rgb16-880.bmp", "rgb16-880.png"},
    {"b/badbitcount.bmp", nullptr, "damaged BMP file (uncompressed pixels with 30000 bits"},
    {"b/badbitssize.bmp", nullptr, "truncated"},
    {"b/badfilesize.bmp", nullptr, "truncated"},
    {"b/badheadersize.bmp", nullptr, "BMP with a 66-byte header is not supported"},
    {"b/badpalettesize.bmp", nullptr, "damaged BMP file (a palette of 305402420 colours"},
    {"b/badplanes.bmp", nullptr, "damaged BMP file (30000 colour planes)"},
    {"b/badrle.bmp", nullptr, "damaged BMP file (compressed pixels run past"},
    {"b/badrle4.bmp", nullptr, "damaged BMP file (compressed pixels run past"},
    {"b/badrle4bis.bmp", nullptr, "damaged BMP file (compressed pixels move past"},
    {"b/badrle4ter.bmp", nullptr, "damaged BMP file (compressed pixels move past"},
    {"b/badrlebis.bmp", nullptr, "damaged BMP file (compressed pixels move past"},
    {"b/badrleter.bmp", nullptr, "damaged BMP file (compressed pixels move past"},
    {"b/badwidth.bmp", nullptr, "damaged BMP file (negative width)"},
    {"b/pal8badindex.bmp", nullptr, "damaged BMP file (colour 102 is not in its palette of 101)"},
    {"b/reallybig.bmp", nullptr, "3000000 \u00d7 2000000 pixels is larger than this program"},
    {"b/rletopdown.bmp", nullptr, "damaged BMP file (compressed rows stored top row first)"},
    {"b/shortfile.bmp", nullptr, "truncated"},
};

class BmpSuite : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kSuite))
      GTEST_SKIP() << "no BMP Suite at " << kSuite << " (the shared test data is not here)";
  }
};

TEST_F(BmpSuite, EveryFileReadAsItsReferenceOrRefusedInWords) {
  std::set<std::string> listed;
  for (const SuiteFile& c : kSuiteFiles) {
    SCOPED_TRACE(c.file);
    listed.insert(c.file);
    const Bytes bytes = ReadBytes(kSuite / c.file);
    ASSERT_FALSE(bytes.empty());
    if (!c.reference) {
      EXPECT_NE(MessageOf(bytes).find(c.refusal), std::string::npos)
          << "message: " << MessageOf(bytes);
      continue;
    }
    try {
      const Image reference = ReadImage(kSuite / "html" / c.reference);
      ExpectSamePicture(DecodeImage(bytes),
                        c.redGreenSwapped ? SwappedRedGreen(reference) : reference, c.tolerance);
    } catch (const ImageError& error) {
      ADD_FAILURE() << "refused: " << error.what();
    }
  }
  // A file the table does not name would go untested.
  for (const char* folder : {"g", "q", "b"})
    for (const auto& entry : fs::directory_iterator(kSuite / folder))
      EXPECT_TRUE(listed.count(std::string(folder) + "/" + entry.path().filename().string()))
          << entry.path() << " is not in the table";
}

// Any prefix of a damaged file is refused in words too, never read past:
// the sanitized build sees to the "never".
TEST_F(BmpSuite, EveryPrefixOfEveryFileIsReadOrRefusedInWords) {
  for (const char* folder : {"g", "q", "b"}) {
    for (const auto& entry : fs::directory_iterator(kSuite / folder)) {
      SCOPED_TRACE(entry.path().string());
      const Bytes bytes = ReadBytes(entry.path());
      // Every cut in the headers and tables, then every 97th.
      for (size_t size = 2; size < bytes.size(); size += size < 1200 ? 1 : 97) {
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(size));
        try {
          DecodeImage(cut);
        } catch (const ImageError& error) {
          EXPECT_GT(std::strlen(error.what()), 0u);
        }
      }
    }
  }
}

TEST_F(BmpSuite, ProfilesAreKeptNotApplied) {
  // Embedded: the profile whole, the pixels as stored.
  const Image prof = ReadImage(kSuite / "q/rgb24prof.bmp");
  ASSERT_EQ(prof.metadata.icc.size(), 3048u);
  EXPECT_EQ(std::string(prof.metadata.icc.begin() + 36, prof.metadata.icc.begin() + 40), "acsp");
  EXPECT_TRUE(prof.warnings.empty());
  const Image prof2 = ReadImage(kSuite / "q/rgb24prof2.bmp");
  EXPECT_EQ(prof2.metadata.icc.size(), 540u);
  // Linked: a file name, which is not followed.
  const Image linked = ReadImage(kSuite / "q/rgb24lprof.bmp");
  EXPECT_TRUE(linked.metadata.icc.empty());
  EXPECT_EQ(linked.warnings,
            std::vector<std::string>{"linked colour profile (a file name) dropped"});
  // None.
  EXPECT_TRUE(ReadImage(kSuite / "g/pal8v5.bmp").metadata.icc.empty());
}

TEST_F(BmpSuite, ResolutionIsReadInDotsPerInch) {
  const auto resolution = [](const char* file) {
    return ReadImage(kSuite / file).metadata.resolution;
  };
  // 2835 and 1417 pixels a metre: what 72 and 36 dots per inch are written
  // as, so they read as those, as PNG's pHYs does.
  const std::optional<Resolution> nonSquare = resolution("g/pal8nonsquare.bmp");
  ASSERT_TRUE(nonSquare);
  EXPECT_EQ(nonSquare->unit, Resolution::Unit::Inch);
  EXPECT_DOUBLE_EQ(nonSquare->x, 72);
  EXPECT_DOUBLE_EQ(nonSquare->y, 36);
  // The OS/2 1.x header has no field for it; pal8-0.bmp gives 0.
  EXPECT_FALSE(resolution("g/pal8os2.bmp"));
  EXPECT_FALSE(resolution("g/pal8-0.bmp"));
}

// The probe gives the size as soon as the header is whole, and refuses a
// damaged header with the decoder's words.
TEST_F(BmpSuite, ProbeGivesTheSizeOnceTheHeaderIsWhole) {
  for (const char* folder : {"g", "q"}) {
    for (const auto& entry : fs::directory_iterator(kSuite / folder)) {
      SCOPED_TRACE(entry.path().string());
      const Bytes bytes = ReadBytes(entry.path());
      const uint32_t headerEnd = 14 + (bytes[14] | bytes[15] << 8);
      Image image;
      try {
        image = DecodeImage(bytes);
      } catch (const ImageError&) {
        EXPECT_THROW(detail::ProbeBmp(bytes), ImageError);
        continue;
      }
      for (size_t size = 0; size < headerEnd; ++size)
        EXPECT_FALSE(detail::ProbeBmp(std::span(bytes).first(size))) << size << " bytes";
      const auto probed = detail::ProbeBmp(std::span(bytes).first(headerEnd));
      ASSERT_TRUE(probed);
      EXPECT_EQ(probed->width, static_cast<uint64_t>(image.width));
      EXPECT_EQ(probed->height, static_cast<uint64_t>(image.height));
    }
  }
  for (const char* file : {"b/badbitcount.bmp", "b/badheadersize.bmp", "b/badplanes.bmp",
                           "b/badwidth.bmp", "b/rletopdown.bmp", "q/rgba64.bmp"}) {
    SCOPED_TRACE(file);
    const Bytes bytes = ReadBytes(kSuite / file);
    try {
      detail::ProbeBmp(bytes);
      ADD_FAILURE() << "probed";
    } catch (const ImageError& error) {
      EXPECT_EQ(error.what(), MessageOf(bytes));
    }
  }
  const auto big = detail::ProbeBmp(ReadBytes(kSuite / "b/reallybig.bmp"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width, 3'000'000u);
  EXPECT_EQ(big->height, 2'000'000u);
}

// Hand-made files for what the suite lacks.

// A V5 file of 32-bit pixels whose masks are given (red, green, blue,
// alpha), bottom row first.
Bytes V5Bitmap(int width, int height, std::array<uint32_t, 4> masks,
               const std::vector<uint32_t>& pixels) {
  Bytes bytes = {'B', 'M'};
  const uint32_t offset = 14 + 124;
  AppendLe32(bytes, static_cast<uint32_t>(offset + pixels.size() * 4));
  AppendLe32(bytes, 0);
  AppendLe32(bytes, offset);
  AppendLe32(bytes, 124);
  AppendLe32(bytes, static_cast<uint32_t>(width));
  AppendLe32(bytes, static_cast<uint32_t>(height));
  AppendLe16(bytes, 1);
  AppendLe16(bytes, 32);
  AppendLe32(bytes, 3);  // bit fields
  for (int i = 0; i < 5; ++i) AppendLe32(bytes, 0);
  for (uint32_t mask : masks) AppendLe32(bytes, mask);
  bytes.resize(offset, 0);
  for (uint32_t pixel : pixels) AppendLe32(bytes, pixel);
  return bytes;
}

TEST(Bmp, AlphaMaskWithEveryPixelTransparentIsTakenAsPadding) {
  const std::array<uint32_t, 4> masks = {0xff0000, 0xff00, 0xff, 0xff000000};
  const Image padded = DecodeImage(V5Bitmap(2, 1, masks, {0x00102030, 0x00405060}));
  EXPECT_EQ(padded.rgb, (Bytes{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
  EXPECT_TRUE(padded.alpha.empty());
  const Image seen = DecodeImage(V5Bitmap(2, 1, masks, {0x00102030, 0x01405060}));
  EXPECT_EQ(seen.alpha, (Bytes{0, 1}));
  const Image opaque = DecodeImage(V5Bitmap(2, 1, masks, {0xff102030, 0xff405060}));
  EXPECT_TRUE(opaque.alpha.empty());
}

// Runs over a palette of two greys (0x40, 0x80), 2 × 2 pixels.
Bytes RunBitmap(const Bytes& runs) {
  Bytes bytes = MakeBmp(
      {.width = 2, .height = 2, .bitsPerPixel = 8, .compression = 1, .gap = 8, .pixels = runs});
  for (size_t entry = 0; entry < 2; ++entry)
    std::memset(&bytes[14 + 40 + entry * 4], 0x40 * static_cast<int>(entry + 1), 3);
  return bytes;
}

// Runs over a palette of the same two greys at 4 bits, `width` × 1 pixels.
Bytes RunBitmap4(int32_t width, const Bytes& runs) {
  Bytes bytes = MakeBmp(
      {.width = width, .height = 1, .bitsPerPixel = 4, .compression = 2, .gap = 8, .pixels = runs});
  for (size_t entry = 0; entry < 2; ++entry)
    std::memset(&bytes[14 + 40 + entry * 4], 0x40 * static_cast<int>(entry + 1), 3);
  return bytes;
}

// Runs that go on into a row's padding (up to the width an uncompressed row
// is stored at), as ImageMagick writes them, are cut at the picture's edge.
TEST(Bmp, RunsIntoARowsPaddingAreCutAtTheEdge) {
  const Bytes grey = {0x80, 0x80, 0x80};
  const Bytes dark = {0x40, 0x40, 0x40};
  const auto row = [](std::initializer_list<Bytes> pixels) {
    Bytes rgb;
    for (const Bytes& p : pixels) rgb.insert(rgb.end(), p.begin(), p.end());
    return rgb;
  };
  const struct {
    const char* name;
    Bytes bytes;
    Bytes rgb;
  } cases[] = {
      {"a run", RunBitmap({4, 1, 0, 0, 4, 0, 0, 1}), row({dark, dark, grey, grey})},
      {"pixels as they are", RunBitmap({0, 4, 0, 1, 1, 1, 0, 0, 0, 4, 1, 0, 0, 0, 0, 1}),
       row({grey, dark, dark, grey})},
      {"a 4-bit run", RunBitmap4(3, {8, 0x01, 0, 1}), row({dark, grey, dark})},
      {"4-bit pixels as they are", RunBitmap4(3, {0, 8, 0x10, 0x01, 0x11, 0x11, 0, 1}),
       row({grey, dark, dark})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = DecodeImage(c.bytes);
    EXPECT_EQ(image.rgb, c.rgb);
    EXPECT_TRUE(image.alpha.empty());
  }
}

// ImageMagick codes an RLE8 row's padding as pixels; what it writes reads
// as it wrote it at every width. (It writes runs only at 8 bits: the 4-bit
// case above is made by hand.)
TEST(Bmp, ImageMagicksRunLengthFilesRead) {
  if (!CommandOutput("convert -version 2> /dev/null"))
    GTEST_SKIP() << "ImageMagick is not installed";
  const quvo::test::TempFolder folder("quvo-bmp-rle");
  for (const int width : {1, 2, 3, 5, 6, 7, 13, 30}) {
    SCOPED_TRACE(testing::Message() << width << " pixels wide");
    // Seven colours, so that ImageMagick writes a palette.
    Image picture;
    picture.width = width;
    picture.height = 3;
    for (int i = 0; i < width * 3; ++i) {
      const int colour = (i * 5 + i / width) % 7;
      picture.rgb.insert(picture.rgb.end(), {static_cast<uint8_t>(colour * 40),
                                             static_cast<uint8_t>(255 - colour * 30),
                                             static_cast<uint8_t>(colour % 2 * 200)});
    }
    quvo::test::WriteBytes(folder / "in.ppm", EncodeImage(picture, Format::Ppm));
    const std::string bmp = (folder / "out.bmp").string();
    ASSERT_TRUE(CommandOutput("convert " + (folder / "in.ppm").string() +
                              " -type palette -compress RLE BMP3:" + bmp + " 2>&1"));
    const Bytes bytes = quvo::test::ReadBytes(bmp);
    ASSERT_GE(bytes.size(), 54u);
    ASSERT_EQ(bytes[30], 1) << "not RLE8";
    try {
      const Image image = DecodeImage(bytes);
      EXPECT_EQ(image.rgb, picture.rgb);
      EXPECT_TRUE(image.alpha.empty());
    } catch (const ImageError& error) {
      ADD_FAILURE() << error.what();
    }
  }
}

TEST(Bmp, RunsMaySkipPixelsWhichStayTransparent) {
  // The bottom row ended at once, the top one coded whole, then the end.
  const Image read = DecodeImage(RunBitmap({0, 0, 2, 1, 0, 1}));
  EXPECT_EQ(read.rgb, (Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(read.alpha, (Bytes{255, 255, 0, 0}));
  // Every pixel coded: no alpha.
  EXPECT_TRUE(DecodeImage(RunBitmap({2, 0, 0, 0, 1, 1, 1, 0, 0, 1})).alpha.empty());
}

TEST(Bmp, BadMasksAndRunsAreRefusedInWords) {
  const struct {
    const char* name;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"mask with gaps", V5Bitmap(1, 1, {0xff0000, 0xf0f0, 0xff, 0}, {0}),
       "damaged BMP file (a bit-field mask with gaps)"},
      {"16-bit mask wider than the pixel",
       [] {
         Bytes b = V5Bitmap(2, 1, {0x1f0000, 0x3e0, 0x1f, 0}, {0});
         b[28] = 16;
         return b;
       }(),
       "damaged BMP file (a bit-field mask wider than 16 bits per pixel)"},
      {"bit fields at 24 bits",
       MakeBmp({.width = 1, .height = 1, .compression = 3, .gap = 12, .pixels = Bytes(4)}),
       "damaged BMP file (bit-field compression with 24 bits per pixel)"},
      {"masks where the pixels are",
       MakeBmp(
           {.width = 1, .height = 1, .bitsPerPixel = 32, .compression = 3, .pixels = Bytes(16)}),
       "damaged BMP file (bit-field masks overlap the pixels)"},
      {"no palette", MakeBmp({.width = 1, .height = 1, .bitsPerPixel = 8, .pixels = Bytes(4)}),
       "damaged BMP file (no colour palette)"},
      {"RLE8 at 4 bits",
       MakeBmp({.width = 1, .height = 1, .bitsPerPixel = 4, .compression = 1, .gap = 64}),
       "damaged BMP file (RLE8 compression with 4 bits per pixel)"},
      {"runs with no end", RunBitmap({0, 0, 2, 1}), "truncated"},
      {"move with no distance", RunBitmap({0, 2}), "truncated"},
      {"pixels as they are, cut short", RunBitmap({0, 3, 1, 1}), "truncated"},
      {"move past the top", RunBitmap({0, 2, 0, 3, 0, 1}),
       "damaged BMP file (compressed pixels move past the picture's edge)"},
      {"run past the top", RunBitmap({0, 0, 0, 0, 1, 1, 0, 1}),
       "damaged BMP file (compressed pixels run past the picture's edge)"},
      {"colour past the palette", RunBitmap({1, 2, 0, 1}),
       "damaged BMP file (colour 2 is not in its palette of 2)"},
      // A row of 2 at 8 bits is stored in 4 bytes: its padding is 2 pixels.
      {"a run past the row's padding", RunBitmap({5, 1, 0, 1}),
       "damaged BMP file (compressed pixels run past the picture's edge)"},
      {"pixels as they are past the row's padding", RunBitmap({0, 5, 1, 1, 0, 0, 0, 0, 0, 1}),
       "damaged BMP file (compressed pixels run past the picture's edge)"},
      {"a run past the padding of a 4-bit row of 3 (8 pixels)", RunBitmap4(3, {9, 0x11, 0, 1}),
       "damaged BMP file (compressed pixels run past the picture's edge)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf(c.bytes), c.message);
  }
}

// A stand-in ICC profile: a 128-byte header (an RGB one: "RGB " at 16,
// "acsp" at 36) and some tags.
Bytes Profile() {
  Bytes profile(200);
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(i * 7);
  profile[0] = 0;
  profile[1] = 0;
  profile[2] = 0;
  profile[3] = 200;
  std::memcpy(&profile[16], "RGB ", 4);
  std::memcpy(&profile[36], "acsp", 4);
  return profile;
}

TEST(Bmp, ProfileWrittenInAV5HeaderAndReadBack) {
  Image image = Pattern(5, 3);
  image.metadata.icc = Profile();
  const Bytes bmp = EncodeImage(image, Format::Bmp);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 |
                                 bmp[at + 3] << 24);
  };
  const uint32_t pixelBytes = 16 * 3;
  ASSERT_EQ(bmp.size(), 14 + 124 + pixelBytes + 200);
  EXPECT_EQ(u32(2), bmp.size());
  EXPECT_EQ(u32(10), 138u);
  EXPECT_EQ(u32(14), 124u);
  EXPECT_EQ(bmp[28], 24);
  EXPECT_EQ(u32(30), 0u);                      // uncompressed
  EXPECT_EQ(u32(14 + 56), 0x4d424544u);        // 'MBED'
  EXPECT_EQ(u32(14 + 112), 124 + pixelBytes);  // from the header's start, past the pixels
  EXPECT_EQ(u32(14 + 116), 200u);
  const Image back = DecodeImage(bmp);
  EXPECT_EQ(back.rgb, image.rgb);
  EXPECT_EQ(back.metadata.icc, image.metadata.icc);
  EXPECT_TRUE(back.warnings.empty());

  // Without a profile, the 40-byte header as ever.
  EXPECT_EQ(EncodeImage(Pattern(5, 3), Format::Bmp)[14], 40);
}

TEST(Bmp, DamagedProfileIsDroppedWithOneWarningAndThePixelsRead) {
  Image image = Pattern(5, 3);
  image.metadata.icc = Profile();
  const Bytes bmp = EncodeImage(image, Format::Bmp);
  const struct {
    const char* name;
    size_t at;
    uint8_t value;
  } damages[] = {
      {"offset past the end", 14 + 113, 0x10},
      {"size past the end", 14 + 117, 0x10},
      {"not a profile", bmp.size() - 200 + 36, 'x'},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    Bytes damaged = bmp;
    damaged[damage.at] = damage.value;
    const Image back = DecodeImage(damaged);
    EXPECT_EQ(back.rgb, image.rgb);
    EXPECT_TRUE(back.metadata.icc.empty());
    EXPECT_EQ(back.warnings, std::vector<std::string>{"damaged colour profile dropped"});
  }
}

TEST(Bmp, ResolutionWrittenInPixelsPerMetreAndReadBack) {
  auto written = [](std::optional<Resolution> resolution) {
    Image image = Pattern(3, 2);
    image.metadata.resolution = resolution;
    const Bytes bmp = EncodeImage(image, Format::Bmp);
    return std::pair<uint32_t, uint32_t>(bmp[38] | bmp[39] << 8 | bmp[40] << 16 | bmp[41] << 24,
                                         bmp[42] | bmp[43] << 8 | bmp[44] << 16 | bmp[45] << 24);
  };
  using Unit = Resolution::Unit;
  const struct {
    const char* name;
    std::optional<Resolution> resolution;
    std::pair<uint32_t, uint32_t> perMetre;
  } cases[] = {
      {"none: BMP's usual 72 dots per inch", std::nullopt, {2835, 2835}},
      {"300 by 150 dots per inch", Resolution{300, 150, Unit::Inch}, {11811, 5906}},
      {"40 dots per centimetre", Resolution{40, 40, Unit::Centimetre}, {4000, 4000}},
      {"aspect ratio alone, kept at 72 dots per inch down",
       Resolution{2, 1, Unit::None},
       {5670, 2835}},
      {"nonsense: BMP's usual", Resolution{-1, 1e12, Unit::Inch}, {2835, 2835}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(c.resolution), c.perMetre);
  }
  // Inches survive the metres between: what is read back writes the same.
  Image image = Pattern(3, 2);
  image.metadata.resolution = Resolution{300, 96, Unit::Inch};
  const Image back = DecodeImage(EncodeImage(image, Format::Bmp));
  ASSERT_TRUE(back.metadata.resolution);
  EXPECT_EQ(back.metadata.resolution->unit, Unit::Inch);
  // Stored in whole pixels a metre: right to half of one, 0.0127 a inch.
  EXPECT_NEAR(back.metadata.resolution->x, 300, 0.0127);
  EXPECT_NEAR(back.metadata.resolution->y, 96, 0.0127);
  EXPECT_EQ(written(back.metadata.resolution), (std::pair<uint32_t, uint32_t>{11811, 3780}));
}

// The OS/2 1.x header, made by hand: 16-bit sides, three-byte palette
// entries, a palette shorter than the pixels could index.
TEST(Bmp, CoreHeaderWithAShortPalette) {
  Bytes bytes = {'B', 'M'};
  AppendLe32(bytes, 0);
  AppendLe32(bytes, 0);
  AppendLe32(bytes, 14 + 12 + 3 * 3);
  AppendLe32(bytes, 12);
  AppendLe16(bytes, 3);  // width
  AppendLe16(bytes, 2);  // height
  AppendLe16(bytes, 1);
  AppendLe16(bytes, 4);
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});  // blue, green, red
  bytes.insert(bytes.end(), {0x01, 0x20, 0, 0});           // bottom row: 0 1 2
  bytes.insert(bytes.end(), {0x22, 0x10, 0, 0});           // top row: 2 2 1
  const Image image = DecodeImage(bytes);
  ASSERT_EQ(image.width, 3);
  ASSERT_EQ(image.height, 2);
  EXPECT_EQ(image.rgb, (Bytes{9, 8, 7, 9, 8, 7, 6, 5, 4, 3, 2, 1, 6, 5, 4, 9, 8, 7}));
  EXPECT_FALSE(image.metadata.resolution);
  bytes[14 + 12 + 3 * 3 + 4] = 0x23;  // a colour past the three
  EXPECT_EQ(MessageOf(bytes), "damaged BMP file (colour 3 is not in its palette of 3)");
}

}  // namespace
}  // namespace quvo::image::test
