// The editor's document without a screen: the picture opened, effects
// applied with a delivered picture of the test's own, Undo back to the state
// saved, the status line's words, each answer to each question, and the
// recovery copy kept and let go of.
#include "editor/document.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/address_space.h"
#include "files.h"
#include "flat_image.h"
#include "ordinary_user.h"
#include "sanitized.h"

namespace quvo::host {
namespace {

namespace fs = std::filesystem;
using quvo::test::Flat;

SessionPicture Opened(std::optional<fs::path> file, uint8_t v = 1, int side = 4) {
  SessionPicture opened;
  opened.picture = Flat(side, v);
  opened.file = std::move(file);
  return opened;
}

// What the person answers, and what they were asked and told.
struct FakePerson : Asker {
  Unsaved unsaved = Unsaved::Cancel;
  bool replace = false;
  bool flatten = false;
  std::vector<Recover> recover;  // one a question, in turn; Later when none are left
  std::vector<std::string> asked;
  std::vector<std::string> told;

  Unsaved AskUnsaved(const std::string& caption, const std::string& question) override {
    asked.push_back(caption + ": " + question);
    return unsaved;
  }
  bool AskReplace(const std::string& question, const std::string& detail) override {
    asked.push_back(question + " " + detail);
    return replace;
  }
  std::vector<std::string> details;
  std::vector<Recover> preferred;
  Recover AskRecover(const std::string& question, const std::string& file,
                     const std::string& detail, Recover first) override {
    asked.push_back(question);
    details.push_back(file + " | " + detail);
    preferred.push_back(first);
    if (recover.empty()) return Recover::Later;
    const Recover answer = recover.front();
    recover.erase(recover.begin());
    return answer;
  }
  bool AskFlatten(const std::string& question) override {
    asked.push_back(question);
    return flatten;
  }
  void Tell(const std::string& text, const std::string& caption) override {
    told.push_back(caption + ": " + text);
  }
};

// An effect that delivers every pixel as `v`.
std::function<void(image::Image&)> Delivering(uint8_t v) {
  return [v](image::Image& picture) { picture.rgb.assign(picture.rgb.size(), v); };
}

constexpr uint64_t kPlenty = uint64_t{1} << 30;

Document OpenedDocument(std::optional<fs::path> file = fs::path("/pictures/photo.png")) {
  Document document(kPlenty, 1000);
  document.Open(Opened(std::move(file)));
  return document;
}

TEST(Document, AppliedIsChangedAndUndoBackToTheSavedStateIsNot) {
  Document document = OpenedDocument();
  EXPECT_FALSE(document.changed());
  EXPECT_EQ(document.StatusText(), "photo.png  —  4 × 1 pixels");

  document.Apply(0, "Bars", Delivering(7));
  EXPECT_TRUE(document.changed());
  EXPECT_EQ(document.picture().rgb, Flat(4, 7).rgb);
  EXPECT_EQ(document.lastEffect(), 0u);
  EXPECT_EQ(document.StatusText(), "photo.png  —  4 × 1 pixels  (changed)  —  Applied Bars");

  ASSERT_TRUE(document.Undo());
  EXPECT_FALSE(document.changed());
  EXPECT_EQ(document.picture().rgb, Flat(4, 1).rgb);
  EXPECT_EQ(document.StatusText(), "photo.png  —  4 × 1 pixels  —  Undid Bars");
  EXPECT_FALSE(document.Undo());  // nothing left: the words stay

  ASSERT_TRUE(document.Redo());
  EXPECT_TRUE(document.changed());
  EXPECT_EQ(document.StatusText(), "photo.png  —  4 × 1 pixels  (changed)  —  Redid Bars");

  // Saved after the effect: the state before it is now the changed one.
  document.Saved("/pictures/saved.png");
  EXPECT_FALSE(document.changed());
  EXPECT_EQ(document.file(), fs::path("/pictures/saved.png"));
  ASSERT_TRUE(document.Undo());
  EXPECT_TRUE(document.changed());
  ASSERT_TRUE(document.Redo());
  EXPECT_FALSE(document.changed());
}

// Fade is offered right after an effect, and again once Undo or Redo bring
// the effect's result back; never after another step. It is a step of its own,
// given the picture before the effect and the effect's result, and Undo
// takes it back to that result.
TEST(Document, FadeFollowsAnEffectAsAStepOfItsOwn) {
  Document document = OpenedDocument();
  EXPECT_FALSE(document.CanFade());
  document.Apply(0, "Bars", Delivering(7));
  ASSERT_TRUE(document.CanFade());
  document.Fade([](const image::Image& before, image::Image& picture) {
    EXPECT_EQ(before.rgb, Flat(4, 1).rgb);
    EXPECT_EQ(picture.rgb, Flat(4, 7).rgb);
    picture = Flat(4, 4);
  });
  EXPECT_EQ(document.picture().rgb, Flat(4, 4).rgb);
  EXPECT_EQ(document.history().UndoName(), "Fade Bars");
  EXPECT_EQ(document.StatusText(), "photo.png  —  4 × 1 pixels  (changed)  —  Faded Bars");
  EXPECT_FALSE(document.CanFade());  // not a fade of a fade

  ASSERT_TRUE(document.Undo());
  EXPECT_EQ(document.picture().rgb, Flat(4, 7).rgb);
  EXPECT_TRUE(document.CanFade());
  ASSERT_TRUE(document.Undo());
  EXPECT_FALSE(document.CanFade());
  ASSERT_TRUE(document.Redo());
  EXPECT_TRUE(document.CanFade());  // the effect's result, just as it was made
  ASSERT_TRUE(document.Redo());
  EXPECT_FALSE(document.CanFade());  // the fade again

  document.Apply(0, "Bars", Delivering(9));
  document.Fade([](const image::Image& before, image::Image&) {
    EXPECT_EQ(before.rgb, Flat(4, 4).rgb);  // the fade, before this effect
  });
  document.Open(Opened(fs::path("/pictures/other.png")));
  EXPECT_FALSE(document.CanFade());
}

// A picture with transparent pixels goes into a format without alpha only
// flattened, when the person says so; formats with alpha, and pictures
// without transparency, are written as they are without a question.
TEST(Document, TransparencyAFileCannotHoldIsFlattenedOnlyWhenThePersonSays) {
  using W = Document::Writing;
  const struct {
    const char* name;
    bool transparent;
    image::Format format;
    bool answer;
    std::optional<W> how;
    const char* asked;
  } cases[] = {
      {"JPEG, flatten", true, image::Format::Jpeg, true, W::Flattened,
       "JPEG files have no transparency: the transparent pixels will be flattened onto white"},
      {"JPEG, cancel", true, image::Format::Jpeg, false, std::nullopt,
       "JPEG files have no transparency: the transparent pixels will be flattened onto white"},
      {"BMP, flatten", true, image::Format::Bmp, true, W::Flattened,
       "BMP files have no transparency: the transparent pixels will be flattened onto white"},
      {"PPM, cancel", true, image::Format::Ppm, false, std::nullopt,
       "PPM files have no transparency: the transparent pixels will be flattened onto white"},
      {"PNG holds alpha", true, image::Format::Png, false, W::AsItIs, nullptr},
      {"opaque alpha into JPEG", false, image::Format::Jpeg, false, W::AsItIs, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionPicture opened = Opened(fs::path("/pictures/photo.png"));
    opened.picture.alpha = {255, 255, c.transparent ? uint8_t{0} : uint8_t{255}, 255};
    Document document(kPlenty, 1000);
    document.Open(std::move(opened));
    FakePerson person;
    person.flatten = c.answer;
    EXPECT_EQ(document.HowToWrite(c.format, person), c.how);
    EXPECT_EQ(person.asked,
              c.asked ? std::vector<std::string>{c.asked} : std::vector<std::string>{});
  }
}

// A flattened save is an export: the picture still holds more than the
// file, so it stays changed under its own name, and Quit still asks.
TEST(Document, AFlattenedSaveLeavesThePictureChanged) {
  Document document = OpenedDocument();
  document.Apply(0, "Bars", Delivering(7));
  document.Exported("/pictures/flat.jpg");
  EXPECT_TRUE(document.changed());
  EXPECT_EQ(document.file(), fs::path("/pictures/photo.png"));
  EXPECT_EQ(document.StatusText(),
            "photo.png  —  4 × 1 pixels  (changed)  —  Applied Bars  —  flattened into flat.jpg");
  FakePerson person;
  EXPECT_FALSE(document.Quit(person, [] { return false; }));
  EXPECT_EQ(person.asked, std::vector<std::string>{"Quit: Save the changes to photo.png first?"});
}

// The coding of the file shown follows it: the JPEG's read when opened,
// what was written when saved, none for other formats and recovered copies.
TEST(Document, TheFilesJpegCodingFollowsTheFile) {
  const image::JpegCoding read{92, image::ChromaSubsampling::S420};
  SessionPicture opened = Opened(fs::path("/pictures/photo.jpg"));
  opened.picture.jpegCoding = read;
  Document document(kPlenty, 1000);
  document.Open(std::move(opened));
  EXPECT_EQ(document.fileCoding(), read);
  document.Apply(0, "Bars", Delivering(7));
  EXPECT_EQ(document.fileCoding(), read);  // still that file's
  const image::JpegCoding written{70, image::ChromaSubsampling::S444};
  document.Saved("/pictures/other.jpg", written);
  EXPECT_EQ(document.fileCoding(), written);
  document.Saved("/pictures/other.png");
  EXPECT_EQ(document.fileCoding(), std::nullopt);
}

TEST(Document, OpeningLetsGoOfTheStepsAndTellsWhatReadingDropped) {
  Document document = OpenedDocument();
  document.Apply(0, "Bars", Delivering(7));
  SessionPicture next = Opened(fs::path("/pictures/next.png"), 3);
  next.picture.warnings = {"its ICC profile is left out", "its comment too"};
  document.Open(std::move(next));
  EXPECT_FALSE(document.changed());
  EXPECT_FALSE(document.history().CanUndo());
  EXPECT_EQ(document.StatusText(),
            "next.png  —  4 × 1 pixels  —  its ICC profile is left out; its comment too");
  // The last effect stays for Repeat.
  EXPECT_EQ(document.lastEffect(), 0u);
}

// The screen's title: the name, and "(changed)" exactly while the status
// line says so.
TEST(Document, TheTitleNamesThePictureAndWhetherItChanged) {
  Document document = OpenedDocument();
  EXPECT_EQ(document.Title("quvo-host"), "photo.png — quvo-host");
  document.Apply(0, "Bars", Delivering(7));
  EXPECT_EQ(document.Title("quvo-host"), "photo.png (changed) — quvo-host");
  ASSERT_TRUE(document.Undo());
  EXPECT_EQ(document.Title("quvo-host"), "photo.png — quvo-host");
  ASSERT_TRUE(document.Redo());
  document.Saved("/pictures/saved.png");
  EXPECT_EQ(document.Title("quvo-host"), "saved.png — quvo-host");
  ASSERT_TRUE(document.Undo());
  EXPECT_EQ(document.Title("quvo-host"), "saved.png (changed) — quvo-host");
  document.Open(Opened(std::nullopt));
  EXPECT_EQ(document.Title("quvo-host"), "sample picture — quvo-host");
}

TEST(Document, StatusTextNamesTheSampleTheColoursAndTheNotice) {
  Document document = OpenedDocument(std::nullopt);
  EXPECT_EQ(document.StatusText(), "sample picture  —  4 × 1 pixels");
  SessionPicture every = Opened(std::nullopt);
  every.everyColour = true;
  document.Open(std::move(every));
  document.SetNotice("first");
  document.AddNotice("second");
  EXPECT_EQ(document.StatusText(), "sample picture  —  4 × 1 pixels  —  " +
                                       EveryColourWarning(document.shown()) + "  —  first; second");
}

TEST(Document, EachAnswerToUnsavedChanges) {
  using U = Asker::Unsaved;
  const struct {
    const char* name;
    bool changed;
    U answer;
    bool saves;  // what Save does when chosen
    bool letGo;
    int saved;  // times Save was called
  } cases[] = {
      {"unchanged: not asked", false, U::Cancel, false, true, 0},
      {"Save, written", true, U::Save, true, true, 1},
      {"Save, not written", true, U::Save, false, false, 1},
      {"Don't Save", true, U::DontSave, false, true, 0},
      {"Cancel", true, U::Cancel, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = OpenedDocument();
    if (c.changed) document.Apply(0, "Bars", Delivering(7));
    FakePerson person;
    person.unsaved = c.answer;
    int saved = 0;
    EXPECT_EQ(document.MayLetGo("Open", person, [&] { return ++saved, c.saves; }), c.letGo);
    EXPECT_EQ(saved, c.saved);
    EXPECT_EQ(person.asked.size(), c.changed ? 1u : 0u);
  }
}

TEST(Document, UnsavedChangesAreAskedOfByName) {
  for (const auto& [file, question] :
       {std::pair<std::optional<fs::path>, std::string>{
            fs::path("/pictures/photo.png"), "Quit: Save the changes to photo.png first?"},
        {std::nullopt, "Quit: Save the changes to the sample picture first?"}}) {
    Document document = OpenedDocument(file);
    document.Apply(0, "Bars", Delivering(7));
    FakePerson person;
    EXPECT_FALSE(document.Quit(person, [] { return true; }));
    EXPECT_EQ(person.asked, std::vector<std::string>{question});
  }
}

TEST(Document, AFileThereIsWrittenOverOnlyWhenThePersonSaysSo) {
  test::TempFolder folder;
  const fs::path there = folder.Write("there.png", "x");
  fs::create_directory(folder / "folder.png");
  const struct {
    fs::path file;
    bool replace;
    bool mayWrite;
    bool asked;
  } cases[] = {
      {folder / "new.png", false, true, false},
      {there, true, true, true},
      {there, false, false, true},
      // Writing to a folder fails and says so; there is nothing to replace.
      {folder / "folder.png", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string() + (c.replace ? " replace" : " cancel"));
    FakePerson person;
    person.replace = c.replace;
    EXPECT_EQ(Document::MayWrite(c.file, person), c.mayWrite);
    EXPECT_EQ(person.asked.size(), c.asked ? 1u : 0u);
  }
  FakePerson person;
  Document::MayWrite(there, person);
  EXPECT_EQ(person.asked, std::vector<std::string>{"Replace there.png? It is already in " +
                                                   folder.path().string() + "."});
}

TEST(Document, RoomForAnEffectIsMadeFromTheHistoryAndTold) {
  // 12 bytes a picture and 24 for the effect: room for one step to undo.
  Document document(59, 1000);
  document.Open(Opened(fs::path("/pictures/photo.png")));
  EXPECT_FALSE(document.BeforeEffect());
  document.Apply(0, "First", Delivering(2));
  document.Apply(0, "Second", Delivering(3));
  ASSERT_TRUE(document.BeforeEffect());
  EXPECT_EQ(document.notice(), "dropped the oldest undo step to make room for the effect");
  EXPECT_EQ(document.history().UndoName(), "Second");
}

TEST(Document, ARecentPictureThatIsGoneIsToldAndTakenOff) {
  test::TempFolder state;
  const fs::path kept = state.Write("kept.png", "x");
  const fs::path gone = state / "gone.png";
  Document document = OpenedDocument(gone);
  document.UseStateFolder(state.path());
  document.OnDisk(kept);
  ASSERT_EQ(document.recent().paths().size(), 2u);

  FakePerson person;
  EXPECT_TRUE(document.StillThere(kept, person));
  EXPECT_FALSE(document.StillThere(gone, person));
  EXPECT_EQ(person.told,
            std::vector<std::string>{"Open: " + gone.string() +
                                     " is not there any more; it is taken off the Recent list."});
  EXPECT_EQ(document.recent().paths(), std::vector<fs::path>{kept});
}

// The recovery copies of an editor's state folder.
std::vector<std::string> Copies(const fs::path& state) {
  std::vector<std::string> copies;
  for (const auto& entry : fs::directory_iterator(RecoveryFolder(state)))
    if (entry.path().extension() == ".picture") copies.push_back(entry.path().filename());
  return copies;
}

TEST(Document, AChangedPictureIsCopiedBeforeAnEffectAndLetGoWhenSaved) {
  test::TempFolder state;
  Document document = OpenedDocument();
  document.UseStateFolder(state.path());
  EXPECT_FALSE(document.BeforeEffect());
  EXPECT_TRUE(Copies(state.path()).empty());  // unchanged: nothing to keep
  document.Apply(0, "Bars", Delivering(7));
  document.BeforeEffect();
  EXPECT_EQ(Copies(state.path()).size(), 1u);
  EXPECT_TRUE(document.KeptForNextStart());
  document.Saved(state / "saved.png");
  EXPECT_TRUE(Copies(state.path()).empty());
  EXPECT_FALSE(document.KeptForNextStart());
}

// The transparent colour the picture was opened with is one it lacked then;
// an effect that drew it would leave its own pixels of it alone at the next
// apply. One searched for is searched for again; one asked for (or the
// sample's own) stays whatever the picture holds.
TEST(Document, TheTransparentColourSearchedForIsSearchedForAgainBeforeEachEffect) {
  for (const bool searched : {true, false}) {
    SCOPED_TRACE(searched ? "searched for" : "asked for");
    SessionPicture opened = Opened(fs::path("/pictures/photo.png"));
    opened.transparentSearched = searched;
    SearchTransparentAgain(opened);
    const Rgb first = searched ? opened.transparent : Rgb{10, 20, 30};
    opened.transparent = first;
    Document document(kPlenty, 1000);
    document.Open(std::move(opened));
    // The effect draws the colour it was given into a pixel.
    document.Apply(0, "Bars", [first](image::Image& picture) {
      picture.rgb[3] = first.red, picture.rgb[4] = first.green, picture.rgb[5] = first.blue;
    });
    document.BeforeEffect();
    const Rgb now = document.shown().transparent;
    if (searched) {
      EXPECT_NE(now, first);
      EXPECT_EQ(FindAbsentColour(document.picture()), now);
      EXPECT_FALSE(document.shown().everyColour);
    } else {
      EXPECT_EQ(now, first);
    }
  }
}

TEST(Document, AfterTheLoopTheCopyStaysUnlessQuitLetItGo) {
  const struct {
    const char* name;
    bool quit;
    bool kept;
  } cases[] = {{"the screen's input ended", false, true}, {"Quit, Don't Save", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder state;
    Document document = OpenedDocument();
    document.UseStateFolder(state.path());
    document.Apply(0, "Bars", Delivering(7));  // changed since the last effect: no copy yet
    if (c.quit) {
      FakePerson person;
      person.unsaved = Asker::Unsaved::DontSave;
      ASSERT_TRUE(document.Quit(person, [] { return false; }));
    }
    document.AfterTheLoop();
    EXPECT_EQ(document.KeptForNextStart(), c.kept);
    EXPECT_EQ(Copies(state.path()).size(), c.kept ? 1u : 0u);
  }
}

// A copy left in `state` by an editor that ended with its changes.
void LeaveCopy(const fs::path& state, uint8_t v,
               const fs::path& file = fs::path("/pictures/photo.png")) {
  Document left = OpenedDocument(file);
  left.UseStateFolder(state);
  left.Apply(0, "Bars", Delivering(v));
  left.AfterTheLoop();
}

TEST(Document, EachAnswerToARecoveryCopy) {
  using R = Asker::Recover;
  const struct {
    const char* name;
    R answer;
    bool opened;
    bool copyStays;
  } cases[] = {
      {"Open", R::Open, true, true},  // the copy is this editor's now
      {"Discard", R::Discard, false, false},
      {"Later", R::Later, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder state;
    LeaveCopy(state.path(), 7);
    Document document = OpenedDocument("/pictures/other.png");
    document.UseStateFolder(state.path());
    FakePerson person;
    person.recover = {c.answer};
    EXPECT_EQ(document.OfferRecovery(person), c.opened);
    EXPECT_EQ(person.asked,
              std::vector<std::string>{"Open the copy of photo.png that was not saved?"});
    EXPECT_EQ(document.changed(), c.opened);
    EXPECT_EQ(document.picture().rgb, Flat(4, c.opened ? 7 : 1).rgb);
    if (c.opened) {
      EXPECT_EQ(document.file(), fs::path("/pictures/photo.png"));
      EXPECT_EQ(document.notice(), "recovered, not saved yet");
      EXPECT_FALSE(document.history().CanUndo());
      EXPECT_TRUE(document.KeptForNextStart());
    }
    EXPECT_EQ(Copies(state.path()).size(), c.copyStays ? 1u : 0u);

    // Answered Later, it is offered again at the next start; opened, it is
    // held by the editor that opened it.
    Document next = OpenedDocument();
    next.UseStateFolder(state.path());
    FakePerson again;
    next.OfferRecovery(again);
    EXPECT_EQ(again.asked.size(), c.answer == R::Later ? 1u : 0u);
  }
}

TEST(Document, OffersEachCopyUntilOneIsOpened) {
  test::TempFolder state;
  LeaveCopy(state.path(), 7);
  LeaveCopy(state.path(), 8);
  Document document = OpenedDocument();
  document.UseStateFolder(state.path());
  FakePerson person;
  person.recover = {Asker::Recover::Later, Asker::Recover::Open};
  EXPECT_TRUE(document.OfferRecovery(person));
  EXPECT_EQ(person.asked.size(), 2u);
  EXPECT_TRUE(document.changed());
}

TEST(Document, ACopyThatCannotBeOpenedIsToldAndTheNextOffered) {
  test::TempFolder state;
  LeaveCopy(state.path(), 7);
  Document document(kPlenty, 3);  // fewer pixels than the copy's
  document.Open(Opened(fs::path("/pictures/other.png")));
  document.UseStateFolder(state.path());
  FakePerson person;
  person.recover = {Asker::Recover::Open};
  EXPECT_FALSE(document.OfferRecovery(person));
  EXPECT_EQ(person.told, std::vector<std::string>{"Recover: The copy of /pictures/photo.png "
                                                  "cannot be opened: too large to open."});
  EXPECT_FALSE(document.changed());
  EXPECT_EQ(document.file(), fs::path("/pictures/other.png"));
  EXPECT_EQ(Copies(state.path()).size(), 1u);  // offered again at the next start
}

// The copy an editor leaves when it ends at once after its steps, whatever
// they were: the last change, written in the background, with no effect's
// dialog opened after it; none when the picture is back as saved.
TEST(Document, TheCopyFollowsEachApplyUndoAndRedo) {
  const struct {
    const char* name;
    std::function<void(Document&)> steps;
    std::optional<uint8_t> kept;
  } cases[] = {
      {"one apply", [](Document& d) { d.Apply(0, "Bars", Delivering(7)); }, 7},
      {"two applies",
       [](Document& d) {
         d.Apply(0, "Bars", Delivering(7));
         d.Apply(0, "Bars", Delivering(9));
       },
       9},
      {"two applies and Undo",
       [](Document& d) {
         d.Apply(0, "Bars", Delivering(7));
         d.Apply(0, "Bars", Delivering(9));
         d.Undo();
       },
       7},
      {"two applies, Undo and Redo",
       [](Document& d) {
         d.Apply(0, "Bars", Delivering(7));
         d.Apply(0, "Bars", Delivering(9));
         d.Undo();
         d.Redo();
       },
       9},
      {"undone to the picture opened",
       [](Document& d) {
         d.Apply(0, "Bars", Delivering(7));
         d.Undo();
       },
       std::nullopt},
      {"saved",
       [](Document& d) {
         d.Apply(0, "Bars", Delivering(7));
         d.Saved("/pictures/saved.png");
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder state;
    {
      Document document = OpenedDocument();
      document.UseStateFolder(state.path());
      c.steps(document);
    }  // ended with no AfterTheLoop, as a crash would end it
    std::vector<RecoverySlot> left = RecoverySlot::FindLeft(RecoveryFolder(state.path()));
    ASSERT_EQ(left.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(left[0].Read(image::ReadOptions{}).picture.rgb, Flat(4, *c.kept).rgb);
    }
  }
}

// A recovered picture is saved to its file, found by its absolute path
// from wherever the editor was started, only while that is the file the
// picture came from; else Save As asks where.
TEST(Document, ARecoveredPictureIsSavedInPlaceOnlyOverTheSameFile) {
  const struct {
    const char* name;
    std::function<void(const fs::path& file)> meanwhile;
    bool inPlace;
  } cases[] = {
      {"the file as it was", [](const fs::path&) {}, true},
      {"written since",
       [](const fs::path& file) {
         test::WriteBytes(file, {1, 2, 3, 4});
       },
       false},
      {"replaced by another of its name",
       [](const fs::path& file) {
         const fs::path other = file.parent_path() / "other.png";
         test::WriteBytes(other, test::ReadBytes(file));
         fs::rename(other, file);
       },
       false},
      {"gone", [](const fs::path& file) { fs::remove(file); }, false},
  };
  const fs::path started = fs::current_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder state, first, second;
    const fs::path file = first / "photo.png";
    test::WriteBytes(file, {9, 9, 9});
    test::WriteBytes(second / "photo.png", {8, 8, 8});
    fs::current_path(first.path());
    const fs::path absolute = fs::current_path() / "photo.png";
    {
      Document left(kPlenty, 1000);
      left.Open(Opened(fs::path("photo.png")));  // as typed
      left.UseStateFolder(state.path());
      left.Apply(0, "Bars", Delivering(7));
      left.AfterTheLoop();
    }
    c.meanwhile(file);
    fs::current_path(second.path());
    Document document = OpenedDocument("/pictures/other.png");
    document.UseStateFolder(state.path());
    FakePerson person;
    person.recover = {Asker::Recover::Open};
    const bool opened = document.OfferRecovery(person);
    fs::current_path(started);
    ASSERT_TRUE(opened);
    EXPECT_EQ(document.file(), absolute);
    EXPECT_EQ(document.MaySaveInPlace(), c.inPlace);
  }
}

TEST(Document, APictureNotRecoveredIsSavedInPlaceWhenItHasAFile) {
  EXPECT_TRUE(OpenedDocument().MaySaveInPlace());
  EXPECT_FALSE(OpenedDocument(std::nullopt).MaySaveInPlace());
}

// The question names the copy's file, its picture's size, its bytes and
// when it was kept; one kept more than thirty days ago is offered with
// Discard as the answer Enter gives, a newer one with Open.
TEST(Document, TheOfferSaysWhichCopyAndHowOld) {
  using R = Asker::Recover;
  const struct {
    const char* name;
    std::time_t age;
    R preferred;
  } cases[] = {
      {"kept now", 0, R::Open},
      {"kept 29 days ago", 29 * 86400, R::Open},
      {"kept 31 days ago", 31 * 86400, R::Discard},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder state;
    LeaveCopy(state.path(), 7);
    const fs::path copy = RecoveryFolder(state.path()) / Copies(state.path()).at(0);
    const std::time_t kept = std::time(nullptr) - c.age;
    const utimbuf times{kept, kept};
    ASSERT_EQ(utime(copy.c_str(), &times), 0);
    char when[64];
    std::tm local{};
    localtime_r(&kept, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);

    Document document = OpenedDocument("/pictures/other.png");
    document.UseStateFolder(state.path());
    FakePerson person;
    document.OfferRecovery(person);
    EXPECT_EQ(person.details, std::vector<std::string>{"/pictures/photo.png | 4 × 1 pixels, 1 KB, "
                                                       "kept " +
                                                       std::string(when)});
    EXPECT_EQ(person.preferred, std::vector<R>{c.preferred});
    EXPECT_EQ(Copies(state.path()).size(), 1u) << "a copy goes only when the person says";
  }
}

// A path too long for the question's line keeps its start and the file's
// name, cut between characters.
TEST(Document, AVeryLongPathInTheOfferKeepsItsStartAndItsName) {
  std::string folder = "/";
  for (int i = 0; i < 80; ++i) folder += "\xc3\xa9";  // é
  test::TempFolder state;
  LeaveCopy(state.path(), 7, fs::path(folder) / "photo.png");
  Document document = OpenedDocument("/pictures/other.png");
  document.UseStateFolder(state.path());
  FakePerson person;
  document.OfferRecovery(person);
  ASSERT_EQ(person.details.size(), 1u);
  const std::string file = person.details[0].substr(0, person.details[0].find(" | "));
  EXPECT_LE(file.size(), 100u);
  EXPECT_TRUE(file.starts_with("/\xc3\xa9")) << file;
  EXPECT_TRUE(file.ends_with("\xc3\xa9/photo.png")) << file;
  EXPECT_NE(file.find("…"), std::string::npos) << file;
  EXPECT_EQ(std::count(file.begin(), file.end(), '\xc3'),
            std::count(file.begin(), file.end(), '\xa9'))
      << "a character cut in two: " << file;
}

// A state folder that cannot be written ($XDG_STATE_HOME a file, or a
// folder without leave to write, as an ordinary user) is told in a box at
// the start naming it, with what it means; one that can be is not.
struct StateFolderCase {
  const char* name;
  // Makes the folder's trouble in `root`; the state folder to use.
  std::function<fs::path(const fs::path& root)> make;
  std::string why;  // after "cannot be written (", for the state folder in root
};
void PrintTo(const StateFolderCase& c, std::ostream* os) { *os << c.name; }

class StateFolderUnwritable : public ::testing::TestWithParam<StateFolderCase> {};

TEST_P(StateFolderUnwritable, IsToldInABoxAtTheStart) {
  const StateFolderCase& c = GetParam();
  test::OrdinaryUserFolder root;
  EXPECT_EQ(test::AsOrdinaryUser([&] {
              const fs::path state = c.make(root.path());
              Document document = OpenedDocument();
              document.UseStateFolder(state);
              FakePerson person;
              document.TellWhatIsNotKept(person);
              std::string why = c.why;
              for (size_t at; (at = why.find("{root}")) != std::string::npos;)
                why.replace(at, 6, root.path().string());
              EXPECT_EQ(person.told,
                        std::vector<std::string>{
                            "State folder: The state folder " + state.string() +
                            " cannot be written (" + why +
                            "). No recovery copies of changes not saved will be kept, so they "
                            "are lost if the editor ends unexpectedly, and there is no Recent "
                            "list."});
              document.Apply(0, "Bars", Delivering(7));
              document.BeforeEffect();
              EXPECT_FALSE(document.KeptForNextStart());
            }),
            "");
}

INSTANTIATE_TEST_SUITE_P(
    Troubles, StateFolderUnwritable,
    ::testing::Values(
        StateFolderCase{"AFileInTheWay",
                        [](const fs::path& root) {
                          test::WriteBytes(root / "state", {'x'});
                          return root / "state" / "quvo-host";
                        },
                        "cannot make the folder {root}/state/quvo-host: Not a directory"},
        StateFolderCase{"NoLeaveToWrite",
                        [](const fs::path& root) {
                          fs::create_directories(root / "state" / "quvo-host");
                          fs::permissions(root / "state" / "quvo-host",
                                          fs::perms::owner_read | fs::perms::owner_exec);
                          return root / "state" / "quvo-host";
                        },
                        "cannot make the folder {root}/state/quvo-host/recovery: Permission "
                        "denied"}),
    [](const auto& info) { return info.param.name; });

TEST(Document, AStateFolderThatCanBeWrittenIsNotToldOf) {
  test::TempFolder state;
  Document document = OpenedDocument();
  document.UseStateFolder(state.path());
  FakePerson person;
  document.TellWhatIsNotKept(person);
  EXPECT_EQ(person.told, std::vector<std::string>{});
}

TEST(Document, WithoutAStateFolderThereAreNoCopies) {
  Document document = OpenedDocument();
  document.UseStateFolder(std::nullopt);
  EXPECT_EQ(document.notice(), "no recovery copies: no home folder");
  FakePerson told;
  document.TellWhatIsNotKept(told);
  EXPECT_EQ(told.told, std::vector<std::string>{
                           "State folder: There is no home folder to keep the editor's state "
                           "in. No recovery copies of changes not saved will be kept, so they "
                           "are lost if the editor ends unexpectedly, and there is no Recent "
                           "list."});
  document.Apply(0, "Bars", Delivering(7));
  document.BeforeEffect();
  document.AfterTheLoop();
  EXPECT_FALSE(document.KeptForNextStart());
  FakePerson person;
  EXPECT_FALSE(document.OfferRecovery(person));
}

// ---- The history on disk ---------------------------------------------------

// A picture of `width` × `height` whose bytes depend on `seed` everywhere,
// half varied as a photo, half in bands as the effect draws.
image::Image Pattern(int width, int height, uint32_t seed) {
  image::Image picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(static_cast<size_t>(width) * height * 3);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < picture.rgb.size(); ++i) {
    x = x * 1103515245 + 12345;
    picture.rgb[i] = i % 2 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>(seed + i / 4096);
  }
  return picture;
}

// An effect as the module runs: its own pictures taken while it works
// (their pages never touched), then the picture delivered.
std::function<void(image::Image&)> EffectDrawing(uint32_t seed) {
  return [seed](image::Image& picture) {
    const std::unique_ptr<uint8_t[]> own(new uint8_t[EffectBytesFor(picture)]);
    picture = Pattern(picture.width, picture.height, seed);
  };
}

// `n` effects applied as the editor does, each picture a new pattern.
void ApplyMany(Document& document, uint32_t n) {
  for (uint32_t i = 1; i <= n; ++i) {
    document.BeforeEffect();
    document.Apply(0, "Step " + std::to_string(i), EffectDrawing(i));
  }
}

// Undo as far as the history goes (`atLeast` steps back or more), then Redo
// all the way: every picture exactly the one each step left, and what was
// read from disk shown going.
void ExpectExactBothWays(Document& document, int width, int height, uint32_t n, uint32_t atLeast,
                         bool fromDisk = true) {
  size_t progressCalls = 0;
  const auto progress = [&](double) { ++progressCalls; };
  uint32_t i = n;
  while (document.history().CanUndo()) {
    ASSERT_TRUE(document.Undo(progress)) << i;
    --i;
    ASSERT_EQ(document.picture().rgb, Pattern(width, height, i).rgb) << "after undo to " << i;
  }
  EXPECT_GE(n - i, atLeast);
  while (i < n) {
    ASSERT_TRUE(document.Redo(progress)) << i;
    ++i;
    ASSERT_EQ(document.picture().rgb, Pattern(width, height, i).rgb) << "after redo to " << i;
  }
  EXPECT_FALSE(document.history().CanRedo());
  EXPECT_EQ(progressCalls > 0, fromDisk);
}

Document PatternDocument(uint64_t budget, int width, int height) {
  Document document(budget, 1u << 30);
  SessionPicture opened;
  opened.picture = Pattern(width, height, 0);
  opened.file = fs::path("/pictures/photo.png");
  document.Open(std::move(opened));
  return document;
}

TEST(DocumentHistory, StepsBeyondTheBudgetGoToDiskAndComeBackExactly) {
  test::TempFolder cache;
  constexpr int kW = 1000, kH = 700;  // 2.1 MB a picture
  // Room for the picture, the effect's two and one step.
  Document document = PatternDocument(4 * 2'100'000 + 100, kW, kH);
  document.UseCacheFolder(cache.path());
  ApplyMany(document, 20);
  EXPECT_GE(document.history().StepsOnDisk(), 18u);
  EXPECT_NE(document.history().BeforeLastStep(), nullptr) << "the last step stays at hand";
  EXPECT_EQ(document.notice(), "") << "nothing was let go";
  ExpectExactBothWays(document, kW, kH, 20, 20);
  // Undo and Redo kept the history within its budget as they went.
  EXPECT_LE(document.history().BytesInMemory(), 3 * 2'100'000u);
}

// The address space left to the process made small, as a 100-megapixel
// picture and its history make it; given back at the end.
class SmallAddressSpace {
 public:
  explicit SmallAddressSpace(uint64_t left) {
    constexpr size_t kChunk = size_t{16} << 20;
    for (auto free = UnmappedBytes(); free && *free > left + kChunk; free = UnmappedBytes()) {
      void* p =
          mmap(nullptr, kChunk, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (p == MAP_FAILED) break;
      reserved_.push_back(p);
    }
  }
  ~SmallAddressSpace() {
    for (void* p : reserved_) munmap(p, size_t{16} << 20);
  }

 private:
  std::vector<void*> reserved_;
};

TEST(DocumentHistory, ABudgetLargerThanTheAddressSpaceNeverFailsAnApply) {
  if (sizeof(void*) != 4) GTEST_SKIP() << "a 64-bit process has room for any budget";
  if (test::kSanitized)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own regions of the address space";
  test::TempFolder cache;
  constexpr int kW = 2000, kH = 2000;  // 12 MB a picture
  Document document = PatternDocument(uint64_t{1} << 40, kW, kH);
  document.UseCacheFolder(cache.path());
  const SmallAddressSpace space(uint64_t{700} << 20);
  // 60 steps: 720 MB, more than there is room for.
  for (uint32_t i = 1; i <= 60; ++i) {
    document.BeforeEffect();
    if (i == 1) {
      EXPECT_NE(document.notice().find("Undo's memory is "), std::string::npos)
          << document.notice();
    }
    ASSERT_NO_THROW(document.Apply(0, "Step " + std::to_string(i), EffectDrawing(i))) << i;
  }
  EXPECT_GT(document.history().StepsOnDisk(), 10u);
  ExpectExactBothWays(document, kW, kH, 60, 60);
}

TEST(DocumentHistory, ACacheThatCannotBeWrittenLetsTheOldestStepsGoNeverTheApply) {
  test::TempFolder cache;
  constexpr int kW = 500, kH = 400;  // 600 kB a picture
  Document document = PatternDocument(5 * 600'000 + 100, kW, kH);
  document.UseCacheFolder(cache.path());
  ApplyMany(document, 4);
  ASSERT_GT(document.history().StepsOnDisk(), 0u);
  fs::remove_all(document.history().cache()->folder());  // no folder: nothing written
  for (uint32_t i = 5; i <= 8; ++i) {
    ASSERT_TRUE(document.BeforeEffect());
    EXPECT_NE(document.notice().find("to make room for the effect (cannot keep them on disk: "
                                     "cannot write "),
              std::string::npos)
        << document.notice();
    document.Apply(0, "Step " + std::to_string(i), EffectDrawing(i));
    EXPECT_EQ(document.picture().rgb, Pattern(kW, kH, i).rgb);
  }
  // What is left in memory undoes exactly.
  ExpectExactBothWays(document, kW, kH, 8, 1, false);
}

TEST(DocumentHistory, AStepThatCannotBeReadBackEndsUndoThereAndSaysWhy) {
  test::TempFolder cache;
  constexpr int kW = 500, kH = 400;
  Document document = PatternDocument(4 * 600'000 + 100, kW, kH);
  document.UseCacheFolder(cache.path());
  ApplyMany(document, 6);
  for (const auto& entry : fs::directory_iterator(document.history().cache()->folder()))
    if (entry.path().extension() == ".step") fs::resize_file(entry.path(), 10);
  uint32_t undone = 0;
  while (document.Undo() && document.notice().empty()) {
    ++undone;
    ASSERT_EQ(document.picture().rgb, Pattern(kW, kH, 6 - undone).rgb);
  }
  EXPECT_NE(document.notice().find("not whole"), std::string::npos) << document.notice();
  EXPECT_FALSE(document.history().CanUndo());
  EXPECT_GE(undone, 1u);
}

TEST(DocumentHistory, WithoutACacheFolderTheStepsStayInMemoryAndItIsTold) {
  test::TempFolder root;
  root.Write("cache", "a file in the way");
  for (const auto& [folder, told] :
       {std::pair{std::optional<fs::path>(), std::string("no home folder")},
        std::pair{std::optional<fs::path>(root / "cache" / "quvo-host"),
                  std::string("cannot make " + (root / "cache" / "quvo-host").string())}}) {
    Document document = OpenedDocument();
    document.UseCacheFolder(folder);
    EXPECT_EQ(document.notice().find("Undo keeps its steps in memory only: " + told), 0u)
        << document.notice();
    EXPECT_EQ(document.history().cache(), nullptr);
  }
}

}  // namespace
}  // namespace quvo::host
