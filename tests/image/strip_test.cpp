// Metadata left out on request (--strip): each group's fields gone from
// every format that holds them, and everything else kept, as exiftool
// reads the files written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "image/image.h"

namespace quvo::image {
namespace {

namespace fs = std::filesystem;
using namespace test;

using quvo::test::WriteBytes;

// A photo's metadata as a camera and a catalogue leave it, made by exiftool:
// where it was taken, what took it and who, and what it shows.
constexpr const char* kTagging =
    "-GPSLatitude=48.8566 -GPSLatitudeRef=N -GPSLongitude=2.3522 -GPSLongitudeRef=E "
    "-XMP-exif:GPSLatitude=48.8566N -XMP-exif:GPSLongitude=2.3522E "
    "-Make=QuvoCam -Model=Q1 -SerialNumber=SN12345 -LensModel=Lens50 -OwnerName=Owner1 "
    "-Artist=Artist1 -XMP-tiff:Make=QuvoCam -XMP-dc:Creator=Creator1 "
    "-XMP-aux:SerialNumber=SN12345 -IPTC:By-line=Byline1 "
    "-ImageDescription=KeptDescription -XMP-dc:Title=KeptTitle "
    "-IPTC:Caption-Abstract=KeptCaption";

// The values that tell each group, as exiftool prints them.
const std::vector<std::string> kGps = {"48 deg", "2 deg"};
const std::vector<std::string> kCamera = {"QuvoCam", "Q1",      "SN12345",  "Lens50",
                                          "Owner1",  "Artist1", "Creator1", "Byline1"};
const std::vector<std::string> kKept = {"KeptDescription", "KeptTitle", "KeptCaption"};

class Strip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CommandOutput("exiftool -ver")) GTEST_SKIP() << "exiftool is not installed";
    folder_ = fs::temp_directory_path() / ("quvo-strip-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    const fs::path tagged = folder_ / "tagged.jpg";
    WriteBytes(tagged, EncodeImage(Pattern(24, 16), Format::Jpeg));
    ASSERT_TRUE(CommandOutput("exiftool -q -overwrite_original " + std::string(kTagging) + " " +
                              tagged.string()));
    photo_ = ReadImage(tagged);
    ASSERT_FALSE(photo_.metadata.exif.empty());
    ASSERT_FALSE(photo_.metadata.xmp.empty());
    ASSERT_FALSE(photo_.metadata.iptc.empty());
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  fs::path folder_;
  Image photo_;
};

TEST_F(Strip, EachGroupIsGoneFromEveryFormatAndTheRestStays) {
  struct Case {
    const char* name;
    unsigned groups;
    bool gps, camera, kept;  // what is still there
  } cases[] = {
      {"none", 0, true, true, true},
      {"gps", kStripGps, false, true, true},
      {"camera", kStripCamera, true, false, true},
      {"gps+camera", kStripGps | kStripCamera, false, false, true},
      {"all", kStripAll, false, false, false},
  };
  const struct {
    Format format;
    const char* extension;
  } outputs[] = {
      {Format::Jpeg, "jpg"}, {Format::Png, "png"}, {Format::Tiff, "tif"}, {Format::Webp, "webp"}};
  for (const Case& c : cases) {
    for (const auto& out : outputs) {
      SCOPED_TRACE(std::string(c.name) + " into " + out.extension);
      WriteOptions options;
      options.strip = c.groups;
      const fs::path path = folder_ / (std::string(c.name) + "." + out.extension);
      WriteBytes(path, EncodeImage(photo_, out.format, options));
      const auto tags = CommandOutput("exiftool -a -G1 -s " + path.string());
      ASSERT_TRUE(tags);
      const auto has = [&](const std::string& value) {
        return tags->find(": " + value) != std::string::npos ||
               tags->find(value) != std::string::npos;
      };
      // PNG and WebP are written without IPTC: the caption and the by-line
      // are not looked for there.
      const bool iptc = out.format != Format::Webp && out.format != Format::Png;
      for (const std::string& v : kGps) EXPECT_EQ(has(v), c.gps) << v << "\n" << *tags;
      for (const std::string& v : kCamera) {
        if (!iptc && v == "Byline1") continue;
        EXPECT_EQ(has(v), c.camera) << v << "\n" << *tags;
      }
      for (const std::string& v : kKept) {
        if (!iptc && v == "KeptCaption") continue;
        EXPECT_EQ(has(v), c.kept) << v << "\n" << *tags;
      }
    }
  }
}

// The colour profile and the resolution stay whatever is left out; the
// pixels are the same bytes.
TEST_F(Strip, AllKeepsTheProfileTheResolutionAndThePixels) {
  photo_.metadata.icc = Bytes(200, 7);
  photo_.metadata.resolution = Resolution{300, 300, Resolution::Unit::Inch};
  photo_.metadata.comments = {"a comment"};
  const Metadata kept = Stripped(photo_.metadata, kStripAll);
  EXPECT_EQ(kept.icc, photo_.metadata.icc);
  EXPECT_EQ(kept.resolution, photo_.metadata.resolution);
  EXPECT_TRUE(kept.exif.empty() && kept.xmp.empty() && kept.iptc.empty());
  EXPECT_TRUE(kept.comments.empty() && kept.text.empty());
  WriteOptions options;
  options.strip = kStripAll;
  EXPECT_EQ(DecodeImage(EncodeImage(photo_, Format::Png, options)).rgb,
            DecodeImage(EncodeImage(photo_, Format::Png)).rgb);
}

// A block that cannot be read is not carried on unchecked.
TEST(StripDamaged, ABlockThatCannotBeReadIsLeftOut) {
  Metadata metadata;
  metadata.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0xff, 0xff, 1, 2};
  metadata.xmp = "<x:xmpmeta not closed";
  const Metadata kept = Stripped(metadata, kStripGps);
  EXPECT_TRUE(kept.exif.empty());
  EXPECT_TRUE(kept.xmp.empty());
  EXPECT_EQ(StripGroupNamed("gps"), kStripGps);
  EXPECT_EQ(StripGroupNamed("GPS"), std::nullopt);
}

}  // namespace
}  // namespace quvo::image
