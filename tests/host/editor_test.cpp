// The editor window on a real SDL screen, used as a person would (see
// editor_person.h), and the files the editor saves held against the
// module's renderer.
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
#include "image/image.h"
#include "pictures.h"
#include "sdl_events.h"

namespace quvo::test {
namespace {

namespace fs = std::filesystem;
using host::ChildrenOf;
using host::FindChild;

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

// A name the file dialog cannot take is told in the dialog's own line: the
// dialog stays with the typed name, Esc leaves it, and the picture is kept.
// A name of no format the editor writes gets the chosen type's extension.
TEST_F(EditorTest, BadPathsAreToldInTheFileDialogAndThePictureIsKept) {
  const fs::path missing = folder_ / "missing.png";
  const fs::path unwritable = folder_ / "nowhere" / "out.png";
  const fs::path unknown = folder_ / "out.xcf";
  const fs::path saved = folder_ / "saved.png";
  for (const fs::path& bad : {missing, unwritable}) {
    const char* title = bad == missing ? "Open" : "Save As";
    if (bad == missing) {
      ChooseByKeys('f', 'o');
    } else {
      ChooseByKeys('f', 'a');
    }
    ExpectDialogShowing(title);
    person_.Then("type " + bad.string(), [bad] {
      PushKey(SDLK_END);
      for (size_t i = pm::TextOf(WinQueryFocus(HWND_DESKTOP)).size(); i > 0; --i)
        PushKey(SDLK_BACKSPACE);
      PushText(bad.string());
      PushKey(SDLK_RETURN);
    });
    person_.Then("see the dialog keep the name", [title, bad] {
      const HWND dialog = ShowingFrameTitled(title);
      ASSERT_TRUE(dialog) << title << " closed on a name it cannot take";
      EXPECT_EQ(pm::TextOf(WinQueryFocus(HWND_DESKTOP)), bad.string());
      PushKey(SDLK_ESCAPE);
    });
  }
  ChooseByKeys('f', 'a');
  ExpectDialogShowing("Save As");
  TypeFileName(unknown);
  person_.Then("Enter", [] { PushKey(SDLK_RETURN); });
  SaveAsByKeys(saved);
  Quit();
  RunEditor();
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
  EXPECT_FALSE(fs::exists(unwritable));
  EXPECT_FALSE(fs::exists(unknown));
  EXPECT_EQ(image::ReadImage(folder_ / "out.xcf.png").rgb, original_.rgb);
  EXPECT_EQ(image::ReadImage(saved).rgb, original_.rgb);
}

// The file dialog's type is the format written: a name typed with a type's
// extension chooses that type.
TEST_F(EditorTest, SaveAsWritesTheTypeTheNameChooses) {
  const fs::path jpeg = folder_ / "photo.jpg", tiff = folder_ / "photo.tiff";
  SaveAsByKeys(jpeg);
  SaveAsByKeys(tiff);
  Quit();
  RunEditor();
  EXPECT_EQ(image::SniffFormat(ReadBytes(jpeg)), image::Format::Jpeg);
  EXPECT_EQ(image::SniffFormat(ReadBytes(tiff)), image::Format::Tiff);
  EXPECT_EQ(image::ReadImage(tiff).rgb, original_.rgb);
}

// Quitting with changes not saved asks first, whether from the menu or by
// closing the screen's window: ~Cancel keeps the editor open, Do~n't Save
// ends it and writes nothing.
TEST_F(EditorTest, QuittingWithUnsavedChangesAsksFirst) {
  const Bytes before = ReadBytes(input_);
  ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT);
  ExpectDialogShowing("Quvo Render Bars");
  PressButton("~Apply");
  Quit();
  person_.Then("read the question", [] {
    const HWND question = ShowingFrameTitled("Quit");
    ASSERT_TRUE(question);
    EXPECT_TRUE(FindChild(question, "#static", "Save the changes to input.png first?"));
    EXPECT_TRUE(FindChild(question, "#static", "Changes that are not saved are lost."));
  });
  person_.Then("answer Cancel", [] { PushKey(SDLK_c, KMOD_LALT); });
  person_.Then("see the editor still there, with nothing in front", [] {
    EXPECT_TRUE(EditorFrame());
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), EditorFrame());
  });
  person_.Then("close the screen's window", [] { PushWindowClose(); });
  ExpectDialogShowing("Quit");
  person_.Then("answer Don't Save", [] { PushKey(SDLK_n, KMOD_LALT); });
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_EQ(ReadBytes(input_), before);
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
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
  ExpectDialogShowing("Quit");
  person_.Then("answer Don't Save", [] { PushKey(SDLK_n, KMOD_LALT); });
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_EQ(image::ReadImage(input_).rgb, applied);
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
}

// The screen's title names the picture and whether it has changed, through
// every change, Undo back to the state saved, Save, Save As and Open.
TEST_F(EditorTest, TheTitleNamesThePictureAndFollowsItsChanges) {
  const fs::path other = folder_ / "other.png";
  const auto seeTitle = [this](const std::string& title) {
    person_.Then("see the title " + title, [title] { EXPECT_EQ(ScreenTitle(), title); });
  };
  seeTitle("input.png — quvo-host");
  ApplyEffect();
  seeTitle("input.png (changed) — quvo-host");
  person_.Then("Ctrl+Z", [] { PushKey(SDLK_z, KMOD_LCTRL); });
  seeTitle("input.png — quvo-host");
  person_.Then("Ctrl+Y", [] { PushKey(SDLK_y, KMOD_LCTRL); });
  seeTitle("input.png (changed) — quvo-host");
  person_.Then("Ctrl+S", [] { PushKey(SDLK_s, KMOD_LCTRL); });
  seeTitle("input.png — quvo-host");
  person_.Then("Ctrl+Z", [] { PushKey(SDLK_z, KMOD_LCTRL); });
  seeTitle("input.png (changed) — quvo-host");
  SaveAsByKeys(other);
  seeTitle("other.png — quvo-host");
  person_.Then("drop input.png", [this] { PushDrop(input_); });
  seeTitle("input.png — quvo-host");
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
}

TEST_F(EditorTest, TheSamplesTitleNamesIt) {
  sample_ = true;
  person_.Then("see the title", [] { EXPECT_EQ(ScreenTitle(), "sample picture — quvo-host"); });
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
}

// Help > Keys shows the keys' box, from the keyboard, and Esc closes it.
TEST_F(EditorTest, HelpKeysShowsEveryKeyInABox) {
  ChooseByKeys('h', 'k');
  person_.Then("see the keys", [] {
    const HWND box = ShowingFrameTitled("Keys");
    ASSERT_TRUE(box);
    std::string shown;
    for (HWND w : ChildrenOf(box)) shown += pm::TextOf(w) + "\n";
    for (const char* text :
         {"Save As\n", "Ctrl+Y, Ctrl+Shift+Z\n", "Backslash held\n", "Page Up, Page Down\n"})
      EXPECT_NE(shown.find(text), std::string::npos) << text << " not in\n" << shown;
  });
  person_.Then("Esc", [] { PushKey(SDLK_ESCAPE); });
  person_.Then("see it gone", [] { EXPECT_FALSE(ShowingFrameTitled("Keys")); });
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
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
