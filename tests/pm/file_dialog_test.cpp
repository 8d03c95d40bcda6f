// The standard file dialog, used as a person would in a folder of the
// test's own: what it lists, going into folders and up with "..", type-ahead,
// choosing a file by keyboard and by mouse, Save As with its type and
// quality, typed names and paths ("~" included), the folder remembered, and
// the errors it shows in its own line while it stays open.
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_dialog_ids.h"
#include "files.h"
#include "ordinary_user.h"
#include "pictures.h"
#include "step_runner.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;
using pm::Key;
using namespace quvo::test;

// These are positions in the list Types() returns, counted from 0. They go into the options and
// come back in the result as plain indexes, so a change of order there must be made here too.
constexpr size_t kPng = 0, kJpeg = 1, kTiff = 2;

// JPEG alone is given a number, 90, which the quality field starts from. The first extension of a
// type is the one put on a name: "jpg" rather than "jpeg", so picture.png becomes picture.jpg when
// JPEG is chosen.
std::vector<pm::FileType> Types() {
  return {{"PNG", {"png"}},          {"JPEG", {"jpg", "jpeg"}, 90},
          {"TIFF", {"tif", "tiff"}}, {"WebP", {"webp"}},
          {"BMP", {"bmp"}},          {"PPM", {"ppm", "pnm"}}};
}

// The dialog while it runs: the active window.
HWND Dlg() { return WinQueryActiveWindow(HWND_DESKTOP); }
// The window is looked up afresh at each call, through whichever window is active then. Call it
// from a step, while the dialog runs, and do not keep the handle for a later Run.
HWND Item(ULONG id) { return WinWindowFromID(Dlg(), id); }
std::string Shown(ULONG id) { return pm::ShownText(pm::TextOf(Item(id))); }

// Asks the list box itself, by its messages, so the result is what the control holds, in its own
// order. Folders come back with their trailing slash, and callers must match that text exactly.
std::vector<std::string> Listed(ULONG id) {
  const HWND list = Item(id);
  std::vector<std::string> items;
  const LONG n = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0));
  for (LONG i = 0; i < n; ++i) {
    char buffer[256];
    // The first parameter packs the row and the room in the buffer, so a text longer than 255
    // characters would come back cut short. The names made for these tests are far below that.
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buffer), MPFROMP(buffer));
    items.push_back(buffer);
  }
  return items;
}

// Rows count from 0, so the answer for the type list compares directly with kPng and its fellows.
LONG Selected(ULONG id) { return LONGFROMMR(WinSendMsg(Item(id), LM_QUERYSELECTION, 0, 0)); }

// The row of the list's item that shows this text.
POINTL Row(ULONG id, const std::string& text) {
  const std::vector<std::string> items = Listed(id);
  const auto it = std::find(items.begin(), items.end(), text);
  // An ASSERT cannot be used in a function that returns a value, so a missing text is recorded as
  // a failure, with the text, and the function still goes on to return a point.
  EXPECT_NE(it, items.end()) << text;
  // The distance from the start is the row's index. With "..", "empty/" and "photos/" listed,
  // "photos/" gives 2, and the point is the middle of that row's rectangle.
  return Centre(pm::ListBoxItemRect(Item(id), static_cast<LONG>(it - items.begin())));
}

void Click(ULONG id) { pm::Click(Item(id)); }

// Each test gets a fresh folder tree and a HOME that points elsewhere. It builds options with
// Options(), hands Run() the steps to play while the dialog is open, and then checks the result
// together with what the steps noted.
class FileDialog : public ::testing::Test {
 public:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no dialog is started without
    // an anchor.
    ASSERT_NE(Anchor(), NULLHANDLE);
    // Clears the input source, so that a test starts with none but the one its own Run sets up.
    pm::SetInputSource(nullptr);
    // Each name has its part: the .txt files belong to no type, .hidden.png has a type but starts
    // with a dot, and Bravo.PNG has its extension in capitals and sorts between beta and gamma
    // only when case is ignored.
    for (const char* name :
         {"photos/beach.png", "photos/boat.jpg", "photos/notes.txt", "alpha.png", "beta.jpeg",
          "Bravo.PNG", "gamma.tif", "readme.txt", ".hidden.png", "scans/page.tif"})
      root_.Write(name, "x");
    // No file is written into this one, so it has to be made by itself.
    fs::create_directory(root_ / "empty");
    // The value is copied before the setenv below, which may invalidate the pointer getenv gave.
    // If HOME was not set, home_ stays empty.
    if (const char* home = std::getenv("HOME")) home_ = home;
    // Folders show whole, not from "~", unless a test makes the root home.
    setenv("HOME", "/nowhere/home", 1);
  }
  void TearDown() override {
    // A HOME that was unset is unset again rather than left as an empty string, since the two are
    // different to programs that read it.
    if (home_)
      setenv("HOME", home_->c_str(), 1);
    else
      unsetenv("HOME");
  }

  // Gives a test the ordinary case: the root as start folder, all the types, PNG chosen. Tests
  // that need another folder or a reason change the returned copy before they run it.
  pm::FileDialogOptions Options(pm::FileDialogMode mode, const std::string& name = "",
                                size_t type = kPng) const {
    pm::FileDialogOptions o;
    o.mode = mode;
    o.folder = root_.path();
    o.name = name;
    o.types = Types();
    o.type = type;
    return o;
  }

  // Runs the dialog, each step when it waits for a person; the input ends
  // after the last.
  std::optional<pm::FileDialogResult> Run(const pm::FileDialogOptions& options,
                                          std::vector<Step> steps) {
    // The runner is declared before the input built on it, so it is destroyed after it. FileDialog
    // returns only when the dialog has ended, so steps may hold references to the caller's locals.
    StepRunner runner(std::move(steps));
    runner.StopOnFailure(true);
    StepsAsInput input(runner);
    return pm::FileDialog(NULLHANDLE, options);
  }

  // Made before SetUp and destroyed after TearDown, so the tree is there for the whole of a test.
  TempFolder root_{"quvo-file-dialog"};
  // HOME as it was before the test, or nothing if it was not set.
  std::optional<std::string> home_;
};

// The order checked is "..", then folders, then files sorted without regard to case. The text
// files and the hidden picture must be absent, and the PNG given as the type must not narrow the
// list when opening.
TEST_F(FileDialog, OpenListsFoldersThenTheFilesOfEveryType) {
  // An empty result alone would not show that the step ever ran, so the step sets this as well.
  bool checked = false;
  const auto result =
      Run(Options(pm::FileDialogMode::Open), {[&] {
            EXPECT_EQ(pm::TextOf(Dlg()), "Open");
            EXPECT_EQ(Shown(ID_FD_OK), "Open");
            EXPECT_EQ(Shown(ID_FD_FOLDER), root_.path().string());
            EXPECT_EQ(Listed(ID_FD_LIST),
                      (std::vector<std::string>{"..", "empty/", "photos/", "scans/", "alpha.png",
                                                "beta.jpeg", "Bravo.PNG", "gamma.tif"}));
            EXPECT_FALSE(WinIsWindowVisible(Item(ID_FD_TYPES)));
            EXPECT_FALSE(WinIsWindowVisible(Item(ID_FD_QUALITY)));
            // Typing at once must reach the name field. Other tests rely on this when they type
            // without moving the focus first.
            EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Item(ID_FD_NAME));
            EXPECT_EQ(Shown(ID_FD_ERROR), "");
            checked = true;
            pm::PressKey(Key::Esc);
          }});
  EXPECT_TRUE(checked);
  EXPECT_FALSE(result.has_value()) << "Esc cancels";
}

// Unlike opening, saving narrows the files to the chosen type: alpha.png and Bravo.PNG stay,
// beta.jpeg and gamma.tif go. Folders are listed whatever the type.
TEST_F(FileDialog, SaveAsListsTheChosenTypeAndTypingReplacesTheSuggestedName) {
  const auto result = Run(Options(pm::FileDialogMode::SaveAs, "picture.png"), {[&] {
                            EXPECT_EQ(pm::TextOf(Dlg()), "Save As");
                            EXPECT_EQ(Shown(ID_FD_OK), "Save");
                            EXPECT_EQ(Listed(ID_FD_LIST),
                                      (std::vector<std::string>{"..", "empty/", "photos/", "scans/",
                                                                "alpha.png", "Bravo.PNG"}));
                            EXPECT_EQ(Selected(ID_FD_TYPES), LONG(kPng));
                            EXPECT_FALSE(WinIsWindowVisible(Item(ID_FD_QUALITY)));
                            // Nothing is cleared first: the suggested name starts out selected
                            // whole, so the result is kept.png and not a mixture with picture.png.
                            pm::TypeText("kept");
                            pm::PressKey(Key::Enter);
                          }});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->path, root_.path() / "kept.png") << "the type's extension added";
  EXPECT_EQ(result->type, kPng);
  EXPECT_FALSE(result->quality.has_value());
  EXPECT_FALSE(fs::exists(root_ / "kept.png")) << "the dialog writes nothing";
  EXPECT_EQ(pm::LastFileDialogFolder(), root_.path());
}

// What a step's keys bring about is read at the start of the next step, when the dialog waits
// again. The focus stays in the list across folders, so Home, Backspace and type-ahead work there
// without another Tab.
TEST_F(FileDialog, ByKeyboardIntoAFolderUpAgainAndATypedAheadFile) {
  std::vector<std::string> inPhotos, backUp;
  const auto result = Run(Options(pm::FileDialogMode::Open),
                          {[] {
                             pm::PressKey(Key::Tab);  // to the list
                             pm::TypeText("ph");
                             pm::PressKey(Key::Enter);
                           },
                           [&] {
                             inPhotos = Listed(ID_FD_LIST);
                             EXPECT_EQ(Shown(ID_FD_FOLDER), (root_ / "photos").string());
                             pm::PressKey(Key::Home);  // ".."
                             pm::PressKey(Key::Enter);
                           },
                           [&] {
                             backUp = Listed(ID_FD_LIST);
                             // One letter is enough here, as photos/ is the only row that starts
                             // with p.
                             pm::TypeText("p");
                             pm::PressKey(Key::Enter);      // photos again
                             pm::PressKey(Key::Backspace);  // and up
                           },
                           [&] {
                             EXPECT_EQ(Shown(ID_FD_FOLDER), root_.path().string());
                             pm::TypeText("p");
                             pm::PressKey(Key::Enter);
                             // A "b" alone fits beach.png, which comes first. The "o" must be
                             // added to the same search to reach boat.jpg, not begin a new one.
                             pm::TypeText("bo");  // boat.jpg, past beach.png
                           },
                           [&] {
                             EXPECT_EQ(pm::TextOf(Item(ID_FD_NAME)), "boat.jpg")
                                 << "the file selected is named";
                             pm::PressKey(Key::Enter);
                           }});
  EXPECT_EQ(inPhotos, (std::vector<std::string>{"..", "beach.png", "boat.jpg"}));
  // Eight rows are "..", three folders and four pictures, the same as when the dialog opened.
  EXPECT_EQ(backUp.size(), 8u);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->path, root_ / "photos" / "boat.jpg");
  EXPECT_EQ(result->type, kJpeg) << "the type its name has";
  EXPECT_FALSE(result->quality.has_value()) << "only saving has a quality";
  EXPECT_EQ(pm::LastFileDialogFolder(), root_ / "photos");

  // The next dialog without a folder of its own opens where this one ended.
  pm::FileDialogOptions again = Options(pm::FileDialogMode::Open);
  // With no folder in the options the dialog falls back on the remembered one, which is photos/
  // because the file chosen above was in it.
  again.folder.clear();
  std::string opened;
  Run(again, {[&] {
        opened = Shown(ID_FD_FOLDER);
        pm::PressKey(Key::Esc);
      }});
  EXPECT_EQ(opened, (root_ / "photos").string());
}

TEST_F(FileDialog, ByMouseIntoAFolderUpWithDotDotAndAFileChosen) {
  std::vector<std::string> inPhotos;
  // Rows are worked out inside the steps, not beforehand, because they depend on the folder listed
  // at that moment.
  const auto result = Run(Options(pm::FileDialogMode::Open),
                          {[] { pm::DoubleClickAt(Row(ID_FD_LIST, "photos/")); },
                           [&] {
                             inPhotos = Listed(ID_FD_LIST);
                             pm::DoubleClickAt(Row(ID_FD_LIST, ".."));
                           },
                           [&] {
                             EXPECT_EQ(Shown(ID_FD_FOLDER), root_.path().string());
                             pm::ClickAt(Row(ID_FD_LIST, "beta.jpeg"));
                           },
                           [&] {
                             EXPECT_EQ(pm::TextOf(Item(ID_FD_NAME)), "beta.jpeg");
                             EXPECT_EQ(Shown(ID_FD_FOLDER), root_.path().string())
                                 << "one click only selects";
                             Click(ID_FD_OK);
                           }});
  EXPECT_EQ(inPhotos, (std::vector<std::string>{"..", "beach.png", "boat.jpg"}));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->path, root_ / "beta.jpeg");
  EXPECT_EQ(result->type, kJpeg);

  // A double click on a file chooses it at once; Cancel chooses nothing.
  const auto doubled = Run(Options(pm::FileDialogMode::Open),
                           {[] { pm::DoubleClickAt(Row(ID_FD_LIST, "gamma.tif")); }});
  ASSERT_TRUE(doubled.has_value());
  EXPECT_EQ(doubled->path, root_ / "gamma.tif");
  EXPECT_EQ(doubled->type, kTiff);
  // The Cancel button and closing by the title bar must both come back without a result, just as
  // Esc does.
  EXPECT_FALSE(Run(Options(pm::FileDialogMode::Open), {[] { Click(DID_CANCEL); }}).has_value());
  EXPECT_FALSE(
      Run(Options(pm::FileDialogMode::Open), {[] { pm::CloseByTitleBar(Dlg()); }}).has_value());
}

TEST_F(FileDialog, SaveAsWithATypeAndQualityByKeyboardAndByMouse) {
  // Keys: Tab to the list, Tab to the types, Down to JPEG, Tab to the quality.
  std::string nameAfterType;
  bool qualityShown = false;
  const auto byKeys = Run(
      Options(pm::FileDialogMode::SaveAs, "picture.png"),
      {[] {
         pm::PressKey(Key::Tab);
         pm::PressKey(Key::Tab);
         pm::PressKey(Key::Down);
       },
       [&] {
         // Choosing a type also changes the suggested name's extension and lists the files anew.
         // Both are noted here, before the focus moves on to the quality.
         nameAfterType = pm::TextOf(Item(ID_FD_NAME));
         qualityShown = WinIsWindowVisible(Item(ID_FD_QUALITY));
         EXPECT_EQ(Listed(ID_FD_LIST),
                   (std::vector<std::string>{"..", "empty/", "photos/", "scans/", "beta.jpeg"}));
         EXPECT_EQ(pm::TextOf(Item(ID_FD_QUALITY)), "90");
         pm::PressKey(Key::Tab);
         // Selects the 90 in the field, so that 75 takes its place whole instead of being added to
         // it.
         pm::PressControl('a');
         pm::TypeText("75");
         pm::PressKey(Key::Enter);
       }});
  EXPECT_EQ(nameAfterType, "picture.jpg");
  EXPECT_TRUE(qualityShown);
  ASSERT_TRUE(byKeys.has_value());
  EXPECT_EQ(byKeys->path, root_ / "picture.jpg");
  EXPECT_EQ(byKeys->type, kJpeg);
  EXPECT_EQ(byKeys->quality, 75);

  // The mouse: the type's row, then the quality field's text replaced, then
  // Save. The name was still selected whole, so typing replaces it.
  const auto byMouse = Run(Options(pm::FileDialogMode::SaveAs, "picture.png"),
                           {[] { pm::ClickAt(Row(ID_FD_TYPES, "TIFF (.tif, .tiff)")); },
                            [] { pm::ClickAt(Row(ID_FD_TYPES, "JPEG (.jpg, .jpeg)")); },
                            [] {
                              const RECTL q = pm::DesktopRectOf(Item(ID_FD_QUALITY));
                              // The drag starts 2 inside the right edge and ends 10 beyond the
                              // left one, at half height. For a field from 100 to 150 it runs from
                              // 148 to 90, so all the digits are selected and 60 replaces them.
                              pm::MouseDown(POINTL{q.xRight - 2, (q.yBottom + q.yTop) / 2});
                              pm::MouseMove(POINTL{q.xLeft - 10, (q.yBottom + q.yTop) / 2});
                              pm::MouseUp(POINTL{q.xLeft - 10, (q.yBottom + q.yTop) / 2});
                              pm::TypeText("60");
                              Click(ID_FD_OK);
                            }});
  ASSERT_TRUE(byMouse.has_value());
  // The type was changed twice, to TIFF and then to JPEG, and the name still has a single
  // extension: it is replaced each time, not added.
  EXPECT_EQ(byMouse->path, root_ / "picture.jpg");
  EXPECT_EQ(byMouse->quality, 60);

  // A name typed with another type's extension is saved as that type.
  const auto typed = Run(Options(pm::FileDialogMode::SaveAs, "picture.png"), {[] {
                           pm::TypeText("shot.JPEG");
                           pm::PressKey(Key::Enter);
                         }});
  ASSERT_TRUE(typed.has_value());
  // The typed extension keeps its capitals in the path, though it is matched to JPEG without
  // regard to case. The quality was never touched, so it is the 90 from Types().
  EXPECT_EQ(typed->path, root_ / "shot.JPEG");
  EXPECT_EQ(typed->type, kJpeg);
  EXPECT_EQ(typed->quality, 90);
}

TEST_F(FileDialog, TypedNamesAndPathsGoWhereTheySay) {
  // With the root as home, "~" typed in the name field leads to it, and the folder line shows
  // paths from "~". TearDown puts the real value back.
  setenv("HOME", root_.path().c_str(), 1);
  struct Case {
    const char* what;
    pm::FileDialogMode mode;
    std::vector<std::string> typed;  // each followed by Enter
    // It is read just before the last entry is typed. For "/", "~/photos/", "boat.jpg" that is
    // "~/photos". With a single entry nothing has been typed yet, so it is the start folder, "~".
    std::string folderShown;         // after the last but one
    fs::path chosen;                 // relative to the root
  };
  // Paths compare by their text, so photos/../scans must come back with the ".." resolved. Saving
  // onto alpha.png, which exists, returns after the one Enter.
  const Case cases[] = {
      {"a folder's name opens it",
       pm::FileDialogMode::Open,
       {"photos", "beach.png"},
       "~/photos",
       "photos/beach.png"},
      {"~/ and a path",
       pm::FileDialogMode::Open,
       {"/", "~/photos/", "boat.jpg"},
       "~/photos",
       "photos/boat.jpg"},
      {"~ alone", pm::FileDialogMode::Open, {"photos", "~", "alpha.png"}, "~", "alpha.png"},
      {"a path to a file at once",
       pm::FileDialogMode::Open,
       {"~/photos/boat.jpg"},
       "~",
       "photos/boat.jpg"},
      {"a name without its extension", pm::FileDialogMode::Open, {"alpha"}, "~", "alpha.png"},
      {"a path with .. in it",
       pm::FileDialogMode::Open,
       {"photos/../scans", "page.tif"},
       "~/scans",
       "scans/page.tif"},
      {"Save As into a folder typed before the name",
       pm::FileDialogMode::SaveAs,
       {"empty", "new"},
       "~/empty",
       "empty/new.png"},
      {"Save As onto a file there", pm::FileDialogMode::SaveAs, {"alpha.png"}, "~", "alpha.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Step> steps;
    std::string shown;
    for (size_t i = 0; i < c.typed.size(); ++i) {
      // The index is captured by value because the steps run later, inside Run, when the loop is
      // over. The case and the noted folder outlive that call, so references to them do.
      steps.push_back([&, i] {
        if (i + 1 == c.typed.size()) shown = Shown(ID_FD_FOLDER);
        // The field may still hold the suggested name or the previous entry, and the focus may be
        // elsewhere. Clearing and focusing first makes each entry stand alone.
        WinSetWindowText(Item(ID_FD_NAME), "");
        WinSetFocus(HWND_DESKTOP, Item(ID_FD_NAME));
        pm::TypeText(c.typed[i]);
        pm::PressKey(Key::Enter);
      });
    }
    const auto result = Run(Options(c.mode, "suggested.png"), steps);
    EXPECT_EQ(shown, c.folderShown);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->path, root_ / c.chosen);
  }
}

TEST_F(FileDialog, WhatCannotBeDoneIsToldInTheDialogsLineAndTheNameStays) {
  struct Case {
    const char* what;
    pm::FileDialogMode mode;
    // Brings about the trouble in the first step. The Enter that asks for the file is pressed in
    // the second, the same for each case, and the third reads what the dialog shows.
    std::function<void(FileDialog&)> act;
    std::string error;  // the start of the line
    std::string nameAfter;
  };
  // With .png added this is 304 bytes, over the 255 that common Linux file systems allow for one
  // name.
  const std::string tooLong(300, 'n');
  const Case cases[] = {
      {"a folder that is not there", pm::FileDialogMode::SaveAs,
       [](FileDialog&) { pm::TypeText("missing/x.png"); },
       "x.png cannot be written: the folder " + (root_ / "missing").string() + " does not exist",
       "missing/x.png"},
      {"a name too long to make", pm::FileDialogMode::SaveAs,
       [&](FileDialog&) { pm::TypeText(tooLong); },
       tooLong + ".png cannot be written: File name too long", tooLong},
      {"a file that is not there", pm::FileDialogMode::Open,
       [](FileDialog&) { pm::TypeText("nothing.png"); },
       "nothing.png cannot be opened: there is no such file", "nothing.png"},
      {"no name at all", pm::FileDialogMode::Open, [](FileDialog&) {},
       "Choose a file, or type its name.", ""},
      {"a quality out of range", pm::FileDialogMode::SaveAs,
       [](FileDialog&) {
         // The order matters: the quality field shows only once JPEG is chosen. 101 is one past
         // the upper limit, and the last letter leads back to the name, which has become
         // picture.jpg by then.
         pm::PressMnemonic('t');
         pm::PressKey(Key::Down);  // JPEG
         pm::PressMnemonic('q');
         pm::PressControl('a');
         pm::TypeText("101");
         pm::PressMnemonic('n');
       },
       "The quality is a whole number from 1 to 100.", "picture.jpg"},
      {"a folder gone since it was listed", pm::FileDialogMode::Open,
       [](FileDialog& t) {
         // The folder goes after the dialog listed it, so its row is still there to be clicked and
         // the failure comes only when it is to be read.
         fs::remove_all(t.root_ / "scans");
         pm::ClickAt(Row(ID_FD_LIST, "scans/"));
         pm::PressKey(Key::Enter);
       },
       (fs::path(root_.path()) / "scans").string() + " cannot be read: No such file or directory",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the folder back if a case has removed it, so that each case starts from the same tree
    // and the order of the table does not matter.
    if (!fs::exists(root_ / "scans")) root_.Write("scans/page.tif", "x");
    std::string error, name, folder;
    std::vector<std::string> listed;
    bool stillOpen = false;
    const auto result =
        Run(Options(c.mode, c.mode == pm::FileDialogMode::SaveAs ? "picture.png" : ""),
            {[&] { c.act(*this); },
             [&] {
               // Enter from the name field, where the focus goes back.
               WinSetFocus(HWND_DESKTOP, Item(ID_FD_NAME));
               pm::PressKey(Key::Enter);
             },
             [&] {
               stillOpen = WinIsWindowVisible(Dlg());
               error = Shown(ID_FD_ERROR);
               name = pm::TextOf(Item(ID_FD_NAME));
               folder = Shown(ID_FD_FOLDER);
               listed = Listed(ID_FD_LIST);
               // A refused name leaves the dialog running, so it has to be ended here before Run
               // can return.
               pm::PressKey(Key::Esc);
             }});
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(stillOpen);
    // Only the beginning is compared, as long as the expected text. An error shorter than that
    // simply fails the comparison, and the whole line is printed with the failure.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    EXPECT_EQ(name, c.nameAfter);
    EXPECT_EQ(folder, root_.path().string()) << "the folder shown stays";
    EXPECT_FALSE(listed.empty());
  }
}

TEST_F(FileDialog, AStartFolderThatCannotBeReadGivesWayToTheOneAboveIt) {
  pm::FileDialogOptions o = Options(pm::FileDialogMode::Open);
  // Neither of the two folders exists, so the dialog must climb two levels to reach the root. The
  // error still names the folder first asked for, not the one halfway.
  o.folder = root_ / "gone" / "deeper";
  std::string folder, error;
  Run(o, {[&] {
        folder = Shown(ID_FD_FOLDER);
        error = Shown(ID_FD_ERROR);
        pm::PressKey(Key::Esc);
      }});
  EXPECT_EQ(folder, root_.path().string());
  EXPECT_EQ(error,
            (root_ / "gone" / "deeper").string() + " cannot be read: No such file or directory");
}

// The reason the dialog was opened for shows in its line, over a start
// folder that could not be read, until something else is told there.
TEST_F(FileDialog, TheReasonItOpenedForShowsInItsLine) {
  // No type in Types() has the extension gif, so the suggested name fits none of them, which is
  // the situation the reason describes.
  pm::FileDialogOptions o = Options(pm::FileDialogMode::SaveAs, "picture.gif");
  o.reason = "GIF files are read, not written: choose a type to save in.";
  // A missing start folder would put an error of its own in the line, so this checks which of the
  // two texts wins.
  o.folder = root_ / "gone";
  std::string folder, first, after;
  Run(o, {[&] {
            folder = Shown(ID_FD_FOLDER);
            first = Shown(ID_FD_ERROR);
            pm::PressKey(Key::Delete);  // the name, selected whole
            // Enter with an empty name causes a new message, which must take the place of the
            // reason.
            pm::PressKey(Key::Enter);
          },
          [&] {
            after = Shown(ID_FD_ERROR);
            pm::PressKey(Key::Esc);
          }});
  EXPECT_EQ(folder, root_.path().string());
  EXPECT_EQ(first, o.reason);
  EXPECT_EQ(after, "Type a name for the file.");
}

// As an ordinary user even when the suite runs as root, which reads and
// writes every folder.
TEST_F(FileDialog, FoldersWithoutLeaveToReadOrWriteAreRefused) {
  // Only a folder's owner, or root, may change its mode, so the tree has to belong to the ordinary
  // user before the chmod calls below.
  HandOver(root_.path());
  EXPECT_EQ(AsOrdinaryUser([&] {
              // Mode 0 takes away all access, so listing scans/ must fail. An ASSERT in here
              // leaves only this lambda, not the test around it.
              ASSERT_EQ(chmod((root_ / "scans").c_str(), 0), 0);
              std::string error, folder;
              Run(Options(pm::FileDialogMode::Open),
                  {[] { pm::DoubleClickAt(Row(ID_FD_LIST, "scans/")); },
                   [&] {
                     error = Shown(ID_FD_ERROR);
                     folder = Shown(ID_FD_FOLDER);
                     pm::PressKey(Key::Esc);
                   }});
              // The mode is given back before anything is checked, so the folder can be read and
              // emptied again when the tree is removed, whatever the checks say.
              chmod((root_ / "scans").c_str(), 0755);
              EXPECT_EQ(error, (root_ / "scans").string() + " cannot be read: Permission denied");
              EXPECT_EQ(folder, root_.path().string());

              // 0555 leaves reading and entering but not writing, so the folder itself is found
              // and only making a file in it is refused.
              ASSERT_EQ(chmod((root_ / "photos").c_str(), 0555), 0);
              std::string saving;
              const auto result = Run(Options(pm::FileDialogMode::SaveAs, "picture.png"),
                                      {[] {
                                         pm::TypeText("photos/new.png");
                                         pm::PressKey(Key::Enter);
                                       },
                                       [&] {
                                         saving = Shown(ID_FD_ERROR);
                                         pm::PressKey(Key::Esc);
                                       }});
              // Deleting a file needs leave to write in its folder, so photos/ gets it back for
              // the clean-up.
              chmod((root_ / "photos").c_str(), 0755);
              EXPECT_FALSE(result.has_value());
              EXPECT_EQ(saving, "new.png cannot be written: Permission denied.");
              // The refusal must not leave an empty file behind.
              EXPECT_FALSE(fs::exists(root_ / "photos" / "new.png"));
            }),
            "");
}

}  // namespace
