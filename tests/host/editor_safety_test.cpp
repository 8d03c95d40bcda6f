// The editor never loses a person's work: every way there is to throw it
// away or to write over a file, tried with SDL's keys and the window's
// close, and the files on disk held against what they were; "changed" that
// follows Undo and Redo back to the state saved; and an undo history that
// gives up its oldest steps, not the apply, when an effect needs memory.
#include <SDL.h>
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "dialog_finders.h"
#include "editor/editor_ids.h"
#include "editor_person.h"
#include "files.h"
#include "fixtures.h"
#include "image/image.h"
#include "picture.h"
#include "pictures.h"

namespace quvo::test {
namespace {

namespace fs = std::filesystem;
using host::FindChild;

// FNV-1a of a file's bytes: equal before and after means untouched.
uint64_t Checksum(const fs::path& file) {
  uint64_t hash = 14695981039346656037u;
  for (uint8_t byte : ReadBytes(file)) hash = (hash ^ byte) * 1099511628211u;
  return hash;
}

// ---- What a person does, as rows of a table (Act: editor_person.h) ---------

// A letter as a keyboard gives it, with the text it types.
Act Letter(char letter) {
  return {std::string("letter ") + letter, [letter](const fs::path&) { PushLetter(letter); }};
}

Act CloseTheWindow() {
  return {"close the screen's window", [](const fs::path&) { PushWindowClose(); }};
}

// The file name dialog, its field taking the keys.
Act SeeAskedForAName(const char* title) {
  return {std::string("see ") + title + " ask for a name", [title](const fs::path&) {
            ASSERT_TRUE(ShowingFrameTitled(title)) << title << " is not showing";
            EXPECT_EQ(pm::ClassOf(WinQueryFocus(HWND_DESKTOP)), "#entryfield");
          }};
}

// The editor in front, nothing asking.
Act SeeTheEditor() {
  return {"see the editor in front", [](const fs::path&) {
            ASSERT_TRUE(EditorFrame());
            EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), EditorFrame());
          }};
}

Act TypeName(const std::string& name) {
  return {"type " + name, [name](const fs::path& folder) {
            const HWND field = WinQueryFocus(HWND_DESKTOP);
            ASSERT_EQ(pm::ClassOf(field), "#entryfield");
            PushKey(SDLK_END);
            for (size_t i = pm::TextOf(field).size(); i > 0; --i) PushKey(SDLK_BACKSPACE);
            PushText((folder / name).string());
          }};
}

Act ClickTheCloseBox(const char* title) {
  return {std::string("click the close box of ") + title, [title](const fs::path&) {
            const auto box = pm::CloseBoxCentre(ShowingFrameTitled(title));
            ASSERT_TRUE(box) << title << " shows no close box";
            PushClick(*box);
          }};
}

const Act kEnter = Key("Enter", SDLK_RETURN);
const Act kEsc = Key("Esc", SDLK_ESCAPE);
const std::string kSaveFirst = "Save the changes to input.png first?";

std::vector<Act> SaveAsOverOther() {
  return {
      Key("Alt+F", SDLK_f, KMOD_LALT), Letter('a'), SeeAskedForAName("Save As"),
      TypeName("other.png"),           kEnter,      SeeQuestion("Save As", "Replace other.png?")};
}

std::vector<Act> Then(std::vector<Act> first, std::vector<Act> more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// The end of a case whose picture is saved, or still changed.
std::vector<Act> Saved() { return {CloseTheWindow()}; }
std::vector<Act> Discarded() {
  return {CloseTheWindow(), SeeQuestion("Quit", kSaveFirst), Key("Alt+N", SDLK_n, KMOD_LALT)};
}

// What a file holds once the editor has ended.
enum class Holds {
  Before,  // its bytes as they were
  Effect,  // the picture the effect made
  Nothing  // no such file
};

// Each case starts with input.png opened and the effect applied to it;
// other.png is another picture in the same folder, fresh.png is not there.
// Its acts end the editor.
struct LossCase {
  const char* name;
  std::vector<Act> acts;
  Holds input;
  Holds other;
  Holds fresh;
};
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

const LossCase kLossCases[] = {
    {"CtrlShiftSIsSaveAs",
     Then({Key("Ctrl+Shift+S", SDLK_s, KMOD_LCTRL | KMOD_LSHIFT), SeeAskedForAName("Save As"), kEsc,
           SeeTheEditor()},
          Discarded()),
     Holds::Before, Holds::Before, Holds::Nothing},
    {"CtrlShiftSSavesUnderTheNameTyped",
     Then({Key("Ctrl+Shift+S", SDLK_s, KMOD_RCTRL | KMOD_RSHIFT), SeeAskedForAName("Save As"),
           TypeName("fresh.png"), kEnter, SeeTheEditor()},
          Saved()),
     Holds::Before, Holds::Before, Holds::Effect},
    {"CtrlWithOtherModifiersDoesNothing",
     Then({Key("Ctrl+Alt+S", SDLK_s, KMOD_LCTRL | KMOD_LALT),
           Key("Ctrl+logo+S", SDLK_s, KMOD_LCTRL | KMOD_LGUI),
           Key("Ctrl+Shift+Q", SDLK_q, KMOD_LCTRL | KMOD_LSHIFT),
           Key("Ctrl+Shift+O", SDLK_o, KMOD_LCTRL | KMOD_LSHIFT),
           Key("Ctrl+Shift+Y", SDLK_y, KMOD_LCTRL | KMOD_LSHIFT), SeeTheEditor()},
          Discarded()),
     Holds::Before, Holds::Before, Holds::Nothing},
    {"CtrlShiftZIsRedo",
     Then({Key("Ctrl+Z", SDLK_z, KMOD_LCTRL), Key("Ctrl+Shift+Z", SDLK_z, KMOD_LCTRL | KMOD_LSHIFT),
           Key("Ctrl+S", SDLK_s, KMOD_LCTRL), SeeTheEditor()},
          Saved()),
     Holds::Effect, Holds::Before, Holds::Nothing},
    {"SaveAsOverAFileEnterCancelsAndAsksAgain",
     Then(SaveAsOverOther(),
          Then({kEnter, SeeAskedForAName("Save As"), kEsc, SeeTheEditor()}, Discarded())),
     Holds::Before, Holds::Before, Holds::Nothing},
    {"SaveAsOverAFileEscAndTheCloseBoxCancel",
     Then(SaveAsOverOther(),
          Then({kEsc, SeeAskedForAName("Save As"), kEnter,
                SeeQuestion("Save As", "Replace other.png?"), ClickTheCloseBox("Save As"),
                SeeAskedForAName("Save As"), kEsc, SeeTheEditor()},
               Discarded())),
     Holds::Before, Holds::Before, Holds::Nothing},
    {"SaveAsOverAFileReplaceWrites",
     Then(SaveAsOverOther(), Then({Key("Alt+R", SDLK_r, KMOD_LALT), SeeTheEditor()}, Saved())),
     Holds::Before, Holds::Effect, Holds::Nothing},
    {"EnterAtTheQuitQuestionSaves",
     {Key("Ctrl+Q", SDLK_q, KMOD_LCTRL), SeeQuestion("Quit", kSaveFirst), kEnter},
     Holds::Effect,
     Holds::Before,
     Holds::Nothing},
    {"EnterAtTheWindowsCloseSaves",
     {CloseTheWindow(), SeeQuestion("Quit", kSaveFirst), kEnter},
     Holds::Effect,
     Holds::Before,
     Holds::Nothing},
    {"EscTheCloseBoxAndTheWindowsCloseAtTheQuestionCancel",
     Then({Key("Ctrl+Q", SDLK_q, KMOD_LCTRL), SeeQuestion("Quit", kSaveFirst), kEsc, SeeTheEditor(),
           CloseTheWindow(), SeeQuestion("Quit", kSaveFirst), ClickTheCloseBox("Quit"),
           SeeTheEditor(), CloseTheWindow(), SeeQuestion("Quit", kSaveFirst), CloseTheWindow(),
           SeeTheEditor()},
          Discarded()),
     Holds::Before, Holds::Before, Holds::Nothing},
    {"OnlyDontSaveDiscards",
     {Key("Ctrl+Q", SDLK_q, KMOD_LCTRL), SeeQuestion("Quit", kSaveFirst),
      Key("Alt+N", SDLK_n, KMOD_LALT)},
     Holds::Before,
     Holds::Before,
     Holds::Nothing},
    {"OpenAsksFirstAndEnterSaves",
     Then({Key("Ctrl+O", SDLK_o, KMOD_LCTRL), SeeQuestion("Open", kSaveFirst), kEnter,
           SeeAskedForAName("Open"), kEsc, SeeTheEditor()},
          Saved()),
     Holds::Effect, Holds::Before, Holds::Nothing},
};

class EditorLosesNoWork : public EditorTest, public ::testing::WithParamInterface<LossCase> {
 protected:
  void ExpectHolds(const char* name, Holds holds, uint64_t before) {
    const fs::path file = folder_ / name;
    SCOPED_TRACE(name);
    switch (holds) {
      case Holds::Before:
        EXPECT_EQ(Checksum(file), before) << "written over";
        break;
      case Holds::Effect: {
        ASSERT_TRUE(fs::exists(file)) << "not written";
        const image::Image saved = image::ReadImage(file);
        ASSERT_EQ(saved.width, kWidth);
        ASSERT_EQ(saved.height, kHeight);
        EXPECT_GE(AngleOf(saved, SliderPositions{}), 0) << "it does not hold the effect";
        break;
      }
      case Holds::Nothing:
        EXPECT_FALSE(fs::exists(file));
        break;
    }
  }
};

TEST_P(EditorLosesNoWork, FilesHoldWhatThePersonChose) {
  const LossCase& c = GetParam();
  const fs::path other = folder_ / "other.png";
  image::WriteImage(other, VariedPicture(20, 10), image::Format::Png);
  const uint64_t inputBefore = Checksum(input_), otherBefore = Checksum(other);
  ApplyEffect();
  Take(c.acts);
  RunEditor();
  EXPECT_TRUE(EndedByItself()) << "the editor did not quit";
  ExpectHolds("input.png", c.input, inputBefore);
  ExpectHolds("other.png", c.other, otherBefore);
  ExpectHolds("fresh.png", c.fresh, 0);
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
}

INSTANTIATE_TEST_SUITE_P(WaysToLoseWork, EditorLosesNoWork, ::testing::ValuesIn(kLossCases),
                         [](const auto& info) { return info.param.name; });

// The sample has no file: Save at the question is Save As, and only a save
// that wrote lets the editor quit.
TEST_F(EditorTest, SavingTheSampleAtTheQuestionAsksForAName) {
  sample_ = true;
  const fs::path fresh = folder_ / "fresh.png";
  const std::string question = "Save the changes to the sample picture first?";
  const std::vector<Act> acts = {
      Key("Ctrl+Q", SDLK_q, KMOD_LCTRL), SeeQuestion("Quit", question), kEnter,
      SeeAskedForAName("Save As"), kEsc, SeeTheEditor(),
      // A name that cannot be written: told in the file
      // dialog, which stays; Esc leaves it, and the editor stays.
      Key("Ctrl+Q", SDLK_q, KMOD_LCTRL), SeeQuestion("Quit", question), kEnter,
      SeeAskedForAName("Save As"), TypeName("nowhere/out.png"), kEnter, SeeAskedForAName("Save As"),
      kEsc, SeeTheEditor(), Key("Ctrl+Q", SDLK_q, KMOD_LCTRL), SeeQuestion("Quit", question),
      kEnter, SeeAskedForAName("Save As"), TypeName("fresh.png"), kEnter};
  ApplyEffect();
  Take(acts);
  RunEditor();
  EXPECT_TRUE(EndedByItself()) << "the editor did not quit";
  ASSERT_TRUE(fs::exists(fresh));
  const image::Image saved = image::ReadImage(fresh);
  const image::Image sample = host::MakeSamplePicture();
  EXPECT_EQ(saved.width, sample.width);
  EXPECT_NE(saved.rgb, sample.rgb) << "the effect was not saved";
  EXPECT_FALSE(fs::exists(folder_ / "nowhere"));
  EXPECT_TRUE(pm::MessageBoxesShown().empty()) << "the file dialog tells in its own line";
}

// "(changed)" tells whether the picture shown is the one last saved or
// opened, wherever Undo and Redo go; with it gone, Quit asks nothing.
TEST_F(EditorTest, ChangedFollowsUndoAndRedoBackToTheStateSaved) {
  struct Move {
    const char* what;
    std::function<void()> add;  // its steps
    bool changed;
  };
  const auto keys = [this](const char* what, SDL_Keycode key, Uint16 mod) {
    return [this, what, key, mod] { person_.Then(what, [key, mod] { PushKey(key, mod); }); };
  };
  const auto apply = [this] { ApplyEffect(); };
  const Move moves[] = {
      {"opened", [] {}, false},
      {"apply", apply, true},
      {"Ctrl+Z", keys("Ctrl+Z", SDLK_z, KMOD_LCTRL), false},
      {"Ctrl+Shift+Z", keys("Ctrl+Shift+Z", SDLK_z, KMOD_LCTRL | KMOD_LSHIFT), true},
      {"Ctrl+S", keys("Ctrl+S", SDLK_s, KMOD_LCTRL), false},
      {"Ctrl+Z", keys("Ctrl+Z", SDLK_z, KMOD_LCTRL), true},
      // A new picture in place of the one saved: that one is never back.
      {"apply again", apply, true},
      {"Ctrl+Z", keys("Ctrl+Z", SDLK_z, KMOD_LCTRL), true},
      {"Ctrl+Y", keys("Ctrl+Y", SDLK_y, KMOD_LCTRL), true},
      {"Save As fresh.png", [this] { SaveAsByKeys(folder_ / "fresh.png"); }, false},
      {"Ctrl+Z", keys("Ctrl+Z", SDLK_z, KMOD_LCTRL), true},
      {"Ctrl+Y", keys("Ctrl+Y", SDLK_y, KMOD_LCTRL), false},
  };
  for (const Move& move : moves) {
    move.add();
    person_.Then(std::string("see after ") + move.what, [&move] {
      const std::string status = StatusLine();
      ASSERT_FALSE(status.empty());
      EXPECT_EQ(status.find("(changed)") != std::string::npos, move.changed)
          << "after " << move.what << ": " << status;
    });
  }
  person_.Then("Ctrl+Q", [] { PushKey(SDLK_q, KMOD_LCTRL); });
  RunEditor();
  EXPECT_TRUE(EndedByItself()) << "Quit asked, or did not quit";
  EXPECT_GE(AngleOf(image::ReadImage(folder_ / "fresh.png"), SliderPositions{}), 0);
}

// ---- The history within its memory ------------------------------------------

// A picture of 256 × 256 (192 KiB) and a history of 1 MiB: beside the
// picture shown and the effect's two pictures, two more steps fit, and a
// third fits once an apply has freed the effect's.
class EditorHistory : public EditorTest {
 protected:
  static constexpr int kSide = 256;

  void SetUp() override {
    EditorTest::SetUp();
    original_ = VariedPicture(kSide, kSide);
    image::WriteImage(input_, original_, image::Format::Png);
    options_.historyMemory = uint64_t{1} << 20;
  }

  void Keys(const char* what, SDL_Keycode key, Uint16 mod, int times = 1) {
    for (int i = 0; i < times; ++i) person_.Then(what, [key, mod] { PushKey(key, mod); });
  }

  void ExpectStatusTells(std::string text) {
    person_.Then("read the status line",
                 [text] { EXPECT_NE(StatusLine().find(text), std::string::npos) << StatusLine(); });
  }

  void ExpectUndoLeft(bool left) {
    person_.Then("see Undo", [left] { EXPECT_EQ(MenuItemDisabled(IDM_UNDO), !left); });
  }
};

// Without a disk cache (a file where its folder would be made), the fourth
// apply makes room by dropping the oldest step: it applies, and Undo goes
// back three steps, to the first apply, not to the picture opened.
TEST_F(EditorHistory, WithoutADiskCacheAnApplyDropsTheOldestStepToFit) {
  const fs::path noCache = folder_ / "not-a-folder";
  image::WriteImage(noCache, original_, image::Format::Png);
  setenv("XDG_CACHE_HOME", noCache.c_str(), 1);
  const fs::path first = folder_ / "first.png";
  const fs::path undone = folder_ / "undone.png";
  ApplyEffect();
  SaveAsByKeys(first);
  for (int i = 0; i < 2; ++i) ApplyEffect();
  person_.Then("see nothing dropped yet",
               [] { EXPECT_EQ(StatusLine().find("dropped"), std::string::npos) << StatusLine(); });
  ApplyEffect();
  ExpectStatusTells("dropped the oldest undo step to make room for the effect");
  ExpectStatusTells("(changed)");
  Keys("Ctrl+Z", SDLK_z, KMOD_LCTRL, 2);
  ExpectUndoLeft(true);
  Keys("Ctrl+Z", SDLK_z, KMOD_LCTRL);
  ExpectUndoLeft(false);
  SaveAsByKeys(undone);
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_EQ(image::ReadImage(undone).rgb, image::ReadImage(first).rgb);
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
}

// With the disk cache, the oldest steps go there rather than away: Undo goes
// back all four steps, to the picture opened, from the disk, and the
// editor's cache folder goes when it ends.
TEST_F(EditorHistory, OlderStepsGoToDiskAndUndoGoesBackToThePictureOpened) {
  const fs::path undone = folder_ / "undone.png";
  const fs::path cache = folder_ / "cache" / "quvo-host";
  for (int i = 0; i < 4; ++i) ApplyEffect();
  person_.Then("see nothing dropped, and the editor's own cache folder", [cache] {
    EXPECT_EQ(StatusLine().find("dropped"), std::string::npos) << StatusLine();
    ASSERT_TRUE(fs::is_directory(cache));
    ASSERT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 1);
    const fs::path own = fs::directory_iterator(cache)->path();
    EXPECT_TRUE(fs::exists(own / "1.step")) << "the oldest step on disk";
  });
  Keys("Ctrl+Z", SDLK_z, KMOD_LCTRL, 3);
  ExpectUndoLeft(true);
  Keys("Ctrl+Z", SDLK_z, KMOD_LCTRL);
  ExpectUndoLeft(false);
  ExpectStatusTells("Undid");
  SaveAsByKeys(undone);
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_EQ(image::ReadImage(undone).rgb, original_.rgb);
  EXPECT_TRUE(fs::is_empty(cache));
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
}

// Steps to redo go before steps to undo: an apply would drop them anyway,
// and the picture opened stays within reach.
TEST_F(EditorHistory, StepsToRedoGoFirst) {
  const fs::path undone = folder_ / "undone.png";
  for (int i = 0; i < 3; ++i) ApplyEffect();
  Keys("Ctrl+Z", SDLK_z, KMOD_LCTRL, 2);
  ApplyEffect();
  ExpectStatusTells("dropped 1 redo step to make room for the effect");
  Keys("Ctrl+Z", SDLK_z, KMOD_LCTRL, 2);
  ExpectUndoLeft(false);
  SaveAsByKeys(undone);
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_EQ(image::ReadImage(undone).rgb, original_.rgb);
}

}  // namespace
}  // namespace quvo::test
