// The screen backend: the desktop in an SDL window, real SDL events (pushed
// while the screen waits, as a person's would arrive) turned into the same
// input the automation calls give, message boxes shown and answered on the
// screen, the pointer's shape, resizing, and what the window shows. SDL runs
// on its offscreen driver; where that cannot open a window, and for system
// cursors (which it lacks), on an X server the test starts itself.
#include <SDL.h>
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "desktop_title.h"
#include "message_log.h"
#include "pictures.h"
#include "sdl_events.h"
#include "step_runner.h"
#include "test_dialogs.h"
#include "test_env.h"
#include "x_server.h"

namespace {

using namespace quvo::test;

// Open() puts this title into the options and then looks for the window that carries it, so both
// must use the same string. The title test also expects it back once the frame filling the desktop
// has gone.
constexpr const char* kTitle = "quvo-host screen test";

// ---- Dialog and window procedures ----

HMODULE Dialogs() { return quvo::test::LoadedModule(PM_TEST_DIALOGS_PATH); }

// What the windows of the tests' class got, paints left out, in Messages();
// each step starts a new part of it, so input lands in the part of the step
// that gave it. They use every key they get.
void StartRecording() {
  quvo::test::StartRecording(false, [](HWND, ULONG msg, MPARAM, MPARAM) {
    return msg == WM_CHAR ? std::optional<MRESULT>(MRFROMLONG(TRUE)) : std::nullopt;
  });
}

// The dialog's commands and notifications go into the same log.
HWND dlg = NULLHANDLE;
// Steps need the dialog's handle while WinDlgBox is still running, so it is taken from WM_INITDLG,
// before the first step. Recorded messages still go on to WinDefDlgProc, which does the dialog's
// real work. After the dialog has ended `dlg` keeps the old handle, and the tests then use it just
// as a value to compare recorded messages with.
MRESULT DialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) dlg = hwnd;
  if (msg == WM_COMMAND || msg == WM_CONTROL) Messages().Record(hwnd, msg, mp1, mp2);
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT FieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Good only while a dialog run with DialogProc is open, which is why tests call it inside their
// steps and not while they build the list of steps.
HWND Item(ULONG id) { return WinWindowFromID(dlg, id); }

POINTL Centre(HWND hwnd) { return quvo::test::Centre(pm::DesktopRectOf(hwnd)); }

// Where a frame with a dialog border, title bar and close box shows its
// close box: 3 pixels of border, a 20-pixel title bar, a 16-pixel box 2
// pixels in from the bar's right end.
POINTL CloseBoxOf(HWND frame) {
  // The 8 and the 10 are half the box's width and half the bar's height, so the point is the
  // middle of the box. A frame whose right edge is 500 and top edge 400 gives (487, 387); y grows
  // upwards on this desktop, so going down from the top means subtracting.
  const RECTL r = pm::DesktopRectOf(frame);
  return POINTL{r.xRight - 3 - 2 - 8, r.yTop - 3 - 10};
}

// The child of `parent` showing this text.
HWND ChildWithText(HWND parent, const std::string& text) {
  // The text must match in full, mnemonic mark included: the No button is found as "~No" and not
  // as "No". With several matches the first in AllWindows()'s order is taken.
  for (HWND hwnd : pm::AllWindows())
    if (WinQueryWindow(hwnd, QW_PARENT) == parent && pm::TextOf(hwnd) == text) return hwnd;
  return NULLHANDLE;
}

// ---- The fixture: a screen, and events as SDL gets them ----

class Screen : public ::testing::Test {
 public:
  void SetUp() override {
    StartRecording();
    // Both classes must exist before a test creates a window or opens a dialog that has a control
    // of theirs.
    ASSERT_TRUE(WinRegisterClass(Anchor(), "test.screen", RecordingProc, 0, 4));
    ASSERT_TRUE(WinRegisterClass(Anchor(), TEST_FIELD_CLASS, FieldProc, 0, 4));
    pm::SetInputSource(nullptr);
    dlg = NULLHANDLE;
    // A step that gives no event would leave the screen waiting for a
    // person: an event of no meaning after each one wakes it to ask for the
    // next.
    steps_.BeforeEach([] { Messages().NewPart(); });
    // Pushed when the step is over, the tick lies behind the step's own events in SDL's queue, so
    // those are taken first.
    steps_.AfterEach([this] {
      SDL_Event tick{};
      tick.type = SDL_USEREVENT;
      Push(tick);
    });
  }

  void TearDown() override {
    // Windows go while the backend is still in place. A test may have destroyed one of them
    // already, as the test of closing the window does with its recorder, so the result is not
    // looked at.
    for (HWND hwnd : made_) WinDestroyWindow(hwnd);
    // The screen backend goes, and SDL with it.
    pm::SetBackend(nullptr);
  }

  // Puts the screen backend in place; on the offscreen driver unless system
  // cursors are needed. False (with the reason said) when no window opens.
  bool Open(bool cursors = false) {
    // SDL reads these variables when it starts its video and makes the renderer, so they are set
    // before MakeScreenBackend is called. They belong to the whole process and outlast the test,
    // which is why they are written over at each Open().
    setenv("SDL_RENDER_DRIVER", "software", 1);  // the picture can be read back
    pm::ScreenOptions options;
    options.title = kTitle;
    options.scale = 1.0;  // whatever the desktop running the tests says
    options.beforeWait = [this] { return steps_.Next(); };
    std::string error;
    std::unique_ptr<pm::Backend> backend;
    // With `cursors` the offscreen try is left out, `backend` stays empty and the X server below
    // is the first choice; `error` is then still empty as well.
    if (!cursors) {
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
      backend = pm::MakeScreenBackend(options, &error);
    }
    if (!backend) {
      XServer* x = XServer::Shared();
      if (!x) {
        // The text in brackets is why the offscreen driver failed, the first of the two failures;
        // without it the message would tell just half of what went wrong.
        reason_ = "no X server could be started (" + error + ")";
        return false;
      }
      setenv("DISPLAY", x->Display().c_str(), 1);
      setenv("SDL_VIDEODRIVER", "x11", 1);
      backend = pm::MakeScreenBackend(options, &error);
    }
    if (!backend) {
      reason_ = error;
      return false;
    }
    pm::SetBackend(std::move(backend));
    // The backend gives no handle to its window, so the window is looked up by title among SDL's
    // low ids. SDL answers null for an id with no window, so gaps are stepped over, and the loop
    // stops at the first match.
    for (Uint32 id = 1; id < 64 && !window_; ++id) {
      SDL_Window* w = SDL_GetWindowFromID(id);
      if (w && std::string(SDL_GetWindowTitle(w)) == kTitle) window_ = w;
    }
    if (!window_) reason_ = "the screen's window is not to be found";
    return window_ != nullptr;
  }

  // Each step runs when the screen next waits; when they run out, no more
  // input comes.
  void Steps(std::vector<Step> steps) {
    // The log is emptied here and BeforeEach opens a part as each step starts. After a run Part(i)
    // therefore holds what arrived from step i up to the start of step i + 1, and PartCount() is
    // the number of steps that ran.
    steps_.Reset(std::move(steps));
    Messages().Clear();
  }
  size_t StepsRun() const { return steps_.stepsRun(); }

  ULONG RunDialog(ULONG id, std::vector<Step> steps) {
    // WinDlgBox returns when the dialog has ended. A step may end it by its input; where no step
    // does, as in the slider tests, the dialog ends because the steps have run out and no more
    // input comes.
    Steps(std::move(steps));
    return WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, DialogProc, Dialogs(), id, nullptr);
  }

  void RunLoop(std::vector<Step> steps) {
    // The loop has no dialog to end it: it returns when the steps run out, or earlier when a
    // window's answer to its input ends it, as WM_CLOSE does.
    Steps(std::move(steps));
    pm::RunMessageLoop(Anchor());
  }

  // (x, y) is the lower left corner in desktop coordinates. The window is on top, with neither
  // owner nor focus, so tests of keys must make it active and give it the focus themselves. It is
  // kept in made_ for TearDown to destroy.
  HWND MakeRecorder(LONG x, LONG y, LONG cx, LONG cy) {
    const HWND hwnd = WinCreateWindow(HWND_DESKTOP, "test.screen", "", WS_VISIBLE, x, y, cx, cy,
                                      NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    made_.push_back(hwnd);
    return hwnd;
  }

  // ---- SDL events, at desktop points ----

  Uint32 WindowId() const { return SDL_GetWindowID(window_); }
  // SDL copies the event into its queue and answers 1; 0 means an event filter dropped it and a
  // negative number an error. ASSERT_EQ leaves this helper alone, so after a failure the calling
  // step still goes on.
  void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

  void Down(POINTL p) { Push(quvo::test::MouseButtonEvent(WindowId(), SDL_MOUSEBUTTONDOWN, p)); }
  void Up(POINTL p) { Push(quvo::test::MouseButtonEvent(WindowId(), SDL_MOUSEBUTTONUP, p)); }
  void Click(POINTL p) {
    Down(p);
    Up(p);
  }
  // `held` says whether the left button is down during the motion: true for a drag, false for a
  // pointer that just passes over.
  void Motion(POINTL p, bool held = true) {
    Push(quvo::test::MouseMotionEvent(WindowId(), p, held));
  }
  // Sends the press without a release. Cases that depend on the key being let go, such as Alt
  // pressed alone, push KeyUp themselves.
  void Key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    Push(quvo::test::KeyEvent(WindowId(), SDL_KEYDOWN, sym, mod));
  }
  void KeyUp(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    Push(quvo::test::KeyEvent(WindowId(), SDL_KEYUP, sym, mod));
  }
  // SDL reports typed characters apart from the key presses that made them. A case that imitates a
  // real keyboard thus pushes Key and then Text, and the window should still get one character and
  // not two.
  void Text(const char* utf8) { Push(quvo::test::TextEvent(WindowId(), utf8)); }
  void WindowEvent(Uint8 event) { Push(quvo::test::WindowEvent(WindowId(), event)); }

  // What the window shows now, as DrawWindow's pictures are laid out.
  pm::Picture Shown() const {
    pm::Picture p;
    // The size is the renderer's, in pixels. Rows are packed with no padding, which is what the
    // pitch of width * 3 tells SDL, so the buffer can be compared byte by byte with a drawn
    // picture. A desktop of 1024 by 768 gives 2,359,296 bytes; the cast makes the product size_t
    // from its first factor on.
    SDL_GetRendererOutputSize(SDL_GetRenderer(window_), &p.width, &p.height);
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    EXPECT_EQ(SDL_RenderReadPixels(SDL_GetRenderer(window_), nullptr, SDL_PIXELFORMAT_RGB24,
                                   p.rgb.data(), p.width * 3),
              0)
        << SDL_GetError();
    return p;
  }

  // Found by Open() and not owned here. It goes when TearDown takes the backend away, so nothing
  // may use it after that.
  SDL_Window* window_ = nullptr;
  // Why Open() returned false; tests put it into their failure or skip message.
  std::string reason_;
  StepRunner steps_;
  std::vector<HWND> made_;
};

// GTEST_FAIL returns from the function it stands in, so this belongs directly in a test's body:
// inside a helper it would leave the helper and let the test run on without a window. The
// arguments are passed to Open(), and there may be none.
#define OPEN_SCREEN(...) \
  if (!Open(__VA_ARGS__)) GTEST_FAIL() << "no screen: " << reason_

void ExpectSamePicture(const pm::Picture& shown, const pm::Picture& drawn) {
  // The sizes are settled first because the loop below indexes `drawn` by the length of `shown`. A
  // failure here returns to the caller, which carries on.
  ASSERT_EQ(shown.width, drawn.width);
  ASSERT_EQ(shown.height, drawn.height);
  size_t differ = 0;
  // Counting the differing bytes gives one failure with a total; an expectation inside the loop
  // could print a line for millions of bytes.
  for (size_t i = 0; i < shown.rgb.size(); ++i) differ += shown.rgb[i] != drawn.rgb[i];
  EXPECT_EQ(differ, 0u) << "bytes that differ from the drawn desktop";
}

// ---- The mouse and keys in a dialog ----

TEST_F(Screen, ClicksKeysAndTheWindowsCloseEndADialogAsTheyShould) {
  OPEN_SCREEN();
  // The actions get the fixture as an argument and call Item() when they run. At the time this
  // table is built no dialog is open and `dlg` is null.
  struct Case {
    const char* what;
    std::function<void(Screen&)> act;
    ULONG result;
  } cases[] = {
      {"a click on OK", [](Screen& s) { s.Click(Centre(Item(ID_L_OK))); }, ID_L_OK},
      {"a click on Close", [](Screen& s) { s.Click(Centre(Item(ID_L_CLOSE))); }, ID_L_CLOSE},
      {"a press on Close let go beside it",
       [](Screen& s) {
         // Letting go 20 pixels left of and below the button must not count as a click. Esc then
         // ends the dialog, so DID_CANCEL shows that Close was not taken; had the release counted,
         // the result would have been ID_L_CLOSE.
         const RECTL r = pm::DesktopRectOf(Item(ID_L_CLOSE));
         s.Down(Centre(Item(ID_L_CLOSE)));
         s.Motion({r.xLeft - 20, r.yBottom - 20});
         s.Up({r.xLeft - 20, r.yBottom - 20});
         s.Key(SDLK_ESCAPE);
       },
       DID_CANCEL},
      {"Enter", [](Screen& s) { s.Key(SDLK_RETURN); }, ID_L_OK},
      {"the keypad's Enter", [](Screen& s) { s.Key(SDLK_KP_ENTER); }, ID_L_OK},
      {"Esc", [](Screen& s) { s.Key(SDLK_ESCAPE); }, DID_CANCEL},
      {"Alt with a mnemonic", [](Screen& s) { s.Key(SDLK_c, KMOD_LALT); }, ID_L_CLOSE},
      {"the title bar's close box", [](Screen& s) { s.Click(CloseBoxOf(dlg)); }, DID_CANCEL},
      {"closing the screen's window", [](Screen& s) { s.WindowEvent(SDL_WINDOWEVENT_CLOSE); },
       DID_CANCEL},
      {"the quit SDL is sent", [](Screen& s) { s.Push(SDL_Event{SDL_QUIT}); }, DID_CANCEL},
  };
  // Each case opens the dialog anew, so no focus or pressed button is carried from one case to the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ULONG result = RunDialog(DLG_LAYOUT, {[&] { c.act(*this); }});
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(StepsRun(), 1u) << "the dialog ended on the first input";
  }
}

TEST_F(Screen, AClickOnAButtonGivesItsCommandFromTheMouse) {
  OPEN_SCREEN();
  RunDialog(DLG_LAYOUT, {[&] { Click(Centre(Item(ID_L_CLOSE))); }});
  ASSERT_EQ(Messages().PartCount(), 1u);
  // The first half of mp2 says that a push button gave the command, the second half that the
  // pointer was used and not the keyboard.
  EXPECT_TRUE(SameMessages(Messages().Part(0), {{dlg, WM_COMMAND, MPFROMSHORT(ID_L_CLOSE),
                                                 MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE)}}));
}

TEST_F(Screen, DraggingTheArmFollowsThePointerAndSnapsAndTheShaftStepsIt) {
  OPEN_SCREEN();
  // The slider: 10 increments over 120 pixels, the arm 10 wide, so its
  // centre stands on 5 + 110 * i / 9.
  auto xOf = [](HWND slider, double increment) {
    // The arm's centre can travel 120 - 10 = 110 pixels, cut into 9 gaps by the 10 positions;
    // adding 0.5 before the cast rounds to the nearest pixel. Increment 3 is 36.67 along, so 37,
    // and lies 42 pixels from the slider's left edge. Fractions are allowed, so a drag can stop
    // between two positions.
    return pm::DesktopRectOf(slider).xLeft + 5 + static_cast<LONG>(110 * increment / 9 + 0.5);
  };
  std::vector<LONG> arms;
  HWND slider = NULLHANDLE;
  LONG y = 0;
  RunDialog(DLG_LAYOUT, {[&] {
                           slider = Item(ID_L_SLIDER);
                           y = Centre(slider).y;
                           arms.push_back(SliderArm(slider));
                           Down({xOf(slider, 0), y});
                           // Twelve motions, from 0.25 to 3.0. Quarters are exact in binary, so
                           // the sum reaches 3.0 itself and the last motion lies right on
                           // increment 3.
                           for (double at = 0.25; at <= 3.0; at += 0.25)
                             Motion({xOf(slider, at), y});
                         },
                         [&] {
                           // A step first reads what the step before it caused: its events are
                           // handled between the two. That is why each reading belongs to the
                           // input one step back, and why a last step with no input is needed.
                           arms.push_back(SliderArm(slider));
                           // Nearer 7 than 6, off the shaft's line.
                           Motion({xOf(slider, 6.6), y + 30});
                           Up({xOf(slider, 6.6), y + 30});
                         },
                         [&] {
                           arms.push_back(SliderArm(slider));
                           // The arm is at 7 and the click at 9, yet the arm goes to 8: a click on
                           // the shaft moves it one increment towards the pointer and does not
                           // bring it there.
                           Click({xOf(slider, 9), y});  // the shaft, right of the arm
                         },
                         [&] {
                           arms.push_back(SliderArm(slider));
                           Click({xOf(slider, 1), y});
                         },
                         [&] { arms.push_back(SliderArm(slider)); }});
  // In order: untouched, dragged to 3, let go at 6.6 and snapped to 7, one step right to 8, one
  // step left back to 7.
  EXPECT_EQ(arms, (std::vector<LONG>{0, 3, 7, 8, 7}));
  const MPARAM sliderId = MPFROM2SHORT(ID_L_SLIDER, SLN_CHANGE);
  ASSERT_EQ(Messages().PartCount(), 5u);
  // back() on an empty vector is undefined, so the part must be known to hold something first.
  // Just its last message is compared, as the test sets no number of changes for the way from 3 to
  // 7.
  ASSERT_FALSE(Messages().Part(1).empty());
  EXPECT_EQ(Messages().Part(1).back(), (RecordedMessage{dlg, WM_CONTROL, sliderId, 7}))
      << "once let go";
  EXPECT_TRUE(SameMessages(Messages().Part(2), {{dlg, WM_CONTROL, sliderId, 8}}));
  EXPECT_TRUE(SameMessages(Messages().Part(3), {{dlg, WM_CONTROL, sliderId, 7}}));
}

// The shaft held down steps the arm when the clock says so, the screen's
// wait ending at the repeat's time with no event to wake it. The clock is the
// test's own: it stands still while the screen waits.
TEST_F(Screen, AHeldShaftStepsWhenTheWaitReachesItsTime) {
  OPEN_SCREEN();
  // Steps move this variable forward by hand, so the result does not depend on how fast the
  // machine is.
  std::chrono::steady_clock::time_point now{};
  pm::SetClock([&now] { return now; });
  // The clock given above refers to the local `now`. This guard is declared after `now` and so is
  // destroyed before it, putting the real clock back before the reference would dangle, and doing
  // so on an early return as well.
  struct ClockBack {
    ~ClockBack() { pm::SetClock(nullptr); }
  } clockBack;
  std::vector<LONG> arms;
  HWND slider = NULLHANDLE;
  POINTL shaft{};
  RunDialog(DLG_LAYOUT,
            {[&] {
               slider = Item(ID_L_SLIDER);
               const RECTL r = pm::DesktopRectOf(slider);
               // Two pixels inside the slider's right end. The arm goes no further than 3 of its
               // 10 positions here, so the point stays on the shaft to its right during the whole
               // test.
               shaft = POINTL{r.xRight - 2, Centre(slider).y};  // right of the arm
               Motion(shaft, false);
               Down(shaft);
             },
             [&] {
               arms.push_back(SliderArm(slider));
               // No event comes with this change of time but the tick after the step. The arm
               // steps because the repeat is due at the new time, which the next reading shows.
               now += pm::kRepeatDelay;
             },
             [&] {
               arms.push_back(SliderArm(slider));
               now += pm::kRepeatInterval;
             },
             [&] {
               arms.push_back(SliderArm(slider));
               Up(shaft);
             },
             [&] { now += pm::kRepeatInterval * 10; }, [&] { arms.push_back(SliderArm(slider)); }});
  // The press itself steps the arm to 1, the first delay brings 2, one interval more brings 3. Ten
  // further intervals after the button is let go add nothing.
  EXPECT_EQ(arms, (std::vector<LONG>{1, 2, 3, 3}));
}

TEST_F(Screen, TabBackTabAndTheSlidersKeysMoveTheFocusAndTheArm) {
  OPEN_SCREEN();
  // Each row is a key with the focus and arm expected after it, and rows build on the ones before.
  // The arm runs from 0 to 99: End, Left and Down give 99, 98, 97, Home gives 0, and Left at 0
  // stays there.
  struct Case {
    SDL_Keycode sym;
    Uint16 mod;
    USHORT focus;
    LONG arm;
  } cases[] = {
      {SDLK_TAB, KMOD_NONE, ID_K_APPLY, 0},    {SDLK_TAB, KMOD_NONE, ID_K_DEFAULT, 0},
      {SDLK_TAB, KMOD_NONE, ID_K_FIELD, 0},    {SDLK_TAB, KMOD_NONE, ID_K_SLIDER, 0},
      {SDLK_TAB, KMOD_LSHIFT, ID_K_FIELD, 0},  {SDLK_TAB, KMOD_RSHIFT, ID_K_DEFAULT, 0},
      {SDLK_TAB, KMOD_NONE, ID_K_FIELD, 0},    {SDLK_TAB, KMOD_NONE, ID_K_SLIDER, 0},
      {SDLK_RIGHT, KMOD_NONE, ID_K_SLIDER, 1}, {SDLK_UP, KMOD_NONE, ID_K_SLIDER, 2},
      {SDLK_END, KMOD_NONE, ID_K_SLIDER, 99},  {SDLK_LEFT, KMOD_NONE, ID_K_SLIDER, 98},
      {SDLK_DOWN, KMOD_NONE, ID_K_SLIDER, 97}, {SDLK_HOME, KMOD_NONE, ID_K_SLIDER, 0},
      {SDLK_LEFT, KMOD_NONE, ID_K_SLIDER, 0},  {SDLK_F5, KMOD_NONE, ID_K_SLIDER, 0},
  };
  std::vector<Step> steps;
  std::vector<std::pair<USHORT, LONG>> got;
  auto note = [&] { got.emplace_back(FocusId(), SliderArm(Item(ID_K_SLIDER))); };
  steps.push_back([&] { note(); });  // the first tab stop has the focus
  for (const Case& c : cases) {
    // Noting a key's effect and pressing the next key must happen in one step, so the last step in
    // the list is wrapped in one that runs it and then adds a key. The old step is copied into
    // `previous`, because its place in the vector is being overwritten. `c` refers to an element
    // of `cases`, which outlives the run.
    steps.back() = [&, previous = steps.back()] {
      previous();
      Key(c.sym, c.mod);
    };
    steps.push_back(note);
  }
  steps.back() = [&, previous = steps.back()] {
    previous();
    Key(SDLK_ESCAPE);
  };
  EXPECT_EQ(RunDialog(DLG_KEYS, steps), static_cast<ULONG>(DID_CANCEL));
  // 16 keys give 17 notes: the first is taken before any key, so the state after key i is got[i +
  // 1].
  ASSERT_EQ(got.size(), std::size(cases) + 1);
  EXPECT_EQ(got[0], (std::pair<USHORT, LONG>{ID_K_SLIDER, 0}));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got[i + 1], (std::pair<USHORT, LONG>{cases[i].focus, cases[i].arm}))
        << "after key " << i << " (" << SDL_GetKeyName(cases[i].sym) << ")";
  }
}

TEST_F(Screen, EachKeyGivesWhatTheAutomationGivesForIt) {
  OPEN_SCREEN();
  const HWND target = MakeRecorder(100, 100, 200, 100);
  // Keys go to the window with the focus, so the recorder must have it before either kind of input
  // is given.
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, target));
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, target));
  // Builds a WM_CHAR as the recorder logs it: flags and a repeat count of 1 in mp1, the character
  // and the virtual key in mp2.
  auto wmChar = [&](USHORT flags, USHORT ch, USHORT vk) {
    return RecordedMessage{target, WM_CHAR, MPFROM2SHORT(flags, 1), MPFROM2SHORT(ch, vk)};
  };
  // With `automation` set, the SDL events must give just what that call gives. Without it they
  // must give `also`, and an empty `also` means that no message may arrive. In the case of text
  // with a space, "a b" is expected to give a and b alone, since the space comes with the Space
  // key itself.
  struct Case {
    const char* what;
    std::function<void(Screen&)> sdl;
    std::function<void()> automation;        // what a person's key means
    std::vector<RecordedMessage> also = {};  // for keys the automation has no call for
  } cases[] = {
      {"Enter", [](Screen& s) { s.Key(SDLK_RETURN); }, [] { pm::PressKey(pm::Key::Enter); }},
      {"keypad Enter", [](Screen& s) { s.Key(SDLK_KP_ENTER); },
       [] { pm::PressKey(pm::Key::Enter); }},
      {"Esc", [](Screen& s) { s.Key(SDLK_ESCAPE); }, [] { pm::PressKey(pm::Key::Esc); }},
      {"Tab", [](Screen& s) { s.Key(SDLK_TAB); }, [] { pm::PressKey(pm::Key::Tab); }},
      {"Shift+Tab", [](Screen& s) { s.Key(SDLK_TAB, KMOD_LSHIFT); },
       [] { pm::PressKey(pm::Key::BackTab); }},
      {"Space, with the text it types",
       [](Screen& s) {
         // A keyboard sends both events for one stroke. The window must see a single Space, so the
         // text must not add a second character.
         s.Key(SDLK_SPACE);
         s.Text(" ");
       },
       [] { pm::PressKey(pm::Key::Space); }},
      {"Left", [](Screen& s) { s.Key(SDLK_LEFT); }, [] { pm::PressKey(pm::Key::Left); }},
      {"Right", [](Screen& s) { s.Key(SDLK_RIGHT); }, [] { pm::PressKey(pm::Key::Right); }},
      {"Up", [](Screen& s) { s.Key(SDLK_UP); }, [] { pm::PressKey(pm::Key::Up); }},
      {"Down", [](Screen& s) { s.Key(SDLK_DOWN); }, [] { pm::PressKey(pm::Key::Down); }},
      {"Home", [](Screen& s) { s.Key(SDLK_HOME); }, [] { pm::PressKey(pm::Key::Home); }},
      {"End", [](Screen& s) { s.Key(SDLK_END); }, [] { pm::PressKey(pm::Key::End); }},
      {"PageUp", [](Screen& s) { s.Key(SDLK_PAGEUP); }, [] { pm::PressKey(pm::Key::PageUp); }},
      {"PageDown", [](Screen& s) { s.Key(SDLK_PAGEDOWN); },
       [] { pm::PressKey(pm::Key::PageDown); }},
      {"Shift+Left", [](Screen& s) { s.Key(SDLK_LEFT, KMOD_LSHIFT); },
       [] { pm::PressKeyWithShift(pm::Key::Left); }},
      {"Shift+End", [](Screen& s) { s.Key(SDLK_END, KMOD_RSHIFT); },
       [] { pm::PressKeyWithShift(pm::Key::End); }},
      {"Shift+PageDown", [](Screen& s) { s.Key(SDLK_PAGEDOWN, KMOD_LSHIFT); },
       [] { pm::PressKeyWithShift(pm::Key::PageDown); }},
      {"Alt+M, with the text it types",
       [](Screen& s) {
         s.Key(SDLK_m, KMOD_LALT);
         s.Text("m");
       },
       [] { pm::PressMnemonic('m'); }},
      {"Alt+M, then the letter typed alone",
       [](Screen& s) {
         // The press of Shift stands between the mnemonic and the text. The text can then no
         // longer be what Alt+M typed, so it must arrive as a plain 'm' after the mnemonic, where
         // the case above must swallow it.
         s.Key(SDLK_m, KMOD_RALT);
         s.Key(SDLK_LSHIFT, KMOD_LSHIFT);
         s.Text("m");
       },
       nullptr,
       {wmChar(KC_CHAR | KC_ALT, 'm', 0), wmChar(KC_CHAR, 'm', 0)}},
      {"Ctrl+A, with any text it types",
       [](Screen& s) {
         s.Key(SDLK_a, KMOD_LCTRL);
         s.Text("a");
       },
       [] { pm::PressControl('a'); }},
      {"Ctrl+Shift+S, with any text it types",
       [](Screen& s) {
         s.Key(SDLK_s, KMOD_RCTRL | KMOD_LSHIFT);
         s.Text("S");
       },
       [] { pm::PressControl('s', true); }},
      {"Ctrl+Alt+F, a shortcut and no mnemonic",
       [](Screen& s) { s.Key(SDLK_f, KMOD_LCTRL | KMOD_LALT); },
       [] { pm::PressControl('f', false, true); }},
      {"Alt pressed and released alone",
       [](Screen& s) {
         s.Key(SDLK_LALT, KMOD_LALT);
         s.KeyUp(SDLK_LALT);
       },
       [] { pm::PressKey(pm::Key::Alt); }},
      {"the right Alt alone, held long enough to repeat",
       [](Screen& s) {
         // A held key repeats as further presses with no release between them. They must not make
         // Alt count as used with another key, nor give a second message.
         s.Key(SDLK_RALT, KMOD_RALT);
         s.Key(SDLK_RALT, KMOD_RALT);
         s.KeyUp(SDLK_RALT);
       },
       [] { pm::PressKey(pm::Key::Alt); }},
      {"F10", [](Screen& s) { s.Key(SDLK_F10); }, [] { pm::PressKey(pm::Key::F10); }},
      {"Shift+F10", [](Screen& s) { s.Key(SDLK_F10, KMOD_LSHIFT); },
       [] { pm::PressKeyWithShift(pm::Key::F10); }},
      {"Alt not alone: a key between, Ctrl with it, the window left between",
       [](Screen& s) {
         // Three ways for Alt to stop being alone, one after the other: F5 pressed meanwhile, Ctrl
         // held with it, and the window losing the focus before the release. The release of F10 at
         // the end is silent too, because F10 acts when pressed. One message from the whole row
         // fails the case.
         s.Key(SDLK_LALT, KMOD_LALT);
         s.Key(SDLK_F5, KMOD_LALT);
         s.KeyUp(SDLK_LALT);
         s.Key(SDLK_LALT, KMOD_LALT | KMOD_LCTRL);
         s.KeyUp(SDLK_LALT, KMOD_LCTRL);
         s.Key(SDLK_LALT, KMOD_LALT);
         s.WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
         s.KeyUp(SDLK_LALT);
         s.KeyUp(SDLK_F10);
       },
       nullptr},
      {"Ctrl+1", [](Screen& s) { s.Key(SDLK_1, KMOD_LCTRL); }, [] { pm::PressControl('1'); }},
      {"Ctrl+=", [](Screen& s) { s.Key(SDLK_EQUALS, KMOD_RCTRL); }, [] { pm::PressControl('='); }},
      {"Ctrl++ (Shift and =)", [](Screen& s) { s.Key(SDLK_EQUALS, KMOD_LCTRL | KMOD_LSHIFT); },
       [] { pm::PressControl('=', true); }},
      {"Ctrl and the keypad's +", [](Screen& s) { s.Key(SDLK_KP_PLUS, KMOD_LCTRL); },
       [] { pm::PressControl('+'); }},
      {"Ctrl+-", [](Screen& s) { s.Key(SDLK_MINUS, KMOD_LCTRL); }, [] { pm::PressControl('-'); }},
      // Space and the keys that type are told when they are let go.
      {"Space let go",
       [](Screen& s) { s.KeyUp(SDLK_SPACE); },
       nullptr,
       {wmChar(KC_VIRTUALKEY | KC_CHAR | KC_KEYUP, ' ', VK_SPACE)}},
      {"Backslash let go, and with Shift",
       [](Screen& s) {
         s.KeyUp(SDLK_BACKSLASH);
         s.KeyUp(SDLK_BACKSLASH, KMOD_LSHIFT);
       },
       nullptr,
       {wmChar(KC_CHAR | KC_KEYUP, '\\', 0), wmChar(KC_CHAR | KC_KEYUP | KC_SHIFT, '\\', 0)}},
      // Let go whatever is held with them then, which the flags tell.
      {"keys let go with Ctrl or Alt held",
       [](Screen& s) {
         s.KeyUp(SDLK_a, KMOD_LCTRL);
         s.KeyUp(SDLK_SPACE, KMOD_LALT);
       },
       nullptr,
       {wmChar(KC_CHAR | KC_KEYUP | KC_CTRL, 'a', 0),
        wmChar(KC_VIRTUALKEY | KC_CHAR | KC_KEYUP | KC_ALT, ' ', VK_SPACE)}},
      {"keys let go of no meaning",
       [](Screen& s) {
         s.KeyUp(SDLK_RETURN);
         s.KeyUp(SDLK_LSHIFT);
         s.KeyUp(SDLK_F5);
       },
       nullptr},
      {"keys of no meaning",
       [](Screen& s) {
         s.Key(SDLK_F5);
         s.Key(SDLK_LSHIFT, KMOD_LSHIFT);
         // With the GUI key held too, Ctrl+S is no shortcut of the program's and must give
         // nothing.
         s.Key(SDLK_s, KMOD_LCTRL | KMOD_LGUI);
       },
       nullptr},
      {"Backspace",
       [](Screen& s) { s.Key(SDLK_BACKSPACE); },
       nullptr,
       {wmChar(KC_VIRTUALKEY, 0, VK_BACKSPACE)}},
      {"Delete",
       [](Screen& s) { s.Key(SDLK_DELETE); },
       nullptr,
       {wmChar(KC_VIRTUALKEY, 0, VK_DELETE)}},
      {"typed text",
       [](Screen& s) { s.Text("a\xC3\xA9Z"); },
       nullptr,
       {wmChar(KC_CHAR, 'a', 0), wmChar(KC_CHAR, 0xE9, 0), wmChar(KC_CHAR, 'Z', 0)}},
      {"typed text with a space in it",
       [](Screen& s) { s.Text("a b"); },
       nullptr,
       {wmChar(KC_CHAR, 'a', 0), wmChar(KC_CHAR, 'b', 0)}},
  };
  // Each case twice: the automation's call, then the SDL events; what a
  // step gives is seen in its own list.
  std::vector<Step> steps;
  for (const Case& c : cases) {
    // Automation goes to the even parts and SDL to the odd ones. A case without an automation call
    // still gets its empty step, so that case i stays at parts 2i and 2i + 1.
    steps.push_back([&c] {
      if (c.automation) c.automation();
    });
    steps.push_back([&c, this] { c.sdl(*this); });
  }
  steps.push_back([] {});
  RunLoop(steps);
  ASSERT_EQ(Messages().PartCount(), 2 * std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    // What step k gives is seen while step k + 1 is waited for.
    const std::vector<RecordedMessage>& byAutomation = Messages().Part(2 * i);
    const std::vector<RecordedMessage>& bySdl = Messages().Part(2 * i + 1);
    if (cases[i].automation) {
      // Checked apart from the comparison, because two empty lists would also be the same: a key
      // that had stopped working in both ways would pass.
      EXPECT_EQ(byAutomation.size(), 1u);
      EXPECT_TRUE(SameMessages(bySdl, byAutomation));
    } else {
      EXPECT_TRUE(SameMessages(bySdl, cases[i].also));
    }
  }
}

TEST_F(Screen, ThePointerReachesTheWindowAtThePixelItIsOn) {
  OPEN_SCREEN();
  const HWND target = MakeRecorder(100, 100, 200, 100);  // desktop x 100..299, y 100..199
  // Stands for "the window gets nothing". It cannot be mistaken for a real position, as the
  // window's own coordinates end at (199, 99).
  const MPARAM missed = MPFROM2SHORT(0xFFFF, 0xFFFF);
  struct Case {
    POINTL at;
    MPARAM local;  // where the window gets it, or `missed`
  } cases[] = {
      {{100, 100}, MPFROM2SHORT(0, 0)},
      {{299, 199}, MPFROM2SHORT(199, 99)},
      {{100, 199}, MPFROM2SHORT(0, 99)},
      {{299, 100}, MPFROM2SHORT(199, 0)},
      {{150, 130}, MPFROM2SHORT(50, 30)},
      {{99, 150}, missed},
      {{300, 150}, missed},
      {{150, 99}, missed},
      {{150, 200}, missed},
  };
  std::vector<Step> steps;
  for (const Case& c : cases) {
    steps.push_back([&c, this] {
      // The motion has no button held, then comes a press and a release, so a hit gives three
      // messages, all at the same local point. The points tried are the window's four corners, one
      // inside, and one pixel beyond each side, where a mistake of a single pixel would show.
      Motion(c.at, false);
      Click(c.at);
    });
  }
  RunLoop(steps);
  ASSERT_EQ(Messages().PartCount(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    std::vector<RecordedMessage> expected;
    if (cases[i].local != missed) {
      for (ULONG msg : {WM_MOUSEMOVE, WM_BUTTON1DOWN, WM_BUTTON1UP})
        expected.push_back({target, msg, cases[i].local, 0});
    }
    std::vector<RecordedMessage> mouse;
    // Other messages may come along with a click, so the log is cut down to the mouse's. mp2 is
    // set to 0 on both sides because just the window, the message and the position are under test.
    for (const RecordedMessage& s : Messages().Part(i))
      if (s.msg >= WM_MOUSEMOVE && s.msg <= WM_BUTTON1UP)
        mouse.push_back({s.hwnd, s.msg, s.mp1, 0});
    EXPECT_TRUE(SameMessages(mouse, expected));
  }
}

TEST_F(Screen, DoubleClicksAndTheWheelGiveWhatTheAutomationGivesForThem) {
  OPEN_SCREEN();
  const HWND target = MakeRecorder(100, 100, 200, 100);
  const POINTL at{150, 130};
  auto wheel = [this, at](int y, Uint32 direction) {
    Push(quvo::test::WheelEvent(WindowId(), at, y, direction));
  };
  // SDL counts the clicks itself and puts the count into the press: 1 for a first press, 2 for the
  // second of a double click. The helper's event is therefore changed before it is pushed.
  auto press = [this, at](Uint8 clicks) {
    SDL_Event e = MouseButtonEvent(WindowId(), SDL_MOUSEBUTTONDOWN, at);
    e.button.clicks = clicks;
    Push(e);
    Up(at);
  };
  struct Case {
    const char* what;
    std::function<void()> sdl;
    std::function<void()> automation;
  } cases[] = {
      {"a double click",
       [&] {
         press(1);
         press(2);
       },
       [&] { pm::DoubleClickAt(at); }},
      {"the middle button",
       [&] {
         for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
           SDL_Event e = MouseButtonEvent(WindowId(), type, at);
           e.button.button = SDL_BUTTON_MIDDLE;
           Push(e);
         }
       },
       [&] {
         pm::MiddleDown(at);
         pm::MiddleUp(at);
       }},
      // The keys held when the wheel turns are the keyboard's as SDL has
      // them then.
      {"the wheel with Shift and Ctrl held",
       [&] {
         // The wheel event carries no modifier keys, so they are set in SDL's keyboard state. The
         // state stays until it is changed, and must still hold when the event is taken after this
         // step; the next automation step clears it.
         SDL_SetModState(static_cast<SDL_Keymod>(KMOD_LSHIFT | KMOD_RCTRL));
         wheel(1, SDL_MOUSEWHEEL_NORMAL);
       },
       [&] { pm::TurnWheel(at, 1, KC_SHIFT | KC_CTRL); }},
      {"the wheel away from the person", [&] { wheel(2, SDL_MOUSEWHEEL_NORMAL); },
       [&] { pm::TurnWheel(at, 2); }},
      {"the wheel towards, flipped", [&] { wheel(1, SDL_MOUSEWHEEL_FLIPPED); },
       [&] { pm::TurnWheel(at, -1); }},
  };
  std::vector<Step> steps;
  for (const Case& c : cases) {
    steps.push_back([&c] {
      SDL_SetModState(KMOD_NONE);
      c.automation();
    });
    steps.push_back([&c] { c.sdl(); });
  }
  steps.push_back([] {});
  RunLoop(steps);
  SDL_SetModState(KMOD_NONE);
  ASSERT_EQ(Messages().PartCount(), 2 * std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    auto mouse = [&](size_t part) {
      std::vector<RecordedMessage> out;
      // Picks the target's button and wheel messages by their range of numbers. WM_CHAR is left
      // out by name, since a range of message numbers can take in more than the mouse's.
      for (const RecordedMessage& m : Messages().Part(part))
        if (m.hwnd == target && m.msg >= WM_BUTTON1DOWN && m.msg <= WM_MOUSEWHEEL &&
            m.msg != WM_CHAR)
          out.push_back(m);
      return out;
    };
    EXPECT_FALSE(mouse(2 * i).empty());
    EXPECT_TRUE(SameMessages(mouse(2 * i + 1), mouse(2 * i)));
  }
  // The comparison above shows that both ways agree, not that they are right, so the order is
  // spelled out once: the second press gives WM_BUTTON1DOWN and then WM_BUTTON1DBLCLK before its
  // release. Positions are set to 0 as they were compared already.
  const std::vector<RecordedMessage> doubled = [&] {
    std::vector<RecordedMessage> out;
    for (const RecordedMessage& m : Messages().Part(1)) out.push_back({m.hwnd, m.msg, 0, 0});
    return out;
  }();
  EXPECT_TRUE(SameMessages(doubled, {{target, WM_BUTTON1DOWN, 0, 0},
                                     {target, WM_BUTTON1UP, 0, 0},
                                     {target, WM_BUTTON1DOWN, 0, 0},
                                     {target, WM_BUTTON1DBLCLK, 0, 0},
                                     {target, WM_BUTTON1UP, 0, 0}}));
  // The last wheel message is from the flipped case: SDL reports 1 with the direction reversed,
  // which must arrive as -1, a turn towards the person.
  EXPECT_EQ(Messages().Only({WM_MOUSEWHEEL}).back().mp2, MPFROMSHORT(static_cast<USHORT>(-1)));
}

TEST_F(Screen, EntryFieldsCutCopyAndPasteThroughTheScreensClipboard) {
  OPEN_SCREEN();
  const HWND owner = MakeRecorder(100, 100, 300, 100);
  const HWND field = WinCreateWindow(owner, WC_ENTRYFIELD, "", WS_VISIBLE | WS_TABSTOP, 10, 10, 200,
                                     24, owner, HWND_TOP, 5, nullptr, nullptr);
  ASSERT_NE(field, NULLHANDLE);
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, owner));
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, field));
  std::string copied;
  // The paste takes just the first line, "from elsewhere". Shift+Left twice from its end selects
  // "re", which Ctrl+C copies; that is read in the next step, before Ctrl+A and Ctrl+X take the
  // whole text out and overwrite the clipboard.
  RunLoop({[] { SDL_SetClipboardText("from elsewhere\nsecond line"); },
           [this] { Key(SDLK_v, KMOD_LCTRL); },
           [this] {
             Key(SDLK_LEFT, KMOD_LSHIFT);
             Key(SDLK_LEFT, KMOD_LSHIFT);
             Key(SDLK_c, KMOD_RCTRL);
           },
           [&] {
             // SDL hands over a copy that the caller must give back with SDL_free. It is put into
             // a std::string first so that it can be checked after the loop.
             char* text = SDL_GetClipboardText();
             copied = text ? text : "";
             SDL_free(text);
             Key(SDLK_a, KMOD_LCTRL);
             Key(SDLK_x, KMOD_LCTRL);
           },
           [] {}});
  EXPECT_EQ(copied, "re");
  EXPECT_EQ(pm::TextOf(field), "");
  // The library and SDL are both asked, to show that they share one clipboard and not two that
  // happen to be filled alike.
  EXPECT_EQ(pm::ClipboardText(), "from elsewhere");
  char* text = SDL_GetClipboardText();
  EXPECT_STREQ(text, "from elsewhere");
  SDL_free(text);
}

// ---- Frames ----------------------------------------------------------------

TEST_F(Screen, DraggingATitleBarMovesTheFrameWithEveryMotion) {
  OPEN_SCREEN();
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
  HWND client = NULLHANDLE;
  const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "test.screen", "Frame", 0,
                                        NULLHANDLE, 0, &client);
  made_.push_back(frame);
  ASSERT_TRUE(
      WinSetWindowPos(frame, NULLHANDLE, 100, 100, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW));
  // The title bar spans y 277..297 on the desktop.
  std::vector<POINTL> at;
  auto where = [&] {
    SWP swp;
    WinQueryWindowPos(frame, &swp);
    at.push_back({swp.x, swp.y});
  };
  RunLoop({[&] {
             // The press lies in the title bar, and the frame keeps its distance from the pointer.
             // Ten motions lead from (150, 287) to (180, 267), which is 30 right and 20 down, so
             // the frame goes from (100, 100) to (130, 80).
             Down({150, 287});
             for (LONG i = 1; i <= 10; ++i) Motion({150 + 3 * i, 287 - 2 * i});
           },
           [&] {
             where();
             // From (180, 267) to (60, 317) is 120 left and 50 up, so the frame ends at (10, 130),
             // the same place whether reckoned by single motions or from the press.
             for (LONG i = 1; i <= 10; ++i) Motion({180 - 12 * i, 267 + 5 * i});
             Up({60, 317});
           },
           [&] {
             where();
             // With no button held this motion must leave the frame where it is; the third
             // position shows that the release ended the drag.
             Motion({400, 400}, false);
           },
           where});
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ((std::vector<LONG>{at[0].x, at[0].y}), (std::vector<LONG>{130, 80}));
  EXPECT_EQ((std::vector<LONG>{at[1].x, at[1].y}), (std::vector<LONG>{10, 130}));
  EXPECT_EQ((std::vector<LONG>{at[2].x, at[2].y}), (std::vector<LONG>{10, 130})) << "let go";
  // The press and release belong to the title bar. The client is the recorder here, so a button
  // message in the log would mean that they had slipped through to it.
  for (const RecordedMessage& s : Messages().all())
    EXPECT_FALSE(s.msg == WM_BUTTON1DOWN || s.msg == WM_BUTTON1UP) << "the client got " << s;
}

TEST_F(Screen, ClosingTheWindowAsksTheActiveWindowOrEndsTheWait) {
  OPEN_SCREEN();
  const HWND active = MakeRecorder(100, 100, 200, 100);
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, active));
  // With an active window, closing the screen is a request to that window: it gets WM_CLOSE, and
  // the loop ends through the window's handling of it.
  RunLoop({[&] { WindowEvent(SDL_WINDOWEVENT_CLOSE); }});
  ASSERT_GE(Messages().PartCount(), 1u);
  EXPECT_TRUE(SameMessages(Messages().Part(0), {{active, WM_CLOSE, 0, 0}}));
  EXPECT_EQ(StepsRun(), 1u) << "WM_CLOSE ended the loop";

  // Now no window is there to be asked, so the close must end the wait by itself. The second step
  // is there to fail if the screen waits again.
  WinDestroyWindow(active);
  ASSERT_EQ(WinQueryActiveWindow(HWND_DESKTOP), NULLHANDLE);
  RunLoop({[&] { WindowEvent(SDL_WINDOWEVENT_CLOSE); }, [] { ADD_FAILURE() << "waited on"; }});
  EXPECT_EQ(StepsRun(), 1u);
}

// ---- Message boxes ---------------------------------------------------------

TEST_F(Screen, AMessageBoxOnTheScreenIsAnsweredThereAndRecorded) {
  OPEN_SCREEN();
  const HWND owner = MakeRecorder(600, 500, 200, 100);
  struct Case {
    const char* what;
    ULONG style;
    std::function<void(Screen&, HWND box)> act;
    ULONG result;
  } cases[] = {
      {"OK clicked", MB_OK, [](Screen& s, HWND box) { s.Click(Centre(ChildWithText(box, "OK"))); },
       MBID_OK},
      {"OK by Enter", MB_OK | MB_ERROR, [](Screen& s, HWND) { s.Key(SDLK_RETURN); }, MBID_OK},
      {"OK by Esc", MB_OK, [](Screen& s, HWND) { s.Key(SDLK_ESCAPE); }, MBID_OK},
      {"Yes by Enter", MB_YESNO, [](Screen& s, HWND) { s.Key(SDLK_RETURN); }, MBID_YES},
      {"No clicked", MB_YESNO,
       [](Screen& s, HWND box) { s.Click(Centre(ChildWithText(box, "~No"))); }, MBID_NO},
      {"No by Esc", MB_YESNO | MB_WARNING, [](Screen& s, HWND) { s.Key(SDLK_ESCAPE); }, MBID_NO},
      {"No by Tab and Space", MB_YESNO,
       [](Screen& s, HWND) {
         s.Key(SDLK_TAB);
         s.Key(SDLK_SPACE);
       },
       MBID_NO},
      {"No by the close box", MB_YESNO, [](Screen& s, HWND box) { s.Click(CloseBoxOf(box)); },
       MBID_NO},
      {"Cancel clicked", MB_OKCANCEL,
       [](Screen& s, HWND box) { s.Click(Centre(ChildWithText(box, "Cancel"))); }, MBID_CANCEL},
      {"Cancel by Esc", MB_OKCANCEL, [](Screen& s, HWND) { s.Key(SDLK_ESCAPE); }, MBID_CANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pm::ClearMessageBoxes();
    HWND box = NULLHANDLE;
    bool ownerEnabled = true;
    std::string caption;
    // These steps are only laid ready. WinMessageBox below does its own waiting, and the step runs
    // from inside that call, the one time when the box exists and can be looked at. What it sees
    // is kept in locals and checked after the call.
    Steps({[&] {
      box = WinQueryActiveWindow(HWND_DESKTOP);
      ownerEnabled = WinIsWindowEnabled(owner);
      caption = pm::TextOf(box);
      c.act(*this, box);
    }});
    const ULONG result =
        WinMessageBox(HWND_DESKTOP, owner, "Something~to say", "Caption", 42, c.style);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(caption, "Caption");
    EXPECT_NE(box, owner);
    EXPECT_FALSE(ownerEnabled) << "modal over its owner";
    EXPECT_TRUE(WinIsWindowEnabled(owner));
    EXPECT_FALSE(WinIsWindow(Anchor(), box)) << "the box is gone";
    // The list was cleared at the start of the case, so exactly one entry must be there, with the
    // arguments as given and the answer chosen on the screen.
    const auto shown = pm::MessageBoxesShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Something~to say");
    EXPECT_EQ(shown[0].caption, std::optional<std::string>("Caption"));
    EXPECT_EQ(shown[0].owner, owner);
    EXPECT_EQ(shown[0].id, 42u);
    EXPECT_EQ(shown[0].style, c.style);
    EXPECT_EQ(shown[0].result, c.result);
  }
}

TEST_F(Screen, AMessageBoxShowsItsTextOnTheScreenWrappedToFit) {
  OPEN_SCREEN();
  struct Case {
    const char* what;
    std::string text;
    bool wrapped;
  } cases[] = {
      {"a short text, its mark shown as itself", "Short ~ text", false},
      {"a long text",
       [] {
         // Forty numbered words and "end" make 273 characters, too long for one line of a box that
         // may take about three quarters of the desktop's width. The words differ, so a lost or
         // doubled one would show in the final comparison.
         std::string t;
         for (int i = 0; i < 40; ++i) t += "word" + std::to_string(i) + " ";
         return t + "end";
       }(),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string shownText;
    RECTL boxRect{};
    bool showing = false;
    Steps({[&] {
      const HWND box = WinQueryActiveWindow(HWND_DESKTOP);
      boxRect = pm::DesktopRectOf(box);
      showing = WinIsWindowVisible(box);
      for (HWND hwnd : pm::AllWindows()) {
        // The box's text is in its "#static" child. It is read back as the control holds it, with
        // line breaks and doubled marks put in.
        if (WinQueryWindow(hwnd, QW_PARENT) == box && pm::ClassOf(hwnd) == "#static")
          shownText = pm::TextOf(hwnd);
      }
      // The box is on the screen as the desktop draws it.
      ExpectSamePicture(Shown(), pm::DrawWindow(HWND_DESKTOP));
      Key(SDLK_RETURN);
    }});
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, c.text.c_str(), nullptr, 1, MB_OK),
              static_cast<ULONG>(MBID_OK));
    EXPECT_TRUE(showing);
    // The limit is 768 pixels for the text and 20 more for what surrounds it, 788 together, on a
    // desktop 1024 wide.
    EXPECT_LE(boxRect.xRight - boxRect.xLeft, 1024 * 3 / 4 + 20);
    EXPECT_EQ(shownText.find('\n') != std::string::npos, c.wrapped) << shownText;
    std::string unwrapped = shownText;
    // Wrapping puts a line break where a space was, so changing the breaks back gives the text on
    // one line again.
    std::replace(unwrapped.begin(), unwrapped.end(), '\n', ' ');
    std::string unmarked;
    for (size_t i = 0; i < unwrapped.size(); ++i) {
      unmarked += unwrapped[i];
      // A '~' meant as itself is doubled in the control's text so as not to mark a mnemonic. One
      // of each pair is skipped: "Short ~~ text" becomes "Short ~ text" again.
      if (unwrapped[i] == '~' && i + 1 < unwrapped.size() && unwrapped[i + 1] == '~') ++i;
    }
    EXPECT_EQ(unmarked, c.text);
  }
}

// ---- The pointer -----------------------------------------------------------

TEST_F(Screen, ThePointersShapeReachesTheScreenAtOnce) {
  // System cursors need a real window system, so where no X server can be had the test is skipped;
  // the offscreen tests fail when they get no screen.
  if (!Open(true)) GTEST_SKIP() << "no X server: " << reason_;
  std::vector<SDL_Cursor*> cursors;
  for (LONG shape : {SPTR_WAIT, SPTR_ARROW, SPTR_TEXT, SPTR_SIZE, SPTR_MOVE, SPTR_ILLEGAL}) {
    ASSERT_TRUE(WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, shape, FALSE)));
    // SDL_GetCursor gives the pointer of the cursor in use and no copy, so comparing pointers
    // tells whether two shapes share one. It is read straight after WinSetPointer, with no wait or
    // refresh between.
    cursors.push_back(SDL_GetCursor());
  }
  for (size_t i = 0; i < cursors.size(); ++i) {
    for (size_t j = 0; j < i; ++j) EXPECT_NE(cursors[i], cursors[j]) << i << " and " << j;
  }
  ASSERT_TRUE(WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE)));
  EXPECT_EQ(SDL_GetCursor(), cursors[0]) << "made once, then kept";
}

// ---- The title -------------------------------------------------------------

// A frame filling the desktop has no title bar: the screen's window is
// titled with its text, in any script and whatever locale the program left,
// and with the screen's own title again once it goes.
TEST_F(Screen, TheScreensTitleIsTheTextOfTheFrameFillingIt) {
  if (!Open(true)) GTEST_SKIP() << "no X server: " << reason_;
  ULONG flags = 0;
  // The frame is not put into made_, because destroying it is a part of the test.
  const HWND frame =
      WinCreateStdWindow(HWND_DESKTOP, WS_MAXIMIZED | WS_VISIBLE, &flags, nullptr,
                         "naïve 写真.png (changed) — quvo-host", 0, NULLHANDLE, 0, nullptr);
  ASSERT_TRUE(frame);
  // The window's title follows the frame's text at a refresh, so one is needed after each change
  // before the title is read.
  pm::RefreshScreen();
  EXPECT_EQ(DesktopTitle(window_), "naïve 写真.png (changed) — quvo-host");
  // The text holds letters beyond ASCII and is read in three ways: as the desktop gets it, as SDL
  // kept it, and through the older property, where the expected prefix tells the type the text was
  // stored with.
  EXPECT_STREQ(SDL_GetWindowTitle(window_), "naïve 写真.png (changed) — quvo-host");
  // For tools that read WM_NAME alone (xdotool's search by name among them).
  EXPECT_EQ(LegacyTitle(window_), "COMPOUND_TEXT:naïve 写真.png (changed) — quvo-host");
  ASSERT_TRUE(WinSetWindowText(frame, "photo.png — quvo-host"));
  pm::RefreshScreen();
  EXPECT_EQ(DesktopTitle(window_), "photo.png — quvo-host");
  EXPECT_EQ(LegacyTitle(window_), "COMPOUND_TEXT:photo.png — quvo-host");
  ASSERT_TRUE(WinDestroyWindow(frame));
  pm::RefreshScreen();
  EXPECT_EQ(DesktopTitle(window_), kTitle);
}

// ---- Resizing, refreshing and what shows -------------------------------------

TEST_F(Screen, ResizingTheWindowResizesTheDesktopAndClicksStillLand) {
  OPEN_SCREEN();
  std::vector<RECTL> desktops;
  std::vector<LONG> pictureWidths;
  const ULONG result =
      RunDialog(DLG_LAYOUT, {[&] { SDL_SetWindowSize(window_, 800, 600); },
                             [&] {
                               desktops.push_back(pm::DesktopRectOf(HWND_DESKTOP));
                               const pm::Picture shown = Shown();
                               pictureWidths.push_back(shown.width);
                               ExpectSamePicture(shown, pm::DrawWindow(HWND_DESKTOP));
                               SDL_SetWindowSize(window_, 1024, 768);
                             },
                             [&] {
                               desktops.push_back(pm::DesktopRectOf(HWND_DESKTOP));
                               Click(Centre(Item(ID_L_CLOSE)));
                             }});
  EXPECT_EQ(result, static_cast<ULONG>(ID_L_CLOSE));
  ASSERT_EQ(desktops.size(), 2u);
  EXPECT_EQ((std::vector<LONG>{desktops[0].xRight, desktops[0].yTop}),
            (std::vector<LONG>{800, 600}));
  EXPECT_EQ((std::vector<LONG>{desktops[1].xRight, desktops[1].yTop}),
            (std::vector<LONG>{1024, 768}));
  EXPECT_EQ(pictureWidths, std::vector<LONG>{800});
}

TEST_F(Screen, TheWindowShowsTheDesktopAsDrawnEachTimeItWaits) {
  OPEN_SCREEN();
  std::vector<pm::Picture> shown, drawn;
  // Both pictures are taken within one step, so nothing can change the desktop between them. The
  // comparison waits until the dialog is over.
  auto look = [&] {
    shown.push_back(Shown());
    drawn.push_back(pm::DrawWindow(HWND_DESKTOP));
  };
  RunDialog(DLG_LAYOUT, {[&] {
                           look();
                           Key(SDLK_END);  // the focused slider's arm to its end
                         },
                         [&] {
                           look();
                           Key(SDLK_ESCAPE);
                         }});
  ASSERT_EQ(shown.size(), 2u);
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSamePicture(shown[i], drawn[i]);
  }
  // Without this, a window that kept showing the same picture of a desktop that did not change
  // would pass too.
  EXPECT_NE(shown[0].rgb, shown[1].rgb) << "the arm moved on the screen";
}

TEST_F(Screen, RefreshShowsTheDesktopTakesWindowEventsAndDropsInput) {
  OPEN_SCREEN();
  const HWND target = MakeRecorder(100, 100, 200, 100);
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, target));
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, target));
  // Activating the window and giving it the focus may have been logged; from here on the log has
  // just what the refresh and the loop bring.
  Messages().Clear();
  // Input and a change of size are put in the queue together. The refresh must tell them apart:
  // the size takes effect, while the click, motion, key and text are thrown away.
  Click({150, 150});
  Motion({160, 160}, false);
  Key(SDLK_RETURN);
  Text("x");
  SDL_SetWindowSize(window_, 640, 480);
  pm::RefreshScreen();
  EXPECT_EQ(pm::PendingMessages(), 0u);
  const RECTL desktop = pm::DesktopRectOf(HWND_DESKTOP);
  EXPECT_EQ((std::vector<LONG>{desktop.xRight, desktop.yTop}), (std::vector<LONG>{640, 480}));
  ExpectSamePicture(Shown(), pm::DrawWindow(HWND_DESKTOP));

  // Nothing of it comes later either: the next input is the first seen.
  RunLoop({[&] { Key(SDLK_ESCAPE); }, [] {}});
  EXPECT_TRUE(SameMessages(Messages().all(), {{target, WM_CHAR, MPFROM2SHORT(KC_VIRTUALKEY, 1),
                                               MPFROM2SHORT(0, VK_ESC)}}));
  // Puts back the size that other tests reckon with, such as the limit for a message box's width.
  SDL_SetWindowSize(window_, 1024, 768);
  pm::RefreshScreen();
}

// A refresh from inside long work paints what needs it: a window resized
// meanwhile shows itself drawn anew, not as it was left.
TEST_F(Screen, RefreshPaintsTheWindowsThatNeedIt) {
  OPEN_SCREEN();
  // SetUp has the recording leave paints out, and here they are what is counted.
  Messages().RecordPaints(true);
  const HWND target = MakeRecorder(100, 100, 200, 100);
  // The new window needs its first paint. It is given and cleared from the log before the counting
  // starts, so the one WM_PAINT expected below comes from WinInvalidateRect.
  pm::RefreshScreen();
  Messages().Clear();
  WinInvalidateRect(target, nullptr, FALSE);
  pm::RefreshScreen();
  EXPECT_EQ(Messages().Count(target, WM_PAINT), 1u);
  // Painted, it is not painted again.
  pm::RefreshScreen();
  EXPECT_EQ(Messages().Count(target, WM_PAINT), 1u);

  // The desktop resized by the person: painted before it is shown.
  Messages().Clear();
  SDL_SetWindowSize(window_, 640, 480);
  pm::RefreshScreen();
  // At least one and not exactly one: the test does not fix how many paints a change of size may
  // cause.
  EXPECT_GE(Messages().Count(target, WM_PAINT), 1u);
  ExpectSamePicture(Shown(), pm::DrawWindow(HWND_DESKTOP));
  SDL_SetWindowSize(window_, 1024, 768);
  pm::RefreshScreen();
}

// Long work a person may stop hears Esc, or a press of its stop button
// while the button shows and is enabled; nothing else, and nothing it hears
// comes later as input. Input queued before it stays queued.
struct StopCase {
  const char* name;
  // May be null. It runs before the refresh that precedes the work, so a button disabled or hidden
  // by it is already so when the input comes.
  std::function<void(HWND button)> setUp;  // besides the button showing
  std::function<void(Screen& screen, POINTL onButton)> act;
  bool stops;
};
// googletest finds this overload by the type's namespace and prints the case's name; otherwise it
// would print the struct as raw bytes.
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

// Screen brings the fixture and WithParamInterface the parameter, which is what lets TEST_P use a
// fixture that is itself a plain Test.
class ScreenStop : public Screen, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ScreenStop, RefreshForStopHearsEscAndTheButtonAlone) {
  OPEN_SCREEN();
  const HWND target = MakeRecorder(100, 100, 200, 100);
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, target));
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, target));
  // Covers x 400 to 479 and y 100 to 123, so the point (440, 112) handed to `act` below is its
  // middle, and it does not overlap the recorder.
  const HWND button = WinCreateWindow(HWND_DESKTOP, WC_BUTTON, "Stop", WS_VISIBLE | BS_PUSHBUTTON,
                                      400, 100, 80, 24, NULLHANDLE, HWND_TOP, 2, nullptr, nullptr);
  made_.push_back(button);
  if (GetParam().setUp) GetParam().setUp(button);
  pm::RefreshScreen();
  Messages().Clear();
  pm::PressKey(pm::Key::Tab);  // before the work
  GetParam().act(*this, {440, 112});
  EXPECT_EQ(pm::RefreshScreenForStop(button), GetParam().stops);
  // The input was used up by the first call, whether it stopped the work or was dropped, so a
  // second call has nothing left to hear.
  EXPECT_FALSE(pm::RefreshScreenForStop(button)) << "heard twice";
  // The Tab given before the work is still to come, as the loop below shows, so this count does
  // not take it in; it shows that the stop's input left no message behind.
  EXPECT_EQ(pm::PendingMessages(), 0u);
  for (const auto& m : Messages().all()) EXPECT_NE(m.msg, WM_CHAR) << "a key reached a window";

  // Nothing of it comes later: the next input is the Tab from before, then
  // the next one given.
  RunLoop({[&] { Key(SDLK_ESCAPE); }, [] {}});
  // Mouse and command messages are looked for as well as keys, so that a click passed on late
  // would raise the count above the two keys expected.
  const auto heard = Messages().Only({WM_CHAR, WM_BUTTON1DOWN, WM_BUTTON1UP, WM_COMMAND});
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(SHORT2FROMMP(heard[0].mp2), VK_TAB);
  EXPECT_EQ(SHORT2FROMMP(heard[1].mp2), VK_ESC);
}

INSTANTIATE_TEST_SUITE_P(
    Input, ScreenStop,
    ::testing::Values(
        StopCase{"Esc", nullptr, [](Screen& s, POINTL) { s.Key(SDLK_ESCAPE); }, true},
        StopCase{"AClickOnTheButton", nullptr, [](Screen& s, POINTL at) { s.Click(at); }, true},
        StopCase{"AClickBesideIt", nullptr,
                 [](Screen& s, POINTL at) {
                   // 60 pixels right of the middle is x 500, past the button's last pixel at 479
                   // and over the bare desktop.
                   s.Click({at.x + 60, at.y});
                 },
                 false},
        StopCase{"OtherKeysTextAndTheMouse", nullptr,
                 [](Screen& s, POINTL at) {
                   s.Key(SDLK_RETURN);
                   s.Key(SDLK_q, KMOD_LCTRL);
                   s.Text("x");
                   s.Motion(at, false);
                   // This click lands on the recorder, a window other than the button; it must
                   // neither stop the work nor reach that window later.
                   s.Click({150, 150});
                 },
                 false},
        StopCase{"AClickOnTheButtonDisabled", [](HWND b) { WinEnableWindow(b, FALSE); },
                 [](Screen& s, POINTL at) { s.Click(at); }, false},
        StopCase{"AClickWhereTheButtonIsHidden", [](HWND b) { WinShowWindow(b, FALSE); },
                 [](Screen& s, POINTL at) { s.Click(at); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A dialog's size as it opens, and gone at once.
SWP OpenedSize(ULONG id) {
  // The dialog procedure is passed as a plain function pointer, so its lambda can capture nothing;
  // a static is how it hands the size out. It is cleared on each call, so a dialog that does not
  // open gives zeros and not the size seen before.
  static SWP seen;
  seen = SWP{};
  WinDlgBox(
      HWND_DESKTOP, HWND_DESKTOP,
      [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (msg == WM_INITDLG) {
          WinQueryWindowPos(hwnd, &seen);
          // Dismissed while it is still being set up, the dialog needs no input to end, so this
          // works with or without a screen backend.
          WinDismissDlg(hwnd, DID_OK);
        }
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
      },
      Dialogs(), id, nullptr);
  return seen;
}

// The scale the screen is drawn at: --scale's (the options'), else
// GDK_SCALE's, else the X resource Xft.dpi over 96, each snapped to 1,
// 1.25, 1.5 or 2; texts and dialogs are drawn that much larger.
TEST(ScreenScale, ComesFromTheOptionsThenGdkScaleThenXftDpi) {
  if (system("command -v xrdb >/dev/null 2>&1") != 0) GTEST_SKIP() << "xrdb is not installed";
  // The cases change the X server's resources, so the test starts a server that it holds itself
  // and does not take the one Open() shares.
  const std::unique_ptr<XServer> x = XServer::Start();
  if (!x) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", x->Display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  // Measured before a backend is set, so at scale 1; the sizes in the cases below are divided by
  // these.
  const LONG plainText = pm::TextWidth("Quvo Render Bars, a long enough text");
  const SWP plain = OpenedSize(DLG_LAYOUT);
  ASSERT_GT(plain.cx, 0);

  // The rows go from the weakest source to the strongest: Xft.dpi alone, then GDK_SCALE over it,
  // then the option over both. "junk" is no number, so the next source decides: 144 / 96 = 1.5.
  struct Case {
    std::optional<double> asked;
    const char* gdk;  // GDK_SCALE; none: unset
    const char* dpi;  // Xft.dpi; none: no resource
    double scale;
  } cases[] = {
      {std::nullopt, nullptr, nullptr, 1.0},
      {std::nullopt, nullptr, "192", 2.0},
      {std::nullopt, nullptr, "120", 1.25},
      {std::nullopt, nullptr, "144.0", 1.5},
      {std::nullopt, nullptr, "96", 1.0},
      {std::nullopt, "2", "96", 2.0},
      {std::nullopt, "junk", "144", 1.5},
      {1.5, "2", "192", 1.5},
      {1.0, nullptr, "192", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("asked ") + (c.asked ? std::to_string(*c.asked) : "none") +
                 ", GDK_SCALE " + (c.gdk ? c.gdk : "unset") + ", Xft.dpi " +
                 (c.dpi ? c.dpi : "none"));
    // The environment lasts from one case to the next, so a row without GDK_SCALE must take the
    // former row's value away.
    if (c.gdk) {
      setenv("GDK_SCALE", c.gdk, 1);
    } else {
      unsetenv("GDK_SCALE");
    }
    // xrdb's -load replaces the resources left by the case before, and -remove takes them all away
    // for a row that has none. This must be done before the backend is made.
    const std::string xrdb =
        "DISPLAY=" + x->Display() + " " +
        (c.dpi ? "echo 'Xft.dpi: " + std::string(c.dpi) + "' | xrdb -nocpp -load -"
               : std::string("xrdb -remove"));
    ASSERT_EQ(system(xrdb.c_str()), 0) << xrdb;
    pm::ScreenOptions options;
    options.scale = c.asked;
    std::string error;
    auto backend = pm::MakeScreenBackend(options, &error);
    ASSERT_TRUE(backend) << error;
    pm::SetBackend(std::move(backend));
    // An exact comparison of doubles is sound here: 1, 1.25, 1.5 and 2 have exact binary forms,
    // and the scale is snapped to one of them.
    EXPECT_EQ(pm::ScreenScale(), c.scale);
    const double textRatio =
        static_cast<double>(pm::TextWidth("Quvo Render Bars, a long enough text")) / plainText;
    // Widths of text do not grow in strict proportion to the font's size, as glyphs are fitted to
    // whole pixels, so 12 percent is allowed. The dialog's size below is held to 0.03.
    EXPECT_NEAR(textRatio, c.scale, 0.12 * c.scale);
    const SWP scaled = OpenedSize(DLG_LAYOUT);
    EXPECT_NEAR(static_cast<double>(scaled.cx) / plain.cx, c.scale, 0.03);
    EXPECT_NEAR(static_cast<double>(scaled.cy) / plain.cy, c.scale, 0.03);
    // Taken away within the loop, so that the next case starts without a screen and its backend
    // reads the new settings.
    pm::SetBackend(nullptr);
    EXPECT_EQ(pm::ScreenScale(), 1.0) << "headless again at 1";
  }
  // Leaves the environment and the desktop's size as tests run after this one in the same process
  // expect them.
  unsetenv("GDK_SCALE");
  pm::SetDesktopSize(1024, 768);
}

}  // namespace
