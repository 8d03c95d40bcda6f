// Ways to a file besides typing its name: dropping it on the window, and the
// File menu's recent pictures, kept in the user's state folder; each asks
// about changes not saved first, as Open does.
#include <SDL.h>
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "dialog_finders.h"
#include "editor/editor_ids.h"
#include "editor_person.h"
#include "files.h"
#include "fixtures.h"
#include "image/image.h"
#include "pictures.h"

namespace quvo::test {
namespace {

namespace fs = std::filesystem;
using host::FindChild;

const std::string kSaveFirst = "Save the changes to input.png first?";

Act Drop(const std::string& name) {
  return {"drop " + name, [name](const fs::path& folder) { PushDrop(folder / name); }};
}

// The editor in front, nothing asking, showing the picture named.
Act SeeShown(std::string name, bool changed = false) {
  return {"see " + name + " shown", [name, changed](const fs::path&) {
            EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), EditorFrame()) << "something asks";
            const std::string status = StatusLine();
            EXPECT_TRUE(status.starts_with(name + "  ")) << status;
            EXPECT_EQ(status.find("(changed)") != std::string::npos, changed) << status;
          }};
}

const Act kEnter = Key("Enter", SDLK_RETURN);
const Act kEsc = Key("Esc", SDLK_ESCAPE);
const Act kDontSave = Key("Alt+N", SDLK_n, KMOD_LALT);

class EditorFiles : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    other_ = folder_ / "other.png";
    image::WriteImage(other_, VariedPicture(20, 10), image::Format::Png);
  }

  fs::path recentFile() const { return stateFolder() / "quvo-host" / "recent"; }

  std::vector<fs::path> Recent() const {
    std::vector<fs::path> paths;
    std::ifstream in(recentFile());
    for (std::string line; std::getline(in, line);) paths.emplace_back(line);
    return paths;
  }

  void WriteRecent(const std::vector<fs::path>& paths) const {
    fs::create_directories(recentFile().parent_path());
    std::ofstream out(recentFile());
    for (const fs::path& path : paths) out << path.string() << "\n";
  }

  // From the File menu with the keyboard: Alt+F and the item's digit.
  static Act ChooseRecent(int place) {
    return {"choose recent picture " + std::to_string(place), [place](const fs::path&) {
              PushKey(SDLK_f, KMOD_LALT);
              PushLetter(static_cast<char>('0' + place));
            }};
  }

  fs::path other_;
};

// ---- Dropping a file on the window ------------------------------------------

// What input.png holds once the editor has ended.
enum class Input { AsOpened, Effect };

// Each case ends with the editor showing a picture, changed or not, and
// nothing asking; the editor is then quit.
struct DropCase {
  const char* name;
  bool changed;  // the effect applied before the drop
  std::vector<Act> acts;
  bool changedAtEnd;
  Input input;
  const char* told = nullptr;  // what the one box shown tells, if one is
};
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

const DropCase kDrops[] = {
    {"UnchangedOpensAtOnce",
     false,
     {Drop("other.png"), SeeShown("other.png")},
     false,
     Input::AsOpened},
    {"ChangedAsksFirstAndCancelKeepsThePicture",
     true,
     {Drop("other.png"), SeeQuestion("Open", kSaveFirst), kEsc, SeeShown("input.png", true)},
     true,
     Input::AsOpened},
    {"ChangedDontSaveOpens",
     true,
     {Drop("other.png"), SeeQuestion("Open", kSaveFirst), kDontSave, SeeShown("other.png")},
     false,
     Input::AsOpened},
    {"ChangedEnterSavesThenOpens",
     true,
     {Drop("other.png"), SeeQuestion("Open", kSaveFirst), kEnter, SeeShown("other.png")},
     false,
     Input::Effect},
    // Only the first of the files dropped together is opened.
    {"OfSeveralTheFirstOpens",
     false,
     {{"drop other.png and input.png",
       [](const fs::path& folder) {
         PushDrop(folder / "other.png");
         PushDrop(folder / "input.png");
       }},
      SeeShown("other.png")},
     false,
     Input::AsOpened},
    // A drop while a dialog asks is let go of: the dialog stays, and after
    // it nothing is opened or asked.
    {"WhileADialogAsksItIsLetGo",
     false,
     {Key("Ctrl+O", SDLK_o, KMOD_LCTRL),
      Drop("other.png"),
      {"see Open still asking for a name",
       [](const fs::path&) { EXPECT_TRUE(ShowingFrameTitled("Open")); }},
      kEsc,
      SeeShown("input.png")},
     false,
     Input::AsOpened},
    {"AFileThatCannotBeReadIsToldAndThePictureKept",
     true,
     {Drop("notes.txt"),
      SeeQuestion("Open", kSaveFirst),
      kDontSave,
      {"answer the box", [](const fs::path&) { PushKey(SDLK_RETURN); }},
      SeeShown("input.png", true)},
     true,
     Input::AsOpened,
     "notes.txt"},
};

class EditorDrop : public EditorFiles, public ::testing::WithParamInterface<DropCase> {};

TEST_P(EditorDrop, OpensTheFileDroppedAfterTheQuestion) {
  const DropCase& c = GetParam();
  folder_.Write("notes.txt", "not a picture");
  const Bytes before = ReadBytes(input_);
  if (c.changed) ApplyEffect();
  Take(c.acts);
  Take({Key("Ctrl+Q", SDLK_q, KMOD_LCTRL)});
  if (c.changedAtEnd) Take({SeeQuestion("Quit", kSaveFirst), kDontSave});
  RunEditor();
  EXPECT_TRUE(EndedByItself()) << "the editor did not quit";
  if (c.input == Input::AsOpened) {
    EXPECT_EQ(ReadBytes(input_), before) << "input.png written";
  } else {
    EXPECT_GE(AngleOf(image::ReadImage(input_), SliderPositions{}), 0) << "the effect not saved";
  }
  const auto boxes = pm::MessageBoxesShown();
  ASSERT_EQ(boxes.size(), c.told ? 1u : 0u);
  if (c.told) {
    EXPECT_NE(boxes[0].text.find(c.told), std::string::npos) << boxes[0].text;
  }
}

INSTANTIATE_TEST_SUITE_P(Drops, EditorDrop, ::testing::ValuesIn(kDrops),
                         [](const auto& info) { return info.param.name; });

// While the effect works the screen takes no input, and a drop then is let
// go of too: the effect's picture is shown, and nothing asks.
TEST_F(EditorFiles, ADropWhileTheEffectWorksIsLetGo) {
  bool dropped = false;
  pm::SetMessageObserver([&](HWND, ULONG msg, MPARAM, MPARAM, MRESULT) {
    if (msg != PBM_SETPOS || std::exchange(dropped, true)) return;
    PushDrop(other_);
  });
  ApplyEffect();
  Take({SeeShown("input.png", true), Key("Ctrl+Q", SDLK_q, KMOD_LCTRL),
        SeeQuestion("Quit", kSaveFirst), kDontSave});
  RunEditor();
  pm::SetMessageObserver(nullptr);
  EXPECT_TRUE(dropped) << "the effect showed no progress";
  EXPECT_TRUE(EndedByItself());
}

// ---- File › Recent ------------------------------------------------------------

// The pictures opened and saved, newest first, eight of them, in the File
// menu and in the state folder for the next start; the one chosen is opened
// and goes first.
TEST_F(EditorFiles, PicturesOpenedAndSavedGoFirstOnTheRecentList) {
  std::vector<fs::path> earlier;
  for (int i = 1; i <= 8; ++i) {
    earlier.push_back(folder_ / ("p" + std::to_string(i) + ".png"));
    image::WriteImage(earlier.back(), VariedPicture(4 + i, 4), image::Format::Png);
  }
  WriteRecent(earlier);
  const fs::path fresh = folder_ / "fresh.png";
  person_.Then("read the list", [&] {
    std::vector<fs::path> expected = {input_};
    expected.insert(expected.end(), earlier.begin(), earlier.begin() + 7);
    EXPECT_EQ(Recent(), expected) << "the picture opened is not first";
  });
  person_.Then("open the File menu", [] { PushKey(SDLK_f, KMOD_LALT); });
  person_.Then("see eight pictures in it", [] {
    const HWND file = PullDown(IDM_FILE);
    for (USHORT i = 0; i < 8; ++i) {
      const RECTL r = pm::MenuItemRect(file, IDM_RECENT + i);
      EXPECT_LT(r.xLeft, r.xRight) << "no recent picture " << i + 1;
    }
    const RECTL ninth = pm::MenuItemRect(file, IDM_RECENT + 8);
    EXPECT_EQ(ninth.xLeft, ninth.xRight) << "a ninth recent picture";
    PushKey(SDLK_ESCAPE);
  });
  SaveAsByKeys(fresh);
  Take({ChooseRecent(3), SeeShown("p1.png")});
  person_.Then("read the list again", [&] {
    std::vector<fs::path> expected = {earlier[0], fresh, input_};
    expected.insert(expected.end(), earlier.begin() + 1, earlier.begin() + 6);
    EXPECT_EQ(Recent(), expected);
  });
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
}

// Choosing a recent picture over one with changes asks first: Esc keeps
// the picture, Don't Save opens the one chosen.
TEST_F(EditorFiles, ARecentPictureIsOpenedAfterTheQuestion) {
  WriteRecent({other_});
  const Bytes before = ReadBytes(input_);
  ApplyEffect();
  Take({ChooseRecent(2), SeeQuestion("Open", kSaveFirst), kEsc, SeeShown("input.png", true),
        ChooseRecent(2), SeeQuestion("Open", kSaveFirst), kDontSave, SeeShown("other.png")});
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_EQ(ReadBytes(input_), before);
  EXPECT_EQ(Recent(), (std::vector<fs::path>{other_, input_}));
}

// A recent picture that is gone is told of, before anything is asked, and
// taken off the list: the menu and the file.
TEST_F(EditorFiles, ARecentPictureThatIsGoneIsToldAndTakenOff) {
  sample_ = true;
  const fs::path gone = folder_ / "gone.png";
  WriteRecent({gone, other_});
  ApplyEffect();
  Take({ChooseRecent(1),
        {"answer the box", [](const fs::path&) { PushKey(SDLK_RETURN); }},
        SeeShown("sample picture", true),
        ChooseRecent(1),
        SeeQuestion("Open", "Save the changes to the sample picture first?"),
        kDontSave,
        SeeShown("other.png")});
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  const auto boxes = pm::MessageBoxesShown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(gone.string()), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("Recent"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(Recent(), (std::vector<fs::path>{other_}));
}

}  // namespace
}  // namespace quvo::test

namespace quvo::test {
namespace {

// A name too long for the status line gives up its middle, and what follows
// it ("(changed)") stays in sight.
TEST_F(EditorFiles, ALongNameGivesUpItsMiddleAndTheChangedMarkStaysInSight) {
  const std::string name = "IMG_2024" + std::string(210, 'x') + "_0412.png";
  ASSERT_LT(name.size(), 255u);
  image::WriteImage(folder_ / name, VariedPicture(20, 10), image::Format::Png);
  Take({Drop(name)});
  ApplyEffect();
  Take({{"see the status line",
         [](const fs::path&) {
           const std::string status = StatusLine();
           EXPECT_TRUE(status.starts_with("IMG_2024x")) << status;
           EXPECT_NE(status.find("\xE2\x80\xA6"), std::string::npos) << status;
           EXPECT_NE(status.find("_0412.png  —  20 × 10 pixels  (changed)"), std::string::npos)
               << status;
           EXPECT_LE(pm::TextWidth(status), 1024) << status;
         }},
        Key("Ctrl+Q", SDLK_q, KMOD_LCTRL),
        SeeQuestion("Quit", "Save the changes to " + name + " first?"),
        kDontSave});
  RunEditor();
  EXPECT_TRUE(EndedByItself());
}

}  // namespace
}  // namespace quvo::test

namespace quvo::test {
namespace {

// The window's place and size are kept in the state folder as it closes,
// and the next start opens it there, moved and shrunk onto the display.
TEST_F(EditorFiles, TheWindowOpensWhereItClosedLastTime) {
  const fs::path kept = stateFolder() / "quvo-host" / "window";
  struct Start {
    const char* kept;  // the file before the start; none: no file
    SDL_Rect opened;   // where the window opens
    SDL_Rect movedTo;  // where the person puts it
    const char* keptAfter;
  };
  SDL_Rect display{};
  const Start starts[] = {
      {nullptr, {-1, -1, 1024, 768}, {40, 30, 800, 500}, "40 30 800 500 normal\n"},
      {"40 30 800 500 normal\n", {40, 30, 800, 500}, {10, 20, 700, 450}, "10 20 700 450 normal\n"},
      // Off the display and larger than it: brought back whole.
      {"5000 4000 60000 300 normal\n", {0, -2, -2, 320}, {0, 0, 640, 480}, "0 0 640 480 normal\n"},
      {"a window\n", {-1, -1, 1024, 768}, {5, 5, 600, 400}, "5 5 600 400 normal\n"},
  };
  for (const Start& s : starts) {
    SCOPED_TRACE(s.kept ? s.kept : "no file");
    pm::SetDesktopSize(1024, 768);  // as a program starts
    if (s.kept) {
      fs::create_directories(kept.parent_path());
      std::ofstream(kept) << s.kept;
    } else {
      fs::remove(kept);
    }
    Take({{"see the window's place and move it",
           [&](const fs::path&) {
             SDL_Window* w = SDL_GetWindowFromID(ScreenWindowId());
             ASSERT_NE(w, nullptr);
             ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &display), 0);
             int x, y, cx, cy;
             SDL_GetWindowPosition(w, &x, &y);
             SDL_GetWindowSize(w, &cx, &cy);
             const SDL_Rect want = s.opened;
             if (want.x >= 0) {
               EXPECT_EQ(x, want.x);
             }
             if (want.y >= 0) {
               EXPECT_EQ(y, want.y);
             }
             if (want.w > 0) {
               EXPECT_EQ(cx, want.w);
             }
             if (want.w == -2) {
               EXPECT_EQ(cx, display.w) << "no wider than the display";
             }
             if (want.y == -2) {
               EXPECT_EQ(y, display.y + display.h - cy) << "its foot on the display";
             }
             EXPECT_EQ(cy, want.h);
             SWP desktop{};
             WinQueryWindowPos(HWND_DESKTOP, &desktop);
             EXPECT_EQ(desktop.cx, cx) << "the desktop is the window's size";
             SDL_SetWindowPosition(w, s.movedTo.x, s.movedTo.y);
             SDL_SetWindowSize(w, s.movedTo.w, s.movedTo.h);
           }},
          Key("Ctrl+Q", SDLK_q, KMOD_LCTRL)});
    RunEditor();
    EXPECT_TRUE(EndedByItself());
    EXPECT_EQ(ReadText(kept), s.keptAfter);
  }
}

}  // namespace
}  // namespace quvo::test
