// Edit › Fade right after an effect: the dialog's opacity and mode, the
// picture composed on OK as one step of the history and left as the effect
// made it on Cancel, and Repeat fading as the last Fade did. Each saved
// picture is held against one composed here, with the blend formulas in
// whole numbers, from the pictures saved before and after the effect.
#include <SDL.h>
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/editor_ids.h"
#include "editor_person.h"
#include "fixtures.h"
#include "image/image.h"

namespace quvo::test {
namespace {

namespace fs = std::filesystem;

// (1 - o)·Cb + o·B(Cb, Cs), rounded half up, o in percent; B in 8-bit units
// as n / d.
uint8_t Faded(bool multiply, int opacity, uint8_t b, uint8_t s) {
  const int64_t d = multiply ? 255 : 1, n = multiply ? int64_t{b} * s : s;
  const int64_t sum = (100 - opacity) * int64_t{b} * d + opacity * n;  // over 100 · d
  return static_cast<uint8_t>((2 * sum + 100 * d) / (200 * d));
}

std::vector<uint8_t> FadedPicture(bool multiply, int opacity, const image::Image& before,
                                  const image::Image& effect) {
  std::vector<uint8_t> out(before.rgb.size());
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = Faded(multiply, opacity, before.rgb[i], effect.rgb[i]);
  return out;
}

class EditorFade : public EditorTest {
 protected:
  void OpenFade() {
    person_.Then("Ctrl+Alt+F", [] { PushKey(SDLK_f, KMOD_LCTRL | KMOD_LALT); });
    ExpectDialogShowing("Fade");
  }
};

// The dialog opens at 100 % Normal; the slider and the mode list change the
// fade; OK makes it a step that Undo takes back to the effect's result.
TEST_F(EditorFade, OkComposesThePictureAsOneStep) {
  const fs::path applied = folder_ / "applied.png", faded = folder_ / "faded.png",
                 undone = folder_ / "undone.png";
  ApplyEffect();
  SaveAsByKeys(applied);
  person_.Then("see Fade offered for the effect", [] { EXPECT_FALSE(MenuItemDisabled(IDM_FADE)); });
  OpenFade();
  DragSlider("Opacity", 40, "Fade");
  person_.Then("Alt+M, letter m", [] {
    PushKey(SDLK_m, KMOD_LALT);
    PushLetter('m');
  });
  person_.Then("see Multiply chosen, and the picture follow; Enter", [] {
    const HWND dialog = ShowingFrameTitled("Fade");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dialog, ID_FADE_MODES, LM_QUERYSELECTION, 0, 0)), 1);
    PushKey(SDLK_RETURN);
  });
  person_.Then("see Fade gone from the menu: the last step is the fade", [] {
    EXPECT_FALSE(ShowingFrameTitled("Fade"));
    EXPECT_TRUE(MenuItemDisabled(IDM_FADE));
  });
  SaveAsByKeys(faded);
  person_.Then("Ctrl+Z", [] { PushKey(SDLK_z, KMOD_LCTRL); });
  SaveAsByKeys(undone);
  Quit();
  RunEditor();

  const image::Image effect = image::ReadImage(applied);
  EXPECT_TRUE(SamePixels(FadedPicture(true, 40, original_, effect), image::ReadImage(faded)));
  EXPECT_EQ(image::ReadImage(undone).rgb, effect.rgb);
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
}

// Cancel leaves the effect as it was; Repeat runs the effect again and fades
// it as the last OK did, a step Undo takes back to the repeated effect.
TEST_F(EditorFade, CancelLeavesTheEffectAndRepeatFadesAgain) {
  const fs::path applied = folder_ / "applied.png", cancelled = folder_ / "cancelled.png",
                 faded = folder_ / "faded.png", repeated = folder_ / "repeated.png",
                 repeatedEffect = folder_ / "repeated-effect.png";
  ApplyEffect();
  SaveAsByKeys(applied);
  OpenFade();
  DragSlider("Opacity", 30, "Fade");
  person_.Then("Esc", [] { PushKey(SDLK_ESCAPE); });
  SaveAsByKeys(cancelled);
  OpenFade();
  DragSlider("Opacity", 30, "Fade");
  person_.Then("Enter", [] { PushKey(SDLK_RETURN); });
  SaveAsByKeys(faded);
  person_.Then("Ctrl+F", [] { PushKey(SDLK_f, KMOD_LCTRL); });
  SaveAsByKeys(repeated);
  person_.Then("Ctrl+Z", [] { PushKey(SDLK_z, KMOD_LCTRL); });
  SaveAsByKeys(repeatedEffect);
  Quit();
  RunEditor();

  const image::Image effect = image::ReadImage(applied);
  EXPECT_EQ(image::ReadImage(cancelled).rgb, effect.rgb);
  const image::Image fadedPicture = image::ReadImage(faded);
  EXPECT_TRUE(SamePixels(FadedPicture(false, 30, original_, effect), fadedPicture));
  const image::Image again = image::ReadImage(repeatedEffect);
  EXPECT_NE(again.rgb, fadedPicture.rgb);
  EXPECT_TRUE(SamePixels(FadedPicture(false, 30, fadedPicture, again), image::ReadImage(repeated)));
}

}  // namespace
}  // namespace quvo::test
