// GIMP's window on an X server of the test's own, used from the keyboard
// as a person would: the dialog opened from the Filters menu, a slider moved
// by keys, the preview's pixels held to quvo-host apply's and to what OK
// puts on the canvas, then Undo and Repeat.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "files.h"
#include "image/image.h"
#include "program.h"
#include "x_server.h"

namespace quvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test's own folder, in which it makes GIMP's profile afresh.
fs::path RunFolder() {
  return fs::path(QUVO_GIMP_DIALOG_RUN) /
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// GIMP's window, running until the test is done with it.
class Gimp {
 public:
  Gimp(const std::vector<std::string>& environment, const fs::path& picture, const fs::path& log) {
    pid_ = fork();
    if (pid_ == 0) {
      for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      execl(QUVO_GIMP, QUVO_GIMP, "--no-splash", picture.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Gimp() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Gimp(const Gimp&) = delete;
  Gimp& operator=(const Gimp&) = delete;

 private:
  pid_t pid_ = -1;
};

struct Found {
  int x, y;
};

// Where `picture` (less `margin` pixels all round, which the canvas draws
// its boundary over) lies in `screen`, pixel for pixel.
std::optional<Found> Find(const image::Image& screen, const image::Image& picture, int margin) {
  const int w = picture.width - 2 * margin, h = picture.height - 2 * margin;
  const auto rowOf = [](const image::Image& p, int x, int y) {
    return p.rgb.begin() + (static_cast<ptrdiff_t>(y) * p.width + x) * 3;
  };
  for (int y = 0; y + h <= screen.height; ++y) {
    auto row = rowOf(screen, 0, y);
    auto end = row + static_cast<ptrdiff_t>(screen.width) * 3;
    const auto first = rowOf(picture, margin, margin);
    for (auto at = std::search(row, end, first, first + w * 3); at != end;
         at = std::search(at + 1, end, first, first + w * 3)) {
      if ((at - row) % 3) continue;
      const int x = static_cast<int>((at - row) / 3);
      bool all = true;
      for (int r = 1; r < h && all; ++r)
        all = std::equal(rowOf(picture, margin, margin + r),
                         rowOf(picture, margin, margin + r) + w * 3, rowOf(screen, x, y + r));
      if (all) return Found{x - margin, y - margin};
    }
  }
  return std::nullopt;
}

class GimpDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProcessResult made = RunProgram(
        "/bin/bash",
        {QUVO_GIMP_RUN_SCRIPT, "profile", kRun.string(), QUVO_BUILD_DIR, QUVO_SOURCE_DIR});
    ASSERT_EQ(made.status, 0) << made.err;
    environment_ = {"GIMP2_DIRECTORY=" + (kRun / "profile").string(),
                    "HOME=" + (kRun / "home").string(),
                    "XDG_CACHE_HOME=" + (kRun / "cache").string(),
                    "XDG_CONFIG_HOME=" + (kRun / "config").string()};
    RunSettings headless;
    for (const std::string& e : environment_)
      headless.environment[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
    headless.environment["DISPLAY"] = std::nullopt;
    headless.environment["QUVO_HOST"] = std::nullopt;
    const ProcessResult drawn =
        RunProgram(QUVO_GIMP,
                   {"-i", "-b", "(quvo-picture-file \"" + (kRun / "dialog-in.png").string() + "\")",
                    "-b", "(quvo-feathered-file \"" + (kRun / "feathered.xcf").string() + "\")",
                    "-b", "(gimp-quit 0)"},
                   headless);
    ASSERT_TRUE(fs::exists(kRun / "dialog-in.png") && fs::exists(kRun / "feathered.xcf"))
        << drawn.err;
    server_ = XServer::Start();
    ASSERT_TRUE(server_) << "Xvfb did not start";
    environment_.push_back("DISPLAY=" + server_->Display());
    x_.environment["DISPLAY"] = server_->Display();
  }

  std::string Tool(const char* program, const std::vector<std::string>& args) {
    const ProcessResult ran = RunProgram(program, args, x_);
    return ran.out;
  }
  void Keys(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
      Tool(QUVO_XDOTOOL, {"key", key});
      std::this_thread::sleep_for(300ms);
    }
  }
  // Keys each of which changes the screen (a menu opened, an item
  // chosen): the next is pressed once the screen has answered the last, so
  // that a slow machine's late menu takes no key meant for the next.
  void KeysSeen(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
      const image::Image before = Screen("keys");
      Tool(QUVO_XDOTOOL, {"key", key});
      ASSERT_TRUE(Waits([&] { return Screen("keys").rgb != before.rgb; }))
          << key << " changed nothing";
      std::this_thread::sleep_for(200ms);
    }
  }
  bool WindowNamed(const std::string& pattern) {
    return !Tool(QUVO_XDOTOOL, {"search", "--name", pattern}).empty();
  }
  image::Image Screen(const std::string& name) {
    const fs::path file = kRun / (name + ".png");
    Tool(QUVO_IMPORT, {"-window", "root", file.string()});
    return image::ReadImage(file);
  }
  // Waits (a minute at most) until the screen shows `picture`; the last
  // screen is kept as NAME.png.
  std::optional<Found> Shows(const std::string& name, const image::Image& picture, int margin) {
    for (auto until = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(250ms)) {
      if (const auto found = Find(Screen(name), picture, margin)) return found;
    }
    return std::nullopt;
  }
  bool Waits(const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(250ms))
      if (done()) return true;
    return false;
  }

  void OpenDialog(const std::string& window) {
    Tool(QUVO_XDOTOOL, {"windowfocus", "--sync", WindowId(window)});
    // Filters › Render › Pattern › Quvo Render Bars… (Qbist comes first on Q).
    KeysSeen({"alt+r", "r", "p", "q", "q", "Return"});
    ASSERT_TRUE(Waits([&] { return WindowNamed("^Quvo Render Bars$"); })) << "no dialog";
  }
  void PressOk() {
    Keys({"alt+o"});
    ASSERT_TRUE(Waits([&] { return !WindowNamed("^Quvo Render Bars$"); }))
        << "OK did not close the dialog";
  }
  std::string WindowId(const std::string& pattern) {
    const std::string ids = Tool(QUVO_XDOTOOL, {"search", "--name", pattern});
    return ids.substr(0, ids.find('\n'));
  }
  image::Image Applied(const fs::path& input, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"apply", input.string(), "-o",
                                     (kRun / "expected.png").string()};
    args.insert(args.end(), options.begin(), options.end());
    const ProcessResult ran = RunProgram(QUVO_HOST_PATH, args);
    EXPECT_EQ(ran.status, 0) << ran.err;
    return image::ReadImage(kRun / "expected.png");
  }

  const fs::path kRun = RunFolder();
  std::vector<std::string> environment_;
  std::unique_ptr<XServer> server_;
  RunSettings x_;
};

TEST_F(GimpDialog, ThePreviewShowsWhatOkAppliesAndUndoRepeatAndReShowFollow) {
  const image::Image original = image::ReadImage(kRun / "dialog-in.png");
  const image::Image opening = Applied(
      kRun / "dialog-in.png", {"--red", "99", "--green", "60", "--blue", "10", "--spacing", "30"});
  const image::Image moved = Applied(
      kRun / "dialog-in.png", {"--red", "99", "--green", "60", "--blue", "10", "--spacing", "35"});
  constexpr int kBoundary = 3;  // the canvas draws the layer's boundary over its edge

  Gimp gimp(environment_, kRun / "dialog-in.png", kRun / "gimp.log");
  ASSERT_TRUE(Waits([&] { return WindowNamed("dialog-in.*GIMP"); })) << "no GIMP window";
  const auto canvas = Shows("window", original, kBoundary);
  ASSERT_TRUE(canvas) << "the picture is not on the canvas";

  OpenDialog("dialog-in.*GIMP");
  const auto preview = Shows("dialog", opening, 0);
  ASSERT_TRUE(preview) << "the preview does not show the effect with the dialog's settings";

  // Spacing up by five from the keyboard: its spin button takes the arrows.
  Keys({"alt+s", "Up", "Up", "Up", "Up", "Up"});
  const auto previewMoved = Shows("dialog-moved", moved, 0);
  ASSERT_TRUE(previewMoved) << "the preview does not follow the slider";
  EXPECT_EQ(previewMoved->x, preview->x);

  Keys({"alt+o"});
  ASSERT_TRUE(Waits([&] { return !WindowNamed("^Quvo Render Bars$"); }))
      << "OK did not close the dialog";
  const auto applied = Shows("applied", moved, kBoundary);
  ASSERT_TRUE(applied) << "OK's result is not the preview's pixels";
  EXPECT_EQ(applied->x, canvas->x);

  Tool(QUVO_XDOTOOL, {"windowfocus", "--sync", WindowId("dialog-in.*GIMP")});
  Keys({"ctrl+z"});
  EXPECT_TRUE(Shows("undone", original, kBoundary)) << "one Undo does not give the picture back";
  Keys({"ctrl+f"});
  EXPECT_TRUE(Shows("repeated", moved, kBoundary)) << "Repeat does not apply the last settings";
  // Re-Show opens the dialog on the last settings: its preview shows them
  // (the bands take every pixel, whatever the picture under them).
  Keys({"shift+ctrl+f"});
  ASSERT_TRUE(Waits([&] { return WindowNamed("^Quvo Render Bars$"); }))
      << "Re-Show opened no dialog";
  EXPECT_TRUE(Shows("reshown", moved, 0)) << "Re-Show's dialog is not on the last settings";
  Keys({"Escape"});
}

TEST_F(GimpDialog, UnderAFeatheredSelectionThePreviewShowsWhatOkBlends) {
  const image::Image original = image::ReadImage(kRun / "dialog-in.png");
  Gimp gimp(environment_, kRun / "feathered.xcf", kRun / "gimp.log");
  ASSERT_TRUE(Waits([&] { return WindowNamed("feathered.*GIMP"); })) << "no GIMP window";
  // The selection's outline off the canvas (View › Show Selection), so
  // that the canvas shows the pixels alone.
  Tool(QUVO_XDOTOOL, {"windowfocus", "--sync", WindowId("feathered.*GIMP")});
  Keys({"ctrl+t"});
  const auto canvas = Shows("window", original, 3);
  ASSERT_TRUE(canvas) << "the picture is not on the canvas";

  OpenDialog("feathered.*GIMP");
  std::this_thread::sleep_for(3s);  // the preview drawn
  const image::Image dialog = Screen("dialog");
  PressOk();
  // OK's result: the canvas once it has changed.
  image::Image result;
  ASSERT_TRUE(Waits([&] {
    const image::Image screen = Screen("applied");
    result = image::Image{};
    result.width = original.width;
    result.height = original.height;
    for (int y = 0; y < original.height; ++y) {
      const auto row = screen.rgb.begin() +
                       (static_cast<ptrdiff_t>(canvas->y + y) * screen.width + canvas->x) * 3;
      result.rgb.insert(result.rgb.end(), row, row + original.width * 3);
    }
    return result.rgb != original.rgb;
  })) << "OK changed nothing on the canvas";
  // Edges aside, where the canvas draws the layer's boundary.
  const auto preview = Find(dialog, result, 3);
  EXPECT_TRUE(preview) << "the preview is not what OK blended (applied.png, dialog.png)";
}

}  // namespace
}  // namespace quvo::test
