// EXIF orientation applied on reading: the pixels turned and mirrored into
// the upright picture, and the EXIF block made to say so (orientation 1, no
// thumbnail of the picture as it was, the new size).
#include <gtest/gtest.h>

#include <cstring>

#include "image/codecs.h"
#include "metadata_fixtures.h"

namespace quvo::image::test {
namespace {

// The payload of a JPEG's EXIF APP1 segment, without "Exif\0\0", as the
// test reads it by itself.
Bytes ExifOfJpeg(const Bytes& jpeg) {
  for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xff;) {
    const uint8_t marker = jpeg[at + 1];
    const size_t length = static_cast<size_t>(jpeg[at + 2] << 8 | jpeg[at + 3]);
    if (marker == 0xda) break;  // the scan: no more headers
    if (marker == 0xe1 && length >= 8 && std::memcmp(&jpeg[at + 4], "Exif\0\0", 6) == 0)
      return Bytes(jpeg.begin() + static_cast<ptrdiff_t>(at + 10),
                   jpeg.begin() + static_cast<ptrdiff_t>(at + 2 + length));
    at += 2 + length;
  }
  return {};
}

constexpr double kMostMeanError = 0.03 * 255;  // each file was encoded on its own

struct OrientedFile {
  std::string name;
  int orientation;
};

std::vector<OrientedFile> OrientedFiles() {
  std::vector<OrientedFile> files;
  for (const char* shape : {"Landscape", "Portrait"})
    for (int orientation = 1; orientation <= 8; ++orientation)
      files.push_back({std::string(shape) + "_" + std::to_string(orientation), orientation});
  return files;
}

std::string UprightName(const std::string& name) { return name.substr(0, name.find('_')) + "_0"; }

// The suite's files read as the library reads them: each shows the picture
// its _0 file shows, at the same size.
TEST(ExifOrientationSuite, EveryOrientationDecodesUpright) {
  const auto folder = TestData("exif-orientation");
  if (!folder) GTEST_SKIP() << "no ../shared/testdata/exif-orientation beside the source tree";
  for (const OrientedFile& file : OrientedFiles()) {
    SCOPED_TRACE(file.name);
    const Image upright = ReadImage(*folder / (UprightName(file.name) + ".jpg"));
    const Image image = ReadImage(*folder / (file.name + ".jpg"));
    ASSERT_EQ(image.width, upright.width);
    ASSERT_EQ(image.height, upright.height);
    EXPECT_LT(MeanError(image, upright), kMostMeanError);
    EXPECT_TRUE(image.warnings.empty());
  }
}

// Read for the plug-in, each file gives exactly the pixels it gives
// otherwise, held as the plug-in takes them.
TEST(ExifOrientationSuite, ThePluginLayoutHoldsTheSamePixels) {
  const auto folder = TestData("exif-orientation");
  if (!folder) GTEST_SKIP() << "no ../shared/testdata/exif-orientation beside the source tree";
  for (const OrientedFile& file : OrientedFiles()) {
    SCOPED_TRACE(file.name);
    const Image image = ReadImage(*folder / (file.name + ".jpg"));
    const Image held = ReadImage(*folder / (file.name + ".jpg"), {.pluginLayout = true});
    EXPECT_EQ(held.layout, PixelLayout::BgrBottomUp);
    EXPECT_EQ(held.width, image.width);
    EXPECT_EQ(held.height, image.height);
    EXPECT_EQ(held.rgb, InPluginLayout(image).rgb);
    EXPECT_EQ(held.metadata, image.metadata);
  }
}

// The same files taken apart: the stored pixels as the JPEG codec gives
// them, the orientation from the EXIF block the test finds itself.
TEST(ExifOrientationSuite, EachFilesOwnBlockTurnsItsPixelsUpright) {
  const auto folder = TestData("exif-orientation");
  if (!folder) GTEST_SKIP() << "no ../shared/testdata/exif-orientation beside the source tree";
  for (const OrientedFile& file : OrientedFiles()) {
    SCOPED_TRACE(file.name);
    const Image upright = ReadImage(*folder / (UprightName(file.name) + ".jpg"));
    const Bytes jpeg = ReadTestFile(*folder / (file.name + ".jpg"));
    const Bytes exif = ExifOfJpeg(jpeg);
    ASSERT_FALSE(exif.empty());
    EXPECT_EQ(detail::ExifOrientation(exif), file.orientation);

    Image image = detail::DecodeJpeg(jpeg, {});
    detail::TurnUpright(image, detail::ExifOrientation(exif));
    ASSERT_EQ(image.width, upright.width);
    ASSERT_EQ(image.height, upright.height);
    EXPECT_LT(MeanError(image, upright), kMostMeanError);

    const Bytes rewritten = detail::UprightExif(exif, image.width, image.height);
    EXPECT_EQ(detail::ExifOrientation(rewritten), 1);
  }
}

// A 3 × 2 picture, a to f, each pixel its own colour and alpha:
//   a b c
//   d e f
// and the upright picture each orientation stands for, as viewers show it.
TEST(TurnUpright, EveryOrientationOnAKnownPicture) {
  const struct {
    int orientation;
    int width;
    const char* pixels;
  } cases[] = {
      {1, 3, "abcdef"},  // as stored
      {2, 3, "cbafed"},  // mirrored left to right
      {3, 3, "fedcba"},  // half a turn
      {4, 3, "defabc"},  // mirrored top to bottom
      {5, 2, "adbecf"},  // mirrored across the top-left diagonal
      {6, 2, "daebfc"},  // a quarter turn clockwise
      {7, 2, "fcebda"},  // mirrored across the other diagonal
      {8, 2, "cfbead"},  // a quarter turn anticlockwise
  };
  auto picture = [](const char* pixels, int width) {
    Image image;
    image.width = width;
    image.height = 6 / width;
    for (const char* p = pixels; *p; ++p) {
      const auto v = static_cast<uint8_t>(*p - 'a');
      image.rgb.insert(image.rgb.end(),
                       {static_cast<uint8_t>(10 * v), static_cast<uint8_t>(100 + v),
                        static_cast<uint8_t>(200 + v)});
      image.alpha.push_back(static_cast<uint8_t>(40 * v));
    }
    return image;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    Image image = picture("abcdef", 3);
    detail::TurnUpright(image, c.orientation);
    const Image expected = picture(c.pixels, c.width);
    EXPECT_EQ(image.width, expected.width);
    EXPECT_EQ(image.height, expected.height);
    EXPECT_EQ(image.rgb, expected.rgb);
    EXPECT_EQ(image.alpha, expected.alpha);
  }
}

// Held as the plug-in takes it, the picture turns to the same upright one,
// held the same way; alpha, top row first either way, turns as before.
TEST(TurnUpright, EveryOrientationInThePluginLayout) {
  const Image stored = Pattern(3, 2, true);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    Image upright = stored;
    detail::TurnUpright(upright, orientation);
    Image held = InPluginLayout(stored);
    detail::TurnUpright(held, orientation);
    const Image expected = InPluginLayout(upright);
    EXPECT_EQ(held.width, expected.width);
    EXPECT_EQ(held.height, expected.height);
    EXPECT_EQ(held.rgb, expected.rgb);
    EXPECT_EQ(held.alpha, expected.alpha);
  }
}

// Big enough to span several of the tiles the turn works in, and of a
// size that does not divide into them.
TEST(TurnUpright, FourQuarterTurnsGiveThePictureBack) {
  const Image original = Pattern(150, 70, true);
  Image image = original;
  for (int turn = 0; turn < 4; ++turn) detail::TurnUpright(image, 6);
  EXPECT_EQ(image.rgb, original.rgb);
  EXPECT_EQ(image.alpha, original.alpha);
  detail::TurnUpright(image, 6);
  detail::TurnUpright(image, 8);
  EXPECT_EQ(image.rgb, original.rgb);
}

TEST(UprightExif, OrientationOneThumbnailGoneSizeNew) {
  const Bytes exif =
      MakeExif({.orientation = 6, .pixelWidth = 40, .pixelHeight = 30, .thumbnail = true});
  ASSERT_EQ(ExifTags(exif).count("Exif.Thumbnail.JPEGInterchangeFormat"), 1u);
  const auto tags = ExifTags(detail::UprightExif(exif, 30, 40));
  EXPECT_EQ(tags.at("Exif.Image.Orientation"), "1");
  EXPECT_EQ(tags.at("Exif.Photo.PixelXDimension"), "30");
  EXPECT_EQ(tags.at("Exif.Photo.PixelYDimension"), "40");
  for (const auto& [key, value] : tags) EXPECT_EQ(key.find("Thumbnail"), std::string::npos) << key;
  EXPECT_EQ(tags.at("Exif.Image.Make"), "Quvo");
  EXPECT_EQ(tags.at("Exif.Image.Model"), "Test Camera");
  EXPECT_EQ(tags.at("Exif.Photo.DateTimeOriginal"), "2021:06:05 04:03:02");
}

TEST(UprightExif, AddsNothingTheBlockDidNotHave) {
  const auto tags = ExifTags(detail::UprightExif(MakeExif({}), 30, 40));
  EXPECT_EQ(tags.count("Exif.Image.Orientation"), 0u);
  EXPECT_EQ(tags.count("Exif.Photo.PixelXDimension"), 0u);
  EXPECT_EQ(detail::ExifOrientation(MakeExif({})), 1);
}

TEST(UprightExif, ABlockAlreadyUprightKeepsEveryByte) {
  const Bytes exif = MakeExif({.orientation = 1, .pixelWidth = 40, .pixelHeight = 30});
  EXPECT_EQ(detail::UprightExif(exif, 40, 30), exif);
}

// A little-endian TIFF header whose first directory claims more entries
// than the block holds.
const Bytes kUnreadableExif = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xff, 0xff, 1, 2, 3};

TEST(UprightExif, UnreadableBlocksThrow) {
  for (const Bytes& exif : {kUnreadableExif, Bytes{'X', 'X', 1, 2, 3, 4, 5, 6, 7, 8}, Bytes{'I'}}) {
    EXPECT_THROW(detail::ExifOrientation(exif), ImageError);
    EXPECT_THROW(detail::UprightExif(exif, 1, 1), ImageError);
  }
}

// 3 × 2 in a PNG with an eXIf chunk: reading applies any format's EXIF.
Bytes PngWithExif(const Bytes& exif) {
  return WithChunk(EncodeImage(Pattern(3, 2), Format::Png), "eXIf", exif);
}

TEST(ExifOnReading, PicturesComeOutUprightWithTheirBlockSayingSo) {
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description tiff:Orientation=\"6\" "
      "xmlns:tiff='http://ns.adobe.com/tiff/1.0/'/></rdf:RDF></x:xmpmeta>";
  Bytes itxt(std::begin("XML:com.adobe.xmp"), std::end("XML:com.adobe.xmp"));
  itxt.insert(itxt.end(), {0, 0, 0, 0});
  itxt.insert(itxt.end(), xmp.begin(), xmp.end());
  const Bytes png = WithChunk(
      PngWithExif(
          MakeExif({.orientation = 6, .pixelWidth = 3, .pixelHeight = 2, .thumbnail = true})),
      "iTXt", itxt);

  const Image image = DecodeImage(png);
  Image expected = Pattern(3, 2);
  detail::TurnUpright(expected, 6);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(image.rgb, expected.rgb);
  EXPECT_TRUE(image.warnings.empty());
  const auto tags = ExifTags(image.metadata.exif);
  EXPECT_EQ(tags.at("Exif.Image.Orientation"), "1");
  EXPECT_EQ(tags.at("Exif.Photo.PixelXDimension"), "2");
  EXPECT_EQ(tags.at("Exif.Photo.PixelYDimension"), "3");
  EXPECT_EQ(tags.count("Exif.Thumbnail.JPEGInterchangeFormat"), 0u);
  EXPECT_NE(image.metadata.xmp.find("tiff:Orientation=\"1\""), std::string::npos)
      << image.metadata.xmp;
  // Written and read again, it stays as it is.
  const Image again = DecodeImage(EncodeImage(image, Format::Png));
  EXPECT_EQ(again.rgb, image.rgb);
  EXPECT_EQ(again.metadata.exif, image.metadata.exif);
}

TEST(ExifOnReading, DamagedBlocksAreDroppedAndThePixelsRead) {
  // Make's value moved far past the end of the block: that entry is lost,
  // the rest kept.
  Bytes partly = MakeExif({.orientation = 1});
  for (size_t at = 10; at + 12 <= partly.size(); at += 12)
    if (partly[at] == 0x0f && partly[at + 1] == 0x01) {
      partly[at + 8] = partly[at + 9] = partly[at + 10] = 0xf0;
      break;
    }
  const struct {
    const char* name;
    Bytes exif;
    std::string warning;
    bool kept;
  } cases[] = {
      {"unreadable", kUnreadableExif, "damaged EXIF data dropped", false},
      {"no TIFF header", Bytes{'I', 'I', 0, 0, 0, 0, 0, 0, 0, 0}, "damaged EXIF data dropped",
       false},
      {"an entry out of bounds", partly, "damaged EXIF entries dropped", true},
  };
  const Image clean = DecodeImage(EncodeImage(Pattern(3, 2), Format::Png));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = DecodeImage(PngWithExif(c.exif));
    EXPECT_EQ(image.rgb, clean.rgb);
    EXPECT_EQ(image.warnings, std::vector<std::string>{c.warning});
    EXPECT_EQ(image.metadata.exif.empty(), !c.kept);
    if (c.kept) {
      const auto tags = ExifTags(image.metadata.exif);
      EXPECT_EQ(tags.count("Exif.Image.Make"), 0u);
      EXPECT_EQ(tags.at("Exif.Image.Model"), "Test Camera");
    }
  }
}

}  // namespace
}  // namespace quvo::image::test
