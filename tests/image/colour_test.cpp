// Colours that stay right: CMYK and YCCK JPEGs turned into sRGB through
// their own profile, with its intent, or without one through Ghostscript's
// SWOP profile or the formula; checked against LittleCMS's own jpgicc and
// ImageMagick's -profile on the same files. The profiles are made here with
// LittleCMS; the SWOP profile is read where libgs-common installed it.
#include "image/colour.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

Bytes Saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
  Bytes bytes(size);
  EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
  cmsCloseProfile(profile);
  return bytes;
}

// What the CLUT of a made-up press shows an ink mix as: the formula's sRGB,
// in PCS Lab.
cmsInt32Number SamplePress(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  double rgb[3];
  for (int c = 0; c < 3; ++c) rgb[c] = (1 - in[c] / 65535.0) * (1 - in[3] / 65535.0);
  cmsCIELab lab;
  cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return TRUE;
}

// The press's table after curves that raise each ink's amount to `spread`
// (below 1, inks spread more; paper stays white).
cmsPipeline* PressPipeline(double spread) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1 / spread);
  cmsToneCurve* curves[4] = {curve, curve, curve, curve};
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 8, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, SamplePress, toLab, 0);
  // v4's lutAtoBType holds curves on both sides of its table.
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, curves));
  cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsFreeToneCurve(curve);
  cmsDeleteTransform(toLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return pipeline;
}

// A CMYK printer profile whose perceptual table is the formula and whose
// relative colorimetric one spreads the inks, naming the latter in its
// header: which table a reader takes shows in the pixels.
Bytes MakeCmykProfile() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsSetHeaderRenderingIntent(profile, INTENT_RELATIVE_COLORIMETRIC);
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "Quvo test press");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  cmsMLUfree(description);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  for (const auto& [tag, spread] : {std::pair{cmsSigAToB0Tag, 1.0}, {cmsSigAToB1Tag, 0.5}}) {
    cmsPipeline* pipeline = PressPipeline(spread);
    cmsWriteTag(profile, tag, pipeline);
    cmsPipelineFree(pipeline);
  }
  return Saved(profile);
}

// The JPEG with the profile in one APP2 segment after SOI.
Bytes WithIcc(const Bytes& jpeg, const Bytes& profile) {
  const std::string header("ICC_PROFILE\0\x01\x01", 14);
  const size_t length = 2 + header.size() + profile.size();
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(),
             {0xff, 0xe2, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xff)});
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), profile.begin(), profile.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Eight flat 16 × 16 blocks of ink mixes side by side over a ramp of all
// four inks below them (what a decoder makes of edges), as ink amounts or
// stored inverted.
constexpr int kWidth = 128, kHeight = 32;
Bytes InkSamples(bool inverted) {
  const uint8_t mixes[8][4] = {{0, 0, 0, 0},       {255, 0, 0, 0},      {0, 255, 0, 0},
                               {0, 0, 255, 0},     {0, 0, 0, 255},      {200, 40, 90, 20},
                               {30, 180, 220, 60}, {128, 128, 128, 128}};
  Bytes samples;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 4; ++c) {
        const uint8_t ink =
            y < 16 ? mixes[x / 16][c] : static_cast<uint8_t>((x * 2 + c * 50 + (y - 16) * 3) % 256);
        samples.push_back(inverted ? static_cast<uint8_t>(255 - ink) : ink);
      }
  return samples;
}

struct Kind {
  const char* name;
  JpegSpace space;
  bool inverted;
};
const Kind kKinds[] = {{"CMYK, Adobe", JpegSpace::Cmyk, true},
                       {"CMYK, plain", JpegSpace::CmykWithoutAdobeMarker, false},
                       {"YCCK, Adobe", JpegSpace::Ycck, true}};

// The most two pictures' channels differ by, in the middles of the flat
// blocks: decoders differ a little at the blocks' edges (their inverse DCT,
// ImageMagick's among them), and jpgicc codes its output again.
int LargestDifference(const Image& a, const Image& b) {
  int largest = 0;
  for (int y = 4; y < 12; ++y)
    for (int x = 0; x < a.width; ++x)
      if (x % 16 >= 4 && x % 16 < 12)
        for (int c = 0; c < 3; ++c) {
          const size_t i = (static_cast<size_t>(y) * a.width + x) * 3 + c;
          largest = std::max(largest, std::abs(a.rgb[i] - b.rgb[i]));
        }
  return largest;
}

class CmykColour : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quvo-colour-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    srgb_ = folder_ / "srgb.icc";
    WriteBytes(srgb_, Bytes(detail::SrgbProfile().begin(), detail::SrgbProfile().end()));
  }
  void TearDown() override { fs::remove_all(folder_); }

  // What a tool made of the file, read back; a PPM from ImageMagick is
  // exact, a JPEG from jpgicc is coded again at quality 100. LittleCMS's
  // tools are run with -c0, through the profiles' own tables, as the
  // library turns pixels.
  std::optional<Image> Tool(const std::string& command, const fs::path& output) {
    if (!CommandOutput(command + " 2>/dev/null")) return std::nullopt;
    return ReadImage(output);
  }

  fs::path folder_;
  fs::path srgb_;
};

// The header's intent is relative colorimetric: the pixels are the ones
// jpgicc and ImageMagick make with it, and far from the perceptual table's;
// they are tagged sRGB, without a word.
TEST_F(CmykColour, GoesThroughItsOwnProfileWithTheIntentItNames) {
  const Bytes profile = MakeCmykProfile();
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const fs::path input = folder_ / "press.jpg";
    WriteBytes(input,
               WithIcc(MakeJpeg(kWidth, kHeight, kind.space, InkSamples(kind.inverted), 100, 1, 1),
                       profile));
    const Image read = ReadImage(input);
    EXPECT_TRUE(read.warnings.empty()) << read.warnings.front();
    EXPECT_EQ(read.metadata.icc, detail::SrgbProfile());

    const std::optional<Image> magick =
        Tool("convert " + input.string() + " -intent Relative -profile " + srgb_.string() + " " +
                 (folder_ / "magick.ppm").string(),
             folder_ / "magick.ppm");
    // ImageMagick takes every CMYK JPEG as stored inverted.
    if (magick && kind.inverted) {
      EXPECT_LE(LargestDifference(read, *magick), 1);
    }
    for (const auto& [intent, near] : {std::pair{1, true}, {0, false}}) {
      const fs::path output = folder_ / ("jpgicc" + std::to_string(intent) + ".jpg");
      const std::optional<Image> lcms = Tool("jpgicc -c0 -t" + std::to_string(intent) + " -q100 " +
                                                 input.string() + " " + output.string(),
                                             output);
      if (!lcms) continue;
      if (near) {
        EXPECT_LE(LargestDifference(read, *lcms), 1);
      } else
        EXPECT_GT(LargestDifference(read, *lcms), 20);
    }
    if (!magick) GTEST_SKIP() << "ImageMagick's convert is not installed";
  }
}

// Without a profile, or with one that is not CMYK, the SWOP profile where
// it is installed, told in one line, and the pixels tagged sRGB.
TEST_F(CmykColour, WithoutAProfileGoesThroughSwopWhereInstalled) {
  if (!fs::exists(detail::kSwopProfilePath))
    GTEST_SKIP() << "Ghostscript's SWOP profile (libgs-common) is not installed";
  const struct {
    const char* name;
    Bytes profile;
    const char* warning;
  } profiles[] = {
      {"no profile",
       {},
       "CMYK without a colour profile: converted to sRGB through "
       "Ghostscript's SWOP profile"},
      {"an RGB profile", Bytes(detail::SrgbProfile().begin(), detail::SrgbProfile().end()),
       "CMYK with a colour profile that cannot be used: converted to sRGB through Ghostscript's "
       "SWOP profile"},
  };
  for (const auto& given : profiles) {
    for (const Kind& kind : kKinds) {
      SCOPED_TRACE(std::string(given.name) + ", " + kind.name);
      const fs::path input = folder_ / "plain.jpg";
      Bytes jpeg = MakeJpeg(kWidth, kHeight, kind.space, InkSamples(kind.inverted), 100, 1, 1);
      if (!given.profile.empty()) jpeg = WithIcc(jpeg, given.profile);
      WriteBytes(input, jpeg);
      const Image read = ReadImage(input);
      ASSERT_EQ(read.warnings, std::vector<std::string>{given.warning});
      EXPECT_EQ(read.metadata.icc, detail::SrgbProfile());
      // ImageMagick is given the SWOP profile as the file's, then converts.
      const std::optional<Image> magick =
          Tool("convert " + input.string() + " +profile icc -intent Perceptual -profile " +
                   std::string(detail::kSwopProfilePath) + " -profile " + srgb_.string() + " " +
                   (folder_ / "magick.ppm").string(),
               folder_ / "magick.ppm");
      if (!magick) GTEST_SKIP() << "ImageMagick's convert is not installed";
      if (kind.inverted) {
        EXPECT_LE(LargestDifference(read, *magick), 1);
      }
    }
  }
}

// With nothing to go through, the formula: paper white, each ink taking
// its own primary away, black all of them; the inverted storage read
// alike; told in one line, and not tagged.
TEST(CmykFormula, TakesEachInkAwayInEitherStorage) {
  const uint8_t inks[][4] = {
      {0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 255}, {0, 128, 0, 0}, {0, 0, 255, 128}};
  const uint8_t expected[][3] = {
      {255, 255, 255}, {0, 255, 255}, {0, 0, 0}, {255, 127, 255}, {127, 127, 0}};
  for (const bool inverted : {false, true}) {
    const detail::CmykToSrgb formula({}, inverted, "");
    EXPECT_FALSE(formula.managed());
    ASSERT_TRUE(formula.warning());
    EXPECT_EQ(*formula.warning(),
              "CMYK without a colour profile: converted by the plain formula (Ghostscript's SWOP "
              "profile, from libgs-common, is not installed)");
    for (size_t i = 0; i < std::size(inks); ++i) {
      uint8_t stored[4], rgb[3];
      for (int c = 0; c < 4; ++c) stored[c] = inverted ? 255 - inks[i][c] : inks[i][c];
      formula.Convert(stored, rgb, 1);
      EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 3),
                std::vector<uint8_t>(expected[i], expected[i] + 3))
          << "mix " << i << (inverted ? ", inverted" : "");
    }
  }
}

// A grey profile with a linear tone curve, far from sRGB's: 128 shows as
// about 188.
Bytes MakeGreyProfile() {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsFreeToneCurve(linear);
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "Quvo linear grey");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  cmsMLUfree(description);
  return Saved(profile);
}

// Every grey level, in 16 × 16 pixels; with a red bar across the top rows
// where `colour`.
Image GreyRamp(bool colour) {
  Image image;
  image.width = image.height = 16;
  for (int i = 0; i < 256; ++i) {
    const bool red = colour && i < 32;
    const auto level = static_cast<uint8_t>(i);
    image.rgb.insert(image.rgb.end(), {red ? uint8_t{200} : level, red ? uint8_t{0} : level,
                                       red ? uint8_t{0} : level});
  }
  return image;
}

class GreyProfile : public CmykColour {
 protected:
  // exiftool's word for a field of the file written, or none.
  std::optional<std::string> Field(const fs::path& file, const std::string& tag) {
    const std::optional<std::string> out =
        CommandOutput("exiftool -s3 -" + tag + " " + file.string());
    if (!out) return std::nullopt;
    return out->substr(0, out->find('\n'));
  }
};

// A grey picture keeps its grey profile where the format writes grey (PNG,
// JPEG); elsewhere its tones are turned into sRGB, as ImageMagick turns
// them, and tagged so; so is a picture that is no longer grey, even in PNG
// and JPEG. PPM holds no profile: its pixels stay, and the person is told.
TEST_F(GreyProfile, TravelsOnlyWithGreyPixels) {
  if (!CommandOutput("exiftool -ver")) GTEST_SKIP() << "exiftool is not installed";
  const Bytes grey = MakeGreyProfile();
  const struct {
    const char* name;
    Format format;
    bool colour;
    bool keepsGrey;  // written grey with the grey profile
    bool lossless;
  } cases[] = {
      {"grey into PNG", Format::Png, false, true, true},
      {"grey into JPEG", Format::Jpeg, false, true, false},
      {"grey into TIFF", Format::Tiff, false, false, true},
      {"grey into WebP", Format::Webp, false, false, true},
      {"grey into BMP", Format::Bmp, false, false, true},
      {"colour into PNG", Format::Png, true, false, true},
      {"colour into JPEG", Format::Jpeg, true, false, false},
      {"colour into TIFF", Format::Tiff, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image picture = GreyRamp(c.colour);
    picture.metadata.icc = grey;
    const fs::path file = folder_ / (std::string("out.") + (c.format == Format::Jpeg   ? "jpg"
                                                            : c.format == Format::Png  ? "png"
                                                            : c.format == Format::Tiff ? "tif"
                                                            : c.format == Format::Webp ? "webp"
                                                                                       : "bmp"));
    WriteImage(file, picture, c.format, {.jpegQuality = 100});
    EXPECT_EQ(WhatWritingLoses(picture, c.format), std::nullopt);
    const Image back = ReadImage(file);
    EXPECT_EQ(Field(file, "ICC_Profile:ProfileDescription"),
              c.keepsGrey ? "Quvo linear grey" : "sRGB built-in");
    EXPECT_EQ(Field(file, "ICC_Profile:ColorSpaceData"), c.keepsGrey ? "GRAY" : "RGB");
    if (c.format == Format::Png) {
      EXPECT_EQ(Field(file, "PNG:ColorType") == "Grayscale", c.keepsGrey);
    }
    if (c.format == Format::Jpeg) {
      EXPECT_EQ(Field(file, "File:ColorComponents"), c.keepsGrey ? "1" : "3");
    }
    if (c.keepsGrey) {
      EXPECT_EQ(back.metadata.icc, grey);
      continue;
    }
    EXPECT_EQ(back.metadata.icc, detail::SrgbProfile());
    // ImageMagick turns the grey PNG (the same picture, profile and all)
    // into sRGB.
    Image greyPicture = GreyRamp(false);
    greyPicture.metadata.icc = grey;
    const fs::path greyPng = folder_ / "grey.png";
    WriteImage(greyPng, greyPicture, Format::Png);
    const std::optional<Image> magick =
        Tool("convert " + greyPng.string() + " -profile " + srgb_.string() + " -type TrueColor " +
                 (folder_ / "magick.ppm").string(),
             folder_ / "magick.ppm");
    if (!magick) continue;
    int largest = 0;
    for (size_t i = c.colour ? 32 * 3 : 0; i < back.rgb.size(); ++i)
      largest = std::max(largest, std::abs(back.rgb[i] - magick->rgb[i]));
    EXPECT_LE(largest, c.lossless ? 1 : 2);
    if (c.colour) {
      // The red bar through the same tones: 200 of linear light is sRGB's 228.
      EXPECT_NEAR(back.rgb[0], 228, c.lossless ? 1 : 3);
      EXPECT_NEAR(back.rgb[1], 0, c.lossless ? 0 : 3);
    }
  }
}

// jpgicc turns a grey JPEG through its own profile: our grey JPEG, read and
// written as TIFF, comes out as jpgicc makes it.
TEST_F(GreyProfile, TurnedAsJpgiccTurnsIt) {
  Image picture = GreyRamp(false);
  picture.metadata.icc = MakeGreyProfile();
  const fs::path jpeg = folder_ / "grey.jpg";
  WriteImage(jpeg, picture, Format::Jpeg, {.jpegQuality = 100});
  const Image read = ReadImage(jpeg);
  const fs::path tiff = folder_ / "grey.tif";
  WriteImage(tiff, read, Format::Tiff);
  const Image ours = ReadImage(tiff);
  const std::optional<Image> lcms =
      Tool("jpgicc -c0 -q100 " + jpeg.string() + " " + (folder_ / "jpgicc.jpg").string(),
           folder_ / "jpgicc.jpg");
  if (!lcms) GTEST_SKIP() << "jpgicc (liblcms2-utils) is not installed";
  // jpgicc codes its output again.
  int largest = 0;
  for (size_t i = 0; i < ours.rgb.size(); ++i)
    largest = std::max(largest, std::abs(ours.rgb[i] - lcms->rgb[i]));
  EXPECT_LE(largest, 2);
  EXPECT_GT(std::abs(ours.rgb[3 * 128] - 128), 40);  // turned, not carried
}

// What writing tells the person, one line, each loss "; " after the one
// before; and what the file then holds.
TEST(WhatWritingLoses, TellsEveryProfileAndBlockLeftOut) {
  Image rgb = Pattern(8, 8);
  Image translucent = Pattern(8, 8, true);
  const Bytes cmyk = MakeCmykProfile();
  const Bytes grey = MakeGreyProfile();
  const Bytes srgb(detail::SrgbProfile().begin(), detail::SrgbProfile().end());
  const auto with = [](Image image, auto change) {
    change(image.metadata);
    return image;
  };
  const struct {
    const char* name;
    Image picture;
    Format format;
    WriteOptions options;
    std::optional<std::string> told;
  } cases[] = {
      {"an sRGB profile into PNG",
       with(rgb, [&](Metadata& m) { m.icc = srgb; }),
       Format::Png,
       {},
       std::nullopt},
      {"a CMYK profile on RGB pixels",
       with(rgb, [&](Metadata& m) { m.icc = cmyk; }),
       Format::Png,
       {},
       "the CMYK colour profile does not fit the picture's RGB pixels: it is left out"},
      // sRGB is what a file without a profile is taken to be.
      {"sRGB into PPM",
       with(rgb, [&](Metadata& m) { m.icc = srgb; }),
       Format::Ppm,
       {},
       std::nullopt},
      {"a profile into PPM",
       with(GreyRamp(false), [&](Metadata& m) { m.icc = grey; }),
       Format::Ppm,
       {},
       "PPM files hold no colour profile: the picture's is left out"},
      {"a damaged profile into PNG",
       with(rgb, [&](Metadata& m) { m.icc = Bytes(300, 7); }),
       Format::Png,
       {},
       "libpng refuses the colour profile as damaged: it is left out of the PNG file"},
      {"transparency and a profile into PPM",
       with(translucent, [&](Metadata& m) { m.icc = cmyk; }),
       Format::Ppm,
       {},
       "PPM files have no transparency: the transparent pixels are saved opaque; PPM files hold "
       "no colour profile: the picture's is left out"},
      {"IPTC into WebP",
       with(rgb, [&](Metadata& m) { m.iptc = {0x1c, 2, 0, 0, 2, 0, 4}; }),
       Format::Webp,
       {},
       "WebP files hold no IPTC data: it is left out"},
      {"IPTC into WebP, all stripped",
       with(rgb, [&](Metadata& m) { m.iptc = {0x1c, 2, 0, 0, 2, 0, 4}; }),
       Format::Webp,
       {.strip = kStripAll},
       std::nullopt},
      {"XMP of 70 KB into JPEG",
       with(rgb,
            [&](Metadata& m) { m.xmp = "<x:xmpmeta>" + std::string(70000, ' ') + "</x:xmpmeta>"; }),
       Format::Jpeg,
       {},
       "XMP data over 64 KB does not fit in a JPEG file (extended XMP is not written): it is left "
       "out"},
      {"XMP of 70 KB into PNG",
       with(rgb,
            [&](Metadata& m) { m.xmp = "<x:xmpmeta>" + std::string(70000, ' ') + "</x:xmpmeta>"; }),
       Format::Png,
       {},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WhatWritingLoses(c.picture, c.format, c.options), c.told);
    // What is told left out is not in the file; what is not, is.
    const Image back = DecodeImage(EncodeImage(c.picture, c.format, c.options));
    if (c.format != Format::Ppm && !c.picture.metadata.icc.empty()) {
      const bool profileTold = c.told && c.told->find("profile") != std::string::npos;
      EXPECT_EQ(back.metadata.icc.empty(), profileTold);
    }
  }
}

// A CMYK TIFF goes through its own profile as a JPEG does, and a CIELab
// one through LittleCMS's Lab profile: as tificc turns them, and
// ImageMagick, within a level; tagged sRGB.
TEST_F(CmykColour, TiffInCmykAndLabAsTificcTurnsIt) {
  const Bytes profile = MakeCmykProfile();
  Bytes lab;  // L* over the rows, a* and b* signed over the columns
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      lab.insert(lab.end(), {static_cast<uint8_t>(y * 17), static_cast<uint8_t>((x - 8) * 12),
                             static_cast<uint8_t>((8 - x) * 9 + y)});
  const struct {
    const char* name;
    Bytes tiff;
    const char* magick;  // ImageMagick's options, or none where it reads the file otherwise
  } cases[] = {
      {"CMYK with its profile",
       MakeTiff({.width = kWidth,
                 .height = kHeight,
                 .samples = 4,
                 .photometric = PHOTOMETRIC_SEPARATED,
                 .data = InkSamples(false),
                 .more =
                     [&](TIFF* tiff) {
                       TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()),
                                    profile.data());
                     }}),
       "-intent Relative -profile"},
      {"CIELab",
       MakeTiff({.width = 16, .height = 16, .photometric = PHOTOMETRIC_CIELAB, .data = lab}),
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = folder_ / "in.tif";
    WriteBytes(input, c.tiff);
    const Image read = ReadImage(input);
    EXPECT_TRUE(read.warnings.empty()) << read.warnings.front();
    EXPECT_EQ(read.metadata.icc, detail::SrgbProfile());
    const auto largest = [&](const Image& other) {
      int most = 0;
      for (size_t i = 0; i < read.rgb.size(); ++i)
        most = std::max(most, std::abs(read.rgb[i] - other.rgb[i]));
      return most;
    };
    const std::optional<Image> lcms =
        Tool("tificc -c0 -t1 " + input.string() + " " + (folder_ / "tificc.tif").string(),
             folder_ / "tificc.tif");
    if (lcms) {
      EXPECT_LE(largest(*lcms), 1);
    }
    if (!c.magick) continue;
    const std::optional<Image> magick =
        Tool("convert " + input.string() + " " + c.magick + " " + srgb_.string() + " " +
                 (folder_ / "magick.ppm").string(),
             folder_ / "magick.ppm");
    if (magick) {
      EXPECT_LE(largest(*magick), 1);
    }
  }
}

}  // namespace
}  // namespace quvo::image
