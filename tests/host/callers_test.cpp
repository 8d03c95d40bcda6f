// quvo-host driven by another program: the result to standard output with
// -o - (encoded whole before its first byte), the picture from standard
// input with -, the run's progress in lines on a descriptor of the caller's
// (--progress-fd); and the Netpbm kinds each extension writes, as
// ImageMagick's identify tells them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "fixtures.h"
#include "host_program.h"
#include "image/image.h"
#include "program.h"

namespace {

namespace fs = std::filesystem;
using namespace quvo::test;
using quvo::image::Format;
using quvo::image::Image;

// Only the folder that holds this path is used: Run gives it to the program as the place to look
// for plug-ins.
const fs::path kModule = QUVO_MODULE_PATH;

// The tests here start the program as a process of its own and judge it by what a caller can see:
// its exit status, its streams and the files it leaves.
class Callers : public HostProgram {
 protected:
  void SetUp() override {
    HostProgram::SetUp();
    // Every test may count on in.png. Its size matters too: 40 by 30 is 1200 pixels, more than the
    // 100 a later test allows, and the message expected there names both sides.
    quvo::image::WriteImage(At("in.png"), VariedPicture(40, 30), Format::Png);
  }
  // Hides the base's Run so that no test can forget the plug-in path. The settings come by value,
  // so the entry added here stays out of the caller's own copy, which may serve several runs.
  ProcessResult Run(const std::vector<std::string>& args, RunSettings settings = {}) const {
    // try_emplace adds the variable only where it is absent, so a test that sets its own
    // QUVO_PLUGIN_PATH keeps it.
    settings.environment.try_emplace("QUVO_PLUGIN_PATH", kModule.parent_path().string());
    return HostProgram::Run(args, settings);
  }
  // Gives a file as a string so that it compares directly with ProcessResult's out. Building it
  // from the range keeps zero bytes, at which a C string would end.
  std::string Bytes(const std::string& name) const {
    const std::vector<uint8_t> bytes = ReadBytes(At(name));
    return std::string(bytes.begin(), bytes.end());
  }
};

// The last newline adds no empty line, so "a\nb\n" and "a\nb" both give two lines. Whoever cares
// whether the text ended in a newline has to look at the text itself, as ToldAsLines does. An
// empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines --progress-fd tells of a run that ends well or fails: "progress
// P" rising from 0, then one last line.
::testing::AssertionResult ToldAsLines(const std::string& told, const std::string& last) {
  const std::vector<std::string> lines = Lines(told);
  // Lines would hide a last line cut short, so the newline is checked on the raw text, and
  // emptiness before back(). Two lines are the least a run can tell: "progress 0" and its ending.
  if (told.empty() || told.back() != '\n' || lines.size() < 2)
    return ::testing::AssertionFailure() << "not whole lines: '" << told << "'";
  if (lines.front() != "progress 0")
    return ::testing::AssertionFailure() << "begins with '" << lines.front() << "'";
  // Starts below 0 so that the first line, "progress 0", passes the same test of rising as the
  // rest.
  int before = -1;
  // Takes 0 to 100 with no leading zero: "progress 07" and "progress 101" both fail. As
  // regex_match needs the whole line, stoi below gets one to three digits and cannot throw.
  const std::regex progress("progress (0|[1-9][0-9]?|100)");
  // Stops one short of the end, since the last line is the ending and not a percentage.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    std::smatch number;
    if (!std::regex_match(lines[i], number, progress))
      return ::testing::AssertionFailure() << "line " << i << ": '" << lines[i] << "'";
    const int percent = std::stoi(number[1]);
    // The rise is strict: 0, 5, 5 fails with "5 after 5", so a caller is never told the same
    // percentage twice.
    if (percent <= before) return ::testing::AssertionFailure() << percent << " after " << before;
    before = percent;
  }
  if (lines.back() != last)
    return ::testing::AssertionFailure()
           << "ends with '" << lines.back() << "', not '" << last << "'";
  return ::testing::AssertionSuccess();
}

// ---- -o - -----------------------------------------------------------------

// Through a pipe, the very bytes the file output gets, in every format the
// table writes.
TEST_F(Callers, StandardOutputGetsTheFilesBytesInTheFormatNamed) {
  const std::vector<std::string> plain = {"--red", "70", "--spacing", "12", "--preview", "1"};
  // Put back into the picture read, in the program's own process.
  const std::vector<std::string> composed = {"--region", "5,4,20,15", "--opacity", "60"};
  // The settings are held by reference to one of the two lists above, which lets the trace below
  // tell them apart by address. Held as a copy, the composed list would never be recognised.
  const struct {
    const std::vector<std::string>& settings;
    std::vector<std::string> formats;
  } cases[] = {
      {plain, {"ppm", "pam", "pgm", "pbm", "pnm", "png", "bmp", "tif"}},
      {composed, {"pam", "pgm", "png"}},
  };
  for (const auto& c : cases) {
    for (const std::string& format : c.formats) {
      SCOPED_TRACE(format + (&c.settings == &composed ? ", composed" : ""));
      // The two command lines differ only in where the picture goes and in --format, which the
      // pipe needs because it has no extension to go by. The settings appended below are the same
      // for both.
      std::vector<std::string> toFile = {"apply", "{dir}/in.png", "-o", "{dir}/out." + format};
      std::vector<std::string> toPipe = {"apply", "{dir}/in.png", "-o", "-", "--format", format};
      toFile.insert(toFile.end(), c.settings.begin(), c.settings.end());
      toPipe.insert(toPipe.end(), c.settings.begin(), c.settings.end());
      const ProcessResult file = Run(toFile);
      const ProcessResult piped = Run(toPipe);
      // Both runs must succeed before anything is compared, or two failures with empty output
      // could pass for agreement.
      ASSERT_EQ(file.status, 0) << file.err;
      ASSERT_EQ(piped.status, 0) << piped.err;
      EXPECT_FALSE(piped.out.empty());
      EXPECT_EQ(piped.out, Bytes("out." + format));
      // The same warning, naming where the picture went.
      std::string err = file.err;
      // A warning names the file written, so its path is swapped for "standard output" before the
      // two texts are compared. "quvo-host: warning: <path>: ..." then has to equal "quvo-host:
      // warning: standard output: ...". With no warning nothing is found, and both texts must be
      // equal as they stand.
      const std::string named = At("out." + format).string();
      if (const size_t at = err.find(named); at != std::string::npos)
        err.replace(at, named.size(), "standard output");
      EXPECT_EQ(piped.err, err);
    }
  }
  // shot's picture of the dialog too.
  const ProcessResult file = Run({"shot", "-o", "{dir}/shot.png"});
  // The format is given with its dot here and without it above; both spellings have to work.
  const ProcessResult piped = Run({"shot", "-o", "-", "--format", ".png"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, Bytes("shot.png"));
}

// -o - is the one way to a pipe: a name that leads to one, standard
// output's own included, stays refused.
TEST_F(Callers, AnOutputPathThatIsAPipeStaysRefused) {
  // The program's standard output is collected by the test through a pipe, so this link has a
  // proper picture extension and yet leads to a pipe.
  fs::create_symlink("/dev/stdout", At("out.ppm"));
  const ProcessResult ran = Run({"apply", "{dir}/in.png", "-o", "{dir}/out.ppm"});
  EXPECT_EQ(ran.status, 1);
  // rfind from position 0 asks whether the text begins with this. The reason that follows the
  // prefix is left open and is printed if the check fails.
  EXPECT_EQ(ran.err.rfind("quvo-host: " + At("out.ppm").string() + ": cannot write: ", 0), 0u)
      << ran.err;
  EXPECT_EQ(ran.out, "");
}

TEST_F(Callers, WrongUsageOfTheStreamsIsToldBeforeAnyWork) {
  // Each row is a command line wrong in itself, with the exact words it is answered with. Some are
  // wrong only in combination: --progress-fd 1 is refused because -o - already has descriptor 1.
  const struct {
    std::vector<std::string> args;
    std::string told;
  } cases[] = {
      {{"apply", "{dir}/in.png", "-o", "-"},
       "-o - writes to standard output in the format --format names: give it, .png, .jpg, .jpeg, "
       ".tif, .tiff, .webp, .bmp, .ppm, .pgm, .pbm, .pam or .pnm"},
      {{"apply", "{dir}/in.png", "-o", "{dir}/out.png", "--format", "ppm"},
       "--format goes with -o - or --output-dir"},
      {{"shot", "-o", "{dir}/out.png", "--format", "ppm"}, "--format goes with -o -"},
      {{"apply", "{dir}/in.png", "-o", "-", "--format", "gif"},
       "--format gif: GIF files are read, not written: use .png, .jpg, .jpeg, .tif, .tiff, .webp, "
       ".bmp, .ppm, .pgm, .pbm, .pam or .pnm"},
      {{"apply", "{dir}/in.png", "-o", "-", "--format", "ppm", "--progress-fd", "1"},
       "--progress-fd 1 is standard output, where -o - writes the picture"},
      {{"apply", "-", "{dir}/in.png", "--output-dir", "{dir}/results"},
       "'-' (standard input) is one picture's input, not --output-dir's"},
      {{"apply", "{dir}/in.png", "--output-dir", "{dir}/results", "--progress-fd", "2"},
       "--progress-fd tells of one picture's apply, not of --output-dir's"},
      {{"apply", "{dir}/in.png", "-o", "{dir}/out.png", "--progress-fd", "x"},
       "--progress-fd takes a descriptor's number from 0 to 1048576, not 'x'"},
      {{"list", "--progress-fd", "2"}, "--progress-fd is not an option of list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    const ProcessResult ran = Run(c.args);
    // Status 2 is for wrong usage, while runs that fail at their work end with 1 in the tests
    // below.
    EXPECT_EQ(ran.status, 2);
    // Only the first line is compared, so more may follow it on standard error.
    EXPECT_EQ(Lines(ran.err).front(), "quvo-host: " + c.told);
    EXPECT_EQ(ran.out, "");
  }
  // Checked once after all rows, as they share one folder: no row may have made the results folder
  // or the output file.
  EXPECT_FALSE(fs::exists(At("results")));
  EXPECT_FALSE(fs::exists(At("out.png")));
}

// ---- - as INPUT ------------------------------------------------------------

// From a pipe or a file given as standard input, recognised by content:
// the result of the file named.
TEST_F(Callers, StandardInputIsReadAsTheFileWouldBe) {
  // The same call as in SetUp, so the files written from it hold the pixels of in.png, and one
  // reference result serves for all four.
  const Image picture = VariedPicture(40, 30);
  quvo::image::WriteImage(At("in.pam"), picture, Format::Pam);
  quvo::image::WriteImage(At("in.bmp"), picture, Format::Bmp);
  quvo::image::WriteImage(At("in.tif"), picture, Format::Tiff);  // its directory found anywhere
  // The reference: the result with the input named as a file. Each run below must give these bytes
  // on standard output.
  ASSERT_EQ(Run({"apply", "{dir}/in.png", "-o", "{dir}/named.ppm"}).status, 0);
  for (const std::string input : {"in.png", "in.pam", "in.bmp", "in.tif"}) {
    SCOPED_TRACE(input);
    // Two ways to fill standard input. A pipe can only be read forwards, whereas a file given as
    // standard input can also be sought in, so each format has to work without seeking and with
    // it.
    RunSettings piped;
    piped.input = Bytes(input);
    RunSettings redirected;
    redirected.inputFile = At(input).string();
    for (const RunSettings& settings : {piped, redirected}) {
      const ProcessResult ran = Run({"apply", "-", "-o", "-", "--format", "ppm"}, settings);
      ASSERT_EQ(ran.status, 0) << ran.err;
      EXPECT_EQ(ran.out, Bytes("named.ppm"));
    }
  }
}

TEST_F(Callers, StandardInputThatIsNoPictureIsToldAsStandardInput) {
  // The second row is a whole header with no pixels after it, where 40 × 30 × 3 = 3600 bytes are
  // due. The last one promises 30,000,000,000 bytes and brings 1 MiB, so "truncated" would be the
  // answer if the size were not judged first.
  const struct {
    std::string input;
    std::string told;
  } cases[] = {
      {"", "standard input: empty file"},
      {"P6\n40 30\n255\n", "standard input: truncated"},
      {"hello", "standard input: not a PNG, JPEG, BMP, PPM, TIFF, WebP or GIF file"},
      // Judged by its header before the rest is read.
      {"P6\n100000 100000\n255\n" + std::string(size_t{1} << 20, '\0'),
       "standard input: 100000 × 100000 pixels is larger than this program handles"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    RunSettings settings;
    settings.input = c.input;
    // Descriptor 3 is the first after the three standard ones. What the program writes to it comes
    // back in collected, apart from out and err.
    settings.collected = {3};
    const ProcessResult ran =
        Run({"apply", "-", "-o", "-", "--format", "pam", "--progress-fd", "3"}, settings);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "quvo-host: " + c.told + "\n");
    EXPECT_EQ(ran.out, "");
    // Even input refused at once has "progress 0" told before the failure, since ToldAsLines takes
    // no fewer than two lines. The reason is the text of standard error without the program's
    // name.
    EXPECT_TRUE(ToldAsLines(ran.collected.at(3), "failed " + c.told));
  }
}

// ---- --progress-fd ---------------------------------------------------------

TEST_F(Callers, ProgressIsToldInRisingLinesThenDone) {
  // A cancelled apply counts as a run that ended well: it has to exit with 0, reach 100 and say
  // "done" like the others.
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"apply to a file", {"apply", "{dir}/in.png", "-o", "{dir}/out.png"}},
      {"apply to standard output", {"apply", "{dir}/in.png", "-o", "-", "--format", "pam"}},
      {"apply, cancelled", {"apply", "{dir}/in.png", "--cancel", "-o", "{dir}/out.png"}},
      {"shot", {"shot", "{dir}/in.png", "-o", "{dir}/shot.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--progress-fd", "3"});
    RunSettings settings;
    settings.collected = {3};
    const ProcessResult ran = Run(args, settings);
    ASSERT_EQ(ran.status, 0) << ran.err;
    // Progress belongs on the caller's descriptor alone, so nothing of it may show up on standard
    // error.
    EXPECT_EQ(ran.err, "");
    EXPECT_TRUE(ToldAsLines(ran.collected.at(3), "done"));
    // Every step of a run that ended well is told, up to its end.
    const std::vector<std::string> lines = Lines(ran.collected.at(3));
    // The last line is "done", so the one before it holds the final percentage.
    EXPECT_EQ(lines[lines.size() - 2], "progress 100");
  }
  // An apply tells its effect's progress as it goes, not only its ends.
  RunSettings settings;
  settings.collected = {3};
  const ProcessResult ran =
      Run({"apply", "{dir}/in.png", "-o", "{dir}/out.png", "--progress-fd", "3"}, settings);
  // More than 20 lines means at least 20 percentages besides "done". A run that told only 0 and
  // 100 would give three lines and pass the checks above, but not this one.
  EXPECT_GT(Lines(ran.collected.at(3)).size(), 20u);
}

// A failure is told as the line the program ends with; -o - has written
// nothing by then.
TEST_F(Callers, AFailureIsToldAsFailedWithTheProgramsLine) {
  // A folder under the name of the output makes the write fail with the system's "Is a directory",
  // whatever user the test runs as.
  fs::create_directory(At("folder.png"));
  // The eight bytes of the PNG signature, then three of the four that give the first chunk's
  // length. The file is therefore recognised as a PNG and ends inside its first field, which makes
  // it "truncated" and not an unknown kind.
  WriteBytes(At("damaged.png"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0});
  // The expected texts hold {dir}, which InDir fills in below, as the folder is known only when
  // the test runs.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string told;
  } cases[] = {
      {"an input not there",
       {"apply", "{dir}/none.png", "-o", "-", "--format", "ppm"},
       "{dir}/none.png: No such file or directory"},
      {"a damaged input",
       {"apply", "{dir}/damaged.png", "-o", "-", "--format", "ppm"},
       "{dir}/damaged.png: truncated"},
      {"an output that cannot be written",
       {"apply", "{dir}/in.png", "-o", "{dir}/folder.png"},
       "{dir}/folder.png: cannot write: Is a directory"},
      {"a picture too large for the format",
       {"apply", "{dir}/in.png", "--max-pixels", "100", "-o", "-", "--format", "pam"},
       "{dir}/in.png: 40 × 30 pixels is more than --max-pixels allows (100)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--progress-fd", "3"});
    RunSettings settings;
    settings.collected = {3};
    const ProcessResult ran = Run(args, settings);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "quvo-host: " + InDir(c.told) + "\n");
    EXPECT_EQ(ran.out, "");
    // The caller reads the same reason on its descriptor as on standard error, with "failed " in
    // place of "quvo-host: ".
    EXPECT_TRUE(ToldAsLines(ran.collected.at(3), "failed " + InDir(c.told)));
  }
}

// A reader of standard output that goes away fails the run in words, as
// any write that fails does, rather than ending it by SIGPIPE.
TEST_F(Callers, AReaderOfStandardOutputGoneIsAFailureInWords) {
  RunSettings settings;
  settings.outputClosed = true;
  settings.collected = {3};
  const ProcessResult ran =
      Run({"apply", "{dir}/in.png", "-o", "-", "--format", "ppm", "--progress-fd", "3"}, settings);
  // Ended by SIGPIPE, the process would leave a signal here and no message. The write has to
  // return its error instead, whose text is "Broken pipe".
  EXPECT_EQ(ran.signal, 0);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "quvo-host: standard output: cannot write: Broken pipe\n");
  EXPECT_TRUE(
      ToldAsLines(ran.collected.at(3), "failed standard output: cannot write: Broken pipe"));
}

TEST_F(Callers, ADescriptorThatIsNotOpenIsRefusedBeforeAnyWork) {
  // 1000 lies within the 0 to 1048576 that the option accepts, so this is no wrong usage. It fails
  // when the descriptor turns out not to be open, hence status 1 and not 2.
  const ProcessResult ran =
      Run({"apply", "{dir}/in.png", "-o", "{dir}/out.png", "--progress-fd", "1000"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "quvo-host: --progress-fd 1000: Bad file descriptor\n");
  EXPECT_FALSE(fs::exists(At("out.png")));
}

// ---- Netpbm as its extension says -------------------------------------------

std::optional<std::string> Identified(const fs::path& file) {
  // The format prints the kind and the channels with no newline, as in "PPM srgb", so the output
  // can be compared whole.
  const ProcessResult ran = RunProgram("/usr/bin/identify", {"-format", "%m %[channels]", file});
  // An empty optional equals no string, so a file that identify cannot read fails the comparison
  // that uses it.
  if (ran.status != 0) return std::nullopt;
  return ran.out;
}

// What ImageMagick finds in each file written, and the one line said of
// what the kind lost. A grey picture was once written as PGM under .ppm.
TEST_F(Callers, EachNetpbmExtensionWritesItsKind) {
  if (!fs::exists("/usr/bin/identify")) GTEST_SKIP() << "ImageMagick's identify is not installed";
  Image translucent = VariedPicture(40, 30);
  // One alpha value for each of the 1200 pixels, all opaque but two: one wholly transparent and
  // one in between. That is enough for the picture to need an alpha channel.
  translucent.alpha.assign(40 * 30, 255);
  translucent.alpha[7] = 0;
  translucent.alpha[8] = 100;
  quvo::image::WriteImage(At("alpha.png"), translucent, Format::Png);
  // Three equal sliders give a grey picture, three zeros a black one and unequal ones a coloured
  // one. The .pnm rows below depend on this.
  const std::vector<std::string> grey = {"--red", "50", "--green", "50", "--blue", "50"};
  const std::vector<std::string> black = {"--red", "0", "--green", "0", "--blue", "0"};
  const std::vector<std::string> colour = {"--red", "90", "--green", "20", "--blue", "40"};
  const std::string noColours =
      "PGM files have no colours: the picture is saved in greys (Rec. 709 luma)";
  const std::string noGreys =
      "PBM files have only black and white: the picture is saved in black and white (black "
      "where its luma is below 128)";
  // The extensions .ppm, .pgm, .pbm and .pam fix the kind, while .pnm takes the one that fits the
  // picture: PBM for black, PGM for grey, PPM for colour and PAM with alpha. An empty `lost` means
  // that no warning may be given, so only colour put into PGM and grey put into PBM are warned of.
  const struct {
    const char* output;
    const char* input;
    std::vector<std::string> sliders;
    std::string identified;
    std::string lost;
  } cases[] = {
      {"grey.ppm", "in.png", grey, "PPM srgb", ""},
      {"colour.ppm", "in.png", colour, "PPM srgb", ""},
      {"grey.pgm", "in.png", grey, "PGM gray", ""},
      {"colour.pgm", "in.png", colour, "PGM gray", noColours},
      {"black.pbm", "in.png", black, "PBM gray", ""},
      {"grey.pbm", "in.png", grey, "PBM gray", noGreys},
      {"colour.pam", "in.png", colour, "PAM srgb", ""},
      {"alpha.pam", "alpha.png", colour, "PAM srgba", ""},
      {"grey.pnm", "in.png", grey, "PGM gray", ""},
      {"black.pnm", "in.png", black, "PBM gray", ""},
      {"colour.pnm", "in.png", colour, "PPM srgb", ""},
      {"alpha.pnm", "alpha.png", colour, "PAM srgba", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args = {"apply", "{dir}/" + std::string(c.input), "-o",
                                     "{dir}/" + std::string(c.output)};
    args.insert(args.end(), c.sliders.begin(), c.sliders.end());
    const ProcessResult ran = Run(args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, c.lost.empty()
                           ? ""
                           : "quvo-host: warning: " + At(c.output).string() + ": " + c.lost + "\n");
    EXPECT_EQ(Identified(At(c.output)), c.identified);
  }
}

// The greys and the black and white the effect's bands are written in are
// ImageMagick's own for the same colours: its grey conversion, and its
// threshold at 50 % of that grey, byte for byte.
TEST_F(Callers, PgmAndPbmAreImageMagicksGreyAndThreshold) {
  if (!fs::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  // The first list spells out its type so that the loop can deduce what it runs over; the second
  // is then converted to it.
  for (const std::vector<std::string>& sliders :
       {std::vector<std::string>{"--red", "90", "--green", "20", "--blue", "40"},
        {"--red", "10", "--green", "99", "--blue", "60"}}) {
    SCOPED_TRACE(sliders[1] + "," + sliders[3] + "," + sliders[5]);
    // All three files come from the same settings. The PPM keeps the colours and is what
    // ImageMagick converts below, so both programs start from the same pixels.
    for (const std::string output : {"colour.ppm", "grey.pgm", "bits.pbm"}) {
      std::vector<std::string> args = {"apply", "{dir}/in.png", "-o", "{dir}/" + output};
      args.insert(args.end(), sliders.begin(), sliders.end());
      ASSERT_EQ(Run(args).status, 0);
    }
    ASSERT_EQ(RunProgram("/usr/bin/convert", {At("colour.ppm"), At("im.pgm")}).status, 0);
    // Half of 255 is 127.5 and only values above the threshold turn white, so a grey of 127
    // becomes black and 128 white. That agrees with the warning's "below 128".
    ASSERT_EQ(RunProgram("/usr/bin/convert", {At("colour.ppm"), "-colorspace", "gray", "-threshold",
                                              "50%", At("im.pbm")})
                  .status,
              0);
    EXPECT_EQ(Bytes("grey.pgm"), Bytes("im.pgm"));
    EXPECT_EQ(Bytes("bits.pbm"), Bytes("im.pbm"));
  }
}

}  // namespace
