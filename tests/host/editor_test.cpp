// The editor window on a real SDL screen (SDL's offscreen video driver, so no
// display is needed), used as a person would: SDL mouse and keyboard events
// are pushed into SDL's queue each time the screen waits for input, and the
// files the editor saves are held against the module's renderer.
#include "editor.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dialog_finders.h"
#include "editor_ids.h"
#include "files.h"
#include "fixtures.h"
#include "image/image.h"
#include "pictures.h"
#include "sdl_events.h"
#include "step_runner.h"

namespace quvo::test {
namespace {

namespace fs = std::filesystem;
using host::ChildrenOf;
using host::EditorOptions;
using host::FindChild;
using host::FindSlider;
using host::SliderArm;

constexpr int kWidth = 48;
constexpr int kHeight = 36;

// ---- Finding what a person sees --------------------------------------------

HWND ShowingFrameTitled(const std::string& title) {
  for (HWND w : pm::AllWindows()) {
    if (pm::ClassOf(w) == "#frame" && pm::TextOf(w) == title && WinIsWindowVisible(w)) return w;
  }
  return NULLHANDLE;
}

HWND EditorFrame() {
  for (HWND w : pm::AllWindows()) {
    if (pm::ClassOf(w) == host::kEditorClientClass) return WinQueryWindow(w, QW_PARENT);
  }
  return NULLHANDLE;
}

HWND PullDown(USHORT id) {
  const HWND bar = WinWindowFromID(EditorFrame(), FID_MENU);
  for (HWND w : pm::AllWindows()) {
    if (pm::ClassOf(w) == "#menu" && WinQueryWindow(w, QW_OWNER) == bar &&
        WinQueryWindowUShort(w, QWS_ID) == id)
      return w;
  }
  return NULLHANDLE;
}

// ---- A person's hands: SDL events ------------------------------------------

Uint32 ScreenWindowId() {
  for (Uint32 id = 1; id < 64; ++id) {
    if (SDL_GetWindowFromID(id)) return id;
  }
  return 0;
}

void Push(SDL_Event e) { SDL_PushEvent(&e); }

void PushButton(Uint32 type, POINTL at) { Push(MouseButtonEvent(ScreenWindowId(), type, at)); }

void PushMotion(POINTL at, bool pressed) { Push(MouseMotionEvent(ScreenWindowId(), at, pressed)); }

void PushClick(POINTL at) {
  PushMotion(at, false);
  PushButton(SDL_MOUSEBUTTONDOWN, at);
  PushButton(SDL_MOUSEBUTTONUP, at);
}

void PushDrag(POINTL from, POINTL to) {
  PushMotion(from, false);
  PushButton(SDL_MOUSEBUTTONDOWN, from);
  PushMotion(POINTL{(from.x + to.x) / 2, (from.y + to.y) / 2}, true);
  PushMotion(to, true);
  PushButton(SDL_MOUSEBUTTONUP, to);
}

void PushKey(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) Push(KeyEvent(ScreenWindowId(), type, key, mod));
}

// Typed text arrives as text events, a few characters each, as SDL gives
// them.
void PushText(const std::string& text) {
  for (size_t at = 0; at < text.size(); at += 16)
    Push(TextEvent(ScreenWindowId(), text.substr(at, 16).c_str()));
}

// A letter key as a keyboard gives it: the key, and the text it types.
void PushLetter(char letter) {
  const auto key = static_cast<SDL_Keycode>(letter);
  Push(KeyEvent(ScreenWindowId(), SDL_KEYDOWN, key));
  PushText(std::string(1, letter));
  Push(KeyEvent(ScreenWindowId(), SDL_KEYUP, key));
}

// ---- The person's plan ------------------------------------------------------

// One step each time the screen waits: each step's events have been handled
// (and the screen repainted) before the next step looks at it. A step that
// only looks pushes nothing, and the screen must not wait for a person who
// is not there: an event of no meaning after each step wakes it.
StepRunner PersonsPlan() {
  StepRunner plan;
  plan.AfterEach([] {
    SDL_Event wake{};
    wake.type = SDL_USEREVENT;
    Push(wake);
  });
  plan.StopOnFailure(true);
  return plan;
}

class EditorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    anchor_ = WinInitialize(0);
    WinCreateMsgQueue(anchor_, 0);
  }

  void SetUp() override {
    original_ = VariedPicture(kWidth, kHeight);
    input_ = folder_ / "input.png";
    image::WriteImage(input_, original_, image::Format::Png);
    pm::ClearMessageBoxes();
  }

  void RunEditor() {
    EditorOptions options;
    options.input = input_;
    options.plugin = fs::path(QUVO_MODULE_PATH);
    options.screen.beforeWait = [this] { return person_.Next(); };
    host::RunEditor(options, anchor_);
    EXPECT_TRUE(person_.done()) << "the editor ended before: " << person_.pending();
  }

  // ---- Steps a person takes ----

  void ChooseFromMenu(USHORT pullDown, USHORT item) {
    person_.Then("open pull-down " + std::to_string(pullDown), [pullDown] {
      const HWND bar = WinWindowFromID(EditorFrame(), FID_MENU);
      const RECTL r = pm::MenuItemRect(bar, pullDown);
      ASSERT_LT(r.xLeft, r.xRight) << "the menu bar shows no such item";
      PushClick(Centre(r));
    });
    person_.Then("choose item " + std::to_string(item), [pullDown, item] {
      const RECTL r = pm::MenuItemRect(PullDown(pullDown), item);
      ASSERT_LT(r.xLeft, r.xRight) << "the pull-down is not open or lacks the item";
      PushClick(Centre(r));
    });
  }

  // With the keyboard: Alt and the pull-down's letter, then the item's.
  void ChooseByKeys(char pullDown, char item) {
    person_.Then(std::string("Alt+") + pullDown,
                 [pullDown] { PushKey(static_cast<SDL_Keycode>(pullDown), KMOD_LALT); });
    person_.Then(std::string("letter ") + item, [item] { PushLetter(item); });
  }

  void ExpectDialogShowing(const char* title) {
    person_.Then(std::string("see the dialog ") + title,
                 [title] { ASSERT_TRUE(ShowingFrameTitled(title)) << title << " is not showing"; });
  }

  void DragSlider(const std::string& label, LONG increment) {
    person_.Then("drag " + label, [label, increment] {
      const HWND slider = FindSlider(ShowingFrameTitled("Quvo Render Bars"), label);
      ASSERT_TRUE(slider);
      const auto from = pm::SliderArmPoint(slider);
      const auto to = pm::SliderIncrementPoint(slider, increment);
      ASSERT_TRUE(from && to);
      PushDrag(*from, *to);
    });
    person_.Then("see " + label + " at " + std::to_string(increment), [label, increment] {
      EXPECT_EQ(SliderArm(FindSlider(ShowingFrameTitled("Quvo Render Bars"), label)), increment);
    });
  }

  void PressButton(const std::string& text) {
    person_.Then("press " + text, [text] {
      const HWND dialog = ShowingFrameTitled("Quvo Render Bars");
      ASSERT_TRUE(dialog);
      const HWND button = FindChild(dialog, "#button", text);
      ASSERT_TRUE(button);
      PushClick(Centre(pm::DesktopRectOf(button)));
    });
  }

  // Save As with the keyboard: the name typed over the one offered.
  void SaveAsByKeys(const fs::path& file) {
    ChooseByKeys('f', 'a');
    ExpectDialogShowing("Save As");
    person_.Then("type the file name", [file] {
      const HWND field = WinQueryFocus(HWND_DESKTOP);
      ASSERT_EQ(pm::ClassOf(field), "#entryfield");
      PushKey(SDLK_END);
      for (size_t i = pm::TextOf(field).size(); i > 0; --i) PushKey(SDLK_BACKSPACE);
      PushText(file.string());
    });
    person_.Then("Enter", [] { PushKey(SDLK_RETURN); });
    person_.Then("see it saved", [file] { EXPECT_TRUE(fs::exists(file)) << file; });
  }

  void Quit() { ChooseByKeys('f', 'q'); }

  // The pattern the saved picture shows, as the angle the module drew:
  // which one, paints on the screen being made when it asks for them, is
  // found among all of them.
  static int AngleOf(const image::Image& saved, SliderPositions sliders) {
    for (int angle = 0; angle < 360; ++angle) {
      if (PatternRgb(saved.width, saved.height, angle, sliders) == saved.rgb) return angle;
    }
    return -1;
  }

  static inline HAB anchor_ = NULLHANDLE;
  TempFolder folder_{"quvo-editor-test"};
  fs::path input_;
  image::Image original_;
  StepRunner person_ = PersonsPlan();
};

TEST_F(EditorTest, EffectAppliedWithMouseAndSavedWithKeyboardGivesTheRenderersPicture) {
  const fs::path saved = folder_ / "saved.png";
  size_t progressSteps = 0;
  // While the effect works, a person clicks ~Apply again and presses Enter
  // and Esc: none of it may reach the dialog, hidden but still there.
  POINTL applyAt{};
  pm::SetMessageObserver([&](HWND, ULONG msg, MPARAM, MPARAM, MRESULT) {
    if (msg != PBM_SETPOS || progressSteps++ != 0) return;
    PushClick(applyAt);
    PushKey(SDLK_RETURN);
    PushKey(SDLK_ESCAPE);
  });
  ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT);
  ExpectDialogShowing("Quvo Render Bars");
  DragSlider("Red", 40);
  DragSlider("Spacing", 12);
  PressButton("~Preview");
  person_.Then("find ~Apply", [&] {
    applyAt = Centre(
        pm::DesktopRectOf(FindChild(ShowingFrameTitled("Quvo Render Bars"), "#button", "~Apply")));
  });
  PressButton("~Apply");
  person_.Then("see the dialog gone", [] { EXPECT_FALSE(ShowingFrameTitled("Quvo Render Bars")); });
  SaveAsByKeys(saved);
  Quit();
  RunEditor();
  pm::SetMessageObserver(nullptr);

  const image::Image result = image::ReadImage(saved);
  ASSERT_EQ(result.width, kWidth);
  ASSERT_EQ(result.height, kHeight);
  EXPECT_GE(AngleOf(result, SliderPositions{40, 0, 0, 12}), 0)
      << "the saved picture is no rendering of the sliders' pattern";
  EXPECT_GT(progressSteps, 0u) << "the apply's progress never reached the window";
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
}

TEST_F(EditorTest, UndoGivesThePictureBeforeTheEffectAndRedoTheOneAfter) {
  const fs::path undone = folder_ / "undone.png";
  const fs::path redone = folder_ / "redone.bmp";
  ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT);
  ExpectDialogShowing("Quvo Render Bars");
  PressButton("~Apply");
  ChooseFromMenu(IDM_EDIT, IDM_UNDO);
  SaveAsByKeys(undone);
  ChooseByKeys('e', 'r');
  SaveAsByKeys(redone);
  Quit();
  RunEditor();

  EXPECT_EQ(image::ReadImage(undone).rgb, original_.rgb);
  EXPECT_GE(AngleOf(image::ReadImage(redone), SliderPositions{}), 0);
}

// Esc and the title bar's close both cancel: the picture is as it was, and
// nothing is left to undo.
TEST_F(EditorTest, EscAndTheTitleBarsCloseCancelTheDialog) {
  const fs::path saved = folder_ / "saved.ppm";
  ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT);
  ExpectDialogShowing("Quvo Render Bars");
  DragSlider("Green", 70);
  person_.Then("Esc", [] { PushKey(SDLK_ESCAPE); });
  person_.Then("see the dialog gone", [] { EXPECT_FALSE(ShowingFrameTitled("Quvo Render Bars")); });
  ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT);
  ExpectDialogShowing("Quvo Render Bars");
  person_.Then("close by the title bar", [] {
    const auto box = pm::CloseBoxCentre(ShowingFrameTitled("Quvo Render Bars"));
    ASSERT_TRUE(box);
    PushClick(*box);
  });
  person_.Then("see the dialog gone", [] { EXPECT_FALSE(ShowingFrameTitled("Quvo Render Bars")); });
  person_.Then("see Undo disabled", [] {
    const HWND bar = WinWindowFromID(EditorFrame(), FID_MENU);
    EXPECT_TRUE(SHORT1FROMMR(WinSendMsg(bar, MM_QUERYITEMATTR, MPFROM2SHORT(IDM_UNDO, TRUE),
                                        MPFROMSHORT(MIA_DISABLED))) &
                MIA_DISABLED);
  });
  SaveAsByKeys(saved);
  Quit();
  RunEditor();
  EXPECT_EQ(image::ReadImage(saved).rgb, original_.rgb);
}

// A file that cannot be read, or a name that cannot be written, is told in
// a box; the picture stays as it was.
TEST_F(EditorTest, BadPathsAreToldInABoxAndThePictureIsKept) {
  const fs::path missing = folder_ / "missing.png";
  const fs::path unwritable = folder_ / "nowhere" / "out.png";
  const fs::path unknown = folder_ / "out.xcf";
  const fs::path saved = folder_ / "saved.png";
  for (const fs::path& bad : {missing, unwritable, unknown}) {
    const bool reading = bad == missing;
    if (reading) {
      ChooseByKeys('f', 'o');
      ExpectDialogShowing("Open");
    } else {
      ChooseByKeys('f', 'a');
      ExpectDialogShowing("Save As");
    }
    person_.Then("type " + bad.string(), [bad] {
      PushKey(SDLK_END);
      for (size_t i = pm::TextOf(WinQueryFocus(HWND_DESKTOP)).size(); i > 0; --i)
        PushKey(SDLK_BACKSPACE);
      PushText(bad.string());
      PushKey(SDLK_RETURN);
    });
    // The box waits on the screen for its OK.
    person_.Then("answer the box", [] { PushKey(SDLK_RETURN); });
  }
  SaveAsByKeys(saved);
  Quit();
  RunEditor();
  const auto boxes = pm::MessageBoxesShown();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NE(boxes[0].text.find(missing.string()), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[1].text.find(unwritable.string()), std::string::npos) << boxes[1].text;
  EXPECT_NE(boxes[2].text.find("format"), std::string::npos) << boxes[2].text;
  EXPECT_FALSE(fs::exists(unwritable));
  EXPECT_FALSE(fs::exists(unknown));
  EXPECT_EQ(image::ReadImage(saved).rgb, original_.rgb);
}

// Quitting with changes not saved asks first: No keeps the editor open,
// Yes ends it, whether asked from the menu or by closing the screen's window.
TEST_F(EditorTest, QuittingWithUnsavedChangesAsksFirst) {
  ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT);
  ExpectDialogShowing("Quvo Render Bars");
  PressButton("~Apply");
  Quit();
  person_.Then("answer No", [] { PushKey(SDLK_n, KMOD_LALT); });
  person_.Then("see the editor still there, with nothing in front", [] {
    EXPECT_TRUE(EditorFrame());
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), EditorFrame());
  });
  person_.Then("close the screen's window",
               [] { Push(WindowEvent(ScreenWindowId(), SDL_WINDOWEVENT_CLOSE)); });
  person_.Then("answer Yes", [] { PushKey(SDLK_RETURN); });
  RunEditor();
  const auto boxes = pm::MessageBoxesShown();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].result, static_cast<ULONG>(MBID_NO));
  EXPECT_EQ(boxes[1].result, static_cast<ULONG>(MBID_YES));
  EXPECT_NE(boxes[1].text.find("not saved"), std::string::npos) << boxes[1].text;
}

// The shortcuts the menus show: Ctrl+S saves over the file opened, Ctrl+Z
// and Ctrl+Y undo and redo, Ctrl+Q quits (asking, with changes unsaved).
TEST_F(EditorTest, ShortcutsSaveUndoRedoAndQuit) {
  std::vector<uint8_t> applied;
  ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT);
  ExpectDialogShowing("Quvo Render Bars");
  PressButton("~Apply");
  person_.Then("Ctrl+S", [] { PushKey(SDLK_s, KMOD_LCTRL); });
  person_.Then("see the effect saved", [&] {
    applied = image::ReadImage(input_).rgb;
    EXPECT_GE(AngleOf(image::ReadImage(input_), SliderPositions{}), 0);
  });
  person_.Then("Ctrl+Z, Ctrl+S", [] {
    PushKey(SDLK_z, KMOD_LCTRL);
    PushKey(SDLK_s, KMOD_LCTRL);
  });
  person_.Then("see the picture before saved",
               [&] { EXPECT_EQ(image::ReadImage(input_).rgb, original_.rgb); });
  person_.Then("Ctrl+Y, Ctrl+S", [] {
    PushKey(SDLK_y, KMOD_LCTRL);
    PushKey(SDLK_s, KMOD_LCTRL);
  });
  person_.Then("see the effect saved again",
               [&] { EXPECT_EQ(image::ReadImage(input_).rgb, applied); });
  person_.Then("Ctrl+Z, Ctrl+Q", [] {
    PushKey(SDLK_z, KMOD_LCTRL);
    PushKey(SDLK_q, KMOD_LCTRL);
  });
  person_.Then("answer Yes", [] { PushKey(SDLK_y, KMOD_LALT); });
  RunEditor();
  const auto boxes = pm::MessageBoxesShown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].result, static_cast<ULONG>(MBID_YES));
}

// What the screen shows at a desktop point.
Colour ShownAt(const pm::Picture& screen, POINTL at) {
  const Rgb shown = DrawnAt(screen, at.x, at.y);
  return {shown[0], shown[1], shown[2]};
}

HWND EditorView() {
  for (HWND w : pm::AllWindows()) {
    if (pm::ClassOf(w) == host::kEditorViewClass) return w;
  }
  return NULLHANDLE;
}

// The picture stands the right way up in the middle of the window, with its
// name and size below it, and stays so when the window changes its size.
TEST_F(EditorTest, ThePictureShowsTheRightWayUpAndFollowsTheWindowsSize) {
  image::Image picture;
  picture.width = kWidth;
  picture.height = kHeight;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Colour c = y < kHeight / 2 ? Colour{250, 20, 10} : Colour{10, 20, 250};
      picture.rgb.insert(picture.rgb.end(), {c.r, c.g, c.b});
    }
  }
  image::WriteImage(input_, picture, image::Format::Png);
  const auto expectUpright = [] {
    const HWND view = EditorView();
    ASSERT_TRUE(view);
    const POINTL centre = Centre(pm::DesktopRectOf(view));
    const pm::Picture screen = pm::DrawWindow(HWND_DESKTOP);
    EXPECT_EQ(ShownAt(screen, POINTL{centre.x, centre.y + kHeight / 4}), (Colour{250, 20, 10}));
    EXPECT_EQ(ShownAt(screen, POINTL{centre.x, centre.y - kHeight / 4}), (Colour{10, 20, 250}));
    // Beside it, the backdrop.
    EXPECT_NE(ShownAt(screen, POINTL{centre.x + kWidth, centre.y}), (Colour{250, 20, 10}));
  };
  person_.Then("see the picture", [&] {
    expectUpright();
    bool named = false;
    for (HWND w : ChildrenOf(WinWindowFromID(EditorFrame(), FID_CLIENT))) {
      const std::string text = pm::TextOf(w);
      named = named || (text.find("input.png") != std::string::npos &&
                        text.find("48 × 36 pixels") != std::string::npos);
    }
    EXPECT_TRUE(named) << "no status line names the file and its size";
  });
  person_.Then("make the window smaller",
               [] { SDL_SetWindowSize(SDL_GetWindowFromID(ScreenWindowId()), 640, 400); });
  person_.Then("see it follow", [&] {
    const SIZEL desktop = pm::DesktopSize();
    EXPECT_EQ(desktop.cx, 640);
    EXPECT_EQ(desktop.cy, 400);
    const RECTL frame = pm::DesktopRectOf(EditorFrame());
    EXPECT_EQ(frame.xRight - frame.xLeft, 640);
    EXPECT_EQ(frame.yTop - frame.yBottom, 400);
    expectUpright();
  });
  Quit();
  RunEditor();
}

// A picture that holds every colour leaves none free for the transparent
// one, and its pixels of 0,0,0 keep their colour: the status line says so
// beside the file's name, as the command line warns. A picture without one
// colour has that one for the transparent colour, and nothing is said.
struct ColoursCase {
  const char* name;
  bool everyColour;
};
void PrintTo(const ColoursCase& c, std::ostream* os) { *os << c.name; }

class EditorStatusLine : public EditorTest, public ::testing::WithParamInterface<ColoursCase> {};

TEST_P(EditorStatusLine, TellsWhenThePictureLeavesNoColourForTheTransparentOne) {
  image::Image picture = EveryColourPicture();
  if (!GetParam().everyColour) SetPixel(picture, 1, 0, PixelAt(picture, 0, 0));  // 0,0,1 gone
  input_ = folder_ / "colours.ppm";
  image::WriteImage(input_, picture, image::Format::Ppm);
  person_.Then("read the status line", [everyColour = GetParam().everyColour] {
    std::string status;
    for (HWND w : ChildrenOf(WinWindowFromID(EditorFrame(), FID_CLIENT))) {
      if (pm::TextOf(w).starts_with("colours.ppm")) status = pm::TextOf(w);
    }
    ASSERT_NE(status.find("4096 × 4096 pixels"), std::string::npos)
        << "no status line names the file and its size";
    const bool warned =
        status.find("holds every colour; pixels of 0,0,0 keep theirs") != std::string::npos;
    EXPECT_EQ(warned, everyColour) << status;
  });
  Quit();
  RunEditor();
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
}

INSTANTIATE_TEST_SUITE_P(Colours, EditorStatusLine,
                         ::testing::Values(ColoursCase{"EveryColour", true},
                                           ColoursCase{"OneColourMissing", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quvo::test
