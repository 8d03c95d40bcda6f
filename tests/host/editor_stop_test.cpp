// Long reads and writes stopped, as a person stops them: Esc, or a click on
// the Cancel beside the bar, while the bar moves. The work ends at the
// refresh that sees it; a save leaves the file it would have replaced as it
// was and nothing beside it, an open the picture shown; the status line
// says so. And a resize while a save works shows the picture drawn anew,
// not a black view.
#include <SDL.h>
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dialog_finders.h"
#include "editor_person.h"
#include "files.h"
#include "fixtures.h"
#include "image/image.h"
#include "pictures.h"

namespace quvo::test {
namespace {

namespace fs = std::filesystem;
using host::ChildrenOf;

// Tall enough for the bar to move often: the codecs tell their progress
// by rows.
constexpr int kSide = 1000;

HWND EditorClient() { return WinWindowFromID(EditorFrame(), FID_CLIENT); }

HWND CancelButton() {
  for (HWND w : ChildrenOf(EditorClient()))
    if (pm::ClassOf(w) == "#button" && pm::TextOf(w) == "Cancel") return w;
  return NULLHANDLE;
}

bool BarShowing() {
  for (HWND w : ChildrenOf(EditorClient()))
    if (pm::ClassOf(w) == "#progressbar") return WinIsWindowVisible(w);
  return false;
}

// The names in the test's folder, beside the editor's own state.
// The folder's files, but for the editor's own state and cache.
std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != "state" && entry.path().filename() != "cache")
      names.insert(entry.path().filename().string());
  return names;
}

// The moves of the bar, once armed: `act` at each move before the bar is
// full, told which move it is (0 first).
struct Moves {
  bool armed = false;
  int seen = 0;
  bool cancelShown = false;  // at the first move
  std::function<void(int move)> act;

  void Seen(HWND hwnd, ULONG msg, MPARAM mp1) {
    const HWND client = EditorClient();
    if (!armed || !client || msg != PBM_SETPOS || WinQueryWindow(hwnd, QW_PARENT) != client) return;
    if (LONGFROMMP(mp1) >= 100) return;
    if (seen == 0) cancelShown = WinIsWindowVisible(CancelButton());
    act(seen++);
  }
};

class EditorStop : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    options_.refreshEvery = std::chrono::milliseconds{0};  // every move refreshes
    pm::SetMessageObserver(
        [this](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM, MRESULT) { moves_.Seen(hwnd, msg, mp1); });
  }
  void TearDown() override { pm::SetMessageObserver(nullptr); }

  Moves moves_;
};

// Stopped with Esc, or with Cancel, once its first part is done: the file
// it would have replaced keeps every byte, nothing is left beside it, and
// the picture is still changed.
struct SaveStop {
  const char* name;
  bool click;  // Cancel; else Esc
};

class EditorStopSave : public EditorStop, public ::testing::WithParamInterface<SaveStop> {};

TEST_P(EditorStopSave, LeavesTheFileAsItWasAndNothingBesideIt) {
  const fs::path large = folder_ / "large.png";
  image::WriteImage(large, VariedPicture(kSide, kSide), image::Format::Png);
  input_ = large;
  const Bytes before = ReadBytes(large);
  const std::set<std::string> files = FilesIn(folder_.path());
  const bool click = GetParam().click;
  moves_.act = [click](int move) {
    if (move != 0) return;
    if (click)
      PushClick(Centre(pm::DesktopRectOf(CancelButton())));
    else
      PushKey(SDLK_ESCAPE);
  };

  ApplyEffect();
  person_.Then("Ctrl+S", [this] {
    moves_.armed = true;
    PushKey(SDLK_s, KMOD_LCTRL);
  });
  person_.Then("see the save stopped and the picture still changed", [] {
    const std::string status = StatusLine();
    EXPECT_NE(status.find("saving large.png stopped: nothing was written"), std::string::npos)
        << status;
    EXPECT_NE(status.find("(changed)"), std::string::npos) << status;
    EXPECT_FALSE(BarShowing());
    EXPECT_FALSE(WinIsWindowVisible(CancelButton()));
  });
  Take({Key("Ctrl+Q", SDLK_q, KMOD_LCTRL),
        SeeQuestion("Quit", "Save the changes to large.png first?"),
        Key("Alt+N", SDLK_n, KMOD_LALT)});
  RunEditor();

  EXPECT_TRUE(EndedByItself());
  EXPECT_TRUE(moves_.cancelShown);
  EXPECT_EQ(moves_.seen, 1) << "the save went on after it was stopped";
  EXPECT_EQ(ReadBytes(large), before);
  EXPECT_EQ(FilesIn(folder_.path()), files);
}

INSTANTIATE_TEST_SUITE_P(Ways, EditorStopSave,
                         ::testing::Values(SaveStop{"Esc", false}, SaveStop{"Cancel", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorStop, CancelDuringAnOpenKeepsThePictureShown) {
  const fs::path large = folder_ / "large.png";
  image::WriteImage(large, VariedPicture(kSide, kSide), image::Format::Png);
  moves_.act = [](int move) {
    if (move == 0) PushClick(Centre(pm::DesktopRectOf(CancelButton())));
  };
  pm::Picture shown;
  person_.Then("see the picture", [&shown] { shown = pm::DrawWindow(EditorView()); });
  ChooseByKeys('f', 'o');
  ExpectDialogShowing("Open");
  TypeFileName(large);
  person_.Then("Enter", [this] {
    moves_.armed = true;
    PushKey(SDLK_RETURN);
  });
  person_.Then("see the open stopped and the picture as it was", [&shown] {
    const std::string status = StatusLine();
    EXPECT_EQ(status.rfind("input.png  —  48 × 36 pixels", 0), 0u) << status;
    EXPECT_NE(status.find("opening large.png stopped"), std::string::npos) << status;
    EXPECT_EQ(status.find("(changed)"), std::string::npos) << status;
    const pm::Picture now = pm::DrawWindow(EditorView());
    EXPECT_EQ(now.width, shown.width);
    EXPECT_EQ(now.height, shown.height);
    EXPECT_TRUE(now.rgb == shown.rgb) << "the view shows another picture";
  });
  Quit();
  RunEditor();

  EXPECT_TRUE(EndedByItself());
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
  EXPECT_TRUE(moves_.cancelShown);
  EXPECT_EQ(moves_.seen, 1) << "the open went on after it was stopped";
}

// The module offers no way to stop an apply: the status line says so while
// it runs, no Cancel shows, and Esc does not stop it.
TEST_F(EditorStop, AnApplySaysItCannotBeStoppedAndGoesOn) {
  input_ = folder_ / "large.png";
  image::WriteImage(input_, VariedPicture(kSide, kSide), image::Format::Png);
  std::string during;
  moves_.act = [&during](int move) {
    if (move != 0) return;
    during = StatusText();
    PushKey(SDLK_ESCAPE);
  };
  person_.Then("arm", [this] { moves_.armed = true; });
  ApplyEffect();
  person_.Then("see the effect applied", [] {
    const std::string status = StatusLine();
    EXPECT_NE(status.find("(changed)"), std::string::npos) << status;
  });
  Take({Key("Ctrl+Q", SDLK_q, KMOD_LCTRL),
        SeeQuestion("Quit", "Save the changes to large.png first?"),
        Key("Alt+N", SDLK_n, KMOD_LALT)});
  RunEditor();

  EXPECT_TRUE(EndedByItself());
  EXPECT_GT(moves_.seen, 1);
  EXPECT_EQ(during, "Applying Quvo Render Bars... (it cannot be stopped)");
  EXPECT_FALSE(moves_.cancelShown);
}

// The screen as the person saw it while the save went on, after a resize,
// is the picture as it shows in the window of that size once the save is
// done: drawn anew during the work, not left black.
TEST_F(EditorStop, AResizeDuringASaveDrawsThePictureAnew) {
  const image::Image picture = VariedPicture(kSide, kSide);
  input_ = folder_ / "large.ppm";
  image::WriteImage(input_, picture, image::Format::Ppm);
  pm::Picture during;
  moves_.act = [&during](int move) {
    if (move == 0) SDL_SetWindowSize(SDL_GetWindowFromID(ScreenWindowId()), 760, 540);
    // The resize was taken by the refresh after the first move.
    if (move == 1) during = pm::DrawWindow(EditorView());
  };
  person_.Then("arm", [this] { moves_.armed = true; });
  SaveAsByKeys(folder_ / "saved.png");
  person_.Then("see the picture drawn as it was while the save went on", [&during] {
    const pm::Picture now = pm::DrawWindow(EditorView());
    ASSERT_GT(during.width, 0);
    EXPECT_EQ(during.width, now.width);
    EXPECT_EQ(during.height, now.height);
    EXPECT_TRUE(during.rgb == now.rgb) << "the view was not drawn while the save went on";
    size_t black = 0;
    for (size_t i = 0; i + 2 < during.rgb.size(); i += 3)
      black += during.rgb[i] == 0 && during.rgb[i + 1] == 0 && during.rgb[i + 2] == 0;
    EXPECT_LT(black, during.rgb.size() / 3 / 2) << "the view is mostly black";
  });
  Quit();
  RunEditor();

  EXPECT_TRUE(EndedByItself());
  EXPECT_GT(moves_.seen, 2);
  EXPECT_EQ(image::ReadImage(folder_ / "saved.png").rgb, picture.rgb);
}

}  // namespace
}  // namespace quvo::test
