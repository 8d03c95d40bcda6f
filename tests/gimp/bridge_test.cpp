// The bridge's talk to quvo-host, without GIMP: the part of the box a
// preview needs, the settings checked and made arguments, the pictures
// passed, failures told in quvo-host's own line, and the runs themselves,
// against the built quvo-host and against stand-ins that misbehave.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "files.h"
#include "program.h"
#include "quvo_host.h"

namespace quvo::gimp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempFolder;

// A picture whose pixels all differ from their neighbours, so that a pixel
// put in the wrong place shows.
RgbPicture Gradient(int width, int height) {
  RgbPicture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows run from the top, pixels from the left, three bytes each. In a picture 5 wide, pixel
      // (2, 1) starts at byte (1 * 5 + 2) * 3 = 21 and holds 15, 5, 3.
      uint8_t* px = &p.pixels[(static_cast<size_t>(y) * width + x) * 3];
      px[0] = static_cast<uint8_t>(x * 7 + y);
      px[1] = static_cast<uint8_t>(y * 5);
      px[2] = static_cast<uint8_t>(x ^ y);
    }
  return p;
}

// The rectangle must lie inside the picture, since nothing here checks it. An empty one gives a
// picture without pixels.
RgbPicture Crop(const RgbPicture& from, const Rect& r) {
  RgbPicture p{r.width, r.height, {}};
  for (int y = r.y; y < r.y + r.height; ++y) {
    // Start of the rectangle's part of row y. With a picture 64 wide and a rectangle at 20,15, the
    // first row copied starts at byte (15 * 64 + 20) * 3 = 2940.
    const auto row = from.pixels.begin() + (static_cast<ptrdiff_t>(y) * from.width + r.x) * 3;
    p.pixels.insert(p.pixels.end(), row, row + r.width * 3);
  }
  return p;
}

// Writes a shell script that can be run at once and gives its path. The body must end its own
// lines; an empty body makes a program that does nothing and succeeds.
std::string MakeScript(const TempFolder& folder, const std::string& name, const std::string& body) {
  const auto path = folder.Write(name, "#!/bin/sh\n" + body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

TEST(PartNeeded, ReachesFromTheBoxsLowerLeftToTheViewsFarCorner) {
  const Rect box{10, 20, 100, 50};  // x 10..109, y 20..69; lower left (10, 69)
  // Here y grows downwards, so a part reaches from the box's left edge to the view's right edge,
  // and from the view's top to the box's bottom. For the view in the middle that is x 10..49 and y
  // 30..69, hence 40 x 40. A view that sticks out is clipped to the box first: the one over the
  // left edge keeps x 10..14 and so is 5 wide. Views that only touch the box from outside, at x
  // 110 or y 70, need nothing.
  const struct {
    const char* what;
    Rect view, part;
  } cases[] = {
      {"at the lower left", {10, 60, 8, 10}, {10, 60, 8, 10}},
      {"at the top right", {90, 20, 20, 10}, {10, 20, 100, 50}},
      {"in the middle", {40, 30, 10, 10}, {10, 30, 40, 40}},
      {"larger than the box", {0, 0, 200, 200}, {10, 20, 100, 50}},
      {"over the left edge", {0, 50, 15, 5}, {10, 50, 5, 20}},
      {"over the bottom edge", {50, 65, 5, 30}, {10, 65, 45, 5}},
      {"beside the box", {110, 20, 5, 5}, {}},
      {"below the box", {10, 70, 5, 5}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(PartNeeded(box, c.view), c.part) << c.what;
}

TEST(PixelsOf, TakesAPartOutOfALargerOneAndNothingElse) {
  // 4 x 3 pixels at 10,20, two bytes each: pixel (x, y) holds x and y.
  const Rect outer{10, 20, 4, 3};
  std::vector<uint8_t> pixels;
  for (int y = 20; y < 23; ++y)
    for (int x = 10; x < 14; ++x) pixels.insert(pixels.end(), {uint8_t(x), uint8_t(y)});
  // The inner part starts one row and one pixel in, at byte (1 * 4 + 1) * 2 = 10, and its second
  // row 8 bytes later, a whole outer row on.
  EXPECT_EQ(PixelsOf(pixels, outer, {11, 21, 2, 2}, 2),
            (std::vector<uint8_t>{11, 21, 12, 21, 11, 22, 12, 22}));
  EXPECT_EQ(PixelsOf(pixels, outer, outer, 2), pixels);
  // Each must be refused, not clipped: one column too far left, one row too far down (22 and 23,
  // where the outer ends at 22), no width, and wholly outside.
  for (const Rect inner :
       {Rect{9, 20, 2, 1}, Rect{12, 22, 2, 2}, Rect{11, 21, 0, 1}, Rect{0, 0, 1, 1}})
    EXPECT_FALSE(PixelsOf(pixels, outer, inner, 2)) << inner.x << "," << inner.y;
}

TEST(Settings, PositionsOutsideTheDialogsAreRefusedByName) {
  // No value means the settings are fine; otherwise the value is the message. Both ends of each
  // range are allowed, as the next line holds.
  EXPECT_FALSE(CheckSettings(Settings{}));
  EXPECT_FALSE(CheckSettings(Settings{0, 99, 0, 99, 1000, 1}));
  const struct {
    Settings settings;
    const char* message;
  } cases[] = {
      {{-1, 0, 0, 0}, "red is -1, not from 0 to 99"},
      {{0, 100, 0, 0}, "green is 100, not from 0 to 99"},
      {{0, 0, 200, 0}, "blue is 200, not from 0 to 99"},
      {{0, 0, 0, 100}, "spacing is 100, not from 0 to 99"},
      {{0, 0, 0, 0, 1001}, "variation is 1001, not from 0 to 1000"},
      {{0, 0, 0, 0, 0, 2}, "keep-colour is 2, not from 0 to 1"},
  };
  // A missing message becomes an empty text, so settings wrongly accepted fail the comparison
  // instead of throwing.
  for (const auto& c : cases) EXPECT_EQ(CheckSettings(c.settings).value_or(""), c.message);
}

TEST(Netpbm, ThePicturesQuvoHostWritesAreRead) {
  TempFolder folder("quvo-bridge");
  const RgbPicture gradient = Gradient(5, 3);
  WritePam((folder / "round.pam").string(), gradient);
  EXPECT_EQ(ReadNetpbm((folder / "round.pam").string()).pixels, gradient.pixels);

  // The header has a comment line and is followed by exactly 2 * 1 * 3 = 6 bytes of pixels.
  const std::string ppm =
      std::string("P6\n# made by hand\n2 1\n255\n") + "\x01\x02\x03\x04\x05\x06";
  const RgbPicture fromPpm = ReadNetpbm(folder.Write("a.ppm", ppm).string());
  EXPECT_EQ(fromPpm.width, 2);
  EXPECT_EQ(fromPpm.pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  // Every pixel grey: quvo-host writes PGM.
  const RgbPicture fromPgm =
      ReadNetpbm(folder.Write("g.ppm", std::string("P5 2 1 255\n\x09\xff")).string());
  // Each grey byte comes back as three equal ones, so callers see RGB whatever the file held.
  EXPECT_EQ(fromPgm.pixels, (std::vector<uint8_t>{9, 9, 9, 255, 255, 255}));
  // The pixel's alpha is a zero byte, which would end a plain C string, so its four bytes are
  // given with their length. Alpha is dropped on reading and the colours stay as they are, even
  // where it is 0.
  const RgbPicture fromPam = ReadNetpbm(
      folder
          .Write("a.pam",
                 std::string(
                     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n") +
                     std::string("\x0a\x0b\x0c\x00", 4))
          .string());
  EXPECT_EQ(fromPam.pixels, (std::vector<uint8_t>{10, 11, 12}));

  // The first promises 6 bytes and holds 3. The second has all the bytes its two-byte samples
  // need, so it is the maximum value that gets it refused, not its length. The third has no Netpbm
  // magic number.
  for (const char* bad :
       {"P6\n2 1\n255\n\x01\x02\x03", "P6\n1 1\n65535\n\x01\x02\x03\x04\x05\x06", "PNG"}) {
    const auto file = folder.Write("bad.ppm", bad).string();
    EXPECT_THROW(ReadNetpbm(file), BridgeError) << bad;
  }
}

TEST(FailureLine, IsQuvoHostsOwnLineElseTheStatus) {
  // The statuses are those waitpid gives: an exit code sits in the high byte, and a bare signal
  // number means the process was killed by it. So 139 << 8 is an ordinary exit with code 139,
  // which is how a shell reports a child lost to signal 11 (128 + 11), and 127 is a shell's code
  // for a command it could not find.
  const struct {
    std::string err;
    int status;
    const char* line;
  } cases[] = {
      {"quvo-host: warning: the effect says: hello\nquvo-host: in.pam: truncated\n", 1 << 8,
       "quvo-host: in.pam: truncated"},
      {"Segmentation fault\n", 139 << 8, "Segmentation fault"},
      {"", 3 << 8, "quvo-host failed with status 3 and said nothing"},
      {"", 127 << 8, "quvo-host could not be started"},
      {"", SIGKILL, "quvo-host was ended by a signal (Killed)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureLine(c.err, c.status), c.line) << c.err;
}

TEST(FindQuvoHost, TakesQuvoHostThenTheLinkBesideThePluginThenTheBuildTreeThenPath) {
  TempFolder folder("quvo-bridge");
  const std::string named = MakeScript(folder, "named/quvo-host", "");
  const std::string beside = MakeScript(folder, "plugin/quvo-host", "");
  const std::string onPath = MakeScript(folder, "bin/quvo-host", "");
  const std::string plugin = (folder / "plugin/quvo-render-bars").string();
  const std::string lonely = (folder / "lonely/quvo-render-bars").string();
  const std::string path = "/nowhere:" + (folder / "bin").string();

  // The arguments are the value of QUVO_HOST, the plug-in's own path and the value of PATH, so the
  // test needs no change to its environment. Programs exist at the later places too, so each
  // result shows the order and not just the only choice. An empty QUVO_HOST counts as unset.
  EXPECT_EQ(FindQuvoHost(named.c_str(), plugin, path.c_str()), named);
  EXPECT_EQ(FindQuvoHost(nullptr, plugin, path.c_str()), beside);
  EXPECT_EQ(FindQuvoHost("", plugin, path.c_str()), beside);
  EXPECT_EQ(FindQuvoHost(nullptr, lonely, path.c_str()), onPath);
  // The build tree: build/gimp/quvo-render-bars beside build/bin/quvo-host.
  MakeScript(folder, "build/bin/quvo-host", "");
  MakeScript(folder, "build/gimp/quvo-render-bars", "");
  EXPECT_EQ(FindQuvoHost(nullptr, (folder / "build/gimp/quvo-render-bars").string(), path.c_str()),
            (folder / "build/gimp/../bin/quvo-host").string());
  // A wrong QUVO_HOST must be an error even though good programs lie beside the plug-in and on
  // PATH: falling back would quietly run another one than was named.
  try {
    FindQuvoHost((folder / "named").c_str(), plugin, path.c_str());  // a folder, not a program
    ADD_FAILURE() << "a folder taken for quvo-host";
  } catch (const BridgeError& e) {
    EXPECT_EQ(std::string(e.what()), "QUVO_HOST names '" + (folder / "named").string() +
                                         "', which is not a program that can be run");
  }
  try {
    FindQuvoHost(nullptr, lonely, "/nowhere");
    ADD_FAILURE() << "a quvo-host found where there is none";
  } catch (const BridgeError& e) {
    EXPECT_EQ(std::string(e.what()),
              "quvo-host was not found beside the plug-in (" + (folder / "lonely").string() +
                  "/quvo-host) nor on PATH: install it, or set QUVO_HOST to its path");
  }
}

// Runs of the built quvo-host, and of stand-ins, with the bridge's
// temporary folders made in a folder of the test's own.
class Runs : public ::testing::Test {
 protected:
  // Scripts and pictures the tests make go in folder_ itself, and only the bridge's own folders go
  // in its tmp, so that TearDown can ask for tmp to be empty.
  void SetUp() override {
    oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", (folder_ / "tmp").c_str(), 1);
    std::filesystem::create_directory(folder_ / "tmp");
  }
  void TearDown() override {
    // However the run ended, the bridge's folder is gone.
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "tmp"));
    // An unset TMPDIR and an empty one were both kept as empty text, and both end up unset.
    if (oldTmp_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", oldTmp_.c_str(), 1);
  }
  // What `quvo-host apply` makes of `picture` with these arguments.
  RgbPicture Applied(const RgbPicture& picture, const std::vector<std::string>& options) {
    // The reference result: quvo-host is run directly, with arguments written out by hand, so a
    // mistake in how the bridge turns settings into arguments shows as a difference.
    WritePam((folder_ / "in.pam").string(), picture);
    std::vector<std::string> args = {"apply", (folder_ / "in.pam").string(), "-o",
                                     (folder_ / "out.ppm").string()};
    args.insert(args.end(), options.begin(), options.end());
    const test::ProcessResult ran = test::RunProgram(QUVO_HOST_PATH, args);
    EXPECT_EQ(ran.status, 0) << ran.err;
    return ReadNetpbm((folder_ / "out.ppm").string());
  }
  TempFolder folder_{"quvo-bridge"};
  std::string oldTmp_;
};

TEST_F(Runs, GiveWhatQuvoHostApplyGivesForTheSameSettings) {
  const RgbPicture picture = Gradient(48, 32);
  const struct {
    Settings settings;
    std::vector<std::string> options;
  } cases[] = {
      {{99, 60, 10, 30, 0}, {"--red", "99", "--green", "60", "--blue", "10", "--spacing", "30"}},
      {{5, 80, 40, 3, 4},
       {"--red", "5", "--green", "80", "--blue", "40", "--spacing", "3", "--preview", "4"}},
      {{0, 0, 99, 99, 17},
       {"--red", "0", "--green", "0", "--blue", "99", "--spacing", "99", "--preview", "17"}},
  };
  // The first case has variation 0 and no --preview, so it also holds that variation 0 is what
  // quvo-host does when not told a variation.
  for (const auto& c : cases) {
    const RgbPicture ran = RunEffect(QUVO_HOST_PATH, c.settings, picture, nullptr);
    EXPECT_EQ(ran.pixels, Applied(picture, c.options).pixels)
        << c.options[1] << " " << c.options[7];
  }
  // Variations are different angles.
  EXPECT_NE(RunEffect(QUVO_HOST_PATH, cases[0].settings, picture, nullptr).pixels,
            RunEffect(QUVO_HOST_PATH, Settings{99, 60, 10, 30, 1}, picture, nullptr).pixels);
}

TEST_F(Runs, APartFromTheBoxsLowerLeftGivesTheWholeRunsPixels) {
  // What the preview relies on: the pattern placed from the lower-left
  // corner, the same whatever the size of the picture.
  const Rect box{0, 0, 64, 48};
  const RgbPicture whole = Gradient(box.width, box.height);
  for (const int variation : {0, 7}) {
    const Settings settings{70, 20, 90, 12, variation};
    const RgbPicture all = RunEffect(QUVO_HOST_PATH, settings, whole, nullptr);
    // The first view is the lower-left corner itself, so its part is no larger than the view. The
    // second reaches the top right and needs the whole box. The third needs x 0..35 and y 15..47,
    // a part of 36 x 33 at 0,15.
    for (const Rect view : {Rect{0, 40, 10, 8}, Rect{50, 0, 14, 9}, Rect{20, 15, 16, 12}}) {
      const Rect part = PartNeeded(box, view);
      const RgbPicture ran = RunEffect(QUVO_HOST_PATH, settings, Crop(whole, part), nullptr);
      // The view in the part's own coordinates. For the view at 20,15 the part starts at 0,15, so
      // the view lies at 20,0 in it.
      const Rect inPart{view.x - part.x, view.y - part.y, view.width, view.height};
      EXPECT_EQ(Crop(ran, inPart).pixels, Crop(all, view).pixels)
          << "variation " << variation << ", view at " << view.x << "," << view.y;
    }
  }
}

TEST_F(Runs, KeepColourLeavesThatColourAlone) {
  RgbPicture picture = Gradient(16, 8);
  const uint8_t kept[3] = {12, 200, 34};
  // Every fifth pixel takes the kept colour. A row is 16 wide, so the marked pixels shift from row
  // to row.
  for (size_t i = 0; i < picture.pixels.size(); i += 3 * 5)
    std::copy(kept, kept + 3, &picture.pixels[i]);
  // After the variation comes keep-colour, switched on, and then the colour as red, green, blue,
  // in the same order as --transparent takes it.
  Settings settings{99, 60, 10, 30, 0, 1, {12, 200, 34}};
  const RgbPicture ran = RunEffect(QUVO_HOST_PATH, settings, picture, nullptr);
  EXPECT_EQ(ran.pixels, Applied(picture, {"--red", "99", "--green", "60", "--blue", "10",
                                          "--spacing", "30", "--transparent", "12,200,34"})
                            .pixels);
  for (size_t i = 0; i < picture.pixels.size(); i += 3 * 5)
    EXPECT_TRUE(std::equal(kept, kept + 3, &ran.pixels[i])) << "pixel " << i / 3;
}

TEST_F(Runs, AFailureIsToldInQuvoHostsLineAndItsFolderWasPrivate) {
  // The stand-in tells the mode of the folder its input lies in, and fails.
  const std::string fake =
      MakeScript(folder_, "quvo-host",
                 "for a; do last=$a; prev=$a; done\n"
                 "echo 'quvo-host: warning: nothing much' >&2\n"
                 "for a; do case $a in *.pam) in=$a;; esac; done\n"
                 "echo \"quvo-host: $(stat -c %a \"$(dirname \"$in\")\")\" >&2\nexit 1\n");
  try {
    RunEffect(fake, Settings{}, Gradient(4, 4), nullptr);
    ADD_FAILURE() << "no failure told";
  } catch (const BridgeError& e) {
    EXPECT_STREQ(e.what(), "quvo-host: 700");
  }
  const std::string crashes = MakeScript(folder_, "crashes", "kill -SEGV $$\n");
  EXPECT_THROW(RunEffect(crashes, Settings{}, Gradient(4, 4), nullptr), BridgeError);
  // This one succeeds and writes a readable picture, but of 1 x 1 for an input of 4 x 4. A good
  // exit status is not enough; the size must match as well.
  const std::string wrongSize =
      MakeScript(folder_, "wrong-size",
                 "for a; do out=$a; done\nprintf 'P6 1 1 255\\n\\1\\2\\3' > \"$out\"\n");
  EXPECT_THROW(RunEffect(wrongSize, Settings{}, Gradient(4, 4), nullptr), BridgeError);
}

// A process that has ended, by its id.
pid_t EndedProcess() {
  // The child is waited for, so its id no longer names even a zombie. It leaves by _exit so that
  // it runs none of the test program's own cleanup.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(Runs, APluginKilledMidRunTakesItsQuvoHostAlongAndTheNextRunRemovesItsFolder) {
  // The stand-in tells its process id, then works for a long time.
  const std::string slow = MakeScript(
      folder_, "slow",
      "[ \"$1\" = --help ] && exit 0\necho $$ > \"$(dirname \"$0\")/slow.pid\"\nexec sleep 60\n");
  const fs::path pidFile = folder_ / "slow.pid";
  // The child plays the plug-in. It must end in _exit whatever happens, or it would go on as a
  // second copy of the test run and remove the shared folders.
  const pid_t plugin = fork();
  if (plugin == 0) {
    try {
      RunEffect(slow, Settings{}, Gradient(4, 4), nullptr);
    } catch (...) {
    }
    _exit(0);
  }
  // GIMP ends a cancelled plug-in so.
  for (int i = 0; i < 200 && !fs::exists(pidFile); ++i) std::this_thread::sleep_for(25ms);
  ASSERT_TRUE(fs::exists(pidFile));
  // The shell creates the file before echo fills it, so the id may not be there yet when the file
  // is first seen.
  std::this_thread::sleep_for(50ms);
  const pid_t quvoHost = std::stoi(test::ReadText(pidFile));
  // SIGKILL cannot be caught, so the plug-in gets no chance to end its quvo-host or remove its
  // folder. The script used exec, so the id it wrote is that of the sleeping process itself.
  kill(plugin, SIGKILL);
  waitpid(plugin, nullptr, 0);
  // Ended, if maybe not yet waited for by whoever it was given to.
  const auto gone = [&] {
    // The state follows the program's name, which stands in parentheses and may contain some
    // itself, hence the search for the last one. Z marks a process that has ended but has not been
    // waited for; an empty text counts as gone.
    const std::string stat = test::ReadText("/proc/" + std::to_string(quvoHost) + "/stat");
    const auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.compare(close, 4, ") Z ") == 0);
  };
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = gone();
    if (!ended) std::this_thread::sleep_for(25ms);
  }
  EXPECT_TRUE(ended) << "quvo-host outlived the plug-in";
  // Without a folder left behind, the removal checked below would prove nothing.
  ASSERT_FALSE(fs::is_empty(folder_ / "tmp"));  // the killed run's folder

  // Another process's folder, alive, stays; the ended ones go.
  const fs::path live =
      folder_ / "tmp" / ("quvo-render-bars-" + std::to_string(getpid()) + "-live");
  const fs::path ended2 =
      folder_ / "tmp" / ("quvo-render-bars-" + std::to_string(EndedProcess()) + "-gone");
  // Each gets a file, so removing a stale folder has to take its contents too.
  for (const fs::path& f : {live, ended2}) {
    fs::create_directory(f);
    std::ofstream(f / "in.pam") << "P7";
  }
  // An ordinary run, which has to clear the stale folders and its own.
  RunEffect(QUVO_HOST_PATH, Settings{}, Gradient(4, 4), nullptr);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folder_ / "tmp")) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{live});
  // The bridge rightly left this one, and TearDown wants tmp empty.
  fs::remove_all(live);
}

TEST_F(Runs, ARunGivenUpByItsCallerEndsQuvoHostAndLeavesNothing) {
  const std::string slow = MakeScript(folder_, "slow",
                                      "[ \"$1\" = --help ] && exit 0\n"
                                      "echo $$ > \"$(dirname \"$0\")/slow.pid\"\nexec sleep 60\n");
  const fs::path pidFile = folder_ / "slow.pid";
  struct GivenUp {};
  EXPECT_THROW(RunEffect(slow, Settings{}, Gradient(4, 4),
                         [&](double) {
                           if (fs::exists(pidFile) && !test::ReadText(pidFile).empty())
                             throw GivenUp{};
                         }),
               GivenUp);
  // Waited for, so gone altogether; TearDown holds the folder to be gone.
  EXPECT_NE(kill(std::stoi(test::ReadText(pidFile)), 0), 0);
}

TEST_F(Runs, ProgressIsAskedForOnlyOfAQuvoHostThatTellsIt) {
  // Stand-ins that copy their input to their output; one tells --progress-fd
  // in its --help and writes its progress there.
  const std::string body =
      "[ \"$1\" = --help ] && { echo \"$HELP\"; exit 0; }\n"
      "echo \"$@\" > \"$(dirname \"$0\")/args-$(basename \"$0\")\"\n"
      "for a; do case $a in *.pam) in=$a;; esac; out=$a; done\n"
      "[ \"$2\" = --progress-fd ] && { echo 'progress 50' >&3; sleep 0.3; echo done >&3; }\n"
      "cp \"$in\" \"$out\"\n";
  const std::string telling =
      MakeScript(folder_, "telling", "HELP='  --progress-fd N  progress lines'\n" + body);
  const std::string older = MakeScript(folder_, "older", "HELP='  --preview N'\n" + body);
  const RgbPicture picture = Gradient(3, 2);
  for (const auto& [program, tells] : {std::pair{telling, true}, std::pair{older, false}}) {
    std::vector<double> ticks;
    EXPECT_EQ(RunEffect(program, Settings{}, picture, [&](double f) { ticks.push_back(f); }).pixels,
              picture.pixels);
    const std::string args =
        test::ReadText(folder_ / ("args-" + std::filesystem::path(program).filename().string()));
    // Finding the text at position 0 means the arguments start with it. Comparing with tells
    // checks both ways: the option is passed to the one that knows it and kept from the other.
    EXPECT_EQ(args.rfind("apply --progress-fd 3 ", 0) == 0, tells) << args;
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), 0.5) > 0, tells);
  }
  // One whose --help never ends is not asked for progress, and the effect
  // still runs.
  const std::string stuck =
      MakeScript(folder_, "stuck", "[ \"$1\" = --help ] && exec sleep 60\nHELP=\n" + body);
  EXPECT_EQ(RunEffect(stuck, Settings{}, picture, nullptr).pixels, picture.pixels);
  // The settings follow apply directly, so no progress option was put between them.
  EXPECT_EQ(test::ReadText(folder_ / "args-stuck").rfind("apply --red ", 0), 0u);
}

}  // namespace
}  // namespace quvo::gimp
