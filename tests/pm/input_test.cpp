// Input as a person gives it, through the automation calls and a message
// loop: which window a click reaches, the mouse capture, push buttons,
// sliders, dragging a frame by its title bar, where keys go, the focus, and
// mapping points between windows.
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "message_log.h"
#include "step_runner.h"
#include "test_env.h"

namespace {

using namespace quvo::test;

// Every message but paints is recorded; a window whose user word is set
// uses the keys it gets, the others leave them to their owner.
void StartRecording() {
  // A value given back is the window's answer to the message; nothing given back leaves the
  // message to its usual handling. TRUE for WM_CHAR says the key was used, which keeps it from
  // going on to the owner.
  quvo::test::StartRecording(false, [](HWND hwnd, ULONG msg, MPARAM, MPARAM) {
    return msg == WM_CHAR && WinQueryWindowULong(hwnd, QWL_USER)
               ? std::optional<MRESULT>(MRFROMLONG(TRUE))
               : std::nullopt;
  });
}

// Picks these kinds out of the shared log in the order they came. The log goes on growing until it
// is cleared, so tests clear it just before the input they want to look at.
std::vector<RecordedMessage> Only(std::initializer_list<ULONG> msgs) {
  return Messages().Only(msgs);
}

// Runs a message loop until the queued input has been delivered.
void Deliver() { quvo::test::DeliverQueued(Anchor()); }

// Runs a message loop while the steps act, one each time it waits.
void Drive(std::vector<Step> steps) {
  // The runner must outlive the input that refers to it, hence this order. The loop returns once
  // the steps have run out, so what they changed can be checked straight after.
  StepRunner runner(std::move(steps));
  StepsAsInput input(runner);
  pm::RunMessageLoop(Anchor());
}

// Packs a point the way mouse messages carry it, x in the low half and y in the high half, each as
// a signed 16-bit number counted from the window's own lower left corner.
MPARAM At(LONG x, LONG y) { return MPFROM2SHORT(static_cast<SHORT>(x), static_cast<SHORT>(y)); }

// Windows made here belong to a class whose procedure writes what it receives into the log. Tests
// build a small tree of them, give input, deliver it and compare the log with what they expect.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    StartRecording();
    // The last number is the room for window words: four bytes, enough for the one ULONG at
    // QWL_USER that makes a window use its keys.
    ASSERT_TRUE(WinRegisterClass(Anchor(), "test.input", RecordingProc, 0, 4));
    pm::SetInputSource(nullptr);
    // Taking the focus away can itself send messages, and earlier input may still be queued. So
    // the log is cleared last, after both have been dealt with.
    WinSetFocus(HWND_DESKTOP, NULLHANDLE);
    Deliver();
    Messages().Clear();
  }
  void TearDown() override {
    // Children are destroyed along with their parent, so destroying the top-level windows takes
    // care of the whole tree.
    for (HWND hwnd : made_) WinDestroyWindow(hwnd);
    pm::SetInputSource(nullptr);
    Deliver();
  }

  // The position is relative to the parent. Each new window goes on top of its siblings, so the
  // order of the calls decides which is in front. With no owner given, a key the window leaves
  // goes no further.
  HWND Make(HWND parent, LONG x, LONG y, LONG cx, LONG cy, ULONG style = WS_VISIBLE,
            HWND owner = NULLHANDLE, ULONG id = 1, PCSZ cls = "test.input") {
    const HWND hwnd = WinCreateWindow(parent, cls, "", style, x, y, cx, cy, owner, HWND_TOP, id,
                                      nullptr, nullptr);
    EXPECT_NE(hwnd, NULLHANDLE);
    if (parent == HWND_DESKTOP) made_.push_back(hwnd);
    return hwnd;
  }

  // Parent and owner are given apart so that a test can tell which of the two a message went to.
  // Commands go to the owner; clicks that miss the button reach the parent.
  HWND MakeButton(HWND parent, HWND owner, ULONG id, LONG x, LONG y) {
    return WinCreateWindow(parent, WC_BUTTON, "~Go", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, x, y,
                           60, 30, owner, HWND_TOP, id, nullptr, nullptr);
  }

  // A 300 x 200 frame at (100, 100) with a title bar, close box and client.
  HWND TitledFrame(HWND* client) {
    // Desktop coordinates grow upwards from the lower left, so the frame's upper right corner is
    // (400, 300). The tests count on a border 3 wide, which puts the top of the title bar at y 297
    // and its right end at x 397.
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "test.input", "Frame", 0,
                                          NULLHANDLE, 0, client);
    // Noted before it is placed, so that it is destroyed even if placing it fails.
    made_.push_back(frame);
    const BOOL placed =
        WinSetWindowPos(frame, NULLHANDLE, 100, 100, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    return placed ? frame : NULLHANDLE;
  }

  // The top-level windows to destroy at the end of the test.
  std::vector<HWND> made_;
};

// ---- Hit-testing -----------------------------------------------------------

TEST_F(Input, AClickGoesToTheFrontmostDeepestShowingEnabledWindowUnderIt) {
  // A at (100, 100), 200 x 200; desktop coordinates in the comments.
  const HWND a = Make(HWND_DESKTOP, 100, 100, 200, 200);
  // Made before b and therefore behind it, although the two overlap from 150 to 210 both ways.
  const HWND c = Make(a, 50, 50, 100, 100);  // 150..250 both ways, behind b
  const HWND b = Make(a, 10, 10, 100, 100);  // 110..210
  const HWND d = Make(c, 60, 60, 20, 20);    // 210..230
  // A child is cut off at its parent's edge. Only x 200 to 210 of this one can be hit; from there
  // to 240 the click belongs to what lies below, which is a.
  const HWND f = Make(b, 90, 0, 40, 20);     // x 200..240, y 110..130: out of b past 210
  const HWND e = Make(a, 0, 160, 40, 40);    // x 100..140, y 260..300, under the static
  // Stands in front of e and covers it, yet a group box lets clicks through to whatever is under
  // it.
  const HWND s = WinCreateWindow(a, WC_STATIC, "group", SS_GROUPBOX | WS_VISIBLE, 0, 160, 80, 40, a,
                                 HWND_TOP, 9, nullptr, nullptr);      // x 100..180
  Make(a, 160, 0, 40, 40, 0);                                         // hidden: 260..300, 100..140
  const HWND x = Make(a, 160, 50, 40, 40, WS_VISIBLE | WS_DISABLED);  // 260..300, 150..190
  // Enabled itself, but it lies in a disabled parent, and that alone is enough to lose the click.
  const HWND xChild = Make(x, 5, 5, 10, 10);                          // 265..275, 155..165
  ASSERT_NE(s, NULLHANDLE);
  ASSERT_EQ(WinQueryWindow(c, QW_PREV), b) << "b stands in front of c";

  // The last two numbers are the point as the receiving window sees it. At (160, 160), b begins at
  // desktop (110, 110), which leaves (50, 50); at (205, 120), f begins at (200, 110), which leaves
  // (5, 10).
  struct Case {
    const char* what;
    POINTL at;
    HWND to;  // none: the click is dropped
    LONG x, y;
  } cases[] = {
      {"where two siblings overlap, the front one", {160, 160}, b, 50, 50},
      {"inside a child's child, the deepest", {220, 220}, d, 10, 10},
      {"the back sibling where the front one is not", {240, 240}, c, 90, 90},
      {"a child inside its parent", {205, 120}, f, 5, 10},
      {"not where a child sticks out of its parent", {230, 120}, a, 130, 20},
      {"through a static to the window below it", {120, 270}, e, 20, 10},
      {"through a static to its parent", {160, 270}, a, 60, 170},
      {"through a hidden child to its parent", {270, 120}, a, 170, 20},
      {"a disabled window drops it", {285, 180}, NULLHANDLE, 0, 0},
      {"a window under a disabled parent drops it", {270, 160}, NULLHANDLE, 0, 0},
      {"outside every window, nobody", {50, 50}, NULLHANDLE, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Cleared for each case, as building the windows and earlier clicks have left messages of
    // their own.
    Messages().Clear();
    pm::ClickAt(k.at);
    Deliver();
    std::vector<RecordedMessage> expected;
    if (k.to) {
      expected = {{k.to, WM_BUTTON1DOWN, At(k.x, k.y), 0}, {k.to, WM_BUTTON1UP, At(k.x, k.y), 0}};
    }
    EXPECT_TRUE(SameMessages(Only({WM_BUTTON1DOWN, WM_BUTTON1UP}), expected));
  }

  // Enabled again, the same windows take the clicks.
  ASSERT_TRUE(WinEnableWindow(x, TRUE));
  Messages().Clear();
  pm::ClickAt({270, 160});
  Deliver();
  EXPECT_TRUE(SameMessages(Only({WM_BUTTON1DOWN}), {{xChild, WM_BUTTON1DOWN, At(5, 5), 0}}));
}

TEST_F(Input, KeysForADisabledWindowOrOneUnderADisabledParentAreDropped) {
  const HWND top = Make(HWND_DESKTOP, 100, 100, 200, 200);
  // Each window is owned by its parent, so a key left unused would climb to the top. An empty log
  // then shows that the key was dropped at the focus and not offered to an owner.
  const HWND parent = Make(top, 10, 10, 100, 100, WS_VISIBLE, top);
  const HWND child = Make(parent, 10, 10, 50, 50, WS_VISIBLE, parent);
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, top));
  ASSERT_TRUE(WinEnableWindow(parent, FALSE));
  // Once the disabled window itself and once an enabled child inside it. Either can be given the
  // focus; only the keys are withheld.
  for (HWND focus : {parent, child}) {
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, focus));
    Messages().Clear();
    pm::PressKey(pm::Key::Left);
    Deliver();
    EXPECT_TRUE(SameMessages(Only({WM_CHAR}), {})) << "nobody, not even the active window";
  }
  ASSERT_TRUE(WinEnableWindow(parent, TRUE));
  Messages().Clear();
  pm::PressKey(pm::Key::Left);
  Deliver();
  ASSERT_FALSE(Only({WM_CHAR}).empty());
  // The first to get the key is the focus. Its owners follow in the log, because none of these
  // windows uses the key.
  EXPECT_EQ(Only({WM_CHAR}).front().hwnd, child);
}

TEST_F(Input, APressActivatesItsWindowAndBringsItToTheFront) {
  const HWND back = Make(HWND_DESKTOP, 100, 100, 100, 100);
  const HWND front = Make(HWND_DESKTOP, 150, 150, 100, 100);
  // Covers desktop 110 to 130 both ways, outside front, which begins at 150.
  const HWND inner = Make(back, 10, 10, 20, 20);
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, front));
  Messages().Clear();
  pm::ClickAt({115, 115});  // inside back's child, where front does not reach
  Deliver();
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), back) << "the top-level window, not the child";
  EXPECT_EQ(Only({WM_BUTTON1DOWN}).size(), 1u);
  EXPECT_EQ(Only({WM_BUTTON1DOWN}).front().hwnd, inner);
  EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), back);
  // Where the two overlap, the activated one is now in front.
  Messages().Clear();
  // Inside both top-level windows but outside the inner child, so the receiver depends only on
  // which of the two is in front.
  pm::ClickAt({175, 175});
  Deliver();
  ASSERT_EQ(Only({WM_BUTTON1DOWN}).size(), 1u);
  EXPECT_EQ(Only({WM_BUTTON1DOWN}).front().hwnd, back);
}

// ---- Push buttons and the capture ------------------------------------------

class Buttons : public Input {
 protected:
  void SetUp() override {
    Input::SetUp();
    parent_ = Make(HWND_DESKTOP, 100, 100, 200, 100);
    // A window apart from the parent, so that a command sent to the wrong one of the two shows up.
    owner_ = Make(HWND_DESKTOP, 0, 0, 10, 10, 0);       // hidden, takes no clicks
    button_ = MakeButton(parent_, owner_, 11, 10, 10);  // 110..170, 110..140
    other_ = MakeButton(parent_, owner_, 12, 100, 10);  // 200..260
    ASSERT_NE(button_, NULLHANDLE);
    ASSERT_NE(other_, NULLHANDLE);
    Messages().Clear();
  }
  HWND parent_ = NULLHANDLE, owner_ = NULLHANDLE, button_ = NULLHANDLE, other_ = NULLHANDLE;
};

TEST_F(Buttons, AClickPostsTheCommandToTheOwnerAndTakesTheFocus) {
  ASSERT_TRUE(pm::Click(button_));
  EXPECT_EQ(pm::PendingMessages(), 0u) << "automation only queues input";
  Deliver();
  // The command carries the button's id in its first parameter; the second says that a push button
  // sent it and, with TRUE, that the mouse was used.
  EXPECT_TRUE(SameMessages(Only({WM_COMMAND}), {{owner_, WM_COMMAND, MPFROMSHORT(11),
                                                 MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE)}}))
      << "to the owner, not the parent";
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), button_);
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
}

TEST_F(Buttons, AButtonFiresOnlyWhenPressedAndReleasedOverIt) {
  // One mouse action at a desktop point. The buttons take up x 110 to 170 and 200 to 260, so 185
  // falls in the gap between them, over the parent alone.
  struct Event {
    enum { Down, Move, Up } kind;
    POINTL at;
  };
  struct Case {
    const char* what;
    std::vector<Event> events;
    bool fires;
  } cases[] = {
      {"pressed and released inside", {{Event::Down, {140, 125}}, {Event::Up, {140, 125}}}, true},
      {"released outside, over its parent",
       {{Event::Down, {140, 125}}, {Event::Move, {185, 125}}, {Event::Up, {185, 125}}},
       false},
      {"moved out and back before the release",
       {{Event::Down, {140, 125}},
        {Event::Move, {185, 170}},
        {Event::Move, {150, 120}},
        {Event::Up, {150, 120}}},
       true},
      {"released over another button", {{Event::Down, {140, 125}}, {Event::Up, {230, 125}}}, false},
      {"pressed outside and released inside",
       {{Event::Down, {185, 125}}, {Event::Move, {140, 125}}, {Event::Up, {140, 125}}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Messages().Clear();
    bool capturedWhileHeld = false;
    std::vector<Step> steps;
    for (const Event& e : c.events) {
      // One step for each event. The input of a step is taken only after it returns, so this is
      // what lets the next step see the capture while the button is held.
      steps.push_back([&, e] {
        if (e.kind == Event::Down) {
          pm::MouseDown(e.at);
        } else {
          // Looks before giving its own input, so it sees what the events so far have led to.
          if (WinQueryCapture(HWND_DESKTOP) == button_) capturedWhileHeld = true;
          e.kind == Event::Move ? pm::MouseMove(e.at) : pm::MouseUp(e.at);
        }
      });
    }
    Drive(steps);
    std::vector<RecordedMessage> expected;
    if (c.fires) {
      expected = {{owner_, WM_COMMAND, MPFROMSHORT(11), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE)}};
    }
    EXPECT_TRUE(SameMessages(Only({WM_COMMAND}), expected));
    EXPECT_TRUE(SameMessages(Only({WM_BUTTON1UP}), {}))
        << "the parent gets no release while the button holds the capture";
    // All presses on the button are at x 140 and the one beside it at 185, so this comparison
    // stands for "the press was on the button". Without such a press there must be no capture at
    // any point.
    EXPECT_EQ(capturedWhileHeld, c.events.front().at.x == 140);
    // A release ends the capture whether or not the button fired; one left over would swallow the
    // clicks of the next case.
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
  }
}

// ---- Sliders ---------------------------------------------------------------

class Sliders : public Input {
 protected:
  void SetUp() override {
    Input::SetUp();
    parent_ = Make(HWND_DESKTOP, 100, 100, 200, 100);
    owner_ = Make(HWND_DESKTOP, 0, 0, 10, 10, 0);
    // A scale of 100 increments, which gives arm positions from 0 to 99. The three zeros leave the
    // remaining settings at nothing special.
    SLDCDATA data{sizeof(SLDCDATA), 100, 0, 0, 0};
    // 128 x 32 at desktop (120, 120).
    slider_ = WinCreateWindow(parent_, WC_SLIDER, "", WS_TABSTOP | WS_VISIBLE, 20, 20, 128, 32,
                              owner_, HWND_TOP, 21, &data, nullptr);
    ASSERT_NE(slider_, NULLHANDLE);
    Messages().Clear();
  }

  // The notifications the owner got: (code, position).
  std::vector<std::pair<USHORT, LONG>> Notifications() const {
    std::vector<std::pair<USHORT, LONG>> out;
    for (const RecordedMessage& s : Messages().all()) {
      // A WM_CONTROL message holds the control's id in the low half of its first parameter and the
      // notification code in the high half; the position is in the second parameter.
      if (s.hwnd != owner_ || s.msg != WM_CONTROL) continue;
      EXPECT_EQ(SHORT1FROMMP(s.mp1), 21) << "the slider's id";
      out.push_back({SHORT2FROMMP(s.mp1), LONGFROMMP(s.mp2)});
    }
    return out;
  }
  // Leaves out the tracking notifications sent while the arm is dragged, and keeps the finished
  // changes.
  std::vector<std::pair<USHORT, LONG>> Changes() const {
    std::vector<std::pair<USHORT, LONG>> out;
    for (const auto& n : Notifications())
      if (n.first == SLN_CHANGE) out.push_back(n);
    return out;
  }

  HWND parent_ = NULLHANDLE, owner_ = NULLHANDLE, slider_ = NULLHANDLE;
};

TEST_F(Sliders, DraggingTheArmLandsOnTheIncrementAndTellsTheOwnerOnce) {
  struct Case {
    LONG from, to;
  } cases[] = {{50, 0}, {50, 1}, {0, 49}, {0, 98}, {10, 99}, {99, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    ASSERT_TRUE(SetSliderArm(slider_, c.from));
    // Placing the arm has to come before this, so that the log holds the drag alone.
    Messages().Clear();
    ASSERT_TRUE(pm::DragSliderTo(slider_, c.to));
    Deliver();
    EXPECT_EQ(SliderArm(slider_), c.to);
    EXPECT_EQ(Changes(), (std::vector<std::pair<USHORT, LONG>>{{SLN_CHANGE, c.to}}));
    const auto all = Notifications();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().first, SLN_CHANGE) << "the change comes last, on the release";
    // Everything before the last entry is tracking. The bound is written as i + 1 < size so that
    // it cannot wrap around below zero.
    for (size_t i = 0; i + 1 < all.size(); ++i) EXPECT_EQ(all[i].first, SLN_SLIDERTRACK);
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
  }
}

TEST_F(Sliders, GrabbingTheArmAndLettingGoWhereItWasTellsNothing) {
  ASSERT_TRUE(SetSliderArm(slider_, 30));
  // The drag ends on the increment where it began. Neither tracking nor a change is told, since
  // the arm never left its position.
  ASSERT_TRUE(pm::DragSliderTo(slider_, 30));
  Deliver();
  EXPECT_EQ(SliderArm(slider_), 30);
  EXPECT_EQ(Notifications(), (std::vector<std::pair<USHORT, LONG>>{}));
}

TEST_F(Sliders, EveryIncrementCanBeReachedByDragging) {
  ASSERT_TRUE(SetSliderArm(slider_, 99));
  // The slider is 128 wide, so even without the arm's own width there is little more than one
  // pixel to an increment. A rounding error in turning pixels into positions would miss some of
  // them. Starting at 99 makes the first drag, to 0, a real move.
  for (LONG to = 0; to < 100; ++to) {
    ASSERT_TRUE(pm::DragSliderTo(slider_, to));
    Deliver();
    ASSERT_EQ(SliderArm(slider_), to);
  }
  // Positions run from 0 to 99, and a drag to one outside them is refused.
  EXPECT_FALSE(pm::DragSliderTo(slider_, 100));
  EXPECT_FALSE(pm::DragSliderTo(slider_, -1));
}

TEST_F(Sliders, DraggingPastAnEndStopsAtIt) {
  // The arm at home stands at the left end, at the right end when at 99.
  ASSERT_TRUE(SetSliderArm(slider_, 0));
  // The slider covers x 120 to 248 and y 120 to 152, so 121 and 246 are just inside its ends. The
  // moves and releases lie far outside; they still count because the slider holds the capture from
  // the press on.
  Drive({[] {
           pm::MouseDown({121, 136});
           pm::MouseMove({600, 136});
           pm::MouseUp({600, 200});
         },
         [&] {
           EXPECT_EQ(SliderArm(slider_), 99);
           pm::MouseDown({246, 136});
           pm::MouseMove({0, 136});
           pm::MouseUp({0, 0});
         }});
  EXPECT_EQ(SliderArm(slider_), 0);
  EXPECT_EQ(Changes(), (std::vector<std::pair<USHORT, LONG>>{{SLN_CHANGE, 99}, {SLN_CHANGE, 0}}));
}

TEST_F(Sliders, AClickOnTheShaftMovesOneIncrementTowardsItAndTakesTheFocus) {
  ASSERT_TRUE(SetSliderArm(slider_, 50));
  std::vector<LONG> arms;
  Drive({[] {
           // Left of the arm at first, then twice to its right, all at half the slider's height.
           // Each click gets a step of its own so that the arm can be read in between.
           pm::ClickAt({123, 136});
         },
         [&] {
           arms.push_back(SliderArm(slider_));
           pm::ClickAt({245, 136});
         },
         [&] {
           arms.push_back(SliderArm(slider_));
           pm::ClickAt({245, 136});
         },
         [&] { arms.push_back(SliderArm(slider_)); }});
  // One increment for each click, 50 to 49 and back up to 51, however far from the arm the click
  // falls.
  EXPECT_EQ(arms, (std::vector<LONG>{49, 50, 51}));
  EXPECT_EQ(Changes(), (std::vector<std::pair<USHORT, LONG>>{
                           {SLN_CHANGE, 49}, {SLN_CHANGE, 50}, {SLN_CHANGE, 51}}));
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), slider_);
}

TEST_F(Sliders, KeysMoveTheFocusedArmAndStopAtTheEnds) {
  ASSERT_TRUE(SetSliderArm(slider_, 50));
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, slider_));
  // The keys build on one another: each row starts from the arm the row before has left. Up goes
  // the same way as Right, and Down the same way as Left.
  struct Case {
    pm::Key key;
    LONG arm;
  } cases[] = {
      {pm::Key::Right, 51}, {pm::Key::Left, 50},  {pm::Key::Up, 51},  {pm::Key::Down, 50},
      {pm::Key::End, 99},   {pm::Key::Right, 99}, {pm::Key::Up, 99},  {pm::Key::End, 99},
      {pm::Key::Home, 0},   {pm::Key::Left, 0},   {pm::Key::Down, 0}, {pm::Key::Home, 0},
  };
  std::vector<LONG> arms;
  for (const Case& c : cases) {
    pm::PressKey(c.key);
    Deliver();
    arms.push_back(SliderArm(slider_));
  }
  std::vector<LONG> expected;
  for (const Case& c : cases) expected.push_back(c.arm);
  EXPECT_EQ(arms, expected);
  // Twelve keys but six changes. Right, Up and End at 99, and Left, Down and Home at 0, move
  // nothing.
  EXPECT_EQ(Changes(), (std::vector<std::pair<USHORT, LONG>>{{SLN_CHANGE, 51},
                                                             {SLN_CHANGE, 50},
                                                             {SLN_CHANGE, 51},
                                                             {SLN_CHANGE, 50},
                                                             {SLN_CHANGE, 99},
                                                             {SLN_CHANGE, 0}}))
      << "nothing is told when the arm stays";
  // A key the slider did not use would go to its owner and be recorded there, even when the arm is
  // already at an end.
  EXPECT_TRUE(SameMessages(Only({WM_CHAR}), {})) << "the slider used every arrow key";
}

TEST_F(Sliders, MovesByMessageAreNotToldAndOutOfRangeOnesRefused) {
  // Setting the arm by message answers whether it was accepted, and a refused position leaves the
  // arm where it was. Other tests use this to place the arm without adding notifications to the
  // log.
  EXPECT_TRUE(SetSliderArm(slider_, 30));
  EXPECT_FALSE(SetSliderArm(slider_, 100));
  EXPECT_FALSE(SetSliderArm(slider_, -1));
  EXPECT_EQ(SliderArm(slider_), 30);
  Deliver();
  EXPECT_EQ(Notifications(), (std::vector<std::pair<USHORT, LONG>>{}));
}

TEST_F(Sliders, AReadOnlySliderIsNotMovedByAPerson) {
  SLDCDATA data{sizeof(SLDCDATA), 100, 0, 0, 0};
  const HWND readOnly =
      WinCreateWindow(parent_, WC_SLIDER, "", SLS_READONLY | WS_TABSTOP | WS_VISIBLE, 20, 60, 128,
                      32, owner_, HWND_TOP, 22, &data, nullptr);  // desktop y 160..192
  ASSERT_TRUE(SetSliderArm(readOnly, 50));
  // A click on the shaft, a drag of the arm and a key are each tried. The arm's place is read
  // afterwards by message, which works for a read-only slider as it does for others.
  Drive({[&] {
    pm::ClickAt({123, 176});
    pm::DragSliderTo(readOnly, 10);
    pm::PressKey(pm::Key::Home);
  }});
  EXPECT_EQ(SliderArm(readOnly), 50);
  EXPECT_EQ(Notifications(), (std::vector<std::pair<USHORT, LONG>>{}));
}

// The wheel moves the arm under the pointer whether the slider has the focus
// or not, a notch an increment (away from the person is up, as the Up key
// goes); Page Up and Page Down move the focused arm ten. Both stop at the
// ends, and only a move is told.
TEST_F(Sliders, TheWheelAndThePageKeysMoveTheArmAndStopAtTheEnds) {
  // With the arm at 50 the first point lies on it and the second well to its right. The wheel has
  // to act the same over both, unlike a click.
  const POINTL arm{185, 136}, shaft{240, 136};
  struct Case {
    const char* what;
    bool focused;
    LONG from;
    std::function<void()> input;
    LONG to;
    // Needed only where one case moves the arm more than once, as for Page Up twice, which tells
    // 20 and then 30.
    std::vector<LONG> told = {};  // none: `to`, if the arm moved
  } cases[] = {
      {"a notch up over the shaft", false, 50, [&] { pm::TurnWheel(shaft, 1); }, 51},
      {"three notches up over the arm", false, 50, [&] { pm::TurnWheel(arm, 3); }, 53},
      {"two notches down", true, 50, [&] { pm::TurnWheel(shaft, -2); }, 48},
      {"up past the end", false, 97, [&] { pm::TurnWheel(shaft, 5); }, 99},
      {"down past the home end", false, 2, [&] { pm::TurnWheel(shaft, -4); }, 0},
      {"at the end, up", false, 99, [&] { pm::TurnWheel(shaft, 1); }, 99},
      {"Page Up", true, 50, [] { pm::PressKey(pm::Key::PageUp); }, 60},
      {"Page Down", true, 50, [] { pm::PressKey(pm::Key::PageDown); }, 40},
      {"Page Up with Shift", true, 50, [] { pm::PressKeyWithShift(pm::Key::PageUp); }, 60},
      {"Page Up near the end", true, 95, [] { pm::PressKey(pm::Key::PageUp); }, 99},
      {"Page Down near home", true, 5, [] { pm::PressKey(pm::Key::PageDown); }, 0},
      {"Page Down at home", true, 0, [] { pm::PressKey(pm::Key::PageDown); }, 0},
      {"Page Up, twice",
       true,
       10,
       [] {
         pm::PressKey(pm::Key::PageUp);
         pm::PressKey(pm::Key::PageUp);
       },
       30,
       {20, 30}},
      {"Page Up without the focus", false, 50, [] { pm::PressKey(pm::Key::PageUp); }, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(SetSliderArm(slider_, c.from));
    // The parent takes the focus when the slider is to go without it. A page key then never
    // reaches the slider, while the wheel still does, since it goes by the pointer.
    const HWND focus = c.focused ? slider_ : parent_;
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, focus));
    Messages().Clear();
    c.input();
    Deliver();
    EXPECT_EQ(SliderArm(slider_), c.to);
    std::vector<std::pair<USHORT, LONG>> told;
    for (LONG at : c.told) told.push_back({SLN_CHANGE, at});
    // Turning several notches at once is one move and is told once, with the final position: from
    // 97, five notches up tell 99 and nothing in between.
    if (c.told.empty() && c.to != c.from) told.push_back({SLN_CHANGE, c.to});
    EXPECT_EQ(Notifications(), told);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), focus) << "the wheel leaves the focus where it is";
    EXPECT_EQ(Messages().Count(parent_, WM_MOUSEWHEEL), 0u) << "the slider used the wheel";
  }
}

TEST_F(Sliders, AReadOnlySliderLeavesTheWheelToItsParentAndThePageKeysToItsOwner) {
  SLDCDATA data{sizeof(SLDCDATA), 100, 0, 0, 0};
  const HWND readOnly =
      WinCreateWindow(parent_, WC_SLIDER, "", SLS_READONLY | WS_TABSTOP | WS_VISIBLE, 20, 60, 128,
                      32, owner_, HWND_TOP, 22, &data, nullptr);  // desktop y 160..192
  ASSERT_TRUE(SetSliderArm(readOnly, 50));
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, readOnly));
  Messages().Clear();
  // The point lies on the read-only slider, which stands above the other one at y 160 to 192.
  pm::TurnWheel({200, 176}, 2);
  pm::PressKey(pm::Key::PageUp);
  Deliver();
  EXPECT_EQ(SliderArm(readOnly), 50);
  EXPECT_EQ(Notifications(), (std::vector<std::pair<USHORT, LONG>>{}));
  // The two kinds of input are passed on along different lines, the wheel to the parent and the
  // key to the owner. With two separate windows for these, a mix-up would show in the counts.
  EXPECT_EQ(Messages().Count(parent_, WM_MOUSEWHEEL), 1u);
  EXPECT_EQ(Messages().Count(owner_, WM_CHAR), 1u);
}

// Holding the button on the shaft: one step at the press, the next once the
// clock has gone kRepeatDelay on, then one every kRepeatInterval, each when
// the loop waits and finds its time has come. The clock is the test's own.
class HeldShaft : public Sliders {
 protected:
  void SetUp() override {
    Sliders::SetUp();
    // The clock reads a member of this fixture, so it has to be taken out again before the fixture
    // goes away, which TearDown does first.
    pm::SetClock([this] { return now_; });
  }
  void TearDown() override {
    pm::SetClock(nullptr);
    Sliders::TearDown();
  }

  // One action a wait: the input it gives, then how far the clock goes on.
  struct Act {
    std::function<void()> input;
    std::chrono::milliseconds later{0};
  };
  // The arm after each act has been taken (and any repeat it made due).
  std::vector<LONG> Hold(LONG from, std::vector<Act> acts) {
    // An EXPECT and not an ASSERT, since an ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(SetSliderArm(slider_, from));
    Messages().Clear();
    std::vector<LONG> arms;
    std::vector<Step> steps;
    for (const Act& act : acts) {
      // The input is taken before the clock goes on, each in a wait of its
      // own; a repeat that has come due is taken before the next act.
      steps.push_back([this, act, &arms, first = steps.empty()] {
        // Records where the act before has left the arm, then gives its own input. The first act
        // has nothing before it and records nothing; the step after the loop records the last one.
        // So the result has exactly one arm for each act.
        if (!first) arms.push_back(SliderArm(slider_));
        if (act.input) act.input();
      });
      // Time moves only here, after the input has been delivered. Moved on in the same step, the
      // clock would already show the later time when the press was handled, and the delay would
      // count from there.
      steps.push_back([this, later = act.later] { now_ += later; });
    }
    steps.push_back([this, &arms] { arms.push_back(SliderArm(slider_)); });
    Drive(std::move(steps));
    return arms;
  }

  // Begins at the clock's epoch and changes only through the steps, so nothing depends on how fast
  // the machine is.
  std::chrono::steady_clock::time_point now_{};
};

TEST_F(HeldShaft, TheArmStepsAfterTheDelayThenEveryIntervalUntilTheRelease) {
  using std::chrono::milliseconds;
  const POINTL right{240, 136}, left{125, 136}, end{247, 136};  // end: the last column
  const milliseconds delay = pm::kRepeatDelay, every = pm::kRepeatInterval;
  const milliseconds tick{1};
  // The first case, traced: the press takes 50 to 51, and a tick short of the delay it is still
  // 51. The missing tick brings 52, which holds until a tick short of the interval; then comes 53,
  // and one whole interval later 54. After the release ten more intervals change nothing.
  struct Case {
    const char* what;
    LONG from;
    std::vector<Act> acts;
    // One entry for each act, read after its time has passed. In the long wait the press gives 51
    // and the delay with twenty intervals on top gives a single step more, 52: missed repeats are
    // not made up for.
    std::vector<LONG> arms;
  } cases[] = {
      {"right of the arm: up, at the press, after the delay, then each interval",
       50,
       {{[&] { pm::MouseDown(right); }, delay - tick},
        {nullptr, tick},
        {nullptr, every - tick},
        {nullptr, tick},
        {nullptr, every},
        {[&] { pm::MouseUp(right); }, every * 10}},
       {51, 52, 52, 53, 54, 54}},
      {"left of the arm: down",
       50,
       {{[&] { pm::MouseDown(left); }, delay}, {nullptr, every}, {[&] { pm::MouseUp(left); }}},
       {48, 47, 47}},
      {"a long wait is one step, not many",
       50,
       {{[&] { pm::MouseDown(right); }, delay + every * 20}, {[&] { pm::MouseUp(right); }}},
       {52, 52}},
      {"released before the delay: the press's step alone",
       50,
       {{[&] {
           // Press and release are queued in the same step, so the button is already up when the
           // clock first moves.
           pm::MouseDown(right);
           pm::MouseUp(right);
         },
         delay * 4},
        {nullptr, every}},
       {51, 51}},
      {"stopped at the end",
       97,
       {{[&] { pm::MouseDown(end); }, delay}, {nullptr, every}, {[&] { pm::MouseUp(end); }}},
       {99, 99, 99}},
      {"off the slider it waits, and goes on when the pointer is back",
       50,
       {{[&] { pm::MouseDown(right); }, delay},
        {[&] {
           // Above the slider, whose top is at y 152. The repeat pauses at 52 for both intervals
           // spent there; with the pointer back on the shaft, one interval brings 53.
           pm::MouseMove({240, 300});
         },
         every},
        {nullptr, every},
        {[&] { pm::MouseMove(right); }, every},
        {[&] { pm::MouseUp(right); }}},
       {52, 52, 52, 53, 53}},
      {"the pointer moved to the other side: it waits",
       50,
       {{[&] { pm::MouseDown(right); }, delay},
        {[&] { pm::MouseMove(left); }, every},
        {[&] { pm::MouseUp(left); }, every}},
       {52, 52, 52}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Hold(c.from, c.acts), c.arms);
    // One increment a step, each told as a change.
    std::vector<std::pair<USHORT, LONG>> told;
    // The direction comes from where the arm ended. The loop then lists each position passed, for
    // example 51, 52, 53 and 54 from 50, so a skipped or repeated step fails even if the end is
    // right.
    const LONG way = c.arms.back() < c.from ? -1 : 1;
    for (LONG arm = c.from; arm != c.arms.back(); arm += way)
      told.push_back({SLN_CHANGE, arm + way});
    EXPECT_EQ(Notifications(), told);
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
  }
}

// Held, the arm goes no farther than the pointer: it stops with the pointer
// on it, where a press grabs it instead of stepping.
TEST_F(HeldShaft, TheArmStopsUnderThePointer) {
  // A point to the right of the arm, ten increments on from where it starts.
  const POINTL at = *pm::SliderIncrementPoint(slider_, 60);
  std::vector<Act> acts{{[&] { pm::MouseDown(at); }, pm::kRepeatDelay}};
  // More intervals than the ten increments to the point, so the arm has time to stop and to show
  // that it stays there.
  for (int i = 0; i < 15; ++i) acts.push_back({nullptr, pm::kRepeatInterval});
  acts.push_back({[&] { pm::MouseUp(at); }});
  const std::vector<LONG> arms = Hold(50, acts);
  const LONG stopped = arms.back();
  EXPECT_GT(stopped, 52);
  EXPECT_LT(stopped, 60) << "the arm is wider than an increment";
  // One step a wait, then none.
  std::vector<LONG> expected;
  // Counts up by one from the first arm and then stays at the stopping place until the lengths
  // match. If the arm stopped at 57, this would give 52, 53 and so on to 57, and 57 for the rest.
  for (LONG a = arms.front(); expected.size() < arms.size(); a = std::min(a + 1, stopped))
    expected.push_back(a);
  EXPECT_EQ(arms, expected);
  pm::ClickAt(at);
  Deliver();
  EXPECT_EQ(SliderArm(slider_), stopped) << "the arm is under the pointer: the press grabs it";
}

// ---- Frames ----------------------------------------------------------------

TEST_F(Input, DraggingTheTitleBarMovesTheFrameByThePointersMotion) {
  HWND client = NULLHANDLE;
  const HWND frame = TitledFrame(&client);
  ASSERT_NE(frame, NULLHANDLE);
  // The title bar spans y 277..297 on the desktop, its close box the right end.
  Messages().Clear();
  std::vector<POINTL> at;
  // Reads the frame's position at the start of the next step, when the move given in the step
  // before has been taken.
  auto where = [&] {
    SWP swp;
    WinQueryWindowPos(frame, &swp);
    at.push_back({swp.x, swp.y});
  };
  Drive({[] {
           pm::MouseDown({150, 287});
           pm::MouseMove({180, 247});
         },
         [&] {
           where();
           pm::MouseMove({130, 207});
         },
         [&] {
           where();
           pm::MouseUp({130, 207});
         },
         [&] {
           where();
           pm::MouseMove({300, 300});
         },
         where});
  // The frame follows the distance the pointer has gone: from (150, 287) to (180, 247) is 30 right
  // and 40 down, so (100, 100) becomes (130, 60). The next move is 50 left and 40 down, giving
  // (80, 20). Neither the release nor the move after it shifts the frame.
  const std::vector<std::pair<LONG, LONG>> expected{{130, 60}, {80, 20}, {80, 20}, {80, 20}};
  ASSERT_EQ(at.size(), expected.size());
  for (size_t i = 0; i < at.size(); ++i) {
    EXPECT_EQ(at[i].x, expected[i].first) << i;
    EXPECT_EQ(at[i].y, expected[i].second) << i;
  }
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
  EXPECT_EQ(swp.cx, 300);
  EXPECT_EQ(swp.cy, 200);
  for (const RecordedMessage& s : Messages().all()) {
    EXPECT_FALSE(s.hwnd == client && (s.msg == WM_BUTTON1DOWN || s.msg == WM_BUTTON1UP))
        << "the client under the pointer got " << s;
  }
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
}

TEST_F(Input, TheCloseBoxClosesOnlyWhenReleasedOverIt) {
  HWND client = NULLHANDLE;
  const HWND frame = TitledFrame(&client);
  ASSERT_NE(frame, NULLHANDLE);
  // The close box ends the title bar at x 397 less its margin; y 277..297.
  const POINTL box{389, 287};
  // The release is still on the title bar but off the box. A press that began on the box must not
  // close the frame from there, nor drag it.
  Drive({[&] {
    pm::MouseDown(box);
    pm::MouseMove({300, 287});
    pm::MouseUp({300, 287});
  }});
  EXPECT_TRUE(SameMessages(Only({WM_CLOSE}), {})) << "let go off the close box";
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
  EXPECT_EQ((std::vector<LONG>{swp.x, swp.y}), (std::vector<LONG>{100, 100})) << "not dragged";

  ASSERT_TRUE(pm::CloseByTitleBar(frame));
  Deliver();
  EXPECT_TRUE(SameMessages(Only({WM_CLOSE}), {{client, WM_CLOSE, 0, 0}})) << "to the client";
}

// ---- Keys ------------------------------------------------------------------

TEST_F(Input, KeysGoToTheFocusAndWhatItLeavesGoesUpItsOwners) {
  const HWND top = Make(HWND_DESKTOP, 100, 100, 200, 200);
  const HWND middle = Make(top, 10, 10, 100, 100, WS_VISIBLE, top);
  const HWND focus = Make(middle, 10, 10, 50, 50, WS_VISIBLE, middle);
  const HWND elsewhere = Make(HWND_DESKTOP, 400, 400, 50, 50);
  // Active but without the focus, to show that the focus comes first.
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, elsewhere));
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, focus));
  Messages().Clear();
  pm::PressKey(pm::Key::Left);
  Deliver();
  const USHORT flags = KC_VIRTUALKEY;
  // The key as it should be recorded, without its receiver: the flags and a repeat count of 1 in
  // the first parameter, no character and the virtual key in the second. The lambda below fills in
  // the window.
  const RecordedMessage key{0, WM_CHAR, MPFROM2SHORT(flags, 1), MPFROM2SHORT(0, VK_LEFT)};
  auto to = [&](HWND hwnd) {
    RecordedMessage s = key;
    s.hwnd = hwnd;
    return s;
  };
  EXPECT_TRUE(SameMessages(Only({WM_CHAR}), {to(focus), to(middle), to(top)}))
      << "not the active window";

  // An owner that uses the key keeps it.
  ASSERT_TRUE(WinSetWindowULong(middle, QWL_USER, 1));
  Messages().Clear();
  pm::PressKey(pm::Key::Left);
  Deliver();
  // The middle window's user word is set by now, so it answers that it used the key and the climb
  // ends before the top window.
  EXPECT_TRUE(SameMessages(Only({WM_CHAR}), {to(focus), to(middle)}));

  // With no focus, the active window gets it.
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, NULLHANDLE));
  Messages().Clear();
  pm::PressKey(pm::Key::Left);
  Deliver();
  EXPECT_TRUE(SameMessages(Only({WM_CHAR}), {to(elsewhere)}));
}

TEST_F(Input, SetFocusTellsTheWindowLosingItAndTheWindowGettingIt) {
  const HWND a = Make(HWND_DESKTOP, 100, 100, 50, 50);
  const HWND b = Make(HWND_DESKTOP, 200, 100, 50, 50);
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, a));
  Messages().Clear();
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, b));
  // Nothing is delivered first, since these messages are sent during the call itself. The window
  // losing the focus hears first, and each is told the other window and, by FALSE or TRUE, whether
  // it loses or gains.
  EXPECT_TRUE(
      SameMessages(Only({WM_SETFOCUS}), {{a, WM_SETFOCUS, b, FALSE}, {b, WM_SETFOCUS, a, TRUE}}));
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), b);

  Messages().Clear();
  EXPECT_TRUE(WinSetFocus(HWND_DESKTOP, b));
  EXPECT_TRUE(SameMessages(Only({WM_SETFOCUS}), {})) << "no change, nothing told";

  // A handle that belongs to no window is refused, and the focus stays where it was with no
  // message sent.
  EXPECT_FALSE(WinSetFocus(HWND_DESKTOP, 0xDEAD0001));
  EXPECT_FALSE(WinSetFocus(a, a)) << "only the desktop has a focus";
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), b);
  EXPECT_TRUE(SameMessages(Only({WM_SETFOCUS}), {}));

  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, NULLHANDLE));
  // Only the loser is told, with no window named as the next one.
  EXPECT_TRUE(SameMessages(Only({WM_SETFOCUS}), {{b, WM_SETFOCUS, 0, FALSE}}));
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), NULLHANDLE);
}

// ---- Coordinates -----------------------------------------------------------

TEST_F(Input, MapWindowPointsConvertsBetweenAnyTwoWindows) {
  const HWND a = Make(HWND_DESKTOP, 100, 100, 200, 200);
  const HWND b = Make(a, 10, 20, 100, 100);  // desktop origin (110, 120)
  const HWND c = Make(b, 5, 5, 50, 50);      // (115, 125)
  const HWND d = Make(a, 50, 60, 100, 100);  // (150, 160)
  // Any pair can be worked out by way of the desktop. From c to d, the point (1, 2) is (116, 127)
  // on the desktop, and taking off d's origin (150, 160) leaves (-34, -33). Negative results are
  // valid, as the target need not contain the point.
  struct Case {
    const char* what;
    HWND from, to;
    POINTL in, out;
  } cases[] = {
      {"child's child to desktop", c, HWND_DESKTOP, {1, 2}, {116, 127}},
      {"desktop to child's child", HWND_DESKTOP, c, {116, 127}, {1, 2}},
      {"child to parent", b, a, {0, 0}, {10, 20}},
      {"to a cousin", c, d, {1, 2}, {-34, -33}},
      {"to itself", d, d, {7, -7}, {7, -7}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    POINTL p = k.in;
    EXPECT_TRUE(WinMapWindowPoints(k.from, k.to, &p, 1));
    EXPECT_EQ(p.x, k.out.x);
    EXPECT_EQ(p.y, k.out.y);
  }
  // Several points in one call, each converted in place. The origin of c lies at (15, 25) within
  // a, so that is added to each: (-5, 10) becomes (10, 35).
  POINTL many[3] = {{0, 0}, {1, 1}, {-5, 10}};
  ASSERT_TRUE(WinMapWindowPoints(c, a, many, 3));
  EXPECT_EQ((std::vector<LONG>{many[0].x, many[0].y, many[1].x, many[1].y, many[2].x, many[2].y}),
            (std::vector<LONG>{15, 25, 16, 26, 10, 35}));

  // A call that fails, for an unknown window on either side, must leave the caller's point as it
  // was. A missing array is refused too.
  POINTL kept{3, 4};
  EXPECT_FALSE(WinMapWindowPoints(0xDEAD0001, a, &kept, 1));
  EXPECT_FALSE(WinMapWindowPoints(a, 0xDEAD0001, &kept, 1));
  EXPECT_FALSE(WinMapWindowPoints(a, b, nullptr, 1));
  EXPECT_EQ(kept.x, 3);
  EXPECT_EQ(kept.y, 4);
}

}  // namespace
