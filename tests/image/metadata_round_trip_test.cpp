// Metadata through every pair of formats the library writes: what both
// formats of a pair hold comes out as it went in, read back by the library
// and, for PNG, by libpng and Exiv2 themselves. Which format holds what is
// the table of formats'.
#include <gtest/gtest.h>

#include <map>

#include "image/formats.h"
#include "metadata_fixtures.h"

namespace quvo::image::test {
namespace {

// Which format holds what is its record's `writes`.
std::vector<const FormatRecord*> Written() {
  std::vector<const FormatRecord*> written;
  for (const FormatRecord* record : Formats())
    if (record->encode) written.push_back(record);
  return written;
}

Image PictureWithEverything() {
  Image image = Pattern(20, 15, true);
  Metadata& metadata = image.metadata;
  metadata.icc = MakeIccProfile("Quvo round trip");
  metadata.exif = MakeExif({.orientation = 1, .pixelWidth = 20, .pixelHeight = 15});
  metadata.xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta>";
  metadata.iptc = {0x1c, 2,   0,   0,   2,   0,   4,   0x1c, 2,   120, 0,
                   10,   'r', 'o', 'u', 'n', 'd', ' ', 't',  'r', 'i', 'p'};
  metadata.comments = {"made by the round trip test"};
  metadata.text = {{"Title", "Round trip"}, {"Author", "J\u00fcrgen"}};
  metadata.resolution = Resolution{300, 300, Resolution::Unit::Inch};
  metadata.gamma = 45455;
  metadata.chromaticities = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  return image;
}

// The XMP as it went in; where IPTC did not travel with it (WebP holds
// none), with the IPTC's caption taken into it instead.
void ExpectXmpKept(const std::string& xmp, const Metadata& original, const Holds& holds) {
  if (holds.iptc || original.iptc.empty())
    EXPECT_EQ(xmp, original.xmp);
  else
    EXPECT_NE(xmp.find("<rdf:li xml:lang=\"x-default\">round trip</rdf:li>"), std::string::npos)
        << xmp;
}

void ExpectHeldFieldsKept(const Metadata& back, const Metadata& original, const Holds& holds) {
  if (holds.icc) {
    EXPECT_EQ(back.icc, original.icc);
  }
  if (holds.exif) {
    EXPECT_EQ(ExifTags(back.exif), ExifTags(original.exif));
  }
  if (holds.xmp) ExpectXmpKept(back.xmp, original, holds);
  if (holds.iptc) {
    EXPECT_EQ(back.iptc, original.iptc);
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
  if (holds.colourChunks) {
    EXPECT_EQ(back.srgbIntent, original.srgbIntent);
    EXPECT_EQ(back.gamma, original.gamma);
    EXPECT_EQ(back.chromaticities, original.chromaticities);
  }
}

// What libpng and Exiv2 find in a PNG the library wrote.
void ExpectPngHolds(const Bytes& png, const Metadata& original, const Holds& holds) {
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
    ASSERT_NE(xmp, view.texts.end());
    ExpectXmpKept(xmp->text, original, holds);
  }
  if (holds.resolution) {
    EXPECT_EQ(view.phys, (std::array<uint32_t, 3>{11811, 11811, 1}));
  }
}

Holds Both(const Holds& a, const Holds& b) {
  return {.alpha = a.alpha && b.alpha,
          .icc = a.icc && b.icc,
          .exif = a.exif && b.exif,
          .xmp = a.xmp && b.xmp,
          .iptc = a.iptc && b.iptc,
          .comments = a.comments && b.comments,
          .text = a.text && b.text,
          .resolution = a.resolution && b.resolution,
          .colourChunks = a.colourChunks && b.colourChunks};
}

TEST(MetadataRoundTrip, EveryPairOfFormatsKeepsWhatBothHold) {
  const Image original = PictureWithEverything();
  for (const FormatRecord* from : Written()) {
    for (const FormatRecord* to : Written()) {
      SCOPED_TRACE(std::string(from->name) + " to " + to->name);
      const Image middle = DecodeImage(EncodeImage(original, from->format));
      const Bytes written = EncodeImage(middle, to->format);
      const Image back = DecodeImage(written);
      EXPECT_TRUE(back.warnings.empty()) << back.warnings.front();
      const Holds both = Both(from->writes, to->writes);
      ExpectHeldFieldsKept(back.metadata, original.metadata, both);
      if (both.alpha) {
        EXPECT_EQ(back.alpha, original.alpha);
      }
      if (to->format == Format::Png) ExpectPngHolds(written, original.metadata, both);
    }
  }
}

// The other side of a record's `writes`: what it does not claim is not
// written, so that a person told of a loss is told the truth.
TEST(MetadataRoundTrip, WhatAFormatDoesNotHoldDoesNotComeBack) {
  const Image original = PictureWithEverything();
  for (const FormatRecord* record : Written()) {
    SCOPED_TRACE(record->name);
    const Image back = DecodeImage(EncodeImage(original, record->format));
    const Holds& holds = record->writes;
    const Metadata& metadata = back.metadata;
    EXPECT_EQ(!back.alpha.empty(), holds.alpha);
    EXPECT_EQ(!metadata.icc.empty(), holds.icc);
    EXPECT_EQ(!metadata.exif.empty(), holds.exif);
    EXPECT_EQ(!metadata.xmp.empty(), holds.xmp);
    EXPECT_EQ(!metadata.iptc.empty(), holds.iptc);
    EXPECT_EQ(!metadata.comments.empty(), holds.comments);
    EXPECT_EQ(!metadata.text.empty(), holds.text);
    EXPECT_EQ(metadata.resolution.has_value(), holds.resolution);
    EXPECT_EQ(metadata.gamma.has_value() || metadata.chromaticities.has_value(),
              holds.colourChunks);
  }
}

TEST(MetadataRoundTrip, TransparencyAFormatCannotHoldIsToldOf) {
  // Black and white, which every format holds: only the alpha can be lost.
  Image opaque = Pattern(7, 5);
  for (size_t i = 0; i < opaque.rgb.size(); i += 3)
    opaque.rgb[i] = opaque.rgb[i + 1] = opaque.rgb[i + 2] = opaque.rgb[i] < 128 ? 0 : 255;
  Image opaqueAlpha = opaque;
  opaqueAlpha.alpha.assign(35, 255);
  Image transparent = opaqueAlpha;
  transparent.alpha[17] = 0;
  for (const FormatRecord* record : Written()) {
    const Format format = record->format;
    SCOPED_TRACE(record->name);
    EXPECT_FALSE(WhatWritingLoses(opaque, format));
    EXPECT_FALSE(WhatWritingLoses(opaqueAlpha, format));
    const std::optional<std::string> loss = WhatWritingLoses(transparent, format);
    EXPECT_EQ(loss.has_value(), !record->writes.alpha);
    if (loss) {
      EXPECT_NE(loss->find(FormatName(format)), std::string::npos) << *loss;
      EXPECT_NE(loss->find("transparen"), std::string::npos) << *loss;
      EXPECT_EQ(loss->find('\n'), std::string::npos) << *loss;
    }
  }
}

}  // namespace
}  // namespace quvo::image::test
