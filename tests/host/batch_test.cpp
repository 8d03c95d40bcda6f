// apply with many pictures and --output-dir, run by the built program: each
// picture written as a separate apply of it writes it, whatever the number
// at a time; a picture that fails, or whose process crashes, told of with
// its name while the others are done; what would write over an input, or
// one file twice, refused before any work.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "file_systems.h"
#include "files.h"
#include "fixtures.h"
#include "fresh_thread.h"
#include "host_program.h"
#include "image/image.h"
#include "program.h"

namespace {

namespace fs = std::filesystem;
using namespace quvo::test;
using quvo::image::Format;
using quvo::image::WriteImage;

// The parent folder of this module is what Batch::Run hands the program as its plug-in folder, so
// tests that name no plug-in run the built one.
const fs::path kModule = QUVO_MODULE_PATH;
// Four of the wrong usage cases end their message with this list and are compared with it to the
// letter, so the order, the commas and the final "or" count as much as the extensions.
const std::string kWritable =
    ".png, .jpg, .jpeg, .tif, .tiff, .webp, .bmp, .ppm, .pgm, .pbm, .pam or .pnm";

// The lines of a text, without their ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    // With no newline left, find gives npos, which the minimum cuts to the text's size, so a last
    // line without an end is still taken.
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    // Steps over the newline: "a\n" moves to 2, the text's size, and ends with one line, not with
    // an empty second one. Empty lines inside a text are kept.
    at = end + 1;
  }
  return lines;
}

// The folder and the means to run the program come from HostProgram; this adds the pictures, the
// plug-in folder and the two measures the tests compare with: what a single apply writes, and the
// folder's files byte for byte.
class Batch : public HostProgram {
 protected:
  // With the built module as the plug-in folder, unless the settings say
  // otherwise.
  ProcessResult Run(const std::vector<std::string>& args, RunSettings settings = {}) const {
    // try_emplace leaves a folder the test has set itself, and the settings are a copy, so the
    // caller's stay as they were.
    settings.environment.try_emplace("QUVO_PLUGIN_PATH", kModule.parent_path().string());
    return HostProgram::Run(args, settings);
  }

  // Pictures of sizes and formats of their own, one in a subfolder.
  void MakePictures() const {
    // The tests rely on these names and on some sizes: out/a.png is checked against a pattern of
    // 40 by 30. One pixel and a single row are the smallest shapes among them.
    WriteImage(At("a.png"), VariedPicture(40, 30), Format::Png);
    WriteImage(At("b.bmp"), VariedPicture(23, 17), Format::Bmp);
    WriteImage(At("c.ppm"), VariedPicture(1, 1), Format::Ppm);
    // Has to come before the picture inside it; tests also put files of their own in sub after
    // this, or use it in a path such as sub/../a.png.
    fs::create_directory(At("sub"));
    WriteImage(At("sub/d.png"), VariedPicture(64, 1), Format::Png);
  }

  // What a separate apply with `options` writes for `input` ("a.png") as
  // `name`, in a folder of its own.
  Bytes AppliedAlone(const std::string& input, const std::string& name,
                     const std::vector<std::string>& options = {}) const {
    fs::create_directories(At("alone"));
    std::vector<std::string> args = {"apply"};
    args.insert(args.end(), options.begin(), options.end());
    // The name given after -o carries the format: for a.png as a.bmp the single apply writes a
    // BMP, which is what a batch with --format bmp is held against.
    args.insert(args.end(), {"{dir}/" + input, "-o", "{dir}/alone/" + name});
    // An EXPECT, since an ASSERT can only be used in a function that returns nothing, and this one
    // returns the bytes.
    EXPECT_TRUE(Succeeded(Run(args)));
    const Bytes bytes = ReadBytes(At("alone/" + name));
    // Removed once read, so that a later listing of the test's folder shows only what the batch
    // left there.
    fs::remove_all(At("alone"));
    return bytes;
  }

  // Every file in the folder with its bytes.
  std::map<std::string, Bytes> Contents() const {
    std::map<std::string, Bytes> contents;
    // Files() names folders as well, and these have no bytes to read. A folder that appears is
    // therefore not seen in a comparison of contents and needs a check of its own.
    for (const std::string& name : Files())
      if (fs::is_regular_file(At(name))) contents[name] = ReadBytes(At(name));
    return contents;
  }
};

// ---- Every picture as its own apply ---------------------------------------

TEST_F(Batch, EachPictureIsWrittenAsItsOwnApplyWritesIt) {
  MakePictures();
  const std::vector<std::string> inputs = {"a.png", "b.bmp", "c.ppm", "sub/d.png"};
  // The picture options go to the batch and to the single apply alike; the batch options go to the
  // batch only, as a single apply refuses -j and has its format from the output's name. In
  // --format=.PPM the dot is dropped and the capitals stay, so a.png becomes a.PPM.
  const struct {
    std::vector<std::string> pictureOptions;  // as a single apply takes them too
    std::vector<std::string> batchOptions;
    // "made/out" lies two folders deep with neither there yet, so the batch has to make the parent
    // too.
    std::string folder;                // made by the batch
    std::vector<std::string> outputs;  // in the order of `inputs`
  } runs[] = {
      {{"--spacing", "20"}, {}, "out", {"a.png", "b.bmp", "c.ppm", "d.png"}},
      {{"--red=40", "--preview", "1"},
       {"--format", "bmp", "-j", "2"},
       "made/out",
       {"a.bmp", "b.bmp", "c.bmp", "d.bmp"}},
      {{}, {"--format=.PPM", "-j1", "--quiet"}, "ppm", {"a.PPM", "b.PPM", "c.PPM", "d.PPM"}},
      {{"--slider", "green=40", "--slider=Blue=9"},
       {"-j", "2"},
       "labelled",
       {"a.png", "b.bmp", "c.ppm", "d.png"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.folder);
    std::vector<std::string> args = {"apply"};
    args.insert(args.end(), run.pictureOptions.begin(), run.pictureOptions.end());
    args.insert(args.end(), run.batchOptions.begin(), run.batchOptions.end());
    for (const std::string& input : inputs) args.push_back("{dir}/" + input);
    args.insert(args.end(), {"--output-dir", "{dir}/" + run.folder});
    ASSERT_TRUE(Succeeded(Run(args)));

    std::vector<std::string> listing;
    for (const auto& entry : fs::directory_iterator(At(run.folder)))
      listing.push_back(entry.path().filename().string());
    // A directory is listed in no set order, so both sides are sorted. Comparing whole lists also
    // finds a file too many, such as a temporary left behind.
    std::sort(listing.begin(), listing.end());
    std::vector<std::string> expected = run.outputs;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing, expected);
    for (size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE(inputs[i]);
      // Uses run.outputs, which still follows the order of the inputs; the sorted copy in
      // `expected` would pair pictures with the wrong names.
      EXPECT_EQ(ReadBytes(At(run.folder + "/" + run.outputs[i])),
                AppliedAlone(inputs[i], run.outputs[i], run.pictureOptions));
    }
  }
  // Each from a fresh process: the first render's angle there.
  const quvo::image::Image out = quvo::image::ReadImage(At("out/a.png"));
  // Compared with a pattern worked out by the test, not with another run, so an error shared by
  // the batch and the single apply is noticed too. The first run wrote out/a.png with --spacing
  // 20, the last of the four values here.
  EXPECT_EQ(out.rgb, PatternRgb(40, 30, kFreshThreadAngles[1], {99, 0, 0, 20}));
}

// The files of the first run are the measure for the others: same names, same bytes, whether one
// process works at a time or several.
TEST_F(Batch, HowManyAtATimeChangesNoByte) {
  std::vector<std::string> inputs;
  // Twelve pictures, more than the eight at a time of the second run, so some have to wait for a
  // place. They grow from 12 by 8 to 89 by 63 and so differ in the work they take.
  for (int i = 1; i <= 12; ++i) {
    const std::string name = "p" + std::to_string(i) + ".png";
    WriteImage(At(name), VariedPicture(5 + 7 * i, 3 + 5 * i), Format::Png);
    inputs.push_back("{dir}/" + name);
  }
  std::map<std::string, Bytes> first;
  // -j 1 has to stay first, as its files become the reference and the failure message names it.
  // The empty entry gives no option at all, which leaves the number to the program.
  const std::vector<std::string> runs[] = {{"-j", "1"}, {"-j", "8"}, {"--jobs=3"}, {}};
  for (const std::vector<std::string>& jobs : runs) {
    SCOPED_TRACE(jobs.empty() ? "one a core" : jobs.back());
    // Without this, files of the run before could pass for those of a run that wrote nothing. On
    // the first round there is no folder, which remove_all accepts.
    fs::remove_all(At("out"));
    std::vector<std::string> args = {"apply", "--green", "70"};
    args.insert(args.end(), jobs.begin(), jobs.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"--output-dir", "{dir}/out"});
    ASSERT_TRUE(Succeeded(Run(args)));
    std::map<std::string, Bytes> written;
    for (const auto& entry : fs::directory_iterator(At("out")))
      written[entry.path().filename().string()] = ReadBytes(entry.path());
    // Catches an output missing from the first run as well, which the comparison below could not
    // tell, having nothing yet to compare with.
    EXPECT_EQ(written.size(), inputs.size());
    if (first.empty()) {
      first = written;
    } else {
      // Compared inside EXPECT_TRUE so that a failure prints this one sentence and not the bytes
      // of twelve pictures.
      EXPECT_TRUE(written == first) << "the files differ from those of -j 1";
    }
  }
}

TEST_F(Batch, ExistingOutputsAreReplacedWhole) {
  MakePictures();
  fs::create_directory(At("out"));
  // If the result were written over the old bytes without cutting the file, a tail of 0xA5 would
  // remain and the comparison of whole files below would fail.
  WriteBytes(At("out/a.png"), Bytes(1 << 20, 0xA5));  // far longer than the result
  // This one is a proper picture, 300 by 200 against the 23 by 17 of b.bmp, so an output left as
  // it was would still open but not match.
  WriteImage(At("out/b.bmp"), VariedPicture(300, 200), Format::Bmp);
  const ProcessResult ran =
      Run({"apply", "{dir}/a.png", "{dir}/b.bmp", "--output-dir", "{dir}/out"});
  ASSERT_TRUE(Succeeded(ran));
  EXPECT_EQ(ReadBytes(At("out/a.png")), AppliedAlone("a.png", "a.png"));
  EXPECT_EQ(ReadBytes(At("out/b.bmp")), AppliedAlone("b.bmp", "b.bmp"));
  // The names of everything in the folder, subfolders included, so a temporary under any name the
  // listing shows makes the sets differ. AppliedAlone has already removed its own folder by now.
  const std::set<std::string> expected = {"a.png",     "b.bmp",     "c.ppm", "out",
                                          "out/a.png", "out/b.bmp", "sub",   "sub/d.png"};
  EXPECT_EQ(Files(), expected) << "nothing left beside the outputs";
}

// ---- Pictures that fail ---------------------------------------------------

fs::path FaultModule(const std::string& fault) {
  // For "null_in_run" this is fault_null_in_run.so in the folder of the faulty plug-ins. The
  // messages expected below begin with this same path, so it has to be given to the program
  // unchanged.
  return fs::path(QUVO_FAULT_PLUGIN_FOLDER) / ("fault_" + fault + ".so");
}

// One batch in which some inputs fail. Inputs not listed in `failing` must be 40 by 30 pictures
// run with the default settings, because the test compares each of their outputs with that one
// pattern.
struct FailureCase {
  // Becomes part of the test's name, so it may hold letters and digits only, without spaces, and
  // must differ from the others in its suite.
  const char* name;
  // Adds the case's own files after a.png and b.bmp are written; may be null where these two are
  // enough.
  std::function<void(const fs::path& dir)> setup;
  std::vector<std::string> inputs;  // in {dir}; a.png and b.bmp are there
  std::vector<std::string> options;
  std::map<std::string, std::string> environment;  // with {dir}
  // Each failing input with how its one line starts, after "quvo-host: "
  // (with {dir}).
  std::map<std::string, std::string> failing;
};
// Found by GoogleTest through the type's namespace; without it a failure would show the parameter
// as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Batch is already a test fixture, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class Fails : public Batch, public ::testing::WithParamInterface<FailureCase> {};

// Runs the batch once and checks three things against the case: the exit status, one line for each
// failed picture with a count at the end, and an output for each of the others only.
TEST_P(Fails, TellsTheFailedByNameAndDoesTheOthers) {
  const FailureCase& c = GetParam();
  WriteImage(At("a.png"), VariedPicture(40, 30), Format::Png);
  WriteImage(At("b.bmp"), VariedPicture(40, 30), Format::Bmp);
  // A null setup makes an empty std::function, and calling that would throw.
  if (c.setup) c.setup(dir());
  RunSettings settings;
  for (const auto& [name, value] : c.environment) settings.environment[name] = InDir(value);
  // Sanitized, the crashes are left to happen as they would, not reported.
  if (const char* asan = std::getenv("ASAN_OPTIONS"))
    settings.environment["ASAN_OPTIONS"] =
        std::string(asan) +
        ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
  std::vector<std::string> args = {"apply"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  for (const std::string& input : c.inputs) args.push_back("{dir}/" + input);
  args.insert(args.end(), {"--output-dir", "{dir}/out"});

  const ProcessResult ran = Run(args, settings);
  EXPECT_EQ(ran.status, 1) << ran.err;
  EXPECT_EQ(ran.out, "");
  std::vector<std::string> lines = Lines(ran.err);
  ASSERT_FALSE(lines.empty());
  // The count comes last, after all the pictures' lines, for instance "quvo-host: 1 of 3 pictures
  // failed". It is taken off next, so that what remains should be exactly one line a failure.
  EXPECT_EQ(lines.back(), "quvo-host: " + std::to_string(c.failing.size()) + " of " +
                              std::to_string(c.inputs.size()) + " pictures failed");
  lines.pop_back();
  // One line for each failed picture, in whatever order they ended.
  for (const auto& [input, told] : c.failing) {
    SCOPED_TRACE(input);
    // Only the start of the line is compared. Where the case gives an empty text, as for
    // missing.png, just the picture's name is required and the wording after it is left open.
    const std::string start = "quvo-host: " + dir().string() + "/" + input + ": " + InDir(told);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.starts_with(start); }),
              1)
        << ran.err;
  }
  // Each failure was found exactly once above, so an equal total means no line is left over, such
  // as one about a picture that went well.
  EXPECT_EQ(lines.size(), c.failing.size()) << ran.err;

  for (const std::string& input : c.inputs) {
    SCOPED_TRACE(input);
    // The output keeps the input's name because no case here gives --format.
    const fs::path output = At("out") / input;
    // Asks for a regular file and not for mere existence: in the case of the output that cannot be
    // written, out/a.png is a folder the setup made, and it is still there afterwards.
    if (c.failing.contains(input)) {
      EXPECT_FALSE(fs::is_regular_file(output));
    } else {
      // The same angle is expected for each picture, wherever it stands in the batch. If two
      // pictures shared a process, the later one would no longer be a first render.
      EXPECT_EQ(quvo::image::ReadImage(output).rgb, PatternRgb(40, 30, kFreshThreadAngles[1], {}));
    }
  }
}

// The cases fail at different stages: opening the picture, the picture's process, the plug-in, the
// time limit, and writing. With -j 1 a failure comes before other pictures in the queue, which
// must still be done. The limit of 1 second holds for each picture by itself, so both hanging ones
// are told of in the same words.
INSTANTIATE_TEST_SUITE_P(
    Batches, Fails,
    ::testing::Values(
        FailureCase{"ADamagedPicture",
                    [](const fs::path& dir) { WriteBytes(dir / "bad.png", Bytes(100, 'x')); },
                    {"a.png", "bad.png", "b.bmp"},
                    {},
                    {},
                    {{"bad.png", "not a PNG file"}}},
        FailureCase{"AMissingOneAndADamagedOneOneAtATime",
                    [](const fs::path& dir) {
                      // Starts with a BMP file's two letters but ends after one more byte, so it
                      // fails as a cut-off file and not as an unknown format.
                      WriteBytes(dir / "bad.bmp", Bytes{'B', 'M', 1});
                    },
                    {"missing.png", "a.png", "bad.bmp", "b.bmp"},
                    {"-j", "1"},
                    {},
                    {{"missing.png", ""}, {"bad.bmp", ""}}},
        // The picture's own process crashes as it opens the picture; the
        // batch, which only looks at its inputs' names, goes on.
        FailureCase{
            "ACrashInOnePicturesProcess",
            [](const fs::path& dir) {
              // A sound picture: the preloaded library is what crashes the process that opens this
              // name, so the failure cannot come from the content.
              WriteImage(dir / "crash.png", VariedPicture(40, 30), Format::Png);
            },
            {"a.png", "crash.png", "b.bmp"},
            {},
            {{"LD_PRELOAD", QUVO_FILE_SYSTEM_SHIM_PATH}, {"QUVO_TEST_CRASH_OPENING", "crash.png"}},
            {{"crash.png", "its process crashed (SIGSEGV)"}}},
        // Every picture's process meets the crash; the one line of each
        // names the picture, then the plug-in.
        FailureCase{"APluginThatCrashesInEvery",
                    nullptr,
                    {"a.png", "b.bmp"},
                    {"--plugin", FaultModule("null_in_run").string()},
                    {},
                    {{"a.png", FaultModule("null_in_run").string() +
                                   ": the plug-in crashed while running its effect: invalid "
                                   "memory access (SIGSEGV)"},
                     {"b.bmp", FaultModule("null_in_run").string() +
                                   ": the plug-in crashed while running its effect: invalid "
                                   "memory access (SIGSEGV)"}}},
        // Each picture's plug-in ended at its time limit, one after the
        // other.
        FailureCase{"APluginThatHangsPastTheTimeLimit",
                    nullptr,
                    {"a.png", "b.bmp"},
                    {"-j", "1", "--plugin", FaultModule("hang_in_run").string(), "--timeout", "1"},
                    {},
                    {{"a.png", FaultModule("hang_in_run").string() +
                                   ": the plug-in did not finish its dialog and effect within 1 "
                                   "second"},
                     {"b.bmp", FaultModule("hang_in_run").string() +
                                   ": the plug-in did not finish its dialog and effect within 1 "
                                   "second"}}},
        FailureCase{"AnOutputThatCannotBeWritten",
                    [](const fs::path& dir) { fs::create_directories(dir / "out/a.png"); },
                    {"a.png", "b.bmp"},
                    {},
                    {},
                    {{"a.png", "{dir}/out/a.png: "}}}),
    [](const auto& info) { return info.param.name; });

// ---- Interrupted ------------------------------------------------------------

// A signal to the batch alone, as kill sends it, at a moment of a picture's:
// the batch passes it on, gives the picture's process its moment to remove
// its temporary, kills the group and then ends by the signal itself, leaving
// no file and no process behind, on a file system with unnamed files and on
// one without (the writer's own switch).
enum class Moment { PluginDeafAndHanging, OutputBeingWritten };

// One signal at one moment on one kind of file system; InterruptCases() makes each combination.
struct InterruptCase {
  int signal;
  Moment moment;
  bool unnamedFiles;
};
// sigabbrev_np gives the name without its prefix, so SIGINT while writing with unnamed files reads
// "INT writing unnamed".
void PrintTo(const InterruptCase& c, std::ostream* os) {
  *os << sigabbrev_np(c.signal)
      << (c.moment == Moment::PluginDeafAndHanging ? " plug-in" : " writing")
      << (c.unnamedFiles ? " unnamed" : " hidden");
}

class Interrupted : public Batch, public ::testing::WithParamInterface<InterruptCase> {};

// Starts a batch of one picture, waits until a process tells it has reached the chosen moment,
// signals the batch alone and then checks how it ended, that the process is gone and that the
// folder holds nothing new.
TEST_P(Interrupted, LeavesNoFileAndNoProcessAndEndsByTheSignal) {
  const InterruptCase& c = GetParam();
  const bool writing = c.moment == Moment::OutputBeingWritten;
  // The moment of writing is reached through a preloaded library, so where none can be loaded only
  // the plug-in's moment can be tested.
  if (writing && !kPreloadable) GTEST_SKIP() << kNotPreloadable;
  fs::create_directory(At("in"));
  // Large enough for the writes the shim stalls.
  WriteImage(At("in/a.bmp"), VariedPicture(64, 64), Format::Bmp);
  RunSettings settings;
  // Both moments are told through this one file: the faulty plug-in and the shim each get its
  // path, in a variable of their own, and the number in it is that of the process that waits.
  const fs::path told = At("told");
  settings.environment["QUVO_FAULT_CHILD"] = told.string();
  if (writing) {
    settings.environment["LD_PRELOAD"] = QUVO_FILE_SYSTEM_SHIM_PATH;
    settings.environment["QUVO_TEST_STALL_IN_WRITE"] = told.string();
  }
  if (!c.unnamedFiles) settings.environment["QUVO_NO_TMPFILE"] = "1";
  std::vector<std::string> args = {"apply", "--output-dir", "{dir}/out", "--quiet"};
  // While writing, the working plug-in is used instead, since the effect has to finish before
  // there is any output to write.
  if (!writing) args.insert(args.end(), {"--plugin", FaultModule("deaf_hang_in_run").string()});
  args.push_back("{dir}/in/a.bmp");

  // Started, not run to its end as elsewhere, because the test has to act while the batch is still
  // working.
  const std::unique_ptr<StartedProgram> batch = Start(args, settings);
  // The signal must not go out before this number is there: sent earlier, it could end the batch
  // before the plug-in hangs or the output is begun, and the test would pass without having tried
  // either.
  const std::optional<int> waiting = NumberTold(told);
  ASSERT_TRUE(waiting) << "the moment never came";
  // A positive number reaches that one process and not its group, so the picture's process hears
  // of the signal only if the batch passes it on.
  kill(batch->pid(), c.signal);
  const ProcessResult ran = Finished(*batch);
  // Looks for an end by the signal itself and not for an exit status, which is how a shell or
  // another parent can tell that the batch was interrupted.
  EXPECT_EQ(ran.signal, c.signal) << ran.err;
  EXPECT_TRUE(Gone(*waiting)) << "process " << *waiting << " was left running";
  // What the test made itself and the output folder are taken out of the listing; anything still
  // in it was left by the batch. erase accepts a name that is not there, so it does not matter
  // whether "out" had been made.
  std::set<std::string> left = Files();
  left.erase("in");
  left.erase("in/a.bmp");
  left.erase("told");
  left.erase("out");
  // Compared with an empty set, not just tested for being empty, so that a failure prints the
  // names left behind.
  EXPECT_EQ(left, std::set<std::string>{});
}

// Three signals, two moments and two kinds of file system make 12 cases.
std::vector<InterruptCase> InterruptCases() {
  std::vector<InterruptCase> cases;
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    for (Moment moment : {Moment::PluginDeafAndHanging, Moment::OutputBeingWritten})
      for (bool unnamed : {true, false}) cases.push_back({signal, moment, unnamed});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::ValuesIn(InterruptCases()),
                         [](const auto& info) {
                           const InterruptCase& c = info.param;
                           // The text of PrintTo has spaces, which a test's name may not have.
                           // SIGTERM while writing without unnamed files becomes
                           // "SIGTERMWhileWritingWithoutUnnamedFiles".
                           return std::string("SIG") + sigabbrev_np(c.signal) +
                                  (c.moment == Moment::PluginDeafAndHanging ? "WhilePluginHangs"
                                                                            : "WhileWriting") +
                                  (c.unnamedFiles ? "" : "WithoutUnnamedFiles");
                         });

TEST_F(Batch, APictureNamedTwiceIsDoneOnce) {
  MakePictures();
  WriteBytes(At("bad.png"), Bytes(100, 'x'));
  // Under another name, the same file is another picture.
  fs::create_hard_link(At("a.png"), At("same.png"));
  // Six arguments but three pictures: a.png comes three times, once by way of sub, bad.png twice,
  // and same.png once. The summary must therefore say 1 of 3, and the damaged picture is told of
  // once, by its plain path.
  const ProcessResult ran =
      Run({"apply", "{dir}/a.png", "{dir}/bad.png", "{dir}/./bad.png", "{dir}/sub/../a.png",
           "{dir}/same.png", "{dir}/a.png", "--output-dir", "{dir}/out"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "quvo-host: " + At("bad.png").string() +
                         ": not a PNG file\nquvo-host: 1 of 3 pictures failed\n");
  const Bytes alone = AppliedAlone("a.png", "a.png");
  EXPECT_EQ(ReadBytes(At("out/a.png")), alone);
  EXPECT_EQ(ReadBytes(At("out/same.png")), alone);
}

// ---- Refused before any work ------------------------------------------------

struct RefusalCase {
  // As in the other suites the name becomes part of the test's name: letters and digits only.
  const char* name;
  std::function<void(const fs::path& dir)> setup;
  std::vector<std::string> args;  // after apply, with {dir}
  // Compared with everything on the error output, so a second line or a usage text after it fails
  // the test.
  std::string message;            // the one line, with {dir}
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refuses : public Batch, public ::testing::WithParamInterface<RefusalCase> {};

// Such commands are well formed but would lose a file, so the status is 1 and not the 2 of wrong
// usage, and the folder must be as it was before.
TEST_P(Refuses, InOneLineWithNothingDone) {
  const RefusalCase& c = GetParam();
  MakePictures();
  // These two make the clashes possible: sub/a.png has the file name of a.png, and a.bmp turns
  // into a.png under --format png.
  WriteImage(At("sub/a.png"), VariedPicture(9, 9), Format::Png);
  WriteImage(At("a.bmp"), VariedPicture(9, 9), Format::Bmp);
  if (c.setup) c.setup(dir());
  // Taken after the setup, so that the links a case makes count as there before the run.
  const std::map<std::string, Bytes> before = Contents();
  std::vector<std::string> args = {"apply"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProcessResult ran = Run(args);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "quvo-host: " + InDir(c.message) + "\n");
  EXPECT_EQ(ran.out, "");
  // Finds a changed input as well as a new file, since names and bytes are both compared.
  EXPECT_TRUE(Contents() == before) << "a file was written";
  // Contents() passes over folders, so an output folder made too early would only be noticed here.
  EXPECT_FALSE(fs::exists(At("out")));
}

INSTANTIATE_TEST_SUITE_P(
    Batches, Refuses,
    ::testing::Values(
        RefusalCase{"AnOutputThatIsItsInput",
                    nullptr,
                    {"{dir}/b.bmp", "{dir}/a.png", "--output-dir", "{dir}"},
                    "{dir}/b.bmp, the output of {dir}/b.bmp, is that input itself: give "
                    "--in-place to write over it"},
        RefusalCase{"AnOutputThatIsItsInputThroughALink",
                    [](const fs::path& dir) {
                      // The output's path differs from the input's, yet both lead to one file, so
                      // comparing paths as text would let the input be overwritten.
                      fs::create_directory(dir / "links");
                      fs::create_symlink(dir / "a.png", dir / "links/a.png");
                    },
                    {"{dir}/a.png", "--output-dir", "{dir}/links"},
                    "{dir}/links/a.png, the output of {dir}/a.png, is that input itself: give "
                    "--in-place to write over it"},
        RefusalCase{"AnOutputThatIsAnotherInputEvenInPlace",
                    nullptr,
                    {"--in-place", "{dir}/a.png", "{dir}/sub/a.png", "--output-dir", "{dir}/sub"},
                    "{dir}/sub/a.png, the output of {dir}/a.png, is the input {dir}/sub/a.png"},
        RefusalCase{"TwoInputsSharingAnOutput",
                    nullptr,
                    {"{dir}/a.png", "{dir}/b.bmp", "{dir}/sub/a.png", "--output-dir", "{dir}/out"},
                    "{dir}/a.png and {dir}/sub/a.png would both be written to {dir}/out/a.png"},
        RefusalCase{"TwoInputsSharingAnOutputByTheFormat",
                    nullptr,
                    {"--format", "png", "{dir}/a.png", "{dir}/a.bmp", "--output-dir", "{dir}/out"},
                    "{dir}/a.png and {dir}/a.bmp would both be written to {dir}/out/a.png"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Batch, InPlaceWritesEachPictureOverItself) {
  MakePictures();
  // Made before the batch runs, because afterwards the inputs are gone and a single apply would
  // work on pictures already changed.
  const Bytes a = AppliedAlone("a.png", "a.png", {"--blue", "50"});
  const Bytes b = AppliedAlone("b.bmp", "b.bmp", {"--blue", "50"});
  // The output folder is the inputs' own; without --in-place a command like this is refused, as
  // the first refusal case shows.
  ASSERT_TRUE(Succeeded(Run({"apply", "--blue", "50", "--in-place", "{dir}/a.png", "{dir}/b.bmp",
                             "--output-dir", "{dir}"})));
  EXPECT_EQ(ReadBytes(At("a.png")), a);
  EXPECT_EQ(ReadBytes(At("b.bmp")), b);
}

// ---- The command line -------------------------------------------------------

struct UsageCase {
  const char* name;
  // The whole command line, its first word included, since one case runs shot and not apply.
  std::vector<std::string> args;  // with {dir}
  std::string message;            // the first line, after "quvo-host: "
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class WrongUsage : public Batch, public ::testing::WithParamInterface<UsageCase> {};

// Errors in the command itself end with status 2, a first line that says what is wrong, and the
// usage after it.
TEST_P(WrongUsage, IsToldInOneLineWithTheUsage) {
  MakePictures();
  // The content is a PNG: the refusal has to come from the name alone, before any picture is
  // opened.
  WriteImage(At("a.gif"), VariedPicture(9, 9), Format::Png);  // named as GIF
  WriteImage(At("photo"), VariedPicture(9, 9), Format::Png);
  const std::set<std::string> before = Files();
  const ProcessResult ran = Run(GetParam().args);
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.out, "");
  // Only the first line is compared in full; if there is no newline, substr takes the whole text.
  EXPECT_EQ(ran.err.substr(0, ran.err.find('\n')), "quvo-host: " + InDir(GetParam().message));
  EXPECT_NE(ran.err.find("\n       quvo-host apply [options] INPUT... --output-dir DIR\n"),
            std::string::npos)
      << ran.err;
  // Names are compared here, not bytes: no output and no folder may have appeared.
  EXPECT_EQ(Files(), before);
}

// The cases cover options that exclude each other, options that need the folder, values out of
// range and formats that cannot be written. Given as .gif, the format is told back as gif, without
// its dot.
INSTANTIATE_TEST_SUITE_P(
    Batches, WrongUsage,
    ::testing::Values(
        UsageCase{"OutputOfOneForSeveral",
                  {"apply", "{dir}/a.png", "{dir}/b.bmp", "-o", "{dir}/x.png"},
                  "-o names the output of one picture: for several, give --output-dir DIR"},
        UsageCase{"SeveralWithoutAFolder",
                  {"apply", "{dir}/a.png", "{dir}/b.bmp"},
                  "several pictures need --output-dir DIR for their outputs (one picture's goes "
                  "after -o)"},
        UsageCase{"OutputAndFolder",
                  {"apply", "{dir}/a.png", "-o", "{dir}/x.png", "--output-dir", "{dir}/out"},
                  "-o names the output of one picture and --output-dir the folder of many: give "
                  "one of them"},
        UsageCase{"FolderWithoutPictures",
                  {"apply", "--output-dir", "{dir}/out"},
                  "--output-dir needs the pictures to apply the effect to"},
        UsageCase{
            "FormatUnknown",
            {"apply", "--format", "xcf", "{dir}/a.png", "--output-dir", "{dir}/out"},
            "--format takes the extension of a format to write, " + kWritable + ", not 'xcf'"},
        UsageCase{"FormatNotWritten",
                  {"apply", "--format=.gif", "{dir}/a.png", "--output-dir", "{dir}/out"},
                  "--format gif: GIF files are read, not written: use " + kWritable},
        UsageCase{"AnInputsFormatNotWritten",
                  {"apply", "{dir}/a.png", "{dir}/a.gif", "--output-dir", "{dir}/out"},
                  "GIF files are read, not written: give --format to write '{dir}/a.gif' as " +
                      kWritable},
        UsageCase{"AnInputWithoutExtension",
                  {"apply", "{dir}/photo", "--output-dir", "{dir}/out"},
                  "cannot tell the format to write '{dir}/photo' in from its name: give "
                  "--format with " +
                      kWritable},
        UsageCase{"NoJobs",
                  {"apply", "-j", "0", "{dir}/a.png", "--output-dir", "{dir}/out"},
                  "-j takes a number of pictures from 1 to 1024, not '0'"},
        UsageCase{"JobsForOnePicture",
                  {"apply", "-j4", "{dir}/a.png", "-o", "{dir}/x.png"},
                  "-j goes with --output-dir"},
        UsageCase{"InPlaceForOnePicture",
                  {"apply", "--in-place", "{dir}/a.png", "-o", "{dir}/a.png"},
                  "--in-place goes with --output-dir"},
        UsageCase{"NoBatchOfShots",
                  {"shot", "{dir}/a.png", "--output-dir", "{dir}/out"},
                  "--output-dir is not an option of shot"}),
    [](const auto& info) { return info.param.name; });

// ---- Progress ---------------------------------------------------------------

TEST_F(Batch, OneBarOnATerminalCountsThePicturesAndQuietHasNone) {
  MakePictures();
  WriteBytes(At("bad.png"), Bytes(100, 'x'));
  RunSettings terminal;
  // On a terminal the errors and the bar arrive in one stream, so both are looked for in `out`,
  // and each line ends in "\r\n".
  terminal.terminal = true;
  const std::string failed =
      "quvo-host: " + At("bad.png").string() + ": not a PNG file\r\n";  // the terminal's line ends
  const std::string summary = "quvo-host: 1 of 3 pictures failed\r\n";
  // One at a time fixes the order, so it is known which name stands beside which count.
  const std::vector<std::string> args = {
      "apply",       "-j",           "1",        "{dir}/a.png", "{dir}/bad.png",
      "{dir}/b.bmp", "--output-dir", "{dir}/out"};

  const ProcessResult shown = Run(args, terminal);
  EXPECT_EQ(shown.status, 1);
  const std::string& out = shown.out;
  // The \x1b[K after the name erases the rest of the line, so nothing of a longer name drawn
  // before stays visible.
  EXPECT_NE(out.find("\rquvo-host: [                    ] 0/3 a.png\x1b[K"), std::string::npos)
      << out;
  // The bar has 20 places: 2 of 3 gives 13.3, drawn as 13 marks and 7 spaces. The damaged picture
  // is counted as done here, though it failed.
  EXPECT_NE(out.find("\rquvo-host: [#############       ] 2/3 b.bmp\x1b[K"), std::string::npos)
      << out;
  // Its line cleared for what is told, and drawn again below it.
  EXPECT_NE(out.find("\r\x1b[K" + failed + "\rquvo-host: [######"), std::string::npos) << out;
  // The full bar is closed with a line end before the summary, which would otherwise be written
  // onto the bar's own line.
  EXPECT_TRUE(out.ends_with("\rquvo-host: [####################] 3/3\x1b[K\r\n" + summary)) << out;

  std::vector<std::string> quiet = args;
  // Put right after "apply", as the first of its options.
  quiet.insert(quiet.begin() + 1, "--quiet");
  fs::remove_all(At("out"));
  const ProcessResult silent = Run(quiet, terminal);
  EXPECT_EQ(silent.status, 1);
  // The whole output is compared, so a single control character of a bar would fail it. Quiet
  // silences the progress only: the failure and the summary are still told.
  EXPECT_EQ(silent.out, failed + summary);
}

}  // namespace
