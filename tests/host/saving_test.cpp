// What a save keeps of the picture, without a screen: transparent pixels
// flattened onto white, metadata a format cannot hold named, and a JPEG's
// own coding as the default for writing over it.
#include "editor/saving.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quvo::host {
namespace {

using Subsampling = image::ChromaSubsampling;

TEST(Saving, TransparentPixelsAreFlattenedOntoWhiteByTheirAlpha) {
  image::Image picture;
  picture.width = 2;
  picture.height = 2;
  // Black, red, mid grey and dark blue; clear, opaque, half and a quarter.
  picture.rgb = {0, 0, 0, 255, 0, 0, 128, 128, 128, 0, 0, 64};
  picture.alpha = {0, 255, 128, 64};
  picture.metadata.comments = {"kept"};
  for (const image::PixelLayout layout :
       {image::PixelLayout::RgbTopDown, image::PixelLayout::BgrBottomUp}) {
    SCOPED_TRACE(layout == image::PixelLayout::RgbTopDown ? "top down" : "bottom up");
    image::Image held = picture;
    held.layout = layout;
    if (layout == image::PixelLayout::BgrBottomUp) {
      // The same pixels held the plug-in's way: rows swapped, blue first.
      held.rgb = {128, 128, 128, 64, 0, 0, 0, 0, 0, 0, 0, 255};
    }
    const image::Image flat = FlattenedOntoWhite(held);
    EXPECT_TRUE(flat.alpha.empty());
    EXPECT_EQ(flat.layout, layout);
    EXPECT_EQ(flat.metadata, picture.metadata);
    // 128 over white at 128/255: (128 × 128 + 255 × 127 + 127) / 255 = 191;
    // 64 at 64/255: (64 × 64 + 255 × 191 + 127) / 255 = 207.
    const std::vector<uint8_t> topDown = {255, 255, 255, 255, 0, 0, 191, 191, 191, 191, 191, 207};
    const std::vector<uint8_t> bottomUp = {191, 191, 191, 207, 191, 191, 255, 255, 255, 0, 0, 255};
    EXPECT_EQ(flat.rgb, layout == image::PixelLayout::RgbTopDown ? topDown : bottomUp);
  }
}

TEST(Saving, MetadataAFormatCannotHoldIsNamedInOneLine) {
  image::Metadata all;
  all.icc = {1};
  all.exif = {'I', 'I', '*', 0};
  all.xmp = "<x/>";
  all.comments = {"c"};
  all.text = {{"Title", "t"}};
  all.resolution = image::Resolution{72, 72};
  all.gamma = 45455;
  EXPECT_EQ(MetadataLeftOut(all, image::Format::Jpeg),
            "JPEG files cannot hold text or the colour chunks: left out");
  EXPECT_EQ(MetadataLeftOut(all, image::Format::Png), std::nullopt);
  const auto ppm = MetadataLeftOut(all, image::Format::Ppm);
  ASSERT_TRUE(ppm);
  EXPECT_EQ(ppm->rfind("PPM files cannot hold the ICC profile, EXIF data, XMP, ", 0), 0u) << *ppm;
  EXPECT_EQ(MetadataLeftOut({}, image::Format::Ppm), std::nullopt);
}

// Over a JPEG the file's own quality and subsampling are the defaults; what
// the command line gave wins; a file of no known coding changes nothing.
TEST(Saving, AJpegIsWrittenAgainAtItsOwnCodingUnlessTheCommandLineSaysOtherwise) {
  image::WriteOptions session;
  session.jpegQuality = 60;
  session.jpegSubsampling = Subsampling::S422;
  const image::JpegCoding file{92, Subsampling::S420};
  const struct {
    const char* name;
    CodingGiven given;
    std::optional<image::JpegCoding> coding;
    int quality;
    Subsampling subsampling;
  } cases[] = {
      {"the file's own", {}, file, 92, Subsampling::S420},
      {"quality given", {.quality = true}, file, 60, Subsampling::S420},
      {"subsampling given", {.subsampling = true}, file, 92, Subsampling::S422},
      {"both given", {true, true}, file, 60, Subsampling::S422},
      {"no JPEG", {}, std::nullopt, 60, Subsampling::S422},
      {"grey: no subsampling of its own",
       {},
       image::JpegCoding{80, std::nullopt},
       80,
       Subsampling::S422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const image::WriteOptions over = WritingOver(session, c.given, c.coding);
    EXPECT_EQ(over.jpegQuality, c.quality);
    EXPECT_EQ(over.jpegSubsampling, c.subsampling);
  }
}

}  // namespace
}  // namespace quvo::host
