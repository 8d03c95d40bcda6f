// Metadata that travels where it can and is told where it cannot, read back
// by exiftool: IPTC kept in a PNG as ImageMagick's raw-profile text reaches
// JPEG and TIFF and goes back into PNG as that text; XMP's orientation is
// reset whatever gave it; XMP and EXIF too large for a JPEG segment are
// left out of JPEG files and kept elsewhere.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "image/image.h"
#include "tiff_fixtures.h"

namespace quvo::image {
namespace {

namespace fs = std::filesystem;
using namespace test;
using quvo::test::WriteBytes;

class MetadataTravel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CommandOutput("exiftool -ver")) GTEST_SKIP() << "exiftool is not installed";
    folder_ = fs::temp_directory_path() / ("quvo-travel-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  // exiftool's value of a tag in a file, or "" where it has none.
  std::string Tag(const fs::path& file, const std::string& tag) {
    const std::string out =
        CommandOutput("exiftool -s3 -" + tag + " " + file.string()).value_or("");
    return out.substr(0, out.find('\n'));
  }

  fs::path folder_;
};

// A JPEG tagged by exiftool, made a PNG by ImageMagick (the IPTC as its
// "Raw profile type iptc" text) and by us: from either PNG the captions
// reach JPEG, TIFF and PNG again, which exiftool reads.
TEST_F(MetadataTravel, IptcFromAPngsRawProfileReachesEveryFormatThatHoldsIt) {
  const fs::path tagged = folder_ / "tagged.jpg";
  WriteBytes(tagged, EncodeImage(Pattern(24, 16), Format::Jpeg));
  ASSERT_TRUE(
      CommandOutput("exiftool -q -overwrite_original -IPTC:Caption-Abstract=CapOne "
                    "-IPTC:Keywords=KwOne " +
                    tagged.string()));
  std::vector<fs::path> pngs = {folder_ / "ours.png"};
  WriteImage(pngs[0], ReadImage(tagged), Format::Png);
  const fs::path magick = folder_ / "magick.png";
  if (CommandOutput("convert " + tagged.string() + " " + magick.string() + " 2>/dev/null"))
    pngs.push_back(magick);
  for (const fs::path& png : pngs) {
    SCOPED_TRACE(png.filename().string());
    EXPECT_EQ(Tag(png, "IPTC:Caption-Abstract"), "CapOne");
    const Image read = ReadImage(png);
    ASSERT_FALSE(read.metadata.iptc.empty());
    for (const TextEntry& entry : read.metadata.text)  // not kept twice
      EXPECT_NE(entry.keyword, "Raw profile type iptc");
    for (const auto& [format, name] : {std::pair{Format::Jpeg, "out.jpg"},
                                       {Format::Tiff, "out.tif"},
                                       {Format::Png, "out.png"}}) {
      SCOPED_TRACE(name);
      const fs::path out = folder_ / name;
      WriteImage(out, read, format);
      EXPECT_EQ(WhatWritingLoses(read, format), std::nullopt);
      EXPECT_EQ(Tag(out, "IPTC:Caption-Abstract"), "CapOne");
      EXPECT_EQ(Tag(out, "IPTC:Keywords"), "KwOne");
    }
  }
}

// WebP has no IPTC of its own: the fields go into its XMP where XMP has a
// place for them (caption, keywords), and nothing is told; records without
// one are told left out.
TEST_F(MetadataTravel, IptcGoesIntoWebpsXmpWhereTheFieldsMap) {
  const fs::path tagged = folder_ / "tagged.jpg";
  WriteBytes(tagged, EncodeImage(Pattern(24, 16), Format::Jpeg));
  ASSERT_TRUE(
      CommandOutput("exiftool -q -overwrite_original -IPTC:Caption-Abstract=CapOne "
                    "-IPTC:Keywords=KwOne -XMP-dc:Title=KeptTitle " +
                    tagged.string()));
  const Image read = ReadImage(tagged);
  ASSERT_FALSE(read.metadata.iptc.empty());
  const fs::path webp = folder_ / "out.webp";
  WriteImage(webp, read, Format::Webp);
  EXPECT_EQ(WhatWritingLoses(read, Format::Webp), std::nullopt);
  EXPECT_EQ(Tag(webp, "XMP-dc:Description"), "CapOne");
  EXPECT_EQ(Tag(webp, "XMP-dc:Subject"), "KwOne");
  EXPECT_EQ(Tag(webp, "XMP-dc:Title"), "KeptTitle");
  // Left out with the rest of the metadata, the IPTC is not put back.
  WriteImage(webp, read, Format::Webp, {.strip = kStripAll});
  EXPECT_EQ(Tag(webp, "XMP-dc:Description"), "");
}

// A picture turned upright by TIFF's own orientation tag or by EXIF's,
// whose XMP says so too: once upright, every output's XMP says upright, as
// its EXIF does.
TEST_F(MetadataTravel, XmpOrientationIsResetWhateverTurnedThePicture) {
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
      "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='6'/></rdf:RDF></x:xmpmeta>";
  const Image stored = Pattern(6, 4);
  const fs::path jpeg = folder_ / "turned.jpg";
  WriteBytes(jpeg, EncodeImage(stored, Format::Jpeg));
  ASSERT_TRUE(
      CommandOutput("exiftool -q -overwrite_original -IFD0:Orientation#=6 "
                    "-XMP-tiff:Orientation#=6 " +
                    jpeg.string()));
  const struct {
    const char* name;
    Image read;
  } inputs[] = {
      {"TIFF's own tag", DecodeImage(MakeTiff({.width = 6,
                                               .height = 4,
                                               .data = stored.rgb,
                                               .more =
                                                   [&](TIFF* tiff) {
                                                     TIFFSetField(tiff, TIFFTAG_ORIENTATION, 6);
                                                     TIFFSetField(tiff, TIFFTAG_XMLPACKET,
                                                                  static_cast<uint32_t>(xmp.size()),
                                                                  xmp.data());
                                                   }}))},
      {"a JPEG's EXIF", ReadImage(jpeg)},
  };
  for (const auto& input : inputs) {
    ASSERT_EQ(input.read.width, 4) << input.name;  // turned
    for (const auto& [format, name] : {std::pair{Format::Jpeg, "up.jpg"},
                                       {Format::Png, "up.png"},
                                       {Format::Tiff, "up.tif"},
                                       {Format::Webp, "up.webp"}}) {
      SCOPED_TRACE(std::string(input.name) + " into " + name);
      const fs::path out = folder_ / name;
      WriteImage(out, input.read, format);
      EXPECT_EQ(Tag(out, "XMP-tiff:Orientation"), "Horizontal (normal)");
      EXPECT_NE(Tag(out, "IFD0:Orientation"), "Rotate 90 CW");
    }
  }
}

// XMP and EXIF past a JPEG segment's 64 KB: left out of a JPEG (and told),
// kept whole in PNG and TIFF.
TEST_F(MetadataTravel, BlocksTooLargeForAJpegSegmentAreLeftOutOfJpegAlone) {
  Image picture = Pattern(8, 8);
  picture.metadata.xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
      "xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='LargeOne'/></rdf:RDF>"
      "</x:xmpmeta>" +
      std::string(70000, ' ');
  const fs::path jpeg = folder_ / "large.jpg";
  WriteImage(jpeg, picture, Format::Jpeg);
  EXPECT_EQ(Tag(jpeg, "XMP-dc:Format"), "");
  ASSERT_TRUE(WhatWritingLoses(picture, Format::Jpeg));
  EXPECT_NE(WhatWritingLoses(picture, Format::Jpeg)->find("XMP data over 64 KB"),
            std::string::npos);
  for (const auto& [format, name] :
       {std::pair{Format::Png, "large.png"}, {Format::Tiff, "large.tif"}}) {
    const fs::path out = folder_ / name;
    WriteImage(out, picture, format);
    EXPECT_EQ(Tag(out, "XMP-dc:Format"), "LargeOne") << name;
    EXPECT_EQ(WhatWritingLoses(picture, format), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace quvo::image
