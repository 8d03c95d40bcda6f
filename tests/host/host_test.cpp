// quvo-host end to end: the built program run in processes of its own on
// small files the tests make, its output files read back and held against
// the module's renderer. In a fresh process the module's renders take the
// angles 278, 358, 33, 235, ... in turn; the dialog's preview paints once as
// it opens and once per ~Preview, and ~Apply renders once more.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "file_systems.h"
#include "files.h"
#include "fixtures.h"
#include "fresh_thread.h"
#include "host_program.h"
#include "image/colour.h"
#include "image/formats.h"
#include "image/image.h"
#include "jpeg_harness.h"
#include "program.h"

namespace {

namespace fs = std::filesystem;
using namespace quvo::test;
using quvo::image::Format;
using quvo::image::Image;

// The colour that marks the sun in the built-in sample, which is the picture used when no INPUT is
// given. The sample's test counts the pixels that still have it after the effect has run.
constexpr Colour kSampleSun{255, 204, 0};

// The whole dialog in pixels, on this window system.
constexpr int kDialogWidth = 544;
constexpr int kDialogHeight = 316;

const fs::path kModule = QUVO_MODULE_PATH;

// The search resumes behind the text put in, so a replacement that contains `what` is not replaced
// again. `what` must not be empty: an empty string is found at every position, and the text would
// grow without end.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

using Host = ModuleHost;

// ---- The pattern the module delivers -------------------------------------

struct PatternCase {
  const char* name;
  // Put in right after the command word, before the input and the output.
  std::vector<std::string> options;
  // All four positions expected at ~Apply, also those the options leave alone: with only
  // --green=60 given, the others stay at 99, 0 and 5, as the dialog opened.
  SliderPositions sliders;
  // The angle of the last render, the one written to the file. The dialog's opening takes entry 0
  // of the fresh angles, each press of ~Preview the next, and ~Apply the one after: no press gives
  // entry 1, two presses give entry 3.
  int angle;
};
// GoogleTest finds this by the argument's type and prints the case's name in its messages; without
// it the bytes of the struct would be shown.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class Delivers : public Host, public ::testing::WithParamInterface<PatternCase> {};

// The expected bytes are rendered in the test's own process for the case's sliders and angle, then
// held against the file the program wrote. PNG loses nothing, so one wrong slider, one render too
// many or one swapped channel shows as differing pixels.
TEST_P(Delivers, TheRenderersBytesForTheSlidersAtTheAngleDrawn) {
  const PatternCase& c = GetParam();
  const Image input = VariedPicture(40, 30);
  quvo::image::WriteImage(At("in.png"), input, Format::Png);
  std::vector<std::string> args{"apply", "{dir}/in.png", "-o", "{dir}/out.png"};
  // begin() + 1 is the place behind "apply", so the case's options come before the file names.
  args.insert(args.begin() + 1, c.options.begin(), c.options.end());
  ASSERT_TRUE(Succeeded(Run(args)));
  const Image out = quvo::image::ReadImage(At("out.png"));
  ASSERT_EQ(out.width, 40);
  ASSERT_EQ(out.height, 30);
  // The input has no alpha, and the output must not gain any.
  EXPECT_TRUE(out.alpha.empty());
  // No colour of the picture was taken as transparent: every pixel is the
  // pattern's.
  EXPECT_TRUE(SamePixels(PatternRgb(40, 30, c.angle, c.sliders), out));
}

// The cases mix the two ways of giving a value, "--green=60" and "--red" "30", so both are read.
// The last argument makes the test's name from the case's; GoogleTest wants such names to be
// unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Apply, Delivers,
    ::testing::Values(PatternCase{"AsTheDialogOpens", {}, {99, 0, 0, 5}, kFreshThreadAngles[1]},
                      PatternCase{
                          "AllFourSlidersMoved",
                          {"--red", "30", "--green", "40", "--blue", "50", "--spacing", "7"},
                          {30, 40, 50, 7},
                          kFreshThreadAngles[1]},
                      PatternCase{"OnePreviewFirst",
                                  {"--green=60", "--preview", "1"},
                                  {99, 60, 0, 5},
                                  kFreshThreadAngles[2]},
                      PatternCase{"TwoPreviewsAndTheLowestSpacing",
                                  {"--preview=2", "--red", "0", "--green", "99", "--blue", "20",
                                   "--spacing", "0"},
                                  {0, 99, 20, 0},
                                  kFreshThreadAngles[3]}),
    [](const auto& info) { return info.param.name; });

// ---- Sliders by label ------------------------------------------------------

// --red P and its kin are --slider Red=P: the same bytes written, the same
// messages, the same status.
TEST_F(Host, TheNamedSlidersAreTheLabelledOnes) {
  // One input serves every pair. Each run is a process of its own and starts with the first angle
  // again, which is why two runs with equal sliders can be compared byte for byte.
  quvo::image::WriteImage(At("in.png"), VariedPicture(40, 30), Format::Png);
  const struct {
    const char* command;
    std::vector<std::string> named, labelled;
  } pairs[] = {
      {"apply",
       {"--red", "30", "--green", "40", "--blue", "50", "--spacing", "7"},
       {"--slider", "Red=30", "--slider", "green=40", "--slider", "BLUE=50", "--slider=Spacing=7"}},
      // Given in another order than the dialog's, with a press of ~Preview.
      {"apply",
       {"--spacing", "3", "--red=10", "--preview", "1"},
       {"--slider", "spacing=3", "--preview", "1", "--slider", "Red=10"}},
      {"shot", {"--blue", "70"}, {"--slider", "Blue=70"}},
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.named[0]);
    std::vector<std::vector<uint8_t>> written;
    std::vector<ProcessResult> ran;
    // Pointers to the two lists, so that the same steps run first with the named options and then
    // with the labelled ones; index 0 of `ran` and `written` is the named run, index 1 the
    // labelled.
    for (const auto* options : {&pair.named, &pair.labelled}) {
      std::vector<std::string> args{pair.command, "{dir}/in.png", "-o", "{dir}/out.png"};
      args.insert(args.begin() + 1, options->begin(), options->end());
      ran.push_back(Run(args));
      EXPECT_TRUE(Succeeded(ran.back()));
      written.push_back(ReadBytes(At("out.png")));
      // The second run must write the file itself: were the first one's left in place, a run that
      // wrote nothing would still compare equal.
      fs::remove(At("out.png"));
    }
    // Both runs have already been held to silence and status 0; these comparisons name the stream
    // in which the two ways of giving a slider differ.
    EXPECT_EQ(ran[0].out, ran[1].out);
    EXPECT_EQ(ran[0].err, ran[1].err);
    EXPECT_EQ(written[0], written[1]);
  }
}

const fs::path kLabelsPlugin = QUVO_LABELS_PLUGIN_PATH;

// The test plug-in's ~Apply delivers every pixel red = Radius, green = Amount.
struct LabelsCase {
  const char* name;
  std::vector<std::string> options;
  Colour delivered;     // where the run succeeds
  std::string message;  // where it fails: the one line, and nothing written
  // Most cases use the plug-in with two different labels and leave this out; the cases about one
  // label shown by two sliders name the other plug-in.
  fs::path plugin = kLabelsPlugin;
};
void PrintTo(const LabelsCase& c, std::ostream* os) { *os << c.name; }

class SlidersOfAnotherPlugin : public Host, public ::testing::WithParamInterface<LabelsCase> {};

// The plug-in paints the slider positions into the picture, so the output tells which slider was
// moved and how far. A case with a message takes the failing branch and its `delivered` is not
// looked at.
TEST_P(SlidersOfAnotherPlugin, AreFoundByTheirLabels) {
  const LabelsCase& c = GetParam();
  quvo::image::WriteImage(At("in.png"), VariedPicture(4, 3), Format::Png);
  std::vector<std::string> args{"apply",        "--plugin", c.plugin.string(),
                                "{dir}/in.png", "-o",       "{dir}/out.png"};
  // begin() + 3 is behind "apply", "--plugin" and the plug-in's path, so the sliders stand between
  // the plug-in and the input.
  args.insert(args.begin() + 3, c.options.begin(), c.options.end());
  const ProcessResult ran = Run(args);
  if (!c.message.empty()) {
    // Status 1, not the 2 of a usage error: the arguments are well formed, and which labels exist
    // is known only once the plug-in's dialog is open.
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "quvo-host: " + c.message + "\n");
    // Not even an empty output may be left; the input is all the folder holds.
    EXPECT_EQ(Files(), std::set<std::string>{"in.png"});
    return;
  }
  ASSERT_TRUE(Succeeded(ran));
  const Image out = quvo::image::ReadImage(At("out.png"));
  // Every pixel must have the one colour. ASSERT stops at the first wrong one, since the rest
  // would only repeat the message.
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) ASSERT_EQ(PixelAt(out, x, y), c.delivered) << x << "," << y;
}

// A position from 0 to 99 passes the reading of the arguments, but the Radius slider ends at 20,
// so 20 is taken and 21 is refused by the dialog. In the case with Amount=5 and an unknown label
// the good option does not save the run: nothing is written. Where a label is shown twice, the
// list of labels to use names it once.
INSTANTIATE_TEST_SUITE_P(
    Labels, SlidersOfAnotherPlugin,
    ::testing::Values(
        LabelsCase{"AsTheDialogOpens", {}, {0, 0, 0}, ""},
        // "~Radius" shows as Radius; letters of either case.
        LabelsCase{"Both", {"--slider", "radius=7", "--slider", "Amount=50"}, {7, 50, 0}, ""},
        LabelsCase{"OneTheOtherStays", {"--slider=AMOUNT=99"}, {0, 99, 0}, ""},
        LabelsCase{"TheEndOfAShorterScale", {"--slider", "Radius=20"}, {20, 0, 0}, ""},
        LabelsCase{"PastTheEndOfAShorterScale",
                   {"--slider", "Radius=21"},
                   {},
                   "the Radius slider cannot be moved to 21"},
        LabelsCase{"AnUnknownLabelIsToldTheLabels",
                   {"--slider", "Amount=5", "--slider", "Strength=5"},
                   {},
                   "the effect's dialog has no slider labelled Strength: use Amount or Radius"},
        LabelsCase{"TextRightOfASliderIsNoLabel",
                   {"--slider", "px=5"},
                   {},
                   "the effect's dialog has no slider labelled px: use Amount or Radius"},
        // Whose slider it means cannot be told: neither is moved.
        LabelsCase{"ALabelTwoSlidersShow",
                   {"--slider", "AMOUNT=5"},
                   {},
                   "the effect's dialog has 2 sliders labelled Amount",
                   QUVO_LABELS_TWICE_PLUGIN_PATH},
        LabelsCase{"EachLabelToldOnce",
                   {"--slider", "Radius=5"},
                   {},
                   "the effect's dialog has no slider labelled Radius: use Amount",
                   QUVO_LABELS_TWICE_PLUGIN_PATH},
        // In the words they always had.
        LabelsCase{"ANamedSliderItDoesNotHave",
                   {"--red", "5"},
                   {},
                   "the effect's dialog has no slider labelled Red"}),
    [](const auto& info) { return info.param.name; });

// ---- Reading each format, pixel for pixel --------------------------------

constexpr Colour kTransparent{10, 20, 30};

// Pixels of the transparent colour among near misses: the same bytes in the
// other order and each channel one off, which a reader that swaps or shifts
// would turn into it or away from it.
Image PictureWithTransparentPixels(int width, int height) {
  // The colours under the pattern of near misses do not matter for the result; they only have to
  // be there, and a pixel that by chance had the transparent colour would be found by the test,
  // which looks at the picture and not at k.
  Image picture = VariedPicture(width, height);
  const Colour near[] = {kTransparent, {30, 20, 10}, {11, 20, 30}, {10, 21, 30}, {10, 20, 31}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // x * 3 takes three values modulo 9 and y * 5 shifts them, so three rows together show all
      // nine: row 0 gives 0, 3, 6, row 1 gives 5, 8, 2, row 2 gives 1, 4, 7. Values from 0 to 4
      // pick a colour from `near`, the others keep the varied one. The pixel at 0,0 is
      // transparent, the one at 1,0 has green one too high.
      const int k = (x * 3 + y * 5) % 9;
      if (k < 5) SetPixel(picture, x, y, near[k]);
    }
  return picture;
}

struct InputCase {
  const char* name;
  const char* file;
  // Writes the picture to the path in the case's format; the test calls it with `file` inside its
  // own folder.
  std::function<void(const fs::path&, const Image&)> write;
};
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class ReadsInput : public Host, public ::testing::WithParamInterface<InputCase> {};

// The effect paints over what it reads, so the input's only trace in the output is where the
// transparent colour stood. A reader that flipped the rows, swapped channels or mistook padding
// for pixels would move these places or let near misses count as transparent, and the output would
// differ from the expected picture.
TEST_P(ReadsInput, EveryPixelInItsPlaceAndColour) {
  // An odd width, so BMP rows carry padding.
  const Image input = PictureWithTransparentPixels(41, 30);
  GetParam().write(At(GetParam().file), input);
  // The transparent colour is named, so the places kept do not depend on the colour the host would
  // pick by itself.
  ASSERT_TRUE(Succeeded(Run({"apply", "--transparent", "10,20,30",
                             "{dir}/" + std::string(GetParam().file), "-o", "{dir}/out.png"})));
  const Image out = quvo::image::ReadImage(At("out.png"));
  ASSERT_EQ(out.width, 41);
  ASSERT_EQ(out.height, 30);
  // Empty sliders stand for the dialog as it opens. The pattern is then given the transparent
  // colour at each place where the input has it.
  std::vector<uint8_t> expected = PatternRgb(41, 30, kFreshThreadAngles[1], {});
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 41; ++x)
      if (PixelAt(input, x, y) == kTransparent) {
        // Position in a packed picture 41 pixels wide: x 2, y 1 is pixel 43, its red at byte 129.
        uint8_t* p = &expected[(static_cast<size_t>(y) * 41 + x) * 3];
        p[0] = kTransparent.r;
        p[1] = kTransparent.g;
        p[2] = kTransparent.b;
      }
  EXPECT_TRUE(SamePixels(expected, out));
}

// The two BMP cases hold the same picture and differ in the order of their rows and the sign of
// the height. The last case puts PPM bytes under a .jpg name: it passes only if the format is told
// from the content.
INSTANTIATE_TEST_SUITE_P(
    Formats, ReadsInput,
    ::testing::Values(
        InputCase{
            "Png", "in.png",
            [](const fs::path& f, const Image& i) { quvo::image::WriteImage(f, i, Format::Png); }},
        InputCase{"BmpBottomUp", "in.bmp",
                  [](const fs::path& f, const Image& i) { WriteBytes(f, BmpBytes(i, false)); }},
        InputCase{"BmpTopDown", "in.bmp",
                  [](const fs::path& f, const Image& i) { WriteBytes(f, BmpBytes(i, true)); }},
        InputCase{"Ppm", "in.ppm",
                  [](const fs::path& f, const Image& i) { WriteBytes(f, PpmBytes(i)); }},
        InputCase{"ByContentWhateverItsName", "photo.jpg",
                  [](const fs::path& f, const Image& i) { WriteBytes(f, PpmBytes(i)); }}),
    [](const auto& info) { return info.param.name; });

// JPEG changes colours slightly, so no pixel of the input can be expected to keep an exact
// transparent colour; the test checks the sides and that the whole picture took the pattern. The
// output is PPM, which holds the bytes as they are.
TEST_F(Host, ReadsAJpeg) {
  quvo::image::WriteImage(At("in.jpg"), VariedPicture(40, 30), Format::Jpeg);
  ASSERT_TRUE(Succeeded(Run({"apply", "{dir}/in.jpg", "-o", "{dir}/out.ppm"})));
  const Image out = quvo::image::ReadImage(At("out.ppm"));
  ASSERT_EQ(out.width, 40);
  ASSERT_EQ(out.height, 30);
  EXPECT_TRUE(SamePixels(PatternRgb(40, 30, kFreshThreadAngles[1], {}), out));
}

// Compares the quality 95 file with the pattern and its size with that of the quality 20 file, so
// it fails both when the picture is wrong and when the option does not reach the encoder.
TEST_F(Host, WritesAJpegOfTheQualityAsked) {
  quvo::image::WriteImage(At("in.png"), VariedPicture(40, 30), Format::Png);
  const SliderPositions wide{99, 60, 10, 40};  // broad bands: little for JPEG to lose
  for (const char* quality : {"20", "95"}) {
    ASSERT_TRUE(
        Succeeded(Run({"apply", "--quality", quality, "--green", "60", "--blue", "10", "--spacing",
                       "40", "{dir}/in.png", "-o", "{dir}/q" + std::string(quality) + ".jpg"})));
  }
  const Image good = quvo::image::ReadImage(At("q95.jpg"));
  ASSERT_EQ(good.width, 40);
  ASSERT_EQ(good.height, 30);
  // The sliders in `wide` must match the options above: red is not given and stays at 99.
  const std::vector<uint8_t> pattern = PatternRgb(40, 30, kFreshThreadAngles[1], wide);
  double error = 0;
  // Bytes are promoted to int before the subtraction, so a negative difference does not wrap. The
  // limit of 4.0 is the mean over 40 × 30 × 3 = 3600 bytes: a total error of 14400 would just
  // fail.
  for (size_t i = 0; i < pattern.size(); ++i) error += std::abs(pattern[i] - good.rgb[i]);
  EXPECT_LT(error / static_cast<double>(pattern.size()), 4.0);
  EXPECT_LT(fs::file_size(At("q20.jpg")), fs::file_size(At("q95.jpg")));
}

// ---- Transparency --------------------------------------------------------

TEST_F(Host, TheTransparentColourStaysAndEveryOtherPixelTakesThePatternEvenWhereItEqualsIt) {
  // Black as the transparent colour: the pattern is black at every band's
  // edge, and always at the plug-in's first pixel (the picture's bottom
  // left corner).
  Image input = VariedPicture(40, 30);
  // One pixel in five is made black: x 0, 5, 10 in row 0, x 3, 8, 13 in row 1. A varied pixel that
  // happens to be black becomes 1,1,1, so that the black pixels are exactly the chosen ones.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      if ((x + 2 * y) % 5 == 0) {
        SetPixel(input, x, y, {0, 0, 0});
      } else if (PixelAt(input, x, y) == Colour{}) {
        SetPixel(input, x, y, {1, 1, 1});
      }
    }
  WriteBytes(At("in.ppm"), PpmBytes(input));
  // BMP holds each pixel's bytes unchanged, so black written back and black from the pattern can
  // be compared exactly.
  ASSERT_TRUE(
      Succeeded(Run({"apply", "--transparent", "0,0,0", "{dir}/in.ppm", "-o", "{dir}/out.bmp"})));
  const Image out = quvo::image::ReadImage(At("out.bmp"));
  std::vector<uint8_t> expected = PatternRgb(40, 30, kFreshThreadAngles[1], {});
  // Counts the pixels the test is about: coloured in the input, black in the pattern. They must
  // come out black because the effect painted them, not be taken for untouched and given their old
  // colour.
  int blackPatternOverColour = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* p = &expected[(static_cast<size_t>(y) * 40 + x) * 3];
      // Read before the branch below may overwrite the same three bytes.
      const bool patternBlack = p[0] == 0 && p[1] == 0 && p[2] == 0;
      if (PixelAt(input, x, y) == Colour{}) {
        p[0] = p[1] = p[2] = 0;
      } else if (patternBlack) {
        ++blackPatternOverColour;
      }
    }
  // With no such pixel the comparison below would pass without having tried the case.
  EXPECT_GT(blackPatternOverColour, 0) << "the fixture must show the case";
  EXPECT_TRUE(SamePixels(expected, out));
}

// Alpha 0 in a block and here and there; the others opaque, half or
// nearly clear.
Image PictureWithAlpha(int width, int height) {
  // The colours stay varied under alpha 0 as well. A writer or reader that blanked the colour of
  // clear pixels would therefore be noticed.
  Image picture = VariedPicture(width, height);
  picture.alpha.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The block is the right half of the top twelve rows of a 40 × 30 picture, 240 pixels; the
      // second term scatters about one in thirteen over the rest. The others take 255, 128 or 1 by
      // turns along the row, and 1 is the value nearest to clear that must still be treated as not
      // clear.
      const bool clear = (x >= 20 && y < 12) || (x * 7 + y * 3) % 13 == 0;
      const uint8_t kept[] = {255, 128, 1};
      picture.alpha[static_cast<size_t>(y) * width + x] = clear ? 0 : kept[(x + y) % 3];
    }
  return picture;
}

// The extension of `output` chooses the format written and also whether the test expects alpha to
// come back or a warning, so an output with a new extension needs its place in that check.
struct AlphaCase {
  const char* name;
  const char* output;
  std::vector<std::string> options;
  const char* lost = "";  // the format's name in the warning, where it has no alpha
};
void PrintTo(const AlphaCase& c, std::ostream* os) { *os << c.name; }

class WritesBack : public Host, public ::testing::WithParamInterface<AlphaCase> {};

// Fully transparent pixels are written back exactly as they came, by the
// mask the host kept; each lossless format holds them byte for byte.
TEST_P(WritesBack, FullyTransparentPixelsAsTheyCameAndTheRestAsDelivered) {
  // The expected picture is put together from two sources: where alpha is 0 the input's own
  // colour, everywhere else the pattern at the angle of the first ~Apply.
  const AlphaCase& c = GetParam();
  const Image input = PictureWithAlpha(40, 30);
  quvo::image::WriteImage(At("in.png"), input, Format::Png);
  std::vector<std::string> args{"apply", "{dir}/in.png", "-o", "{dir}/" + std::string(c.output)};
  args.insert(args.begin() + 1, c.options.begin(), c.options.end());
  const ProcessResult ran = Run(args);
  // Only the status is asserted here, not Succeeded, because the formats without alpha rightly
  // print a warning.
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string output = c.output;
  // Told from the name alone. The .pnm output counts among those that hold alpha, while .ppm and
  // .bmp do not.
  const bool holdsAlpha = output.ends_with(".png") || output.ends_with(".tiff") ||
                          output.ends_with(".webp") || output.ends_with(".pam") ||
                          output.ends_with(".pnm");
  // A format without alpha is written, with one line to say what it lost.
  EXPECT_EQ(ran.err, holdsAlpha ? ""
                                : "quvo-host: warning: " + At(c.output).string() + ": " + c.lost +
                                      " files have no transparency: the "
                                      "transparent pixels are saved opaque\n");
  const Image out = quvo::image::ReadImage(At(c.output));
  ASSERT_EQ(out.width, 40);
  ASSERT_EQ(out.height, 30);

  std::vector<uint8_t> expected = PatternRgb(40, 30, kFreshThreadAngles[1], {});
  int blackPatternKept = 0;
  for (size_t i = 0; i < input.alpha.size(); ++i) {
    uint8_t* p = &expected[i * 3];
    // Only alpha 0 brings the old colour back; 1 and 128 take the pattern in full, since the
    // effect delivers colours and the alpha is written unchanged beside them.
    if (input.alpha[i] == 0) {
      std::copy_n(&input.rgb[i * 3], 3, p);
    } else if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
      // A pattern pixel of 0,0,0 looks like a clear one to a host that goes by colour when black
      // is the transparent colour. At least one must exist for the cases with --transparent 0,0,0
      // to prove that the mask decides.
      ++blackPatternKept;
    }
  }
  EXPECT_GT(blackPatternKept, 0) << "the fixture must have pattern pixels of colour 0,0,0";
  EXPECT_TRUE(SamePixels(expected, out));
  // Alpha must return byte for byte, with the half clear values too; a format without it must read
  // back with none at all, not with a plane of 255.
  if (holdsAlpha) {
    EXPECT_EQ(out.alpha, input.alpha);
  } else {
    EXPECT_TRUE(out.alpha.empty());
  }
}

// The cases without options let the host pick a free colour. Those with --transparent 0,0,0 are
// the harder ones, because the pattern is black in places itself. Only Bmp and Ppm fill in `lost`,
// the name the warning uses.
INSTANTIATE_TEST_SUITE_P(
    Alpha, WritesBack,
    ::testing::Values(AlphaCase{"PngWithTheColourPicked", "out.png", {}},
                      AlphaCase{"PngWithBlackTransparent", "out.png", {"--transparent", "0,0,0"}},
                      AlphaCase{"Tiff", "out.tiff", {}}, AlphaCase{"WebpLossless", "out.webp", {}},
                      AlphaCase{"Bmp", "out.bmp", {"--transparent", "0,0,0"}, "BMP"},
                      AlphaCase{"Ppm", "out.ppm", {"--transparent", "0,0,0"}, "PPM"},
                      AlphaCase{"Pam", "out.pam", {"--transparent", "0,0,0"}},
                      AlphaCase{"Pnm", "out.pnm", {"--transparent", "0,0,0"}}),
    [](const auto& info) { return info.param.name; });

// A picture that holds every colour leaves none free for the transparent
// one: its pixels of 0,0,0 keep their colour, and quvo-host says so, unless
// a colour is named.
TEST_F(Host, APictureOfEveryColourIsWarnedOfUnlessAColourIsNamed) {
  // The file has 16,777,216 pixels, about 50 MB, and is used by both runs.
  WriteBytes(At("every.ppm"), PpmBytes(EveryColourPicture()));
  // With --cancel nothing is encoded or written, yet the warning must still come: it is about the
  // picture read, not about the output. A run cancelled this way still ends with status 0.
  const ProcessResult warned = Run({"apply", "--cancel", "{dir}/every.ppm", "-o", "{dir}/out.png"});
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.err, "quvo-host: warning: " + At("every.ppm").string() +
                            ": holds every colour; pixels of 0,0,0 keep theirs (choose another "
                            "with --transparent)\n");
  // A named colour silences the warning even though the picture holds that colour as well;
  // Succeeded demands an empty standard error.
  EXPECT_TRUE(Succeeded(Run(
      {"apply", "--cancel", "--transparent", "1,2,3", "{dir}/every.ppm", "-o", "{dir}/out.png"})));
}

// What reading had to drop is told, one line each, and the picture still
// takes the effect.
TEST_F(Host, DamagedMetadataIsDroppedWithOneWarning) {
  Image picture = VariedPicture(16, 12);
  // The start of a little-endian TIFF header, whose last four bytes place the directory at
  // 0x7FFFFFFF, far behind the end of these eleven bytes. The picture around it is a good JPEG.
  picture.metadata.exif = {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};  // IFD past the end
  quvo::image::WriteImage(At("in.jpg"), picture, Format::Jpeg);
  const ProcessResult ran = Run({"apply", "{dir}/in.jpg", "-o", "{dir}/out.png"});
  // A dropped block is no failure: the status stays 0 and the output exists, but the exact text
  // also proves that nothing else was complained of.
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err,
            "quvo-host: warning: " + At("in.jpg").string() + ": damaged EXIF data dropped\n");
  EXPECT_TRUE(std::filesystem::exists(At("out.png")));
}

// A grey picture with its grey profile: the effect's colour cannot keep the
// profile, so the output is turned into sRGB and tagged so, without a word;
// a format without profiles says it left the profile out.
TEST_F(Host, AGreyProfileBecomesSrgbOrIsToldLeftOut) {
  Image picture;
  picture.width = 16;
  picture.height = 16;
  // One pixel for each grey from 0 to 255; insert puts the value in three times, for red, green
  // and blue.
  for (int i = 0; i < 256; ++i) picture.rgb.insert(picture.rgb.end(), 3, static_cast<uint8_t>(i));
  // A straight curve differs clearly from the one of sRGB, so this profile cannot be mistaken for
  // the sRGB one expected in the output.
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsUInt32Number size = 0;
  // Called without a buffer, lcms only reports the size needed; the second call fills the buffer,
  // which must have been resized in between.
  ASSERT_TRUE(cmsSaveProfileToMem(grey, nullptr, &size));
  picture.metadata.icc.resize(size);
  ASSERT_TRUE(cmsSaveProfileToMem(grey, picture.metadata.icc.data(), &size));
  cmsCloseProfile(grey);
  cmsFreeToneCurve(linear);
  quvo::image::WriteImage(At("grey.png"), picture, Format::Png);
  // An empty `told` means a silent run and an output tagged as sRGB. With a text, the warning must
  // be exactly that one line, and no profile is looked for.
  const struct {
    const char* output;
    const char* told;
  } cases[] = {{"out.jpg", ""},
               {"out.tif", ""},
               {"out.png", ""},
               {"out.ppm", "PPM files hold no colour profile: the picture's is left out"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const ProcessResult ran =
        Run({"apply", "{dir}/grey.png", "-o", "{dir}/" + std::string(c.output)});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err,
              *c.told ? "quvo-host: warning: " + At(c.output).string() + ": " + c.told + "\n" : "");
    if (!*c.told) {
      // Compared byte for byte with the profile the image code itself supplies, so a file that
      // kept the grey profile or lost its tag fails.
      EXPECT_EQ(quvo::image::ReadImage(At(c.output)).metadata.icc,
                quvo::image::detail::SrgbProfile());
    }
  }
}

// How a JPEG OUTPUT is written: 4:4:4 by default, as the bands need, and
// as the options ask otherwise; read back with libjpeg's own header reader.
struct JpegWriting {
  const char* name;
  std::vector<std::string> options;
  // 4:2:2 halves the colours across only, so the luma has 2 across and 1 down; 4:2:0 halves them
  // both ways and has 2 and 2; 4:4:4 has 1 and 1.
  int lumaAcross, lumaDown;  // the luma's sampling factors; the colours' are 1
  bool progressive;
};
void PrintTo(const JpegWriting& c, std::ostream* os) { *os << c.name; }

class JpegOutput : public Host, public ::testing::WithParamInterface<JpegWriting> {};

// No INPUT is given, so the built-in sample is written. Only the header is examined: the sampling
// and the progressive flag stand there, and no pixel needs to be decoded.
TEST_P(JpegOutput, IsWrittenAsTheOptionsSay) {
  const JpegWriting& c = GetParam();
  std::vector<std::string> args{"apply", "-o", "{dir}/out.jpg"};
  args.insert(args.begin() + 1, c.options.begin(), c.options.end());
  ASSERT_TRUE(Succeeded(Run(args)));
  DecompressWithLibjpeg(ReadBytes(At("out.jpg")), [&c](jpeg_decompress_struct& info) {
    // TRUE asks libjpeg to treat a file with tables but no image as an error.
    const int header = jpeg_read_header(&info, TRUE);
    ASSERT_EQ(header, JPEG_HEADER_OK);
    ASSERT_EQ(info.num_components, 3);
    EXPECT_EQ(info.comp_info[0].h_samp_factor, c.lumaAcross);
    EXPECT_EQ(info.comp_info[0].v_samp_factor, c.lumaDown);
    // Components 1 and 2 are the two colour planes. Their factors must stay 1, because the
    // subsampling is the ratio between the luma's factors and theirs: 2 against 2 would be no
    // subsampling.
    for (int i = 1; i < 3; ++i) {
      EXPECT_EQ(info.comp_info[i].h_samp_factor, 1);
      EXPECT_EQ(info.comp_info[i].v_samp_factor, 1);
    }
    EXPECT_EQ(static_cast<bool>(info.progressive_mode), c.progressive);
  });
}

// The Default and Subsampling444 cases expect the same file layout, which pins down the default.
// The last case makes sure that --optimize and --quality change neither the sampling nor the
// progressive flag.
INSTANTIATE_TEST_SUITE_P(
    Options, JpegOutput,
    ::testing::Values(JpegWriting{"Default", {}, 1, 1, false},
                      JpegWriting{"Subsampling444", {"--subsampling", "444"}, 1, 1, false},
                      JpegWriting{"Subsampling422", {"--subsampling", "422"}, 2, 1, false},
                      JpegWriting{"Subsampling420", {"--subsampling", "420"}, 2, 2, false},
                      JpegWriting{"Progressive", {"--progressive"}, 1, 1, true},
                      JpegWriting{
                          "OptimizeAndQuality", {"--optimize", "--quality", "75"}, 1, 1, false}),
    [](const auto& info) { return info.param.name; });

// ---- The sample, cancelling, one file for both ---------------------------

TEST_F(Host, TheSampleKeepsItsSunAndTakesThePatternElsewhere) {
  // With neither input nor options, the sample is used and the effect runs with the dialog's
  // opening sliders.
  ASSERT_TRUE(Succeeded(Run({"apply", "-o", "{dir}/bars.png"})));
  const Image out = quvo::image::ReadImage(At("bars.png"));
  // The sample's sides are not fixed here, only that it is large enough; the pattern is rendered
  // at whatever size came back.
  ASSERT_GE(out.width, 200);
  ASSERT_GE(out.height, 200);
  const std::vector<uint8_t> pattern = PatternRgb(out.width, out.height, kFreshThreadAngles[1], {});
  int sun = 0, other = 0;
  // Sorts each pixel into one of three kinds: the sun's colour, equal to the pattern, or neither.
  // The third kind must not occur; it would be a pixel of the sample that the effect failed to
  // paint, or a sun with altered edges.
  for (size_t i = 0; i < pattern.size(); i += 3) {
    const Colour c{out.rgb[i], out.rgb[i + 1], out.rgb[i + 2]};
    if (c == kSampleSun) {
      ++sun;
    } else if (!std::equal(&pattern[i], &pattern[i] + 3, &out.rgb[i])) {
      ++other;
    }
  }
  // Without this lower bound a sun painted over completely would pass, since every pixel would
  // then equal the pattern.
  EXPECT_GT(sun, 1000);
  EXPECT_EQ(other, 0) << "pixels neither the sun's nor the pattern's";
}

TEST_F(Host, CancelWritesNothing) {
  quvo::image::WriteImage(At("in.png"), VariedPicture(40, 30), Format::Png);
  // The slider is moved and a preview painted before the cancel, so there is a finished render at
  // hand that must not reach the file.
  EXPECT_TRUE(Succeeded(Run({"apply", "--cancel", "--preview", "1", "--red", "10", "{dir}/in.png",
                             "-o", "{dir}/out.png"})));
  EXPECT_EQ(Files(), std::set<std::string>{"in.png"});
}

TEST_F(Host, TheInputMayBeTheOutput) {
  WriteBytes(At("in.ppm"), PpmBytes(VariedPicture(40, 30)));
  // The picture must be read whole before its file is replaced. The list of files then shows that
  // no temporary was left beside it.
  ASSERT_TRUE(Succeeded(Run({"apply", "{dir}/in.ppm", "-o", "{dir}/in.ppm"})));
  EXPECT_TRUE(SamePixels(PatternRgb(40, 30, kFreshThreadAngles[1], {}),
                         quvo::image::ReadImage(At("in.ppm"))));
  EXPECT_EQ(Files(), std::set<std::string>{"in.ppm"});
}

TEST_F(Host, TheLimitOnPixelsIsInclusive) {
  WriteBytes(At("in.ppm"), PpmBytes(VariedPicture(40, 30)));
  // 40 × 30 is exactly 1200 pixels and is accepted; the case OverTheLimitGiven refuses the same
  // picture with 1199.
  EXPECT_TRUE(
      Succeeded(Run({"apply", "--max-pixels", "1200", "{dir}/in.ppm", "-o", "{dir}/out.png"})));
  EXPECT_TRUE(fs::exists(At("out.png")));
}

// ---- What goes wrong -----------------------------------------------------

struct ErrorCase {
  const char* name;
  // Makes the files the case needs; null where it needs none.
  std::function<void(const fs::path& dir)> setup;
  std::vector<std::string> args;
  // 1 for a run that failed at its work, 2 for arguments that were refused, which are followed by
  // the usage.
  int status;
  // The first line of standard error (with {dir}); for status 1 the only
  // line, which must start with it.
  std::string message;
  // Values may contain "{dir}" too; an empty optional takes the variable out of the program's
  // environment.
  std::map<std::string, std::optional<std::string>> environment = {};
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

void SmallPng(const fs::path& dir) {
  quvo::image::WriteImage(dir / "in.png", VariedPicture(40, 30), Format::Png);
}

class Refuses : public Host, public ::testing::WithParamInterface<ErrorCase> {};

// The folder is listed after the case's setup and again after the run, and both lists must be
// equal, so the files and folders the setup made do not count as left behind.
TEST_P(Refuses, WithOneMessageAndLeavesNoFileBehind) {
  const ErrorCase& c = GetParam();
  // An empty std::function throws when called, hence the check for cases without a setup.
  if (c.setup) c.setup(folder_.path());
  const std::set<std::string> before = Files();
  RunSettings settings;
  // An empty optional has to be passed on as it is: turning it into an empty string would set the
  // variable instead of removing it.
  for (const auto& [name, value] : c.environment)
    settings.environment[name] =
        value ? std::optional(Replace(*value, "{dir}", folder_.path().string())) : value;
  const ProcessResult ran = Run(c.args, settings);
  EXPECT_EQ(ran.status, c.status) << ran.err;
  EXPECT_EQ(ran.out, "");
  const std::string message = Replace(c.message, "{dir}", folder_.path().string());
  // Without a newline find gives npos and the whole text becomes `first`; the comparison with
  // first + "\n" then fails, so an unfinished line is noticed.
  const std::string first = ran.err.substr(0, ran.err.find('\n'));
  // A failed run may add the system's own words after the expected start, so only the beginning is
  // compared, but there must be one line and no more. A usage error is compared whole and must be
  // followed by the usage text.
  if (c.status == 1) {
    EXPECT_TRUE(first.starts_with(message)) << first;
    EXPECT_EQ(ran.err, first + "\n") << "one line";
  } else {
    EXPECT_EQ(first, message);
    EXPECT_NE(ran.err.find("\nusage: quvo-host "), std::string::npos) << ran.err;
  }
  EXPECT_EQ(Files(), before);
}

// Returns a setup that writes the file when the test runs, long after this call. The content is
// copied into it; of the name only the pointer is, so the name must be a string literal or live as
// long.
std::function<void(const fs::path&)> File(const char* name, std::string content) {
  return [=](const fs::path& dir) { WriteBytes(dir / name, {content.begin(), content.end()}); };
}

const std::vector<std::string> kApplyIn = {"apply", "{dir}/in.png", "-o", "{dir}/out.png"};

// Puts the options behind "apply": {"--red", "100"} gives apply --red 100 {dir}/in.png -o
// {dir}/out.png. The shared list is copied, not changed.
std::vector<std::string> ApplyWith(std::vector<std::string> options) {
  std::vector<std::string> args = kApplyIn;
  args.insert(args.begin() + 1, options.begin(), options.end());
  return args;
}

// Cases of status 2 are refused from the arguments alone; most still have a good in.png, so that
// the missing input cannot be what stops the run. Cases of status 1 get past the arguments and
// fail on a file, a plug-in or the open dialog. Where a message ends in ": " the system's reason
// follows, which the test does not fix.
INSTANTIATE_TEST_SUITE_P(
    Errors, Refuses,
    ::testing::Values(
        ErrorCase{"TruncatedPng",
                  [](const fs::path& dir) {
                    SmallPng(dir);
                    std::vector<uint8_t> bytes = ReadBytes(dir / "in.png");
                    // Half the file still begins with the signature and a good header, so it is
                    // recognised as a PNG and fails only when its data run out.
                    bytes.resize(bytes.size() / 2);
                    WriteBytes(dir / "in.png", bytes);
                  },
                  kApplyIn, 1, "quvo-host: {dir}/in.png: truncated"},
        ErrorCase{"NotAPng",
                  File("photo.png", "hello"),
                  {"apply", "{dir}/photo.png", "-o", "{dir}/out.png"},
                  1,
                  "quvo-host: {dir}/photo.png: not a PNG file"},
        ErrorCase{"NoImageAtAll",
                  File("data", "hello"),
                  {"apply", "{dir}/data", "-o", "{dir}/out.png"},
                  1,
                  "quvo-host: {dir}/data: not a PNG, JPEG, BMP, PPM, TIFF, WebP or GIF file"},
        ErrorCase{"AbsurdSize",
                  File("big.ppm", "P6\n120000 90000\n255\n"),
                  {"apply", "{dir}/big.ppm", "-o", "{dir}/out.png"},
                  1,
                  "quvo-host: {dir}/big.ppm: 120000 × 90000 pixels is larger than this program "
                  "handles"},
        ErrorCase{
            "OverTheLimitGiven", SmallPng, ApplyWith({"--max-pixels", "1199"}), 1,
            "quvo-host: {dir}/in.png: 40 × 30 pixels is more than --max-pixels allows (1199)"},
        ErrorCase{"MissingInput", nullptr, kApplyIn, 1, "quvo-host: {dir}/in.png: "},
        ErrorCase{"NoOutputFolder",
                  SmallPng,
                  {"apply", "{dir}/in.png", "-o", "{dir}/nowhere/out.png"},
                  1,
                  "quvo-host: {dir}/nowhere/out.png: cannot write"},
        ErrorCase{"PluginNotAModule", SmallPng, ApplyWith({"--plugin", "{dir}/in.png"}), 1,
                  "quvo-host: {dir}/in.png: cannot be loaded as a module"},
        ErrorCase{"PluginWithoutRegistration", SmallPng, ApplyWith({"--plugin", QUVO_PMWIN_PATH}),
                  1, "quvo-host: " QUVO_PMWIN_PATH ": not a plug-in module"},
        ErrorCase{"MissingPlugin", SmallPng, ApplyWith({"--plugin", "{dir}/none.so"}), 1,
                  "quvo-host: {dir}/none.so: no such file"},
        ErrorCase{"NoPluginInTheFolder",
                  [](const fs::path& dir) {
                    SmallPng(dir);
                    // The folder exists but holds nothing, which is another error than a folder or
                    // a plug-in that is missing.
                    fs::create_directory(dir / "empty");
                  },
                  kApplyIn,
                  1,
                  "quvo-host: no plug-in found in {dir}/empty (QUVO_PLUGIN_PATH)",
                  {{"QUVO_PLUGIN_PATH", "{dir}/empty"}}},
        // The editor: the picture is read before any window opens, and a
        // window nobody could see is refused.
        ErrorCase{"GuiWithoutADisplay",
                  SmallPng,
                  {"gui", "{dir}/in.png"},
                  1,
                  "quvo-host: cannot open a window: no display to show a window on",
                  {{"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"SDL_VIDEODRIVER", std::nullopt},
                   {"XDG_RUNTIME_DIR", "{dir}"},
                   {"XDG_STATE_HOME", "{dir}/state"}}},
        ErrorCase{
            "GuiOfAMissingFile", nullptr, {"gui", "{dir}/in.png"}, 1, "quvo-host: {dir}/in.png: "},
        ErrorCase{"GuiOfTwoFiles",
                  SmallPng,
                  {"gui", "{dir}/in.png", "{dir}/in.png"},
                  2,
                  "quvo-host: gui opens one file"},
        ErrorCase{"GuiWritesNoOutput",
                  SmallPng,
                  {"gui", "{dir}/in.png", "-o", "{dir}/out.png"},
                  2,
                  "quvo-host: -o is not an option of gui"},
        // Usage.
        ErrorCase{"UnknownOutputFormat",
                  SmallPng,
                  {"apply", "{dir}/in.png", "-o", "{dir}/out.xcf"},
                  2,
                  "quvo-host: cannot tell the format of '{dir}/out.xcf' from its name: use .png, "
                  ".jpg, .jpeg, .tif, .tiff, .webp, .bmp, .ppm, .pgm, .pbm, .pam or .pnm"},
        ErrorCase{"GifIsNotWritten",
                  SmallPng,
                  {"apply", "{dir}/in.png", "-o", "{dir}/out.gif"},
                  2,
                  "quvo-host: GIF files are read, not written: '{dir}/out.gif' needs another "
                  "name, with .png, .jpg, .jpeg, .tif, .tiff, .webp, .bmp, .ppm, .pgm, .pbm, .pam "
                  "or .pnm"},
        ErrorCase{"SliderPastItsEnd", SmallPng, ApplyWith({"--red", "100"}), 2,
                  "quvo-host: --red takes a slider position from 0 to 99, not '100'"},
        ErrorCase{"NegativeSlider", SmallPng, ApplyWith({"--spacing", "-1"}), 2,
                  "quvo-host: --spacing takes a slider position from 0 to 99, not '-1'"},
        ErrorCase{"SliderWithJunk", SmallPng, ApplyWith({"--green=5x"}), 2,
                  "quvo-host: --green takes a slider position from 0 to 99, not '5x'"},
        ErrorCase{"SliderOverflowing", SmallPng, ApplyWith({"--blue", "18446744073709551617"}), 2,
                  "quvo-host: --blue takes a slider position from 0 to 99, not "
                  "'18446744073709551617'"},
        ErrorCase{"SliderByLabelPastItsEnd", SmallPng, ApplyWith({"--slider", "red=100"}), 2,
                  "quvo-host: --slider red takes a slider position from 0 to 99, not '100'"},
        ErrorCase{"SliderWithoutPosition", SmallPng, ApplyWith({"--slider", "Red"}), 2,
                  "quvo-host: --slider takes LABEL=P, a slider's label and its position, not "
                  "'Red'"},
        ErrorCase{"SliderWithoutLabel", SmallPng, ApplyWith({"--slider=Red", "--slider", "=5"}), 2,
                  "quvo-host: --slider takes LABEL=P, a slider's label and its position, not "
                  "'Red'"},
        ErrorCase{"SliderLabelledTwice", SmallPng,
                  ApplyWith({"--slider", "Blue=1", "--slider", "Blue=2"}), 2,
                  "quvo-host: --slider Blue is given twice"},
        ErrorCase{"SliderLabelledTwiceInOtherCases", SmallPng,
                  ApplyWith({"--slider", "Blue=1", "--slider", "blue=2"}), 2,
                  "quvo-host: --slider Blue and --slider blue name one slider"},
        ErrorCase{"SliderByLabelAndByName", SmallPng,
                  ApplyWith({"--slider", "SPACING=1", "--spacing", "2"}), 2,
                  "quvo-host: --slider SPACING and --spacing name one slider"},
        ErrorCase{"SliderByNameAndByLabel", SmallPng,
                  ApplyWith({"--green", "1", "--slider=green=2"}), 2,
                  "quvo-host: --green and --slider green name one slider"},
        // Once the dialog is open: a failed run, nothing written.
        ErrorCase{"SliderOfAnUnknownLabel", SmallPng, ApplyWith({"--slider", "Radius=3"}), 1,
                  "quvo-host: the effect's dialog has no slider labelled Radius: use Red, Green, "
                  "Blue or Spacing"},
        ErrorCase{"ShotOfASliderOfAnUnknownLabel",
                  SmallPng,
                  {"shot", "--slider", "Colour=3", "{dir}/in.png", "-o", "{dir}/out.png"},
                  1,
                  "quvo-host: the effect's dialog has no slider labelled Colour: use Red, Green, "
                  "Blue or Spacing"},
        ErrorCase{
            "ColourOfTwo", SmallPng, ApplyWith({"--transparent", "1,2"}), 2,
            "quvo-host: --transparent takes a colour as R,G,B, each from 0 to 255, not '1,2'"},
        ErrorCase{"ColourOfFour", SmallPng, ApplyWith({"--transparent", "1,2,3,4"}), 2,
                  "quvo-host: --transparent takes a colour as R,G,B, each from 0 to 255, not "
                  "'1,2,3,4'"},
        ErrorCase{"ColourPastItsEnd", SmallPng, ApplyWith({"--transparent=1,2,256"}), 2,
                  "quvo-host: --transparent takes a colour as R,G,B, each from 0 to 255, not "
                  "'1,2,256'"},
        ErrorCase{"ColourWithAGap", SmallPng, ApplyWith({"--transparent", "1,,3"}), 2,
                  "quvo-host: --transparent takes a colour as R,G,B, each from 0 to 255, not "
                  "'1,,3'"},
        // Where the effect acts and how it shows.
        ErrorCase{"KeptColourOfTwo", SmallPng, ApplyWith({"--keep", "1,2/3"}), 2,
                  "quvo-host: --keep takes a colour as R,G,B, each from 0 to 255, not '1,2'"},
        ErrorCase{"KeptToleranceTooFar", SmallPng, ApplyWith({"--keep", "1,2,3/443"}), 2,
                  "quvo-host: --keep takes a tolerance after its colour's '/' from 0 to 442, not "
                  "'443'"},
        ErrorCase{"KeptToleranceMissing", SmallPng, ApplyWith({"--keep", "1,2,3/"}), 2,
                  "quvo-host: --keep takes a tolerance after its colour's '/' from 0 to 442, not "
                  "''"},
        ErrorCase{"RegionOfThree", SmallPng, ApplyWith({"--region", "1,2,3"}), 2,
                  "quvo-host: --region takes X,Y,W,H: its left and top edge from the picture's "
                  "top left, its width and its height, in pixels, not '1,2,3'"},
        ErrorCase{"RegionOfNoWidth", SmallPng, ApplyWith({"--region", "1,2,0,4"}), 2,
                  "quvo-host: --region takes X,Y,W,H: its left and top edge from the picture's "
                  "top left, its width and its height, in pixels, not '1,2,0,4'"},
        ErrorCase{"RegionAndMask", SmallPng,
                  ApplyWith({"--region", "1,2,3,4", "--mask", "{dir}/in.png"}), 2,
                  "quvo-host: --region and --mask: give one of them"},
        ErrorCase{"InvertedNothing", SmallPng, ApplyWith({"--invert-mask"}), 2,
                  "quvo-host: --invert-mask goes with --region or --mask"},
        ErrorCase{"FeatheredNothing", SmallPng, ApplyWith({"--feather", "0"}), 2,
                  "quvo-host: --feather goes with --region or --mask"},
        ErrorCase{"OpacityPastItsEnd", SmallPng, ApplyWith({"--opacity", "101"}), 2,
                  "quvo-host: --opacity takes an opacity in percent from 0 to 100, not '101'"},
        ErrorCase{"ModeUnknown", SmallPng, ApplyWith({"--mode", "burn"}), 2,
                  "quvo-host: --mode takes one of normal, multiply, screen, overlay, darken, "
                  "lighten, colour-dodge, colour-burn, hard-light, soft-light, difference, "
                  "exclusion, hue, saturation, colour, luminosity, not 'burn'"},
        ErrorCase{"ModeTwice", SmallPng, ApplyWith({"--mode", "screen", "--mode=hue"}), 2,
                  "quvo-host: --mode is given twice"},
        ErrorCase{"ModeOfGui", SmallPng, {"gui", "--mode", "screen", "{dir}/in.png"}, 2,
                  "quvo-host: --mode is not an option of gui"},
        ErrorCase{"RegionOutsideThePicture", SmallPng, ApplyWith({"--region", "40,0,5,5"}), 1,
                  "quvo-host: {dir}/in.png: the region covers no pixel of the picture (40 × 30 "
                  "pixels)"},
        ErrorCase{"MaskOfAnotherSize",
                  [](const fs::path& dir) {
                    SmallPng(dir);
                    // 30 × 40 has the same 1200 pixels as the picture's 40 × 30: a check of the
                    // number alone would let this mask through.
                    quvo::image::WriteImage(dir / "mask.png", VariedPicture(30, 40), Format::Png);
                  },
                  ApplyWith({"--mask", "{dir}/mask.png"}), 1,
                  "quvo-host: {dir}/mask.png: the mask is 30 × 40 pixels, {dir}/in.png 40 × 30 "
                  "pixels"},
        ErrorCase{"MaskMissing", SmallPng, ApplyWith({"--mask", "{dir}/none.png"}), 1,
                  "quvo-host: {dir}/none.png: "},
        ErrorCase{"MaskAllBlack",
                  [](const fs::path& dir) {
                    SmallPng(dir);
                    Image black;
                    black.width = 40;
                    black.height = 30;
                    // A black mask of the right size, so the run gets past the comparison of sizes
                    // and fails because no pixel is covered.
                    black.rgb.assign(40 * 30 * 3, 0);
                    quvo::image::WriteImage(dir / "mask.png", black, Format::Png);
                  },
                  ApplyWith({"--mask", "{dir}/mask.png"}), 1,
                  "quvo-host: {dir}/in.png: the mask covers no pixel of the picture (40 × 30 "
                  "pixels)"},
        ErrorCase{"PreviewNotACount", SmallPng, ApplyWith({"--preview", "x"}), 2,
                  "quvo-host: --preview takes a number of presses from 0 to 1000, not 'x'"},
        ErrorCase{"QualityZero",
                  SmallPng,
                  {"apply", "--quality", "0", "{dir}/in.png", "-o", "{dir}/out.jpg"},
                  2,
                  "quvo-host: --quality takes a quality from 1 to 100, not '0'"},
        ErrorCase{"SubsamplingUnknown", SmallPng, ApplyWith({"--subsampling", "411"}), 2,
                  "quvo-host: --subsampling takes 444, 422 or 420, not '411'"},
        ErrorCase{"StripUnknownGroup", SmallPng, ApplyWith({"--strip", "location"}), 2,
                  "quvo-host: --strip takes gps, camera or all, not 'location'"},
        ErrorCase{"ScaleUnknown",
                  SmallPng,
                  {"gui", "--scale", "3", "{dir}/in.png"},
                  2,
                  "quvo-host: --scale takes 1, 1.25, 1.5 or 2, not '3'"},
        ErrorCase{"OptimizeTakesNoValue", SmallPng, ApplyWith({"--optimize=yes"}), 2,
                  "quvo-host: --optimize takes no value"},
        ErrorCase{"MaxPixelsZero", SmallPng, ApplyWith({"--max-pixels", "0"}), 2,
                  "quvo-host: --max-pixels takes a number of pixels from 1 to 715827882, not '0'"},
        ErrorCase{"HistoryMemoryPastItsEnd",
                  SmallPng,
                  {"gui", "--history-memory", "4097", "{dir}/in.png"},
                  2,
                  "quvo-host: --history-memory takes a size in MB from 1 to 4096, not '4097'"},
        ErrorCase{"HistoryMemoryIsTheEditors", SmallPng, ApplyWith({"--history-memory=64"}), 2,
                  "quvo-host: --history-memory is not an option of apply"},
        ErrorCase{"CancelIsNoShot",
                  SmallPng,
                  {"shot", "--cancel", "{dir}/in.png", "-o", "{dir}/out.png"},
                  2,
                  "quvo-host: --cancel is not an option of shot"},
        ErrorCase{"NoOutput",
                  SmallPng,
                  {"apply", "{dir}/in.png"},
                  2,
                  "quvo-host: no output file: give one with -o FILE"},
        ErrorCase{"TwoInputs",
                  SmallPng,
                  {"apply", "{dir}/in.png", "{dir}/in.png", "-o", "x.png"},
                  2,
                  "quvo-host: -o names the output of one picture: for several, give --output-dir "
                  "DIR"},
        ErrorCase{"UnknownOption", SmallPng, ApplyWith({"--yellow", "3"}), 2,
                  "quvo-host: unknown option '--yellow'"},
        ErrorCase{"OptionTwice", SmallPng, ApplyWith({"--red", "1", "--red=2"}), 2,
                  "quvo-host: --red is given twice"},
        ErrorCase{"ValueMissing",
                  SmallPng,
                  {"apply", "{dir}/in.png", "-o"},
                  2,
                  "quvo-host: -o needs a value"},
        ErrorCase{"NoCommand", nullptr, {}, 2, "quvo-host: no command given"},
        ErrorCase{"UnknownCommand", nullptr, {"paint"}, 2, "quvo-host: unknown command 'paint'"},
        ErrorCase{"ListTakesNoFile",
                  SmallPng,
                  {"list", "{dir}/in.png"},
                  2,
                  "quvo-host: list takes no file; name a plug-in with --plugin"}),
    [](const auto& info) { return info.param.name; });

// A PNG chunk's check value, as zlib computes it.
uint32_t Crc32(const uint8_t* data, size_t length) {
  // The 0 is zlib's starting value. The length is narrowed to zlib's own type, which is ample for
  // the 17 bytes given here.
  return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(length)));
}

// A small PNG whose header claims other sides, its CRC right.
std::vector<uint8_t> PngClaiming(uint32_t width, uint32_t height) {
  // The pixel data remain those of 7 × 5; only the header lies. The program is expected to refuse
  // the file before it gets to them.
  std::vector<uint8_t> png = quvo::image::EncodeImage(VariedPicture(7, 5), Format::Png);
  // PNG numbers are stored with the highest byte first: 100000 becomes 0, 1, 134, 160.
  auto put = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  };
  put(16, width);  // IHDR: length, type, width, height, five bytes more, CRC
  put(20, height);
  // The check value covers the chunk's type and its 13 data bytes, 17 bytes from offset 12, and
  // stands right behind them at 12 + 17 = 29. It must be computed after both sides are written, or
  // a reader would refuse the header as damaged instead of too large.
  put(29, Crc32(png.data() + 12, 17));
  return png;
}

// A small file claiming more pixels than the program takes is refused from
// its header, in a space where the pixels it claims could never be had: had
// any of their memory been asked for first, the message would be of memory.
TEST_F(Host, APngClaimingTooManyPixelsIsRefusedBeforeTheirMemory) {
  if (kSanitized)
    GTEST_SKIP() << "the sanitizer's shadow (512 MB on i386) cannot be reserved under this limit";
  RunSettings limited;
  // 96 MB. Even the smallest claim below, 10001 × 10000 pixels at three bytes each, would need
  // about 300 MB.
  limited.addressSpace = 96 << 20;
  // Past what can be held at all, and past the default --max-pixels.
  const std::string kTooLarge = " pixels is larger than this program handles\n";
  const std::string kOverLimit = " pixels is more than --max-pixels allows (100000000)\n";
  // The messages are held by reference, so the two strings above must outlive the table. The last
  // entry is 100,010,000 pixels, just past the default limit of 100,000,000; the first is ten
  // thousand million, past what --max-pixels can be set to.
  const struct {
    uint32_t width, height;
    const std::string& message;
  } sides[] = {{100000, 100000, kTooLarge}, {20000, 20000, kOverLimit}, {10001, 10000, kOverLimit}};
  for (const auto& s : sides) {
    const std::string claim = std::to_string(s.width) + " × " + std::to_string(s.height);
    SCOPED_TRACE(claim);
    // Written over in each turn, so the folder holds one input at the end of every run.
    WriteBytes(At("in.png"), PngClaiming(s.width, s.height));
    const ProcessResult ran = Run(kApplyIn, limited);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "quvo-host: " + At("in.png").string() + ": " + claim + s.message);
    EXPECT_EQ(Files(), std::set<std::string>{"in.png"});
  }
}

// A good PNG header, then zeros without end down a pipe: refused in one line
// once the most a 100 × 100 picture can take has been read, in an address
// space a tenth of what was read before (1 GB), and nothing written.
TEST_F(Host, EndlessDataAfterAGoodHeaderIsReadNoFurtherThanThePictureCanTake) {
  if (kSanitized)
    GTEST_SKIP() << "the sanitizer's shadow (512 MB on i386) cannot be reserved under this limit";
  std::vector<uint8_t> header = PngClaiming(100, 100);
  // 8 bytes of signature and 25 of IHDR: length 4, type 4, data 13, check value 4. What follows in
  // the pipe is read as the next chunks.
  header.resize(33);  // the signature and IHDR
  WriteBytes(At("header"), header);
  RunSettings limited;
  limited.addressSpace = 320 << 20;
  // The argument after the script becomes its $0, which is how the program's path gets in without
  // quoting it into the text. The status of a pipeline is that of its last command, here the
  // program's; cat is ended by the broken pipe once the program stops reading. The names header
  // and out.png are relative to the folder the shell runs in.
  const ProcessResult ran =
      RunIn(dir(), "/bin/sh",
            {"-c", "{ cat header; exec cat /dev/zero; } | exec \"$0\" apply /dev/stdin -o out.png",
             QUVO_HOST_PATH},
            limited);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err,
            "quvo-host: /dev/stdin: more data than a PNG of 100 × 100 pixels can hold (65 MB)\n");
  // The output name was relative to this same folder, so a partial out.png would show up here.
  EXPECT_EQ(Files(), std::set<std::string>{"header"});
}

// The host's buffer fits, the module's copy of it does not: the module says
// so in its box, delivers nothing, and the host writes nothing.
TEST_F(Host, AnEffectThatDeliversNoImageFailsTheApply) {
  if (kSanitized)
    GTEST_SKIP() << "the sanitizer's shadow (512 MB on i386) cannot be reserved under this limit";
  constexpr int kSide = 3000;
  Image big;
  big.width = big.height = kSide;
  // One grey value everywhere keeps the file small; the memory needed depends on the sides, 3000 ×
  // 3000 × 3 = 27,000,000 bytes.
  big.rgb.assign(static_cast<size_t>(kSide) * kSide * 3, 90);
  quvo::image::WriteImage(At("big.png"), big, Format::Png);
  big = Image{};
  // The program, its decoded picture and its buffer (about 2 × 27 MB and a
  // few MB of its own) fit; the module's copy and its pattern (2 × 27 MB
  // more) do not.
  const uint64_t picture = uint64_t{kSide} * kSide * 3;
  RunSettings limited;
  // 3 × 27,000,000 + 8,388,608 = 89,388,608 bytes. The host's two buffers take 54 million of them,
  // and the module's two more would bring it to 108 million. A change in how many copies the host
  // holds moves this margin.
  limited.addressSpace = 3 * picture + (8 << 20);
  const ProcessResult ran = Run({"apply", "{dir}/big.png", "-o", "{dir}/out.png"}, limited);
  EXPECT_EQ(ran.status, 1);
  EXPECT_TRUE(ran.err.starts_with("quvo-host: the effect delivered no image: ")) << ran.err;
  // The text of the module's box is part of the message and must be brought onto the one line.
  EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
  EXPECT_EQ(Files(), std::set<std::string>{"big.png"});
}

// ---- Writing the output --------------------------------------------------

mode_t ModeOf(const fs::path& file) {
  struct stat status {};
  EXPECT_EQ(stat(file.c_str(), &status), 0) << file;
  // Keeps the nine permission bits and drops the file's type, so that the result can be compared
  // with a mode such as 0640.
  return status.st_mode & 0777;
}

class WritesOutput : public Host, public ::testing::WithParamInterface<FileSystemCase> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running at all. Classes derived from this one get
    // the same check.
    if (!kPreloadable) GTEST_SKIP() << kNotPreloadable;
    Host::SetUp();
  }
};

// Runs twice on the same file system case: first where no output exists, then over the file just
// made, which is the input as well. The two go different ways for the mode: a new file follows the
// umask, an old one hands its mode on.
TEST_P(WritesOutput, ANewFileAndOneWrittenOverWholeWithTheirModesAndNothingElse) {
  const RunSettings settings = Preloaded(GetParam());
  WriteBytes(At("in.ppm"), PpmBytes(VariedPicture(40, 30)));
  // The mask can only be read by setting it, so it is set to 0 and put back at once. The program
  // inherits it: with 022 a new file gets 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  ASSERT_TRUE(Succeeded(Run({"apply", "{dir}/in.ppm", "-o", "{dir}/out.png"}, settings)));
  EXPECT_TRUE(SamePixels(PatternRgb(40, 30, kFreshThreadAngles[1], {}),
                         quvo::image::ReadImage(At("out.png"))));
  EXPECT_EQ(ModeOf(At("out.png")), 0666 & ~mask);

  // 0640 differs from what a usual umask gives a new file, so a replacement that forgot the old
  // mode would be seen.
  ASSERT_EQ(chmod(At("out.png").c_str(), 0640), 0);
  ASSERT_TRUE(
      Succeeded(Run({"apply", "--red", "30", "{dir}/out.png", "-o", "{dir}/out.png"}, settings)));
  // Only red was moved; the second run is a new process and draws the same angle as the first.
  EXPECT_TRUE(SamePixels(PatternRgb(40, 30, kFreshThreadAngles[1], {.red = 30}),
                         quvo::image::ReadImage(At("out.png"))));
  EXPECT_EQ(ModeOf(At("out.png")), 0640u);
  // Where a named temporary is used, this also shows that it was renamed and not left beside the
  // output.
  EXPECT_EQ(Files(), (std::set<std::string>{"in.ppm", "out.png"}));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, WritesOutput,
                         ::testing::Values(kAsItIs, kWithoutEmptyPathLinks, kWithoutUnnamedFiles),
                         [](const auto& info) { return info.param.name; });

// Killed in the middle of writing its output (SIGKILL, half the file
// written), the program leaves no file where there was none, the old file
// whole where there was one, and no temporary file: the output is written
// into a file without a name. (Where the file system has no unnamed files,
// the named temporary stays behind; nothing can remove it after a kill.)
class KilledWhileWriting : public WritesOutput {};

TEST_P(KilledWhileWriting, LeavesTheOldFileOrNoneAndNoTemporary) {
  FileSystemCase c = GetParam();
  // Added to the case's own variables, so the kill is tried with each way of naming the finished
  // file.
  c.environment["QUVO_TEST_KILL_IN_WRITE"] = "1";
  const RunSettings settings = Preloaded(c);
  // Large and hard to compress, so the old file has plenty of bytes in which damage would show.
  quvo::image::WriteImage(At("in.png"), VariedPicture(300, 200), Format::Png);
  const std::vector<uint8_t> old = ReadBytes(At("in.png"));

  ProcessResult ran = Run({"apply", "{dir}/in.png", "-o", "{dir}/out.png"}, settings);
  // The tests take -1 as the status of a program ended by a signal. Any other value means that it
  // got through its writing, and the checks below would prove nothing.
  EXPECT_EQ(ran.status, -1) << "not killed: " << ran.err;
  EXPECT_EQ(Files(), std::set<std::string>{"in.png"});

  ran = Run({"apply", "{dir}/in.png", "-o", "{dir}/in.png"}, settings);
  EXPECT_EQ(ran.status, -1) << "not killed: " << ran.err;
  EXPECT_EQ(Files(), std::set<std::string>{"in.png"});
  // The list of names alone would not notice a file cut short, so the old bytes are compared too.
  EXPECT_EQ(ReadBytes(At("in.png")), old);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, KilledWhileWriting,
                         ::testing::Values(kAsItIs, kWithoutEmptyPathLinks),
                         [](const auto& info) { return info.param.name; });

// ---- Plug-ins ------------------------------------------------------------

// QUVO_PLUGIN_PATH set to a folder, or not set at all.
RunSettings PluginPath(std::optional<std::string> folder) {
  // The entry is made even when it is empty. ModuleHost::Run adds the built module's folder only
  // where no entry exists, so an empty one keeps the variable unset instead of getting that
  // default.
  RunSettings settings;
  settings.environment["QUVO_PLUGIN_PATH"] = std::move(folder);
  return settings;
}

TEST_F(Host, ListsTheModulesItRegistersAndWarnsOfTheOthers) {
  // Three kinds of file: a module that registers, a file named like a module that cannot be
  // loaded, and one with another extension, which must be neither listed nor warned of.
  fs::create_directory(At("plugins"));
  fs::copy_file(kModule, At("plugins/quvorbar.so"));
  WriteBytes(At("plugins/broken.so"), {'n', 'o', 't', ' ', 'E', 'L', 'F'});
  WriteBytes(At("plugins/readme.txt"), {'h', 'i'});
  const RunSettings folder = PluginPath(At("plugins").string());
  const ProcessResult ran = Run({"list"}, folder);
  EXPECT_EQ(ran.status, 0);
  // One line for each effect, its fields parted by tabs and the module's path last.
  EXPECT_EQ(ran.out, "Quvo Render Bars\tQuvo Render Bars...\tPluginEntryPoint\t" +
                         At("plugins/quvorbar.so").string() + "\n");
  const std::string warning =
      "quvo-host: warning: " + At("plugins/broken.so").string() + ": cannot be loaded as a module";
  EXPECT_TRUE(ran.err.starts_with(warning)) << ran.err;
  // Exactly one newline: one warning for the broken module and none for readme.txt.
  EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;

  // apply goes past the broken one to the first that registers.
  WriteBytes(At("in.ppm"), PpmBytes(VariedPicture(40, 30)));
  const ProcessResult applied = Run({"apply", "{dir}/in.ppm", "-o", "{dir}/out.png"}, folder);
  // Not Succeeded, since the warning of the broken module is expected here as well.
  EXPECT_EQ(applied.status, 0) << applied.err;
  EXPECT_TRUE(applied.err.starts_with(warning)) << applied.err;
  EXPECT_TRUE(SamePixels(PatternRgb(40, 30, kFreshThreadAngles[1], {}),
                         quvo::image::ReadImage(At("out.png"))));
}

TEST_F(Host, ListsTheModuleNamed) {
  // The folder named in the variable does not exist, so the listing can come only from --plugin;
  // the empty standard error shows that the folder was not complained of either.
  const ProcessResult ran = Run({"list", "--plugin", kModule.string()}, PluginPath("/nowhere"));
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out,
            "Quvo Render Bars\tQuvo Render Bars...\tPluginEntryPoint\t" + kModule.string() + "\n");
  EXPECT_EQ(ran.err, "");
}

TEST_F(Host, FindsThePluginBesideTheProgramWithoutBeingTold) {
  WriteBytes(At("in.ppm"), PpmBytes(VariedPicture(40, 30)));
  // The empty optional unsets the variable, so the program has to look in its own places. The
  // pattern in the output proves that the plug-in it found there is the module under test.
  const ProcessResult ran =
      Run({"apply", "{dir}/in.ppm", "-o", "{dir}/out.png"}, PluginPath(std::nullopt));
  ASSERT_TRUE(Succeeded(ran));
  EXPECT_TRUE(SamePixels(PatternRgb(40, 30, kFreshThreadAngles[1], {}),
                         quvo::image::ReadImage(At("out.png"))));
}

// ---- The dialog's picture ------------------------------------------------

TEST_F(Host, ShotDrawsTheDialogWithTheLastPreview) {
  // After one ~Preview the preview shows the second render, with the
  // sliders as moved; a red byte equal to the transparent colour's blue is
  // shown one more.
  ASSERT_TRUE(Succeeded(Run({"shot", "--preview", "1", "--green", "60", "--transparent", "1,2,3",
                             "-o", "{dir}/dialog.png"})));
  EXPECT_EQ(Files(), std::set<std::string>{"dialog.png"});
  const Image shot = quvo::image::ReadImage(At("dialog.png"));
  ASSERT_EQ(shot.width, kDialogWidth);
  ASSERT_EQ(shot.height, kDialogHeight);

  // The opening takes the first angle and the press the second. A shot does not press ~Apply, so
  // no third render follows. Red stays at 99 and green is the 60 asked for.
  std::vector<uint8_t> preview =
      PatternRgb(kPreviewWidth, kPreviewHeight, kFreshThreadAngles[1], {99, 60, 0, 5});
  // The transparent colour is 1,2,3, so its blue is 3, and each red byte of 3 is expected as 4.
  // The step of three visits the red bytes only.
  for (size_t i = 0; i < preview.size(); i += 3)
    if (preview[i] == 3) preview[i] = 4;
  // Compares row by row because the rows lie at different distances: the preview's are packed at
  // its own width, the shot's at the dialog's. The caller must keep left and top so that the
  // preview fits inside the shot.
  auto matchesAt = [&](int left, int top) {
    for (int y = 0; y < kPreviewHeight; ++y) {
      const uint8_t* row = &shot.rgb[(static_cast<size_t>(top + y) * shot.width + left) * 3];
      if (!std::equal(row, row + kPreviewWidth * 3,
                      &preview[static_cast<size_t>(y) * kPreviewWidth * 3]))
        return false;
    }
    return true;
  };
  int found = 0;
  // Tries every place the preview can take, so the test does not depend on the dialog's layout. A
  // match adds 1; a sum of 0 means that the preview is missing or altered.
  for (int top = 0; top + kPreviewHeight <= shot.height; ++top)
    for (int left = 0; left + kPreviewWidth <= shot.width; ++left) found += matchesAt(left, top);
  EXPECT_EQ(found, 1) << "the preview, whole, once";
}

// ---- Progress, help, version ---------------------------------------------

TEST_F(Host, ShowsTheApplysProgressOnATerminal) {
  WriteBytes(At("in.ppm"), PpmBytes(VariedPicture(40, 30)));
  RunSettings terminal;
  // Run on a terminal, the program's progress is found in `out`, which is why the messages below
  // print that and not `err`.
  terminal.terminal = true;
  const ProcessResult ran = Run({"apply", "{dir}/in.ppm", "-o", "{dir}/out.png"}, terminal);
  EXPECT_EQ(ran.status, 0) << ran.out;
  // The bar must have been shown before it filled; the last line alone would not prove it.
  EXPECT_NE(ran.out.find("quvo-host: applying [          "), std::string::npos) << ran.out;
  // Forty marks at 100%. The terminal turns the newline at the end into a carriage return and a
  // newline.
  EXPECT_TRUE(ran.out.ends_with("applying [########################################] 100%\r\n"))
      << ran.out;
  // Piped, every other test sees nothing on standard error.
}

TEST_F(Host, HelpAndVersion) {
  const ProcessResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: quvo-host apply|shot [options] [INPUT] -o OUTPUT\n"));
  EXPECT_NE(help.out.find("QUVO_PLUGIN_PATH"), std::string::npos);
  EXPECT_EQ(help.err, "");
  // --help wins over a command that would otherwise be refused for want of an output.
  EXPECT_EQ(Run({"apply", "--red", "3", "--help"}).out, help.out);

  const ProcessResult version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  // The program's version first, as before, then one line for each library
  // of the image files: its name and a version of numbers alone (not
  // libtiff's whole banner, nor WebP's packed number).
  std::vector<std::string> lines;
  // Splits the text into lines. A line without its newline fails here, so the last one must be
  // ended as well.
  for (size_t at = 0; at < version.out.size();) {
    const size_t end = version.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << version.out;
    lines.push_back(version.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "quvo-host " QUVO_VERSION);
  const std::vector<std::string> libraries = {"libpng", "libjpeg-turbo", "libtiff", "libwebp",
                                              "giflib", "Exiv2",         "lcms2"};
  // Asserted before the loop, which reads lines[1 + i] for each library.
  ASSERT_EQ(lines.size(), 1 + libraries.size()) << version.out;
  // Numbers joined by at least one dot: 1.6.43 matches, while a lone 67072 or a version followed
  // by words does not, because regex_match has to cover the whole text.
  const std::regex number("[0-9]+(\\.[0-9]+)+");
  for (size_t i = 0; i < libraries.size(); ++i) {
    const std::string& line = lines[1 + i];
    // Must hold before the substr below, which would throw if the line were shorter than the
    // library's name.
    ASSERT_TRUE(line.starts_with(libraries[i] + " ")) << line;
    EXPECT_TRUE(std::regex_match(line.substr(libraries[i].size() + 1), number)) << line;
  }
  // Told by the library loaded, which is the one the tests are built with.
  EXPECT_EQ(lines[1], "libpng " PNG_LIBPNG_VER_STRING);
}

// What --help says of the formats, held against their table: its words
// with the lines joined, so that the wrapping does not matter.
TEST_F(Host, HelpListsTheFormatsOfTheirTable) {
  std::string help;
  // The result of Run lives until the loop ends, because binding its member keeps the whole
  // temporary alive. Each run of blanks and newlines becomes one blank and leading ones are
  // dropped: "a\n    b" turns into "a b".
  for (const char c : Run({"--help"}).out) {
    const bool space = c == ' ' || c == '\n';
    if (!space || (!help.empty() && help.back() != ' ')) help += space ? ' ' : c;
  }
  // The text between two phrases of the help. When the first is not found the result is empty and
  // the comparison with the table fails; when only the second is missing, everything to the end is
  // taken.
  const auto between = [&](const std::string& from, const std::string& to) {
    const size_t start = help.find(from);
    if (start == std::string::npos) return std::string();
    const size_t end = help.find(to, start + from.size());
    return help.substr(start + from.size(), end - start - from.size());
  };
  // Collects each dot followed by small letters or digits, in the order of the text, so that the
  // commas and words between them do not matter.
  const auto extensionsIn = [](const std::string& text) {
    std::vector<std::string> found;
    const std::regex extension(R"(\.[a-z0-9]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), extension);
         it != std::sregex_iterator(); ++it)
      found.push_back(it->str());
    return found;
  };

  // The table sorted three ways: the extensions that can be written, the names that can be read,
  // and the written formats without alpha.
  std::vector<std::string> written, read, opaque;
  for (const quvo::image::FormatRecord* record : quvo::image::Formats()) {
    // A kind read by another record is read as that one's.
    if (!record->readBy) read.emplace_back(record->readAs ? record->readAs : record->name);
    if (!record->encode) {
      // A format without an encoder needs its own sentence in the help, and is kept out of the two
      // lists of what is written.
      EXPECT_NE(help.find(std::string("; ") + record->name + " is read, not written."),
                std::string::npos)
          << record->name;
      continue;
    }
    if (!record->writes.alpha) opaque.emplace_back(record->name);
    for (const quvo::image::FileNames& names : record->names)
      if (names.written)
        for (const char* extension : names.extensions)
          written.push_back(std::string(".") + extension);
  }
  // Exactly the extensions written, in the table's order.
  EXPECT_EQ(extensionsIn(between("OUTPUT's format comes from its extension: ", ";")), written);
  std::string usualText;  // each written format's first extension
  for (const quvo::image::FormatRecord* record : quvo::image::Formats())
    for (const quvo::image::FileNames& names : record->names)
      if (names.written) {
        // The break leaves only the loop over one record's names, so each written format gives one
        // extension. The blank and comma after the last one stay, as the help goes on with "..."
        // there.
        usualText += std::string(names.extensions.front()) + ", ";
        break;
      }
  EXPECT_EQ(between("every result written as EXT (", "...)"), usualText);
  // Here only the presence of each name is checked, not the order or the words between them, since
  // the sentence is written for reading.
  const std::string inputs = between("INPUT may be ", ", recognised");
  for (const std::string& name : read) EXPECT_NE(inputs.find(name), std::string::npos) << name;
  const std::string withoutAlpha = between("Formats without alpha (", ")");
  // Joined by commas as the help joins them, with none before the first, so the two texts can be
  // compared whole.
  std::string opaqueText;
  for (const std::string& name : opaque) opaqueText += (opaqueText.empty() ? "" : ", ") + name;
  EXPECT_EQ(withoutAlpha, opaqueText);
}

}  // namespace
