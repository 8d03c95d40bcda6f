// Long reads and writes in the editor, as a person sees them: the status
// line says what is being done and its bar how far; the window is drawn
// again while the work goes on, at most as often as the editor is told, and
// follows a change of its size; the keys and the mouse meanwhile are not
// taken (but Esc, which stops it: editor_stop_test.cpp). At each move of the bar the person resizes
// the window (and at the first presses keys and clicks the menu): a move whose resize reached the
// editor before the next one is a refresh of the screen while it worked.
#include <SDL.h>
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include "editor/editor_ids.h"
#include "editor_person.h"
#include "fixtures.h"
#include "image/image.h"
#include "pictures.h"

namespace quvo::test {
namespace {

namespace fs = std::filesystem;

// Tall enough for the bar to move often: the codecs tell their progress
// by rows.
constexpr int kSide = 1000;

HWND EditorClient() { return WinWindowFromID(EditorFrame(), FID_CLIENT); }

// What the person saw of the work, move by move of the bar.
struct Watch {
  std::string doing;  // what the status line should say meanwhile
  int moves = 0;      // before the bar was full
  int followed = 0;   // moves whose resize the editor followed before the next
  bool full = false;
  bool resized = false;
  SIZEL asked{};  // the size the window was last given

  void Seen(HWND hwnd, ULONG msg, MPARAM mp1) {
    const HWND client = EditorClient();
    if (!client || full) return;
    if (msg == WM_SIZE && hwnd == client) resized = true;
    if (msg != PBM_SETPOS || WinQueryWindow(hwnd, QW_PARENT) != client) return;
    if (moves > 0 && resized) ++followed;
    resized = false;
    if (LONGFROMMP(mp1) >= 100) {
      full = true;
      return;
    }
    EXPECT_EQ(StatusText(), doing);
    if (moves == 0) {
      // None of it may reach the editor, now or once the work is done.
      PushKey(SDLK_q, KMOD_LCTRL);
      PushKey(SDLK_f, KMOD_LALT);
      PushClick(Centre(pm::MenuItemRect(WinWindowFromID(EditorFrame(), FID_MENU), IDM_EDIT)));
    }
    asked = moves % 2 == 0 ? SIZEL{700, 500} : SIZEL{720, 530};
    SDL_SetWindowSize(SDL_GetWindowFromID(ScreenWindowId()), asked.cx, asked.cy);
    ++moves;
  }
};

struct LongWork {
  const char* name;
  bool save;  // Save As of the large picture opened; else Open of it
  std::chrono::milliseconds refreshEvery;
  bool everyMove;  // the screen refreshed at every move of the bar; else only as it appeared
};
void PrintTo(const LongWork& c, std::ostream* out) { *out << c.name; }

class EditorLongWork : public EditorTest, public ::testing::WithParamInterface<LongWork> {};

TEST_P(EditorLongWork, ShowsItsProgressFollowsTheWindowAndTakesNoInput) {
  const LongWork& work = GetParam();
  const image::Image large = VariedPicture(kSide, kSide);
  const fs::path largeFile = folder_ / (work.save ? "large.ppm" : "large.png");
  image::WriteImage(largeFile, large, work.save ? image::Format::Ppm : image::Format::Png);
  if (work.save) input_ = largeFile;
  const fs::path saved = folder_ / "saved.png";
  options_.refreshEvery = work.refreshEvery;

  Watch watch;
  watch.doing =
      work.save ? "Saving saved.png... (Esc stops it)" : "Opening large.png... (Esc stops it)";
  pm::SetMessageObserver(
      [&watch](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM, MRESULT) { watch.Seen(hwnd, msg, mp1); });
  if (work.save) {
    SaveAsByKeys(saved);
  } else {
    ChooseByKeys('f', 'o');
    ExpectDialogShowing("Open");
    TypeFileName(largeFile);
    person_.Then("Enter", [] { PushKey(SDLK_RETURN); });
  }
  person_.Then("see the work done, and the window as it was last made", [&] {
    EXPECT_TRUE(watch.full) << "the bar was never full";
    const std::string status = StatusLine();
    EXPECT_NE(status.find(work.save ? "saved.png" : "large.png"), std::string::npos) << status;
    EXPECT_NE(status.find("1000 × 1000 pixels"), std::string::npos) << status;
    const RECTL frame = pm::DesktopRectOf(EditorFrame());
    EXPECT_EQ(frame.xRight - frame.xLeft, watch.asked.cx);
    EXPECT_EQ(frame.yTop - frame.yBottom, watch.asked.cy);
    EXPECT_FALSE(WinIsWindowVisible(PullDown(IDM_FILE)));
    EXPECT_FALSE(WinIsWindowVisible(PullDown(IDM_EDIT)));
  });
  Quit();
  RunEditor();
  pm::SetMessageObserver(nullptr);

  EXPECT_TRUE(EndedByItself());
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
  EXPECT_GT(watch.moves, 2) << "the bar hardly moved";
  EXPECT_EQ(watch.followed, work.everyMove ? watch.moves : 1);
  if (work.save) {
    EXPECT_EQ(image::ReadImage(saved).rgb, large.rgb);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, EditorLongWork,
                         ::testing::Values(LongWork{"SaveRefreshingAtEveryMove", true,
                                                    std::chrono::milliseconds{0}, true},
                                           LongWork{"SaveRefreshingHourly", true,
                                                    std::chrono::hours{1}, false},
                                           LongWork{"OpenRefreshingAtEveryMove", false,
                                                    std::chrono::milliseconds{0}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quvo::test
