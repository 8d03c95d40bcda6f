// Metadata through every pair of formats the library writes: what both
// formats of a pair hold comes out as it went in, read back by the library
// and, for PNG, by libpng and Exiv2 themselves. Which format holds what is
// one table.
#include <gtest/gtest.h>

#include <map>

#include "metadata_fixtures.h"

namespace quvo::image::test {
namespace {

// Everything is false unless a row says otherwise, so a row names only what its format carries.
// Both fills this struct by position, so the order of the fields matters there.
struct Holds {
  bool alpha = false;
  bool icc = false;
  bool exif = false;
  bool xmp = false;
  bool comments = false;
  bool text = false;
  bool resolution = false;
  bool pngColour = false;  // sRGB, gAMA, cHRM
};

// A format's row is here once its writer is; a field is marked once the
// format carries it both ways.
const std::map<Format, Holds> kHolds = {
    {Format::Png,
     {.alpha = true,
      .icc = true,
      .exif = true,
      .xmp = true,
      .comments = true,
      .text = true,
      .resolution = true,
      .pngColour = true}},
    {Format::Jpeg, {.icc = true, .exif = true, .xmp = true, .comments = true, .resolution = true}},
    {Format::Bmp, {.icc = true, .resolution = true}},
    {Format::Tiff, {.alpha = true, .icc = true, .exif = true, .xmp = true, .resolution = true}},
    {Format::Webp, {.alpha = true, .icc = true, .exif = true, .xmp = true}},
    {Format::Ppm, {}},
};

// Sets fields that no single format but PNG holds in full; each pair is then checked only on what
// its two rows share. srgbIntent is not set, so its comparison shows that none is made up on the
// way.
Image PictureWithEverything() {
  Image image = Pattern(20, 15, true);
  Metadata& metadata = image.metadata;
  metadata.icc = MakeIccProfile("Quvo round trip");
  metadata.exif = MakeExif({.orientation = 1, .pixelWidth = 20, .pixelHeight = 15});
  metadata.xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta>";
  metadata.comments = {"made by the round trip test"};
  // The u-umlaut lies outside ASCII but within Latin-1, so a wrong text encoding would show in the
  // comparison.
  metadata.text = {{"Title", "Round trip"}, {"Author", "J\u00fcrgen"}};
  metadata.resolution = Resolution{300, 300, Resolution::Unit::Inch};
  // In PNG's units of 1/100000: 0.45455 is about 1 / 2.2. The chromaticities use the same scale,
  // so 31270 is 0.3127.
  metadata.gamma = 45455;
  metadata.chromaticities = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  return image;
}

// A field the pair does not share is skipped, not required to be absent. From PNG to BMP, only the
// ICC profile and the resolution are compared.
void ExpectHeldFieldsKept(const Metadata& back, const Metadata& original, const Holds& holds) {
  if (holds.icc) {
    EXPECT_EQ(back.icc, original.icc);
  }
  if (holds.exif) {
    // Compared as decoded tags, so a block that was written anew with another layout or byte order
    // still passes if its tags are the same.
    EXPECT_EQ(ExifTags(back.exif), ExifTags(original.exif));
  }
  if (holds.xmp) {
    EXPECT_EQ(back.xmp, original.xmp);
  }
  if (holds.comments) {
    EXPECT_EQ(back.comments, original.comments);
  }
  if (holds.text) {
    EXPECT_EQ(back.text, original.text);
  }
  if (holds.resolution) {
    EXPECT_EQ(back.resolution, original.resolution);
  }
  // Only PNG's row marks this, so it is checked for PNG to PNG alone.
  if (holds.pngColour) {
    EXPECT_EQ(back.srgbIntent, original.srgbIntent);
    EXPECT_EQ(back.gamma, original.gamma);
    EXPECT_EQ(back.chromaticities, original.chromaticities);
  }
}

// What libpng and Exiv2 find in a PNG the library wrote.
void ExpectPngHolds(const Bytes& png, const Metadata& original, const Holds& holds) {
  // Throws if libpng rejects the file, which fails the test.
  const LibpngView view = ReadWithLibpng(png);
  if (holds.icc) {
    EXPECT_EQ(view.icc, original.icc);
  }
  if (holds.exif) {
    EXPECT_EQ(ExifTags(view.exif), ExifTags(original.exif));
  }
  if (holds.xmp) {
    const auto xmp = std::find_if(view.texts.begin(), view.texts.end(), [](const PngText& text) {
      return text.key == "XML:com.adobe.xmp";
    });
    // Stops this function before the iterator is dereferenced when there is no XMP text; the
    // calling loop goes on to the next pair.
    ASSERT_NE(xmp, view.texts.end());
    EXPECT_EQ(xmp->text, original.xmp);
  }
  if (holds.resolution) {
    // pHYs counts pixels per metre (unit 1): 300 per inch / 0.0254 is 11811.02, rounded to 11811.
    EXPECT_EQ(view.phys, (std::array<uint32_t, 3>{11811, 11811, 1}));
  }
}

// A field survives two conversions only if both formats carry it. TIFF and WebP share alpha, ICC,
// EXIF and XMP; any pair with PPM shares nothing. A field added to Holds needs its line here at
// the same position.
Holds Both(const Holds& a, const Holds& b) {
  return {a.alpha && b.alpha,
          a.icc && b.icc,
          a.exif && b.exif,
          a.xmp && b.xmp,
          a.comments && b.comments,
          a.text && b.text,
          a.resolution && b.resolution,
          a.pngColour && b.pngColour};
}

TEST(MetadataRoundTrip, EveryPairOfFormatsKeepsWhatBothHold) {
  const Image original = PictureWithEverything();
  for (const auto& [from, fromHolds] : kHolds) {
    for (const auto& [to, toHolds] : kHolds) {
      SCOPED_TRACE(std::string(FormatName(from)) + " to " + FormatName(to));
      // The first format is written and decoded before the second is written, so a loss in either
      // writer or reader shows in back. Pairs of a format with itself are included.
      const Image middle = DecodeImage(EncodeImage(original, from));
      const Bytes written = EncodeImage(middle, to);
      const Image back = DecodeImage(written);
      // The message is evaluated only on failure, when there is a first warning to print.
      EXPECT_TRUE(back.warnings.empty()) << back.warnings.front();
      const Holds both = Both(fromHolds, toHolds);
      ExpectHeldFieldsKept(back.metadata, original.metadata, both);
      if (both.alpha) {
        EXPECT_EQ(back.alpha, original.alpha);
      }
      if (to == Format::Png) ExpectPngHolds(written, original.metadata, both);
    }
  }
}

TEST(MetadataRoundTrip, TransparencyAFormatCannotHoldIsToldOf) {
  Image opaque = Pattern(7, 5);
  Image opaqueAlpha = Pattern(7, 5);
  // One value for each of the 7 x 5 pixels. An alpha channel that is opaque throughout must count
  // as no loss, the same as having none.
  opaqueAlpha.alpha.assign(35, 255);
  Image transparent = opaqueAlpha;
  // Pixel 17 is column 3 of row 2, the middle of the picture: a single transparent pixel is enough
  // to be reported.
  transparent.alpha[17] = 0;
  for (const auto& [format, holds] : kHolds) {
    SCOPED_TRACE(FormatName(format));
    EXPECT_FALSE(WhatWritingLoses(opaque, format));
    EXPECT_FALSE(WhatWritingLoses(opaqueAlpha, format));
    const std::optional<std::string> loss = WhatWritingLoses(transparent, format);
    // A loss is expected exactly where the table marks no alpha: JPEG, BMP and PPM.
    EXPECT_EQ(loss.has_value(), !holds.alpha);
    if (loss) {
      EXPECT_NE(loss->find(FormatName(format)), std::string::npos) << *loss;
      // The cut-off word matches both "transparent" and "transparency", so the message may be
      // reworded. It must stay on one line and name the format.
      EXPECT_NE(loss->find("transparen"), std::string::npos) << *loss;
      EXPECT_EQ(loss->find('\n'), std::string::npos) << *loss;
    }
  }
}

}  // namespace
}  // namespace quvo::image::test
