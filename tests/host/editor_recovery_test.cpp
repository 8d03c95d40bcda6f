// The editor keeps a picture's changes through a plug-in that crashes it:
// run in a child process, the editor applies the effect and then a plug-in
// that dereferences null on its ~Apply; started again, it offers the copy it
// kept before that effect ran and opens it under the name of the file it
// came from. The answers to the question, a copy another running editor
// holds, when copies are kept and let go of, and copies that are not whole.
#include <SDL.h>
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dialog_finders.h"
#include "editor/editor_ids.h"
#include "editor/recovery.h"
#include "editor_person.h"
#include "files.h"
#include "fixtures.h"
#include "image/image.h"
#include "pictures.h"
#include "x_server.h"

namespace quvo::test {
namespace {

namespace fs = std::filesystem;
using host::FindChild;

// What ended a child process, for a failure's message.
std::string Ending(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

// The status a child's editor ends with when it ends by itself.
constexpr int kEditorEnded = 77;

class EditorRecovery : public EditorTest {
 protected:
  fs::path recoveryFolder() const { return host::RecoveryFolder(stateFolder() / "quvo-host"); }

  // Everything in the recovery folder, sorted.
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(recoveryFolder(), error))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  size_t CopiesLeft() const {
    const std::vector<std::string> names = Left();
    return std::count_if(names.begin(), names.end(),
                         [](const std::string& n) { return n.ends_with(".picture"); });
  }

  // The effect and the plug-in that crashes on ~Apply (`crashing`), in
  // this order in the Effects menu.
  void UseTheCrashingPluginToo(const char* crashing = QUVO_CRASHING_PLUGIN_PATH) {
    const fs::path plugins = folder_ / "plugins";
    fs::create_directories(plugins);
    fs::copy_file(QUVO_MODULE_PATH, plugins / "1-quvorbar.so");
    fs::copy_file(crashing, plugins / "2-crashing.so");
    pluginFolder_ = plugins;
  }

  // The changes made, then ~Apply of the plug-in that crashes the editor.
  void ApplyThenCrash() {
    ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT);
    ExpectDialogShowing("Quvo Render Bars");
    PressButton("~Apply");
    ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT + 1);
    ExpectDialogShowing("Fault");
    person_.Then("press ~Apply of the crashing plug-in", [] {
      const HWND button = FindChild(ShowingFrameTitled("Fault"), "#button", "~Apply");
      ASSERT_TRUE(button);
      PushClick(Centre(pm::DesktopRectOf(button)));
    });
  }

  // The editor run as the plan says, in a child process that does
  // `inChild` first; its wait status. One still running after a minute is
  // killed.
  int RunEditorInChild(const std::function<void()>& inChild = {}) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      // A crash ends the process as it would without sanitizers.
      signal(SIGSEGV, SIG_DFL);
      if (inChild) inChild();
      RunEditor();
      _exit(kEditorEnded);
    }
    if (child < 0) {
      ADD_FAILURE() << "no child process";
      return 0;
    }
    int status = 0;
    for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
      if (waited == 6000) {
        ADD_FAILURE() << "the editor did not end";
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        break;
      }
      usleep(10'000);
    }
    return status;
  }

  // A copy as an editor that ended leaves it: of `picture`, which came from
  // `file`, kept at `kept`.
  void LeaveCopy(const image::Image& picture, const fs::path& file, time_t kept = 0) {
    host::SessionPicture kept_picture;
    kept_picture.picture = picture;
    kept_picture.file = file;
    kept_picture.transparent = {0, 0, 1};
    auto slot = host::RecoverySlot::Make(recoveryFolder());
    slot.Keep(kept_picture);
    if (kept) {
      const utimbuf times{kept, kept};
      utime(slot.copyPath().c_str(), &times);
    }
  }

  void ExpectAskedToRecover(const std::string& name) {
    person_.Then("see asked to recover " + name, [name] {
      const HWND box = ShowingFrameTitled("Recover");
      ASSERT_TRUE(box) << "nothing asks";
      EXPECT_TRUE(FindChild(box, "#static", "Open the copy of " + name + " that was not saved?"));
    });
  }

  void ExpectShown(const std::string& name, bool changed) {
    person_.Then("see " + name + " shown", [name, changed] {
      EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), EditorFrame()) << "something asks";
      const std::string status = StatusLine();
      EXPECT_TRUE(status.starts_with(name + "  ")) << status;
      EXPECT_EQ(status.find("(changed)") != std::string::npos, changed) << status;
    });
  }

  void Keys(const char* what, SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    person_.Then(what, [key, mod] { PushKey(key, mod); });
  }
};

// The whole way: changes made, a plug-in crashes the editor, nothing of the
// file on disk touched; at the next start Later leaves the copy for the
// start after, where Open brings back the changed picture as input.png, and
// Ctrl+S writes it there and lets go of the copy.
TEST_F(EditorRecovery, APluginThatCrashesTheEditorLosesNoChanges) {
  const Bytes before = ReadBytes(input_);
  UseTheCrashingPluginToo();
  ApplyThenCrash();
  const int ending = RunEditorInChild();
  ASSERT_TRUE(WIFSIGNALED(ending) && WTERMSIG(ending) == SIGSEGV)
      << "the editor did not crash: " << Ending(ending);
  EXPECT_EQ(ReadBytes(input_), before);
  ASSERT_EQ(CopiesLeft(), 1u);

  pluginFolder_.reset();
  person_ = PersonsPlan();
  ExpectAskedToRecover("input.png");
  Keys("Alt+L", SDLK_l, KMOD_LALT);
  ExpectShown("input.png", false);
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_EQ(CopiesLeft(), 1u) << "Later did not leave the copy";

  person_ = PersonsPlan();
  ExpectAskedToRecover("input.png");
  Keys("Alt+O", SDLK_o, KMOD_LALT);
  ExpectShown("input.png", true);
  person_.Then("see the copy kept while not saved", [this] { EXPECT_EQ(CopiesLeft(), 1u); });
  Keys("Ctrl+S", SDLK_s, KMOD_LCTRL);
  ExpectShown("input.png", false);
  person_.Then("see the copy gone", [this] { EXPECT_EQ(CopiesLeft(), 0u); });
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  const image::Image saved = image::ReadImage(input_);
  ASSERT_EQ(saved.width, kWidth);
  EXPECT_GE(AngleOf(saved, SliderPositions{}), 0) << "the changes were not recovered";
  EXPECT_TRUE(Left().empty()) << "left: " << Left().size() << " files";
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
}

// A plug-in forks a child, which holds every descriptor the editor had,
// then crashes the editor: while that child lives, the next start offers
// the copy all the same (the lock that marks it in use was the editor's
// own, not its child's), and Open brings back the changes.
TEST_F(EditorRecovery, AChildAPluginForkedDoesNotKeepTheCopyInUse) {
  UseTheCrashingPluginToo(QUVO_FORKING_PLUGIN_PATH);
  ApplyThenCrash();
  const fs::path childFile = folder_ / "child.txt";
  setenv("QUVO_FAULT_CHILD", childFile.c_str(), 1);
  const int ending = RunEditorInChild();
  unsetenv("QUVO_FAULT_CHILD");
  ASSERT_TRUE(WIFSIGNALED(ending) && WTERMSIG(ending) == SIGSEGV)
      << "the editor did not crash: " << Ending(ending);
  const Bytes said = ReadBytes(childFile);
  const pid_t child = std::atoi(std::string(said.begin(), said.end()).c_str());
  ASSERT_GT(child, 0);
  ASSERT_EQ(kill(child, 0), 0) << "the plug-in's child is gone";
  ASSERT_EQ(CopiesLeft(), 1u);

  pluginFolder_.reset();
  person_ = PersonsPlan();
  ExpectAskedToRecover("input.png");
  Keys("Alt+O", SDLK_o, KMOD_LALT);
  ExpectShown("input.png", true);
  Keys("Ctrl+S", SDLK_s, KMOD_LCTRL);
  ExpectShown("input.png", false);
  Quit();
  RunEditor();
  EXPECT_EQ(kill(child, 0), 0) << "the child ended before the start it tests";
  kill(child, SIGKILL);
  EXPECT_TRUE(EndedByItself());
  EXPECT_NE(ReadBytes(input_), Bytes()) << "nothing saved";
  EXPECT_GE(AngleOf(image::ReadImage(input_), SliderPositions{}), 0)
      << "the changes were not recovered";
  EXPECT_TRUE(Left().empty()) << "left: " << Left().size() << " files";
}

// The display goes away while the picture has changes: the editor ends at
// once with status 1, says so, and keeps the changes for the next start.
// (Xlib's own ending ran the program's exit handlers, which closed the
// window and waited for ever, at full speed, on the display that was gone.)
TEST_F(EditorRecovery, TheDisplayGoingAwayEndsTheEditorAndKeepsTheChanges) {
  const std::unique_ptr<XServer> x = XServer::Start();
  if (!x) GTEST_SKIP() << "no X server (Xvfb) to take away";
  ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT);
  ExpectDialogShowing("Quvo Render Bars");
  PressButton("~Apply");
  ExpectShown("input.png", true);
  const pid_t server = x->pid();
  person_.Then("see the X server end", [server] { kill(server, SIGKILL); });
  const fs::path told = folder_ / "told.txt";
  const std::string display = x->Display();
  const int ending = RunEditorInChild([&] {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", display.c_str(), 1);
    if (std::freopen(told.c_str(), "w", stderr) == nullptr) _exit(2);
  });
  EXPECT_TRUE(WIFEXITED(ending) && WEXITSTATUS(ending) == 1) << Ending(ending);
  const Bytes said = ReadBytes(told);
  EXPECT_EQ(std::string(said.begin(), said.end()),
            "quvo-host: the display went away; the picture's changes are kept and offered at "
            "the next start\n");
  EXPECT_EQ(CopiesLeft(), 1u);
}

// Each answer to the question, and what it leaves once the editor has quit:
// Open (Enter) shows the copy as kept.png, changed; Discard removes it; Esc
// and the close box are Later, and leave it with its lock file.
struct AnswerCase {
  const char* name;
  std::function<void()> answer;
  bool opened;
  size_t filesLeft;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

const AnswerCase kAnswers[] = {
    {"EnterOpens", [] { PushKey(SDLK_RETURN); }, true, 0},
    {"AltDDiscards", [] { PushKey(SDLK_d, KMOD_LALT); }, false, 0},
    {"EscIsLater", [] { PushKey(SDLK_ESCAPE); }, false, 2},
    {"TheCloseBoxIsLater",
     [] {
       const auto box = pm::CloseBoxCentre(ShowingFrameTitled("Recover"));
       ASSERT_TRUE(box);
       PushClick(*box);
     },
     false, 2},
};

class EditorRecoveryAnswers : public EditorRecovery,
                              public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(EditorRecoveryAnswers, LeaveWhatThePersonChose) {
  const AnswerCase& c = GetParam();
  const image::Image kept = VariedPicture(30, 20);
  LeaveCopy(kept, folder_ / "kept.png");
  ExpectAskedToRecover("kept.png");
  person_.Then("answer", c.answer);
  ExpectShown(c.opened ? "kept.png" : "input.png", c.opened);
  if (c.opened) {
    person_.Then("see it as kept",
                 [] { EXPECT_NE(StatusLine().find("30 × 20 pixels"), std::string::npos); });
    Keys("Ctrl+Q", SDLK_q, KMOD_LCTRL);
    ExpectDialogShowing("Quit");
    Keys("Alt+N", SDLK_n, KMOD_LALT);
  } else {
    Quit();
  }
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_EQ(Left().size(), c.filesLeft);
  EXPECT_FALSE(fs::exists(folder_ / "kept.png"));
}

INSTANTIATE_TEST_SUITE_P(Answers, EditorRecoveryAnswers, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return info.param.name; });

// $XDG_STATE_HOME a file: the editor says so in a box as it starts, naming
// the folder and what it means, before the person works; then it runs as
// usual, without copies.
TEST_F(EditorRecovery, AStateFolderThatCannotBeWrittenIsToldInABoxAtTheStart) {
  WriteBytes(stateFolder(), {'x'});
  person_.Then("see the state folder told of", [] {
    const HWND box = ShowingFrameTitled("State folder");
    ASSERT_TRUE(box) << "nothing tells";
    PushKey(SDLK_RETURN);
  });
  ExpectShown("input.png", false);
  ApplyEffect();
  Quit();
  Keys("Alt+N", SDLK_n, KMOD_LALT);
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  const auto boxes = pm::MessageBoxesShown();
  ASSERT_GE(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "State folder");
  const std::string& text = boxes[0].text;
  EXPECT_NE(text.find("The state folder " + (stateFolder() / "quvo-host").string() +
                      " cannot be written"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Not a directory"), std::string::npos) << text;
  EXPECT_NE(text.find("No recovery copies"), std::string::npos) << text;
  EXPECT_NE(text.find("no Recent list"), std::string::npos) << text;
}

// A copy kept more than thirty days ago is still offered, never removed
// unasked, but Enter discards it; one kept yesterday Enter opens.
TEST_F(EditorRecovery, EnterDiscardsACopyKeptMoreThanAMonthAgo) {
  for (const int days : {40, 1}) {
    SCOPED_TRACE(std::to_string(days) + " days");
    const bool old = days > 30;
    LeaveCopy(VariedPicture(30, 20), folder_ / "kept.png", std::time(nullptr) - days * 86400);
    person_ = PersonsPlan();
    ExpectAskedToRecover("kept.png");
    Keys("Enter", SDLK_RETURN);
    ExpectShown(old ? "input.png" : "kept.png", !old);
    if (old) {
      Quit();
    } else {
      Keys("Ctrl+Q", SDLK_q, KMOD_LCTRL);
      ExpectDialogShowing("Quit");
      Keys("Alt+N", SDLK_n, KMOD_LALT);
    }
    RunEditor();
    EXPECT_TRUE(EndedByItself());
    EXPECT_TRUE(Left().empty()) << "left: " << Left().size() << " files";
  }
}

// A copy whose editor runs (its slot locked) is that editor's: not offered.
// Once that editor has gone without letting go of it, the next start offers
// it.
TEST_F(EditorRecovery, ACopyAnotherRunningEditorHoldsIsNotOffered) {
  {
    host::SessionPicture picture;
    picture.picture = VariedPicture(30, 20);
    picture.file = folder_ / "kept.png";
    host::RecoverySlot running = host::RecoverySlot::Make(recoveryFolder());
    running.Keep(picture);
    ExpectShown("input.png", false);
    Quit();
    RunEditor();
    EXPECT_TRUE(EndedByItself());
    EXPECT_TRUE(fs::exists(running.copyPath()));
  }
  person_ = PersonsPlan();
  ExpectAskedToRecover("kept.png");
  Keys("Esc", SDLK_ESCAPE);
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
}

// Several copies left: the newest is asked of first, and each in turn until
// one is opened.
TEST_F(EditorRecovery, CopiesAreOfferedNewestFirstUntilOneIsOpened) {
  LeaveCopy(VariedPicture(30, 20), folder_ / "older.png", 1'000'000'000);
  LeaveCopy(VariedPicture(20, 30), folder_ / "newer.png", 1'100'000'000);
  LeaveCopy(VariedPicture(10, 10), folder_ / "oldest.png", 900'000'000);
  ExpectAskedToRecover("newer.png");
  Keys("Alt+D", SDLK_d, KMOD_LALT);
  ExpectAskedToRecover("older.png");
  Keys("Alt+O", SDLK_o, KMOD_LALT);
  ExpectShown("older.png", true);
  person_.Then("see it as kept",
               [] { EXPECT_NE(StatusLine().find("30 × 20 pixels"), std::string::npos); });
  Keys("Ctrl+Q", SDLK_q, KMOD_LCTRL);
  ExpectDialogShowing("Quit");
  Keys("Alt+N", SDLK_n, KMOD_LALT);
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_EQ(CopiesLeft(), 1u) << "the oldest, not asked of, stays";
}

// A copy is there only while the picture has changes not saved: written
// before the effect's dialog opens on a changed picture, gone once saved,
// gone when an effect runs on a picture undone back to the one saved, and
// gone when the editor quits and the person does not save.
TEST_F(EditorRecovery, ACopyIsKeptOnlyWhileThereAreChangesNotSaved) {
  const auto expectCopies = [this](const char* when, size_t copies) {
    person_.Then(std::string("count the copies ") + when,
                 [this, when, copies] { EXPECT_EQ(CopiesLeft(), copies) << when; });
  };
  const auto cancelTheEffect = [this] {
    Keys("Esc", SDLK_ESCAPE);
    person_.Then("see the dialog gone",
                 [] { EXPECT_FALSE(ShowingFrameTitled("Quvo Render Bars")); });
  };
  ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT);
  ExpectDialogShowing("Quvo Render Bars");
  expectCopies("over the picture as opened", 0);
  PressButton("~Apply");
  ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT);
  ExpectDialogShowing("Quvo Render Bars");
  expectCopies("over a changed picture", 1);
  cancelTheEffect();
  Keys("Ctrl+S", SDLK_s, KMOD_LCTRL);
  expectCopies("once saved", 0);
  ApplyEffect();
  Keys("Ctrl+Z", SDLK_z, KMOD_LCTRL);
  ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT);
  ExpectDialogShowing("Quvo Render Bars");
  expectCopies("over the picture undone to the one saved", 0);
  PressButton("~Apply");
  ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT);
  ExpectDialogShowing("Quvo Render Bars");
  expectCopies("over a changed picture again", 1);
  cancelTheEffect();
  Keys("Ctrl+Q", SDLK_q, KMOD_LCTRL);
  ExpectDialogShowing("Quit");
  Keys("Alt+N", SDLK_n, KMOD_LALT);
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_TRUE(Left().empty()) << "left: " << Left().size() << " files";
}

// The copy in the recovery folder, its bytes; none while there is none.
std::optional<Bytes> CopyIn(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.path().extension() == ".picture") return ReadBytes(entry.path());
  return std::nullopt;
}

// kill -9 after one apply or after two, with no effect's dialog opened after
// the last one; then a start in another folder that has a photo.png of its
// own. The copy offered holds the last change and names the file it came
// from in full; Save writes it there while that is still the same file, and
// goes to Save As when it is not; the other folder's photo.png is never
// written.
struct KilledCase {
  const char* name;
  int applies;
  bool fileChanged;  // photo.png written by something else before the start
};
void PrintTo(const KilledCase& c, std::ostream* os) { *os << c.name; }

const KilledCase kKilled[] = {
    {"OneApply", 1, false},
    {"TwoApplies", 2, false},
    {"TwoAppliesTheFileChangedSince", 2, true},
};

class EditorRecoveryKilled : public EditorRecovery,
                             public ::testing::WithParamInterface<KilledCase> {};

TEST_P(EditorRecoveryKilled, TheNextStartOffersTheLastChangeAndSavesItOnlyToItsFile) {
  const KilledCase& c = GetParam();
  const fs::path first = folder_ / "first", second = folder_ / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  fs::copy_file(input_, first / "photo.png");
  image::WriteImage(second / "photo.png", VariedPicture(20, 10), image::Format::Png);
  const Bytes secondBefore = ReadBytes(second / "photo.png");
  input_ = "photo.png";  // as typed in the folder it is started in

  // In the child: each apply's copy waited for (written in the background,
  // whole before it takes its name), then the editor killed.
  constexpr int kNoCopy = 3;
  std::optional<Bytes> last;
  for (int i = 0; i < c.applies; ++i) {
    ApplyEffect();
    person_.Then("see the change kept", [this, &last] {
      for (int waited = 0; waited < 1000; ++waited) {
        const std::optional<Bytes> now = CopyIn(recoveryFolder());
        if (now && now != last) {
          last = now;
          return;
        }
        usleep(10'000);
      }
      _exit(kNoCopy);
    });
  }
  person_.Then("kill -9", [] { kill(getpid(), SIGKILL); });
  const int ending = RunEditorInChild([&] {
    if (chdir(first.c_str()) != 0) _exit(2);
  });
  ASSERT_TRUE(WIFSIGNALED(ending) && WTERMSIG(ending) == SIGKILL)
      << "the change was not kept: " << Ending(ending);
  ASSERT_EQ(CopiesLeft(), 1u);
  const Bytes firstBefore = ReadBytes(first / "photo.png");
  image::Image kept;
  {
    std::vector<host::RecoverySlot> left = host::RecoverySlot::FindLeft(recoveryFolder());
    ASSERT_EQ(left.size(), 1u);
    kept = left[0].Read(image::ReadOptions{}).picture;
  }
  EXPECT_NE(kept.rgb, original_.rgb);
  const Bytes written = {1, 2, 3};
  if (c.fileChanged) WriteBytes(first / "photo.png", written);

  const fs::path started = fs::current_path();
  fs::current_path(second);
  person_ = PersonsPlan();
  ExpectAskedToRecover("photo.png");
  person_.Then("see the file named in full", [first] {
    const HWND box = ShowingFrameTitled("Recover");
    ASSERT_TRUE(box);
    char text[512] = "";
    WinQueryWindowText(WinWindowFromID(box, ID_DETAIL), sizeof text, text);
    EXPECT_EQ(std::string(text), (first / "photo.png").string());
    WinQueryWindowText(WinWindowFromID(box, ID_MORE), sizeof text, text);
    EXPECT_TRUE(std::string(text).starts_with("48 × 36 pixels, ")) << text;
  });
  Keys("Alt+O", SDLK_o, KMOD_LALT);
  ExpectShown("photo.png", true);
  Keys("Ctrl+S", SDLK_s, KMOD_LCTRL);
  if (c.fileChanged) {
    ExpectDialogShowing("Save As");
    Keys("Esc", SDLK_ESCAPE);
    ExpectShown("photo.png", true);
    Keys("Ctrl+Q", SDLK_q, KMOD_LCTRL);
    ExpectDialogShowing("Quit");
    Keys("Alt+N", SDLK_n, KMOD_LALT);
  } else {
    ExpectShown("photo.png", false);
    Quit();
  }
  RunEditor();
  fs::current_path(started);
  EXPECT_TRUE(EndedByItself());
  EXPECT_EQ(ReadBytes(second / "photo.png"), secondBefore) << "the other folder's file written";
  if (c.fileChanged) {
    EXPECT_EQ(ReadBytes(first / "photo.png"), written) << "written over the file put there since";
  } else {
    EXPECT_NE(ReadBytes(first / "photo.png"), firstBefore);
    EXPECT_EQ(image::ReadImage(first / "photo.png").rgb, kept.rgb);
  }
}

INSTANTIATE_TEST_SUITE_P(Killed, EditorRecoveryKilled, ::testing::ValuesIn(kKilled),
                         [](const auto& info) { return info.param.name; });

// ---- The copies themselves ---------------------------------------------------

class RecoveryCopy : public ::testing::Test {
 protected:
  TempFolder folder_{"quvo-recovery-test"};
  fs::path recovery_ = folder_ / "recovery";
};

// Everything the editor holds of a picture comes back from its copy.
TEST_F(RecoveryCopy, HoldsThePictureWhole) {
  struct Case {
    const char* name;
    std::optional<fs::path> file;
    bool alpha;
    bool everyColour;
    bool searched;  // the transparent colour
  };
  for (const Case& c :
       {Case{"from a file, with alpha", "/pictures/a b~\xc3\xa9.png", true, false, true},
        Case{"the sample, opaque", std::nullopt, false, true, false}}) {
    SCOPED_TRACE(c.name);
    host::SessionPicture kept;
    kept.picture = VariedPicture(7, 5);
    if (c.alpha)
      for (int i = 0; i < 35; ++i) kept.picture.alpha.push_back(static_cast<uint8_t>(i * 7));
    image::Metadata& m = kept.picture.metadata;
    m.icc = {1, 2, 3};
    m.exif = {'I', 'I', '*', 0, 8};
    m.xmp = "<x:xmpmeta/>";
    m.iptc = {0x1c, 2, 5};
    m.comments = {"one", "", "two"};
    m.text = {{"Title", std::string("A\0B", 3)}, {"Author", ""}};
    m.resolution = image::Resolution{300.5, 72, image::Resolution::Unit::Centimetre};
    m.srgbIntent = 3;
    m.gamma = 45455;
    m.chromaticities =
        std::array<uint32_t, 8>{31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
    kept.file = c.file;
    kept.transparent = {9, 8, 7};
    kept.everyColour = c.everyColour;
    kept.transparentSearched = c.searched;
    { host::RecoverySlot::Make(recovery_).Keep(kept); }

    std::vector<host::RecoverySlot> left = host::RecoverySlot::FindLeft(recovery_);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].file(), c.file);
    const host::SessionPicture read = left[0].Read(image::ReadOptions{});
    EXPECT_EQ(read.picture.width, 7);
    EXPECT_EQ(read.picture.height, 5);
    EXPECT_EQ(read.picture.rgb, kept.picture.rgb);
    EXPECT_EQ(read.picture.alpha, kept.picture.alpha);
    EXPECT_EQ(read.picture.metadata, kept.picture.metadata);
    EXPECT_EQ(read.file, c.file);
    EXPECT_EQ(read.transparent, kept.transparent);
    EXPECT_EQ(read.everyColour, c.everyColour);
    EXPECT_EQ(read.transparentSearched, c.searched);
    left[0].Remove();
  }
}

// A copy that is not whole, whatever part of it is missing or wrong, is not
// offered: it is removed, with a warning naming it, and so is its lock file.
TEST_F(RecoveryCopy, ACopyThatIsNotWholeIsRemoved) {
  host::SessionPicture kept;
  kept.picture = VariedPicture(7, 5);
  kept.picture.alpha.assign(35, 255);
  kept.picture.metadata.comments = {"a comment"};
  kept.file = "/pictures/a.png";
  fs::path copy;
  {
    auto slot = host::RecoverySlot::Make(recovery_);
    slot.Keep(kept);
    copy = slot.copyPath();
  }
  const Bytes whole = ReadBytes(copy);
  const size_t size = whole.size();
  struct Damage {
    const char* name;
    std::function<Bytes()> bytes;
  };
  const auto cut = [&](size_t length) {
    return [&whole, length] { return Bytes(whole.begin(), whole.begin() + length); };
  };
  const auto changed = [&](size_t at, uint8_t value) {
    return [&whole, at, value] {
      Bytes b = whole;
      b.at(at) = value;
      return b;
    };
  };
  const size_t rgbAt = 8 + 8 + std::string("/pictures/a.png").size() + 16 + 12;  // past TRAN
  const Damage damages[] = {
      {"empty", cut(0)},
      {"cut in its magic", cut(5)},
      {"cut in the path", cut(20)},
      {"cut in the pixels", cut(rgbAt + 8 + 50)},
      {"cut in the alpha", cut(rgbAt + 8 + 105 + 8 + 10)},
      {"cut before the end", cut(size - 8)},
      {"a byte after the end",
       [&] {
         Bytes b = whole;
         b.push_back(0);
         return b;
       }},
      {"another version", changed(7, 2)},
      {"an unknown record", changed(rgbAt, 'X')},
      {"pixels of the wrong length", changed(rgbAt + 4, 104)},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    WriteBytes(copy, d.bytes());
    testing::internal::CaptureStderr();
    const std::vector<host::RecoverySlot> left = host::RecoverySlot::FindLeft(recovery_);
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(left.empty());
    EXPECT_NE(warned.find(copy.string()), std::string::npos) << warned;
    EXPECT_TRUE(fs::is_empty(recovery_)) << "copy or lock file left";
    // As the editor that left it would.
    auto slot = host::RecoverySlot::Make(recovery_);
    slot.Keep(kept);
    copy = slot.copyPath();
  }
}

// Copies asked for one after the other, each before the last is written:
// the newest is the copy, whole; removed while one is being written, none
// is left, nor any part of one.
TEST_F(RecoveryCopy, TheNewestPictureIsTheCopyAndRemoveLeavesNone) {
  auto slot = host::RecoverySlot::Make(recovery_);
  host::SessionPicture kept;
  kept.picture = VariedPicture(1500, 1000);
  for (uint8_t v : {1, 2, 3}) {
    kept.picture.rgb.assign(kept.picture.rgb.size(), v);
    slot.KeepLater(kept, std::nullopt);
  }
  EXPECT_EQ(slot.Wait(), std::nullopt);
  EXPECT_EQ(host::RecoverySlot::FindLeft(recovery_).size(), 0u) << "this process's own slot";
  EXPECT_EQ(slot.Read(image::ReadOptions{}).picture.rgb, kept.picture.rgb);
  kept.picture.rgb.assign(kept.picture.rgb.size(), 4);
  slot.KeepLater(kept, std::nullopt);
  slot.Remove();
  EXPECT_EQ(slot.Wait(), std::nullopt);
  EXPECT_EQ(fs::directory_iterator(recovery_)->path().extension(), ".lock");
  EXPECT_EQ(std::distance(fs::directory_iterator(recovery_), fs::directory_iterator()), 1)
      << "a copy or a part of one left";
}

// The process that holds a slot, by its lock: a running editor's copy is
// not offered, however it is looked for; once it has gone, a child it
// forked that still holds every descriptor it had (as a plug-in's may) does
// not keep it, and this process's own scan never drops its own lock.
class RecoveryLocks : public RecoveryCopy {
 protected:
  // A child process that keeps a copy in a slot of its own, then does
  // `then`; it ends when `then` returns.
  pid_t KeepInChild(const std::function<void()>& then) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      host::SessionPicture kept;
      kept.picture = VariedPicture(7, 5);
      kept.file = "/pictures/a.png";
      auto slot = host::RecoverySlot::Make(recovery_);
      slot.Keep(kept);
      then();
      _exit(0);
    }
    return child;
  }
  static int Waited(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }
  size_t FoundLeft() const { return host::RecoverySlot::FindLeft(recovery_).size(); }
};

TEST_F(RecoveryLocks, AnotherRunningProcesssCopyIsNotOffered) {
  int ready[2], end[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(end), 0);
  const pid_t child = KeepInChild([&] {
    close(end[1]);  // so that the test's closing ends the read
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    if (read(end[0], &byte, 1) < 0) _exit(2);
  });
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(FoundLeft(), 0u) << "offered while its editor runs";
  EXPECT_EQ(FoundLeft(), 0u) << "the scan took the lock from it";
  close(end[1]);
  EXPECT_EQ(Waited(child), 0);
  EXPECT_EQ(FoundLeft(), 1u) << "not offered once its editor ended";
  for (int fd : {ready[0], ready[1], end[0]}) close(fd);
}

TEST_F(RecoveryLocks, AForkedChildHoldingTheDescriptorsDoesNotKeepTheCopy) {
  int live[2];
  ASSERT_EQ(pipe(live), 0);
  const pid_t editor = KeepInChild([&] {
    // A plug-in's child that outlives the editor, with all it had open.
    if (fork() == 0) {
      close(live[1]);
      char byte;
      while (read(live[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    kill(getpid(), SIGKILL);
  });
  const int status = Waited(editor);
  ASSERT_TRUE(WIFSIGNALED(status)) << Ending(status);
  EXPECT_EQ(FoundLeft(), 1u) << "the copy is held by the editor's child";
  close(live[1]);  // the child ends
  close(live[0]);
}

TEST_F(RecoveryLocks, TheScanPassesOverThisProcesssOwnSlot) {
  host::SessionPicture kept;
  kept.picture = VariedPicture(7, 5);
  auto own = host::RecoverySlot::Make(recovery_);
  own.Keep(kept);
  EXPECT_EQ(FoundLeft(), 0u);
  // Still locked: another process finds it held.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(static_cast<int>(FoundLeft()));
  const int status = Waited(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "this process's scan dropped its own lock: " << Ending(status);
}

// ---- Plug-ins that fail before or inside the editor ------------------------

fs::path FaultModule(const std::string& fault) {
  return fs::path(QUVO_FAULT_PLUGIN_FOLDER) / ("fault_" + fault + ".so");
}

struct RegistrationFault {
  const char* fault;
  std::string happened;
};
void PrintTo(const RegistrationFault& c, std::ostream* os) { *os << c.fault; }

class RegistrationFaults : public EditorRecovery,
                           public ::testing::WithParamInterface<RegistrationFault> {};

// Registered in a process of its own first, a plug-in that crashes, ends the
// program or hangs there is left out of the Effects menu with a box naming
// it; the editor comes up all the same and offers the copy left.
TEST_P(RegistrationFaults, AreLeftOutAndTheEditorComesUpWithItsOffer) {
  const fs::path plugins = folder_ / "plugins";
  fs::create_directories(plugins);
  fs::copy_file(QUVO_MODULE_PATH, plugins / "1-quvorbar.so");
  fs::copy_file(FaultModule(GetParam().fault), plugins / "2-fault.so");
  pluginFolder_ = plugins;
  options_.registrationLimit = host::TimeLimit(1);
  LeaveCopy(original_, input_);
  const std::string told = (plugins / "2-fault.so").string() +
                           " is left out of the Effects menu: " + GetParam().happened + ".";
  person_.Then("see the box and answer it", [] {
    ASSERT_TRUE(ShowingFrameTitled("Effects")) << "no box tells of it";
    PushKey(SDLK_RETURN);
  });
  ExpectAskedToRecover("input.png");
  Keys("Alt+L", SDLK_l, KMOD_LALT);
  person_.Then("open the Effects menu", [] {
    PushClick(Centre(pm::MenuItemRect(WinWindowFromID(EditorFrame(), FID_MENU), IDM_EFFECTS)));
  });
  person_.Then("see the effect alone in it", [] {
    const RECTL effect = pm::MenuItemRect(PullDown(IDM_EFFECTS), IDM_EFFECT);
    const RECTL other = pm::MenuItemRect(PullDown(IDM_EFFECTS), IDM_EFFECT + 1);
    EXPECT_LT(effect.xLeft, effect.xRight) << "the effect is not in the menu";
    EXPECT_GE(other.xLeft, other.xRight) << "the plug-in that failed is in the menu";
    PushKey(SDLK_ESCAPE);
  });
  Quit();
  // The crash in the registering process happens as it would, not reported
  // by a sanitizer's handler, which that process inherits.
  struct sigaction asItWas {
  }, crash{};
  crash.sa_handler = SIG_DFL;
  sigaction(SIGSEGV, &crash, &asItWas);
  RunEditor();
  sigaction(SIGSEGV, &asItWas, nullptr);
  EXPECT_TRUE(EndedByItself());
  EXPECT_EQ(CopiesLeft(), 1u) << "Later did not leave the copy";
  const auto boxes = pm::MessageBoxesShown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, told);
  EXPECT_EQ(boxes[0].caption, "Effects");
}

INSTANTIATE_TEST_SUITE_P(
    Modules, RegistrationFaults,
    ::testing::Values(
        RegistrationFault{"exit_in_registration",
                          "the plug-in ended the program with status 3 while registering"},
        RegistrationFault{"null_in_registration",
                          "the plug-in crashed while registering: invalid memory access (SIGSEGV)"},
        RegistrationFault{"hang_in_registration",
                          "the plug-in did not finish registering within 1 second"}),
    [](const auto& info) { return std::string(info.param.fault); });

class HungEffect : public EditorRecovery, public ::testing::WithParamInterface<int> {};

// An effect that never returns keeps the editor from its message loop: the
// signal still ends it, by that signal, and the copy kept before the effect
// is there for the next start.
TEST_P(HungEffect, TheSignalEndsTheEditorAndTheCopyIsKept) {
  const fs::path plugins = folder_ / "plugins";
  fs::create_directories(plugins);
  fs::copy_file(QUVO_MODULE_PATH, plugins / "1-quvorbar.so");
  fs::copy_file(FaultModule("hang_in_run"), plugins / "2-hanging.so");
  pluginFolder_ = plugins;
  ApplyEffect();
  ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT + 1);
  const fs::path told = folder_ / "told";
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setenv("QUVO_FAULT_CHILD", told.c_str(), 1);
    RunEditor();
    _exit(kEditorEnded);
  }
  ASSERT_GT(child, 0);
  // Told by the plug-in once it hangs.
  bool hanging = false;
  for (int waited = 0; waited < 6000 && !hanging; ++waited) {
    hanging = fs::exists(told) && fs::file_size(told) > 0;
    if (!hanging) usleep(10'000);
  }
  int status = 0;
  if (hanging) kill(child, GetParam());
  for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
    if (waited == 6000) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "the editor did not end";
    }
    usleep(10'000);
  }
  ASSERT_TRUE(hanging) << "the effect never ran: " << Ending(status);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam())
      << "the editor ended by " << Ending(status);
  EXPECT_EQ(CopiesLeft(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Signals, HungEffect, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                           return std::string("SIG") + sigabbrev_np(info.param);
                         });

}  // namespace
}  // namespace quvo::test
