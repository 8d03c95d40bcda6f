// The window system where the module relies on it: relations, words, sliders,
// messages, painting, stale handles, the pointer and message boxes.
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <optional>
#include <string>
#include <vector>

#include "message_log.h"
#include "step_runner.h"
#include "test_env.h"

namespace {

using namespace quvo::test;

// Every message a window receives, paints included, Wine-style; WM_USER is
// answered with 0x1234.
void StartRecording() {
  // The call needs the quvo::test:: prefix: inside this function the unqualified name finds only
  // the parameterless StartRecording() itself, which takes none of these arguments.
  quvo::test::StartRecording(true, [](HWND, ULONG msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
    if (msg == WM_USER) return MRFROMLONG(0x1234);
    // No value means no fixed answer from here. The paint test depends on that, since WM_PAINT
    // must still reach default handling and validate the window.
    return std::nullopt;
  });
}

std::vector<ULONG> MessagesTo(HWND hwnd) { return Messages().MessagesTo(hwnd); }

// Fixture for the tests that need real windows. A test starts with "test.recording" registered,
// the queue drained and the log empty; windows on the desktop made through Make() are destroyed
// again at the end.
class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    StartRecording();
    // The 8 is the number of window bytes a window of this class carries; UserWordsArePerWindow
    // tests exactly that limit.
    ASSERT_TRUE(WinRegisterClass(Anchor(), "test.recording", RecordingProc, 0, 8));
    // Drain before clearing: dispatching leftovers may itself add log entries, which would then
    // show up in the first comparison of the test.
    DrainQueue();
    Messages().Clear();
  }
  void TearDown() override {
    // A test may have destroyed one of these already. The second call then just returns FALSE,
    // which is ignored here.
    for (HWND hwnd : made_) WinDestroyWindow(hwnd);
    DrainQueue();
  }

  // The default style is visible, so a new window on the desktop has a paint waiting. Tests that
  // compare the whole log pass style 0 or clear the log after creation. The fixed text and the
  // rectangle 10, 20, 30, 40 are what the first test reads back.
  HWND Make(HWND parent, ULONG id, ULONG style = WS_VISIBLE, HWND owner = NULLHANDLE) {
    HWND hwnd = WinCreateWindow(parent, "test.recording", "text", style, 10, 20, 30, 40, owner,
                                HWND_TOP, id, nullptr, nullptr);
    // Children are left out because destroying their parent takes them along.
    if (parent == HWND_DESKTOP) made_.push_back(hwnd);
    return hwnd;
  }

  // Makes a slider whose arm can stand on 0 to increments - 1. The parent is also the owner, and
  // the creation data is a local that exists just for the duration of the create call.
  HWND MakeSlider(HWND parent, ULONG id, USHORT increments) {
    SLDCDATA data{sizeof(SLDCDATA), increments, 0, 0, 0};
    return WinCreateWindow(parent, WC_SLIDER, nullptr, WS_VISIBLE, 0, 0, 100, 20, parent,
                           HWND_BOTTOM, id, &data, nullptr);
  }

  // Dispatches everything waiting, paints included; returns what came.
  std::vector<QMSG> DrainQueue() { return quvo::test::DispatchWaiting(Anchor()); }

  // Desktop windows for TearDown() to destroy. A test that creates one without Make(), as the
  // frame test does, must add it here itself.
  std::vector<HWND> made_;
};

TEST_F(Windows, ParentOwnerIdAndChildren) {
  HWND owner = Make(HWND_DESKTOP, 1);
  HWND parent = Make(HWND_DESKTOP, 2);
  // Parent and owner are two different windows, so an implementation that mixes up QW_PARENT and
  // QW_OWNER is noticed.
  HWND child = Make(parent, 301, WS_VISIBLE, owner);
  EXPECT_EQ(WinQueryWindow(child, QW_PARENT), parent);
  EXPECT_EQ(WinQueryWindow(child, QW_OWNER), owner);
  EXPECT_EQ(WinQueryWindow(parent, QW_PARENT), HWND_DESKTOP);
  EXPECT_EQ(WinQueryWindow(parent, QW_OWNER), NULLHANDLE);
  EXPECT_EQ(WinWindowFromID(parent, 301), child);
  EXPECT_EQ(WinWindowFromID(parent, 302), NULLHANDLE);
  EXPECT_EQ(WinQueryWindowUShort(child, QWS_ID), 301);
  EXPECT_EQ(WinQueryWindowULong(child, QWL_STYLE), WS_VISIBLE);
  char text[16];
  // The returned length leaves out the terminating NUL: "text" gives 4, not 5.
  EXPECT_EQ(WinQueryWindowText(child, sizeof text, text), 4);
  EXPECT_STREQ(text, "text");
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(child, &swp));
  EXPECT_EQ((std::vector<LONG>{swp.x, swp.y, swp.cx, swp.cy}), (std::vector<LONG>{10, 20, 30, 40}));
  EXPECT_EQ(swp.hwnd, child);
  // WM_CREATE carries the creation data; nothing else is sent on creation.
  EXPECT_EQ(MessagesTo(child), (std::vector<ULONG>{WM_CREATE}));
}

TEST_F(Windows, UserWordsArePerWindow) {
  HWND a = Make(HWND_DESKTOP, 1);
  HWND b = Make(HWND_DESKTOP, 2);
  int x = 0, y = 0;
  EXPECT_EQ(WinQueryWindowPtr(a, QWL_USER), nullptr);
  EXPECT_TRUE(WinSetWindowPtr(a, QWL_USER, &x));
  EXPECT_TRUE(WinSetWindowPtr(b, QWL_USER, &y));
  EXPECT_EQ(WinQueryWindowPtr(a, QWL_USER), &x);
  EXPECT_EQ(WinQueryWindowPtr(b, QWL_USER), &y);
  // The class asked for 8 bytes: index 4 exists, index 8 does not.
  EXPECT_TRUE(WinSetWindowULong(a, 4, 77));
  EXPECT_EQ(WinQueryWindowULong(a, 4), 77u);
  // A ULONG at index 8 would take bytes 8 to 11, past the 8 registered; the one at index 4 ends
  // exactly at the limit.
  EXPECT_FALSE(WinSetWindowULong(a, 8, 1));
  // Neither the write at index 4 nor the refused one may disturb the pointer stored under
  // QWL_USER.
  EXPECT_EQ(WinQueryWindowPtr(a, QWL_USER), &x);
}

TEST_F(Windows, SliderArmStandsOnIncrements) {
  HWND parent = Make(HWND_DESKTOP, 1);
  HWND slider = MakeSlider(parent, 802, 100);
  EXPECT_EQ(SliderArm(slider), 0);
  // With 100 increments the positions run from 0 to 99. The loop ends on 99, and the checks
  // further down rely on the arm standing there.
  for (LONG position : {0, 1, 50, 98, 99}) {
    EXPECT_EQ(SetSliderArm(slider, position), TRUE);
    EXPECT_EQ(SliderArm(slider), position);
    // The same query sent through the parent and the id 802 instead of the handle. The literal
    // packs 3 into the low half and 1 into the high half of the parameter.
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(parent, 802, SLM_QUERYSLIDERINFO, 0x00010003u, 0)),
              position);
  }
  // Outside the scale, or in another format: refused, the arm stays.
  for (LONG position : {-1, 100, 1000}) {
    EXPECT_EQ(SetSliderArm(slider, position), FALSE);
    EXPECT_EQ(SliderArm(slider), 99);
  }
  // Position 5 lies within the scale, so it is the SMA_RANGEVALUE format that gets this refused.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(slider, SLM_SETSLIDERINFO,
                                  MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), 5)),
            FALSE);
  EXPECT_EQ(SliderArm(slider), 99);
  // The arm is the slider's own: a second one keeps its position.
  HWND other = MakeSlider(parent, 804, 10);
  // Ten increments end at 9, so 9 is accepted and 10 refused, although 10 would fit the first
  // slider.
  EXPECT_EQ(SetSliderArm(other, 9), TRUE);
  EXPECT_EQ(SetSliderArm(other, 10), FALSE);
  EXPECT_EQ(SliderArm(slider), 99);
}

TEST_F(Windows, FrameClientFillsAFrameWithoutControls) {
  ASSERT_TRUE(WinRegisterClass(Anchor(), "test.client", RecordingProc, 0, 4));
  ULONG flags = 0;
  HWND client = NULLHANDLE;
  HWND frame =
      WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "test.client", "", 0, NULLHANDLE, 0, &client);
  // This frame did not come from Make(), so it is handed to TearDown() by hand.
  made_.push_back(frame);
  ASSERT_NE(client, NULLHANDLE);
  EXPECT_EQ(WinWindowFromID(frame, FID_CLIENT), client);
  EXPECT_EQ(WinQueryWindow(client, QW_PARENT), frame);
  ASSERT_TRUE(WinSetWindowPos(frame, NULLHANDLE, 40, 30, 115, 93, SWP_MOVE | SWP_SIZE | SWP_SHOW));
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(client, &swp));
  // Without frame controls nothing takes space from the client. Its origin is 0, 0 because it
  // counts from the frame, not from the desktop where the frame stands at 40, 30.
  EXPECT_EQ((std::vector<LONG>{swp.x, swp.y, swp.cx, swp.cy}), (std::vector<LONG>{0, 0, 115, 93}));

  // With a title bar and a border the client shrinks inside them.
  flags = FCF_TITLEBAR | FCF_DLGBORDER;
  // This overwrites client: from here on it is the client of the titled frame.
  HWND titled =
      WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "test.client", "t", 0, NULLHANDLE, 0, &client);
  made_.push_back(titled);
  ASSERT_TRUE(WinSetWindowPos(titled, NULLHANDLE, 0, 0, 200, 100, SWP_SIZE));
  ASSERT_TRUE(WinQueryWindowPos(client, &swp));
  EXPECT_GT(swp.x, 0);
  EXPECT_GT(swp.y, 0);
  EXPECT_LT(swp.x + swp.cx, 200);
  // y counts from the bottom, so swp.y is the gap below the client and 100 - (y + cy) the gap
  // above. With a gap of 4 below and a height of 70, 74 < 96 holds: 26 above against 4 below.
  EXPECT_LT(swp.y + swp.cy, 100 - swp.y);  // more above than below: the title bar
}

TEST_F(Windows, DestroyingTakesTheChildrenAndLeavesStaleHandles) {
  HWND parent = Make(HWND_DESKTOP, 1);
  HWND child = Make(parent, 2);
  HWND grandchild = Make(child, 3);
  // Drops the creation messages, so that the lists below hold nothing but what the destruction
  // sends.
  Messages().Clear();
  EXPECT_TRUE(WinDestroyWindow(parent));
  EXPECT_EQ(MessagesTo(parent), (std::vector<ULONG>{WM_DESTROY}));
  EXPECT_EQ(MessagesTo(child), (std::vector<ULONG>{WM_DESTROY}));
  EXPECT_EQ(MessagesTo(grandchild), (std::vector<ULONG>{WM_DESTROY}));
  ASSERT_FALSE(Messages().empty());
  // The per-window lists say nothing about order between windows, so this looks at the combined
  // log. The order of child and grandchild is left open.
  EXPECT_EQ(Messages().all().front().hwnd, parent) << "the parent hears of it first";

  // A new window never gets an old handle.
  HWND fresh = Make(HWND_DESKTOP, 4);
  EXPECT_NE(fresh, parent);
  EXPECT_NE(fresh, child);
  EXPECT_NE(fresh, grandchild);
}

TEST_F(Windows, EveryCallOnAStaleOrUnknownHandleFailsHarmlessly) {
  HWND parent = Make(HWND_DESKTOP, 1);
  // The destroyed window is a child of a living parent, so the end of the test can check that the
  // parent has forgotten it.
  HWND stale = Make(parent, 2);
  int x = 0;
  // Gives the window a user word before it dies: the later null result shows that the word is gone
  // with the window.
  WinSetWindowPtr(stale, QWL_USER, &x);
  ASSERT_TRUE(WinDestroyWindow(stale));
  Messages().Clear();

  // Three kinds of bad handle: one that was valid once, the null handle, and a number that no
  // window here was given.
  for (HWND bad : {stale, HWND(0), HWND(0xDEADBEEF)}) {
    SCOPED_TRACE(bad);
    SWP swp{};
    char text[8] = "x";
    EXPECT_EQ(WinQueryWindow(bad, QW_PARENT), NULLHANDLE);
    EXPECT_EQ(WinQueryWindow(bad, QW_OWNER), NULLHANDLE);
    EXPECT_FALSE(WinQueryWindowPos(bad, &swp));
    EXPECT_EQ(WinQueryWindowPtr(bad, QWL_USER), nullptr);
    EXPECT_FALSE(WinSetWindowPtr(bad, QWL_USER, &x));
    EXPECT_EQ(WinSendMsg(bad, WM_USER, 0, 0), 0u);
    EXPECT_FALSE(WinPostMsg(bad, WM_USER, 0, 0));
    EXPECT_EQ(WinSendDlgItemMsg(bad, 2, SLM_QUERYSLIDERINFO, 0x00010003u, 0), 0u);
    EXPECT_EQ(WinWindowFromID(bad, FID_CLIENT), NULLHANDLE);
    EXPECT_FALSE(WinShowWindow(bad, TRUE));
    EXPECT_FALSE(WinSetWindowPos(bad, NULLHANDLE, 0, 0, 5, 5, SWP_SIZE));
    EXPECT_FALSE(WinSetWindowText(bad, "y"));
    EXPECT_EQ(WinQueryWindowText(bad, sizeof text, text), 0);
    EXPECT_FALSE(WinDestroyWindow(bad));
    EXPECT_FALSE(WinSetActiveWindow(HWND_DESKTOP, bad));
    EXPECT_FALSE(WinIsWindow(Anchor(), bad));
    // Here the bad handle is the parent of the window to be created; creation must fail rather
    // than fall back to another parent.
    EXPECT_EQ(WinCreateWindow(bad, "test.recording", "", 0, 0, 0, 1, 1, NULLHANDLE, HWND_TOP, 1,
                              nullptr, nullptr),
              NULLHANDLE);
    EXPECT_EQ(WinSubclassWindow(bad, RecordingProc), nullptr);
    EXPECT_EQ(WinMessageBox(bad, HWND_DESKTOP, "x", nullptr, 0, MB_OK), ULONG(MBID_ERROR));
  }
  // Covers the whole loop: neither the sends nor the failed creation reached RecordingProc.
  EXPECT_TRUE(Messages().empty());
  // The parent is untouched and no longer lists the child.
  EXPECT_EQ(WinWindowFromID(parent, 2), NULLHANDLE);
  EXPECT_TRUE(WinIsWindow(Anchor(), parent));
  EXPECT_FALSE(WinDestroyWindow(HWND_DESKTOP));
}

TEST_F(Windows, PostedMessagesWaitSentOnesDoNot) {
  HWND hwnd = Make(HWND_DESKTOP, 1, 0);  // hidden: no paint
  Messages().Clear();
  // The result is the handler's own answer from StartRecording(), so the window procedure has run
  // by the time WinSendMsg returns.
  EXPECT_EQ(WinSendMsg(hwnd, WM_USER, 1, 2), 0x1234u);
  EXPECT_TRUE(SameMessages(Messages().all(), {{hwnd, WM_USER, 1, 2}}));
  Messages().Clear();
  EXPECT_TRUE(WinPostMsg(hwnd, WM_COMMAND, 2, 0));
  EXPECT_TRUE(WinPostMsg(hwnd, WM_USER + 1, 3, 4));
  EXPECT_TRUE(Messages().empty()) << "posting does not wait for the window";
  // Counted before draining, since dispatching takes both messages out of the queue.
  EXPECT_EQ(pm::PendingMessages(), 2u);
  DrainQueue();
  EXPECT_TRUE(
      SameMessages(Messages().all(), {{hwnd, WM_COMMAND, 2, 0}, {hwnd, WM_USER + 1, 3, 4}}));
}

TEST_F(Windows, AMessagePostedToAWindowDestroyedSinceIsDropped) {
  HWND hwnd = Make(HWND_DESKTOP, 1, 0);
  ASSERT_TRUE(WinPostMsg(hwnd, WM_USER, 0, 0));
  ASSERT_TRUE(WinDestroyWindow(hwnd));
  // Removes WM_DESTROY from the log; what is checked below is the posted message alone.
  Messages().Clear();
  std::vector<QMSG> got = DrainQueue();
  // The message still comes out of the queue, but dispatching it reaches no window, so the log
  // stays empty.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Windows, PaintComesWhenTheQueueIsEmptyUntilTheWindowValidates) {
  HWND parent = Make(HWND_DESKTOP, 1, 0);
  HWND child = Make(parent, 2, WS_VISIBLE);
  DrainQueue();
  Messages().Clear();
  // Hidden parent: nothing of it is painted.
  QMSG qmsg;
  // The child has WS_VISIBLE itself, yet gets no paint as long as its parent is hidden.
  EXPECT_FALSE(WinPeekMsg(Anchor(), &qmsg, NULLHANDLE, 0, 0, PM_REMOVE));
  ASSERT_TRUE(WinShowWindow(parent, TRUE));
  ASSERT_TRUE(WinPostMsg(child, WM_USER, 0, 0));
  DrainQueue();
  // The posted message first, then one paint each, parent before child.
  std::vector<std::pair<HWND, ULONG>> order;
  // WM_SHOW comes from WinShowWindow and not from the queue, so it is left out of the comparison.
  for (const RecordedMessage& s : Messages().all())
    if (s.msg != WM_SHOW) order.push_back({s.hwnd, s.msg});
  EXPECT_EQ(order, (std::vector<std::pair<HWND, ULONG>>{
                       {child, WM_USER}, {parent, WM_PAINT}, {child, WM_PAINT}}));
  // Validated by WinDefWindowProc: no further paint until asked.
  EXPECT_FALSE(WinPeekMsg(Anchor(), &qmsg, NULLHANDLE, 0, 0, PM_REMOVE));
  // A null rectangle invalidates the whole window.
  ASSERT_TRUE(WinInvalidateRect(child, nullptr, FALSE));
  ASSERT_TRUE(WinPeekMsg(Anchor(), &qmsg, NULLHANDLE, 0, 0, PM_REMOVE));
  EXPECT_EQ(qmsg.hwnd, child);
  EXPECT_EQ(qmsg.msg, ULONG(WM_PAINT));
  // Taking WM_PAINT from the queue does not validate the window. It must be dispatched, or the
  // paint would come again and spoil the last check.
  WinDispatchMsg(Anchor(), &qmsg);
  // A posted WM_PAINT is delivered like any posted message.
  Messages().Clear();
  ASSERT_TRUE(WinPostMsg(child, WM_PAINT, 0, 0));
  DrainQueue();
  EXPECT_TRUE(SameMessages(Messages().all(), {{child, WM_PAINT, 0, 0}}));
}

TEST_F(Windows, SubclassingReturnsThePreviousProcedure) {
  HWND parent = Make(HWND_DESKTOP, 1);
  HWND slider = MakeSlider(parent, 7, 10);
  // Both variables are static because a lambda converts to a plain window procedure only if it
  // captures nothing.
  static PFNWP original;
  static int queries;
  // A static keeps its value if the test is repeated in the same process, so it is reset here.
  queries = 0;
  // original is assigned when WinSubclassWindow returns; the lambda must not be called before
  // that, as it forwards each message through this pointer.
  original = WinSubclassWindow(slider, [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
    if (m == SLM_QUERYSLIDERINFO) ++queries;
    return original(h, m, a, b);
  });
  ASSERT_NE(original, nullptr);
  SetSliderArm(slider, 4);
  EXPECT_EQ(SliderArm(slider), 4);
  // Just the query in SliderArm() counts. The value 4 also shows that messages still get through
  // to the slider's own procedure.
  EXPECT_EQ(queries, 1);
}

TEST_F(Windows, ActivationMovesBetweenWindows) {
  HWND a = Make(HWND_DESKTOP, 1);
  HWND b = Make(HWND_DESKTOP, 2);
  Messages().Clear();
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, a));
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, b));
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), b);
  // The second parameter names the other window involved. The first activation has none, hence 0.
  // On the change the loser a hears of it before the winner b.
  EXPECT_TRUE(SameMessages(
      Messages().all(),
      {{a, WM_ACTIVATE, TRUE, 0}, {a, WM_ACTIVATE, FALSE, b}, {b, WM_ACTIVATE, TRUE, a}}));
  EXPECT_FALSE(WinSetActiveWindow(a, b)) << "only the desktop has an active window";
  WinDestroyWindow(b);
  // Destroying the active window leaves none active; activation does not fall back to a.
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), NULLHANDLE);
}

TEST(Pointer, SystemPointersChangeTheDesktopsPointerAtOnce) {
  std::vector<LONG> shapes;
  // The observer refers to the local vector, so it must be removed before the test returns.
  pm::SetPointerObserver([&](LONG shape) { shapes.push_back(shape); });
  HPOINTER wait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
  HPOINTER arrow = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
  ASSERT_NE(wait, NULLHANDLE);
  ASSERT_NE(arrow, NULLHANDLE);
  EXPECT_NE(wait, arrow);
  EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE), wait) << "no copy: the same handle";
  EXPECT_TRUE(WinSetPointer(HWND_DESKTOP, wait));
  EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), wait);
  EXPECT_TRUE(WinSetPointer(HWND_DESKTOP, arrow));
  EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), arrow);
  // One call for each successful change, in order and without any message being dispatched in
  // between.
  EXPECT_EQ(shapes, (std::vector<LONG>{SPTR_WAIT, SPTR_ARROW}));
  EXPECT_EQ(pm::SystemPointerOf(wait), SPTR_WAIT);

  // A copy is a pointer of its own until destroyed.
  HPOINTER copy = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, TRUE);
  EXPECT_NE(copy, wait);
  EXPECT_EQ(pm::SystemPointerOf(copy), SPTR_WAIT);
  EXPECT_TRUE(WinDestroyPointer(copy));
  EXPECT_FALSE(WinSetPointer(HWND_DESKTOP, copy));
  EXPECT_FALSE(WinDestroyPointer(wait)) << "system pointers are never destroyed";

  EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, 999, FALSE), NULLHANDLE);
  EXPECT_EQ(WinQuerySysPointer(0x12345, SPTR_WAIT, FALSE), NULLHANDLE);
  EXPECT_FALSE(WinSetPointer(0x12345, wait));
  EXPECT_FALSE(WinSetPointer(HWND_DESKTOP, 0xBAD));
  // The refused calls above leave the pointer as it was, and the unchanged count of 2 shows that
  // the observer did not hear of them either.
  EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), arrow);
  EXPECT_EQ(shapes.size(), 2u);
  pm::SetPointerObserver(nullptr);
}

TEST(MessageBox, HeadlessBoxIsRecordedWrittenToStderrAndAnsweredOk) {
  // The record of boxes outlives a single test; without this the count of 1 below would depend on
  // what ran before.
  pm::ClearMessageBoxes();
  testing::internal::CaptureStderr();
  ULONG result = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Out of memory.", nullptr, 0,
                               MB_OK | MB_ERROR | MB_MOVEABLE);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, ULONG(MBID_OK));
  EXPECT_NE(err.find("Out of memory."), std::string::npos) << err;
  auto boxes = pm::MessageBoxesShown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Out of memory.");
  // A null caption is recorded as absent, not replaced by a default title.
  EXPECT_FALSE(boxes[0].caption);
  EXPECT_EQ(boxes[0].style, 0x4040u);
  EXPECT_EQ(boxes[0].result, ULONG(MBID_OK));
}

}  // namespace
