// PngSuite: every colour type, depth and interlacing read as libpng itself
// reads it at 8 bits, the corrupt files refused, the ancillary chunks kept,
// and each file written again and read back unchanged.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>

#include "image/png_metadata.h"
#include "metadata_fixtures.h"

namespace quvo::image::test {
namespace {

namespace fs = std::filesystem;

// Runs the reader and writer over a folder of sample PNGs and compares the results with libpng's
// reading, with a table of known metadata, or with a second reading of the written file. Each test
// first takes the folder through SKIP_WITHOUT_SUITE, which ends it as skipped where the folder is
// absent. SuiteFiles then splits the folder by name: files starting with x are the corrupt set,
// the rest must decode. The tests share no state, and the file name in each trace tells which
// picture failed.
std::vector<fs::path> SuiteFiles(const fs::path& folder, bool corrupt) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The one comparison serves both sets: a name starting with x passes only when corrupt is
    // true, another only when it is false. PngSuite.png is in neither.
    if (entry.path().extension() == ".png" && name != "PngSuite.png" && (name[0] == 'x') == corrupt)
      files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting gives the same order of files on every run.
  std::sort(files.begin(), files.end());
  return files;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper. It also declares the optional folder, which may be dereferenced from the
// next line on.
#define SKIP_WITHOUT_SUITE(folder)          \
  const auto folder = TestData("pngsuite"); \
  if (!folder) GTEST_SKIP() << "no ../shared/testdata/pngsuite beside the source tree"

TEST(PngSuite, EveryFileReadsAsLibpngReadsIt) {
  SKIP_WITHOUT_SUITE(folder);
  const std::vector<fs::path> files = SuiteFiles(*folder, false);
  // With no files the loop below would pass without checking anything.
  ASSERT_FALSE(files.empty());
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    const Bytes png = ReadTestFile(path);
    const LibpngView reference = ReadWithLibpng(png);
    const Image image = DecodeImage(png);
    EXPECT_EQ(image.width, reference.pixels.width);
    EXPECT_EQ(image.height, reference.pixels.height);
    EXPECT_EQ(image.rgb, reference.pixels.rgb);
    EXPECT_EQ(image.alpha, reference.pixels.alpha);
    // front() is evaluated only when the expectation fails, so it never runs on an empty list.
    EXPECT_TRUE(image.warnings.empty()) << image.warnings.front();
  }
}

TEST(PngSuite, CorruptFilesAreRefused) {
  SKIP_WITHOUT_SUITE(folder);
  for (const fs::path& path : SuiteFiles(*folder, true)) {
    SCOPED_TRACE(path.filename().string());
    EXPECT_THROW(DecodeImage(ReadTestFile(path)), ImageError);
  }
}

// Text as libpng gives it, in UTF-8, against what reading kept.
TEST(PngSuite, TextChunksAreKeptInUtf8) {
  SKIP_WITHOUT_SUITE(folder);
  size_t seen = 0;
  for (const fs::path& path : SuiteFiles(*folder, false)) {
    SCOPED_TRACE(path.filename().string());
    const Bytes png = ReadTestFile(path);
    std::vector<TextEntry> expected;
    // The loop keeps the temporary view alive because texts is a data member of it. iTXt entries
    // are UTF-8 already; tEXt and zTXt hold Latin-1, so a byte E9 there must come out as C3 A9.
    for (const PngText& text : ReadWithLibpng(png).texts)
      expected.push_back({text.key, text.compression >= PNG_ITXT_COMPRESSION_NONE
                                        ? text.text
                                        : detail::png::Latin1ToUtf8(text.text)});
    EXPECT_EQ(DecodeImage(png).metadata.text, expected);
    seen += expected.size();
  }
  // Guards against every comparison above having been of two empty lists.
  EXPECT_GT(seen, 0u);
}

TEST(PngSuite, ColourChunksAndResolutionAreKeptAsStored) {
  SKIP_WITHOUT_SUITE(folder);
  using Unit = Resolution::Unit;
  // Gamma and chromaticities are in PNG's hundred-thousandths: 35000 is 0.35, and 31270, 32900 is
  // the white point 0.3127, 0.3290. Empty braces mean the value must be absent. PNG stores density
  // per metre, so 10 per centimetre is 1000 there.
  const struct {
    const char* file;
    std::optional<uint32_t> gamma;
    std::optional<std::array<uint32_t, 8>> chromaticities;
    std::optional<Resolution> resolution;
  } cases[] = {
      {"g03n2c08.png", 35000, {}, {}},
      {"g25n0g16.png", 250000, {}, {}},
      {"ccwn2c08.png",
       100000,
       std::array<uint32_t, 8>{31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000},
       {}},
      {"cdfn2c08.png", 100000, {}, Resolution{1, 4, Unit::None}},
      {"cdhn2c08.png", 100000, {}, Resolution{4, 1, Unit::None}},
      {"cdun2c08.png", 100000, {}, Resolution{10, 10, Unit::Centimetre}},
      {"basn0g01.png", 100000, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Metadata metadata = DecodeImage(ReadTestFile(*folder / c.file)).metadata;
    EXPECT_EQ(metadata.gamma, c.gamma);
    EXPECT_EQ(metadata.chromaticities, c.chromaticities);
    EXPECT_EQ(metadata.resolution, c.resolution);
    EXPECT_FALSE(metadata.srgbIntent);
    EXPECT_TRUE(metadata.icc.empty());
  }
}

// Whatever layout writing picks for each picture (palette, grey at any
// depth, alpha or none), it gives back every pixel and all the metadata.
TEST(PngSuite, EveryFileWrittenAgainReadsTheSame) {
  SKIP_WITHOUT_SUITE(folder);
  for (const fs::path& path : SuiteFiles(*folder, false)) {
    SCOPED_TRACE(path.filename().string());
    const Image image = DecodeImage(ReadTestFile(path));
    const Bytes written = EncodeImage(image, Format::Png);
    const Image back = DecodeImage(written);
    EXPECT_EQ(back.width, image.width);
    EXPECT_EQ(back.rgb, image.rgb);
    const bool opaque =
        std::all_of(image.alpha.begin(), image.alpha.end(), [](uint8_t a) { return a == 255; });
    // An alpha plane of nothing but 255 is dropped in writing, so it reads back empty. A picture
    // without alpha takes the same branch, since all_of is true for an empty range.
    EXPECT_EQ(back.alpha, opaque ? Bytes{} : image.alpha);
    EXPECT_EQ(back.metadata, image.metadata);
    EXPECT_TRUE(back.warnings.empty());
    // A second reader, so that the written pixels are not judged by DecodeImage alone.
    EXPECT_EQ(ReadWithLibpng(written).pixels.rgb, image.rgb);
  }
}

}  // namespace
}  // namespace quvo::image::test
