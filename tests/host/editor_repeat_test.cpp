// Running the last effect again in the editor: Repeat (Ctrl+F) applies it
// with its last settings without asking, Re-show (Ctrl+Shift+F) opens its
// dialog on them, and the Edit items and the status line name the steps.
// Each run counts the renders the editor's thread makes (every preview
// paint and every ~Apply draws the next angle of the module's sequence) and
// holds what was saved against the reference at the angle its apply drew.
#include <SDL.h>
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialog_finders.h"
#include "editor/editor_ids.h"
#include "editor_person.h"
#include "fixtures.h"
#include "fresh_thread.h"
#include "image/image.h"
#include "pictures.h"
#include "sdl_events.h"

namespace quvo::test {
namespace {

namespace fs = std::filesystem;
using host::FindSlider;
using host::SliderArm;

constexpr const char* kDialogTitle = "Quvo Render Bars";

// A render of the pattern, in the order the editor's thread made them:
// where the effect's dialog stood, and for an apply how it was pressed.
struct Render {
  bool apply = false;
  bool onScreen = false;  // the dialog's rectangle meets the desktop's
  bool showing = false;
  bool active = false;
  bool byMouse = false;  // an apply's press
};

bool IsEffectDialog(HWND w) { return pm::ClassOf(w) == "#frame" && pm::TextOf(w) == kDialogTitle; }

// Every preview paint (the preview's client, in a frame the dialog owns) and
// every ~Apply the dialog handles, while it lives.
class RenderLog {
 public:
  RenderLog() {
    pm::SetMessageObserver([this](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT) {
      HWND dialog = NULLHANDLE;
      Render r;
      if (msg == WM_PAINT && pm::ClassOf(hwnd) == "#client") {
        dialog = WinQueryWindow(WinQueryWindow(hwnd, QW_PARENT), QW_OWNER);
      } else if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == ID_APPLY && IsEffectDialog(hwnd)) {
        dialog = hwnd;
        r.apply = true;
        r.byMouse = SHORT2FROMMP(mp2) != 0;
      }
      if (!IsEffectDialog(dialog)) return;
      const RECTL d = pm::DesktopRectOf(dialog), desktop = pm::DesktopRectOf(HWND_DESKTOP);
      r.onScreen = d.xLeft < desktop.xRight && d.xRight > desktop.xLeft &&
                   d.yBottom < desktop.yTop && d.yTop > desktop.yBottom;
      r.showing = WinIsWindowVisible(dialog);
      r.active = WinQueryActiveWindow(HWND_DESKTOP) == dialog;
      renders_.push_back(r);
    });
  }
  ~RenderLog() { pm::SetMessageObserver(nullptr); }
  RenderLog(const RenderLog&) = delete;
  RenderLog& operator=(const RenderLog&) = delete;

  const std::vector<Render>& renders() const { return renders_; }
  // Where each apply stands among the renders: the angle it drew is the
  // fresh thread's angle there.
  std::vector<size_t> Applies() const {
    std::vector<size_t> at;
    for (size_t i = 0; i < renders_.size(); ++i)
      if (renders_[i].apply) at.push_back(i);
    return at;
  }

 private:
  std::vector<Render> renders_;
};

std::string MenuItemText(USHORT id) {
  char text[256] = "";
  WinSendMsg(WinWindowFromID(EditorFrame(), FID_MENU), MM_QUERYITEMTEXT,
             MPFROM2SHORT(id, sizeof text), MPFROMP(text));
  return text;
}

SliderPositions DialogSliders() {
  const HWND dialog = ShowingFrameTitled(kDialogTitle);
  return {SliderArm(FindSlider(dialog, "Red")), SliderArm(FindSlider(dialog, "Green")),
          SliderArm(FindSlider(dialog, "Blue")), SliderArm(FindSlider(dialog, "Spacing"))};
}

// The angle the render at `index` of a fresh thread draws: the module's
// sequence (kFreshThreadAngles are its first), one angle a render.
LONG FreshThreadAngle(size_t index) {
  if (index < kFreshThreadAngles.size()) return kFreshThreadAngles[index];
  LONG angle = 0;
  RunInFreshThread([&] {
    for (size_t i = 0; i <= index; ++i) angle = GenerateRandomNumber() % 360;
  });
  return angle;
}

class EditorRepeat : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // A colour no pattern of a green slider at 0 can have: a second apply
    // draws over every pixel of the first, as the reference does.
    options_.transparent = host::Rgb{1, 2, 3};
  }

  // The editor in a thread of its own: its renders draw the fresh thread's
  // angles in turn.
  void RunEditorFresh() {
    RunInFreshThread([this] { RunEditor(); });
  }

  // The pattern the picture saved in `file` must show: the reference for
  // the sliders at the angle of the render at `index`.
  static void ExpectPatternAt(const fs::path& file, size_t index, SliderPositions sliders) {
    const LONG angle = FreshThreadAngle(index);
    const image::Image saved = image::ReadImage(file);
    EXPECT_EQ(saved.rgb, PatternRgb(kWidth, kHeight, angle, sliders))
        << file.filename() << ": not the pattern at " << angle << " degrees";
  }

  void ExpectStatusTells(const std::string& text) {
    person_.Then("read " + text + " in the status line",
                 [text] { EXPECT_NE(StatusLine().find(text), std::string::npos) << StatusLine(); });
  }
};

// Ctrl+F after an apply: the dialog opens beyond the screen's edge, shown
// and active, paints its preview there and is applied at once with Enter,
// its default button; nobody is waited for. The picture is the pattern of
// the settings applied before, at the angle the thread drew next.
TEST_F(EditorRepeat, CtrlFAppliesTheLastSettingsAgainAtTheNextAngleWhereNothingShows) {
  const SliderPositions settings{40, 0, 0, 12};
  const fs::path first = folder_ / "first.png", repeated = folder_ / "repeated.png";
  RenderLog log;
  size_t rendersBeforeRepeat = 0;
  ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT);
  ExpectDialogShowing(kDialogTitle);
  DragSlider("Red", settings.red);
  DragSlider("Spacing", settings.spacing);
  PressButton("~Apply");
  SaveAsByKeys(first);
  person_.Then("Ctrl+F", [&] {
    rendersBeforeRepeat = log.renders().size();
    PushKey(SDLK_f, KMOD_LCTRL);
  });
  person_.Then("see it applied, with no dialog left", [] {
    EXPECT_FALSE(ShowingFrameTitled(kDialogTitle));
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), EditorFrame());
  });
  ExpectStatusTells("Applied Quvo Render Bars");
  ExpectStatusTells("(changed)");
  SaveAsByKeys(repeated);
  Quit();
  RunEditorFresh();

  const std::vector<size_t> applies = log.Applies();
  ASSERT_EQ(applies.size(), 2u);
  ASSERT_GT(applies[1], rendersBeforeRepeat) << "the repeat paints its preview first";
  ExpectPatternAt(first, applies[0], settings);
  ExpectPatternAt(repeated, applies[1], settings);
  EXPECT_NE(image::ReadImage(first).rgb, image::ReadImage(repeated).rgb);
  const std::vector<Render>& renders = log.renders();
  for (size_t i = 0; i < renders.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "render " << i);
    const bool repeating = i >= rendersBeforeRepeat;
    EXPECT_EQ(renders[i].onScreen, !repeating);
    if (!renders[i].apply) {
      EXPECT_TRUE(renders[i].showing);
      EXPECT_TRUE(renders[i].active);
    }
  }
  EXPECT_TRUE(renders[applies[0]].byMouse);
  EXPECT_FALSE(renders[applies[1]].byMouse) << "the repeat presses ~Apply with Enter";
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
}

// Re-show opens the dialog on the screen on the settings last applied; the
// wheel and Page Up move its sliders, and ~Apply keeps what they show for
// the next Re-show and Repeat. Cancelled, it leaves the picture as it was.
TEST_F(EditorRepeat, ReShowOpensTheDialogOnTheLastSettings) {
  const SliderPositions first{40, 0, 0, 12}, second{50, 0, 3, 12};
  const fs::path reshown = folder_ / "reshown.png", repeated = folder_ / "repeated.png";
  RenderLog log;
  ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT);
  ExpectDialogShowing(kDialogTitle);
  DragSlider("Red", first.red);
  DragSlider("Spacing", first.spacing);
  PressButton("~Apply");
  person_.Then("Ctrl+Shift+F", [] { PushKey(SDLK_f, KMOD_LCTRL | KMOD_LSHIFT); });
  person_.Then("see the dialog on the screen, on the settings applied", [first] {
    const HWND dialog = ShowingFrameTitled(kDialogTitle);
    ASSERT_TRUE(dialog);
    const RECTL d = pm::DesktopRectOf(dialog), desktop = pm::DesktopRectOf(HWND_DESKTOP);
    EXPECT_TRUE(d.xLeft >= 0 && d.yBottom >= 0 && d.xRight <= desktop.xRight &&
                d.yTop <= desktop.yTop);
    EXPECT_EQ(DialogSliders(), first);
    PushKey(SDLK_ESCAPE);
  });
  ExpectStatusTells("Applied Quvo Render Bars");
  // From the menu by the keyboard: F10, over to Edit, and the item's letter.
  person_.Then("F10, Right", [] {
    PushKey(SDLK_F10);
    PushKey(SDLK_RIGHT);
  });
  person_.Then("letter s", [] { PushLetter('s'); });
  person_.Then("turn the wheel over Blue, Page Up on Red, the focus", [first] {
    EXPECT_EQ(DialogSliders(), first);
    const HWND dialog = ShowingFrameTitled(kDialogTitle);
    ASSERT_EQ(WinQueryFocus(HWND_DESKTOP), FindSlider(dialog, "Red"));
    Push(
        WheelEvent(ScreenWindowId(), *pm::SliderIncrementPoint(FindSlider(dialog, "Blue"), 60), 3));
    PushKey(SDLK_PAGEUP);
  });
  person_.Then("see them moved", [second] { EXPECT_EQ(DialogSliders(), second); });
  PressButton("~Apply");
  SaveAsByKeys(reshown);
  person_.Then("Ctrl+Shift+F", [] { PushKey(SDLK_f, KMOD_LCTRL | KMOD_LSHIFT); });
  person_.Then("see the new settings, and cancel", [second] {
    EXPECT_EQ(DialogSliders(), second);
    PushKey(SDLK_ESCAPE);
  });
  person_.Then("Ctrl+F", [] { PushKey(SDLK_f, KMOD_LCTRL); });
  SaveAsByKeys(repeated);
  Quit();
  RunEditorFresh();

  const std::vector<size_t> applies = log.Applies();
  ASSERT_EQ(applies.size(), 3u);
  ExpectPatternAt(reshown, applies[1], second);
  ExpectPatternAt(repeated, applies[2], second);
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
}

// The Edit items as the steps go: Repeat and Re-show disabled, and their keys
// doing nothing, until an effect is applied, then naming it; Undo and Redo
// naming the step each would take back or again, and the status line the
// step last taken.
TEST_F(EditorRepeat, TheEditItemsAndTheStatusLineNameTheSteps) {
  struct Items {
    const char* undo;
    const char* redo;
    bool applied;  // Repeat and Re-show name the effect and are enabled
    const char* status;
  };
  const auto expect = [this](const char* after, Items items) {
    person_.Then(std::string("see the Edit items after ") + after, [items] {
      const std::string last = items.applied ? " \"Quvo Render Bars\"" : "";
      EXPECT_EQ(MenuItemText(IDM_UNDO), items.undo);
      EXPECT_EQ(MenuItemText(IDM_REDO), items.redo);
      EXPECT_EQ(MenuItemText(IDM_REPEAT), "Re~peat" + last + "\tCtrl+F");
      EXPECT_EQ(MenuItemText(IDM_RESHOW), "Re-~show" + last + "\tCtrl+Shift+F");
      EXPECT_EQ(MenuItemDisabled(IDM_UNDO), std::string(items.undo) == "~Undo\tCtrl+Z");
      EXPECT_EQ(MenuItemDisabled(IDM_REDO), std::string(items.redo) == "~Redo\tCtrl+Y");
      EXPECT_EQ(MenuItemDisabled(IDM_REPEAT), !items.applied);
      EXPECT_EQ(MenuItemDisabled(IDM_RESHOW), !items.applied);
      const std::string status = StatusLine();
      for (const char* step : {"Applied ", "Undid ", "Redid "}) {
        const bool told = status.find(step) != std::string::npos;
        EXPECT_EQ(told, std::string(items.status).starts_with(step)) << status;
      }
      if (*items.status) {
        EXPECT_NE(status.find(items.status), std::string::npos) << status;
      }
    });
  };
  const Items none{"~Undo\tCtrl+Z", "~Redo\tCtrl+Y", false, ""};
  expect("opening", none);
  person_.Then("Ctrl+F, Ctrl+Shift+F", [] {
    PushKey(SDLK_f, KMOD_LCTRL);
    PushKey(SDLK_f, KMOD_LCTRL | KMOD_LSHIFT);
  });
  person_.Then("see nothing run", [] { EXPECT_FALSE(ShowingFrameTitled(kDialogTitle)); });
  expect("Ctrl+F and Ctrl+Shift+F with nothing applied", none);
  ApplyEffect();
  expect("the apply",
         {"~Undo Quvo Render Bars\tCtrl+Z", "~Redo\tCtrl+Y", true, "Applied Quvo Render Bars"});
  person_.Then("Ctrl+Z", [] { PushKey(SDLK_z, KMOD_LCTRL); });
  expect("Ctrl+Z",
         {"~Undo\tCtrl+Z", "~Redo Quvo Render Bars\tCtrl+Y", true, "Undid Quvo Render Bars"});
  // Alt alone opens the menu: over to Edit, and Redo's letter.
  person_.Then("Alt, Right", [] {
    PushKey(SDLK_LALT, KMOD_LALT);
    PushKey(SDLK_RIGHT);
  });
  person_.Then("letter r", [] { PushLetter('r'); });
  expect("Redo",
         {"~Undo Quvo Render Bars\tCtrl+Z", "~Redo\tCtrl+Y", true, "Redid Quvo Render Bars"});
  person_.Then("Ctrl+Z, Ctrl+F", [] {
    PushKey(SDLK_z, KMOD_LCTRL);
    PushKey(SDLK_f, KMOD_LCTRL);
  });
  expect("a repeat where the redo was",
         {"~Undo Quvo Render Bars\tCtrl+Z", "~Redo\tCtrl+Y", true, "Applied Quvo Render Bars"});
  person_.Then("Ctrl+Q", [] { PushKey(SDLK_q, KMOD_LCTRL); });
  ExpectDialogShowing("Quit");
  person_.Then("answer Don't Save", [] { PushKey(SDLK_n, KMOD_LALT); });
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
}

}  // namespace
}  // namespace quvo::test
