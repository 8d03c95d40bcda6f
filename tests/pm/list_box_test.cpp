// List boxes: the selection moved by keys, type-ahead and the mouse (a table
// of inputs and the selection they leave), choosing by Enter and double
// click, scrolling by the wheel and the scroll bar, what a program asks of
// it, and how the selection shows.
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pictures.h"
#include "step_runner.h"
#include "test_env.h"

namespace {

using pm::Key;
using namespace quvo::test;

// The id the list is created with; the owner's procedure matches it to tell this list's messages
// from others.
constexpr ULONG kListId = 7;
// 10 rows show whole in a list 164 pixels high: 2 of edge above and below.
constexpr LONG kRows = 10;

// Indices in the tests refer to this order, so a change here shifts the expected numbers. The
// type-ahead cases rest on the three items starting with b: "Beta" at 2, in a capital to test
// case, "bravo" at 3, and "bob" at 20, far from the others.
const std::vector<std::string> kItems = {
    "..",    "alpha", "Beta",   "bravo",  "charlie", "delta",  "echo",  "foxtrot",
    "golf",  "hotel", "india",  "juliet", "kilo",    "lima",   "mike",  "november",
    "oscar", "papa",  "quebec", "romeo",  "bob",     "sierra", "tango", "uniform"};
// Index of the last item, one less than the size of kItems; the two must change together.
constexpr LONG kLast = 23;

// Shared by all the tests because the window procedure has no fixture to write to. Clear it after
// setting up a state and before the input under test, or earlier codes are counted too.
std::vector<USHORT> notified;  // the LN_* codes the owner got, in order

// Stands in for a program's window: the list box reports to its owner by WM_CONTROL, with the
// control's id in the low half of mp1 and the LN_* code in the high half. Everything still goes on
// to the default procedure.
MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CONTROL && SHORT1FROMMP(mp1) == kListId) notified.push_back(SHORT2FROMMP(mp1));
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The tests call this after simulated input and before reading the selection, the top row or the
// codes, so that queued messages have taken effect.
void Deliver() { DeliverQueued(Anchor()); }

LONG Selection(HWND list) { return LONGFROMMR(WinSendMsg(list, LM_QUERYSELECTION, 0, 0)); }
LONG Top(HWND list) { return LONGFROMMR(WinSendMsg(list, LM_QUERYTOPINDEX, 0, 0)); }

size_t CountOf(USHORT code) {
  return static_cast<size_t>(std::count(notified.begin(), notified.end(), code));
}

// The buffer starts unset, so an index with no item reads as an empty string only because the list
// box writes the terminator itself.
std::string ItemText(HWND list, LONG index) {
  char buffer[64];
  WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(index, sizeof buffer), MPFROMP(buffer));
  return buffer;
}

// Gives each test a fresh owner and a filled, focused list with nothing selected. The members are
// public because the tables' lambdas reach them through a plain ListBox&, which protected access
// would refuse inside the classes TEST_F derives.
class ListBox : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(WinRegisterClass(Anchor(), "test.list.owner", OwnerProc, 0, 4));
    pm::SetInputSource(nullptr);
    owner_ = WinCreateWindow(HWND_DESKTOP, "test.list.owner", "", WS_VISIBLE, 50, 50, 400, 300,
                             NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(owner_, NULLHANDLE);
    // The owner window is both parent and owner here: as parent it places the list and takes it
    // along when destroyed, as owner it receives the notifications.
    list_ = WinCreateWindow(owner_, WC_LISTBOX, "", WS_VISIBLE | WS_TABSTOP, 10, 10, 200, 164,
                            owner_, HWND_TOP, kListId, nullptr, nullptr);
    ASSERT_NE(list_, NULLHANDLE);
    // LIT_END appends, so the items keep the indices they have in kItems.
    for (const std::string& item : kItems)
      WinSendMsg(list_, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)),
                 MPFROMP(item.c_str()));
    WinSetActiveWindow(HWND_DESKTOP, owner_);
    WinSetFocus(HWND_DESKTOP, list_);
    // Messages from creation and the focus change are worked off first, so that what they report
    // is dropped by the clear and not counted in a test.
    Deliver();
    notified.clear();
  }
  void TearDown() override {
    // Focus leaves the list before its window goes; destroying the owner destroys the list as its
    // child, and the last delivery empties the queue before the next test.
    WinSetFocus(HWND_DESKTOP, NULLHANDLE);
    WinDestroyWindow(owner_);
    Deliver();
  }

  // The list box's own scroll bar, its one child.
  HWND Bar() const { return WinQueryWindow(list_, QW_TOP); }
  // Works for rows in view. A row scrolled out has an empty rectangle, whose centre is no place on
  // the list.
  POINTL RowPoint(LONG index) const { return Centre(pm::ListBoxItemRect(list_, index)); }

  HWND owner_ = NULLHANDLE, list_ = NULLHANDLE;
};

TEST_F(ListBox, KeysAndTypeAheadMoveTheSelection) {
  auto keys = [](std::initializer_list<Key> ks) {
    // The keys are copied into a vector because the array behind an initializer_list is gone by
    // the time the step runs. The text steps below can keep a bare pointer, since they are given
    // string literals.
    return [ks = std::vector<Key>(ks)] {
      for (Key k : ks) pm::PressKey(k);
    };
  };
  auto type = [](const char* s) { return [s] { pm::TypeText(s); }; };
  struct Case {
    const char* what;
    LONG start;  // LIT_NONE: nothing selected
    // A list of steps lets one case mix keys and typed text, as the one with Down between two
    // letters does.
    std::vector<std::function<void()>> steps;
    LONG selected;
    size_t changes;  // LN_SELECT told
  };
  // Type-ahead traced: "bbbb" goes 2, 3, 20 and round to 2, four changes. "bd" goes to 2, then, as
  // nothing starts with "bd", the d alone finds "delta" at 5. With Down between, b takes 2, Down 3
  // and the next b 20.
  const Case cases[] = {
      {"Down with nothing selected takes the first", LIT_NONE, {keys({Key::Down})}, 0, 1},
      {"Down steps", 0, {keys({Key::Down, Key::Down, Key::Down})}, 3, 3},
      {"Up steps back", 5, {keys({Key::Up})}, 4, 1},
      {"Up stops at the first", 0, {keys({Key::Up})}, 0, 0},
      {"Down stops at the last", kLast, {keys({Key::Down})}, kLast, 0},
      {"Home", 3, {keys({Key::Home})}, 0, 1},
      {"End", 3, {keys({Key::End})}, kLast, 1},
      {"PageDown goes a page less a row", 0, {keys({Key::PageDown})}, kRows - 1, 1},
      {"PageDown again", kRows - 1, {keys({Key::PageDown})}, 2 * (kRows - 1), 1},
      {"PageDown stops at the last", 20, {keys({Key::PageDown})}, kLast, 1},
      {"PageUp", 15, {keys({Key::PageUp})}, 15 - (kRows - 1), 1},
      {"PageUp stops at the first", 4, {keys({Key::PageUp})}, 0, 1},
      {"a letter, any case, goes to the first item it starts", LIT_NONE, {type("b")}, 2, 1},
      {"more letters narrow it", LIT_NONE, {type("br")}, 3, 2},
      {"letters that still fit keep the item", LIT_NONE, {type("bo")}, 20, 2},
      {"the same letter again steps through its items", LIT_NONE, {type("bb")}, 3, 2},
      {"... and round to the first", LIT_NONE, {type("bbbb")}, 2, 4},
      {"from the selection on", 4, {type("b")}, 20, 1},
      {"a letter nothing starts changes nothing", 6, {type("x")}, 6, 0},
      {"letters that fit nothing start again from the last", LIT_NONE, {type("bd")}, 5, 2},
      {"a key between starts the letters anew",
       LIT_NONE,
       {type("b"), keys({Key::Down}), type("b")},
       20,
       3},
      {"dots too", 9, {type(".")}, 0, 1},
      {"Enter chooses and keeps the selection", 4, {keys({Key::Enter})}, 4, 0},
      {"keys it does not use change nothing", 4, {keys({Key::Left, Key::Right, Key::Space})}, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With LIT_NONE the second parameter is FALSE, which leaves the list without a selection; any
    // other start is selected.
    WinSendMsg(list_, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(c.start)),
               MPFROMLONG(c.start != LIT_NONE));
    WinSetFocus(HWND_DESKTOP, owner_);
    WinSetFocus(HWND_DESKTOP, list_);  // the letters typed before are forgotten
    Deliver();
    notified.clear();
    for (const auto& step : c.steps) step();
    Deliver();
    EXPECT_EQ(Selection(list_), c.selected);
    // The count catches what the final index can't: "bbbb" ends on 2 just as a single "b" does,
    // but after four changes.
    EXPECT_EQ(CountOf(LN_SELECT), c.changes);
    // The selection must lie in the rows from top to top + 9. After End, for instance, 23 is
    // selected, so top has to be at least 14.
    const LONG top = Top(list_);
    EXPECT_LE(top, c.selected);
    EXPECT_GT(top + kRows, c.selected) << "the selection is scrolled into view";
  }
  // The table counts LN_SELECT alone, so Enter's own code is checked here, along with its being
  // the sole one sent.
  WinSendMsg(list_, LM_SELECTITEM, MPFROMSHORT(4), MPFROMLONG(TRUE));
  notified.clear();
  pm::PressKey(Key::Enter);
  Deliver();
  EXPECT_EQ(notified, std::vector<USHORT>{LN_ENTER});
}

TEST_F(ListBox, TheMouseSelectsDragsAndChoosesByDoubleClick) {
  struct Case {
    const char* what;
    std::function<void(ListBox&)> act;
    LONG selected;
    // The full sequence of codes, so order counts: a double click has to report the selection
    // before the choice.
    std::vector<USHORT> told;
  };
  const Case cases[] = {
      {"a click selects", [](ListBox& t) { pm::ClickAt(t.RowPoint(3)); }, 3, {LN_SELECT}},
      {"a click on the selected item tells nothing",
       [](ListBox& t) { pm::ClickAt(t.RowPoint(0)); },
       0,
       {}},
      {"a drag carries the selection",
       [](ListBox& t) {
         // The press selects 1 and the two moves select 2 and 4, which makes three reports. Row 3
         // is passed over without one, and the release on row 4 adds none.
         pm::MouseDown(t.RowPoint(1));
         pm::MouseMove(t.RowPoint(2));
         pm::MouseMove(t.RowPoint(4));
         pm::MouseUp(t.RowPoint(4));
       },
       4,
       {LN_SELECT, LN_SELECT, LN_SELECT}},
      {"a double click selects and chooses",
       [](ListBox& t) { pm::DoubleClickAt(t.RowPoint(2)); },
       2,
       {LN_SELECT, LN_ENTER}},
      {"a click beside the rows, on the edge, does nothing",
       [](ListBox& t) {
         // One pixel in is within the 2-pixel edge. Twenty below the top is level with row 1, so a
         // selection by height alone would move from 0 and fail the case.
         const RECTL r = pm::DesktopRectOf(t.list_);
         pm::ClickAt(POINTL{r.xLeft + 1, r.yTop - 20});
       },
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WinSendMsg(list_, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));
    // Focus is taken away first so that the check after the action shows the mouse press brought
    // it back, even for the click on the edge.
    WinSetFocus(HWND_DESKTOP, owner_);
    Deliver();
    notified.clear();
    c.act(*this);
    Deliver();
    EXPECT_EQ(Selection(list_), c.selected);
    EXPECT_EQ(notified, c.told);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), list_);
    // The mouse must be let go once the button is up, or later input would still go to the list.
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
  }

  // Dragged below the last row showing, the list scrolls a row at a time.
  WinSendMsg(list_, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));
  const RECTL r = pm::DesktopRectOf(list_);
  // Window coordinates grow upwards, so subtracting from yBottom gives a point under the list.
  const POINTL below{Centre(r).x, r.yBottom - 5};
  pm::MouseDown(RowPoint(5));
  // Rows 0 to 9 show at first. This move selects 10 and brings the top to 1; the next, at the same
  // point, selects 11 and brings it to 2. Staying in place still scrolls, once for each move
  // message.
  pm::MouseMove(below);
  pm::MouseMove(below);
  pm::MouseUp(below);
  Deliver();
  EXPECT_EQ(Selection(list_), kRows + 1);
  EXPECT_EQ(Top(list_), 2);
}

TEST_F(ListBox, TheWheelAndTheScrollBarScrollWithoutSelecting) {
  WinSendMsg(list_, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE));
  // The highest top index that still fills the list: 24 items less 10 rows is 14, which is also
  // the upper end of the bar's range.
  const LONG most = kLast + 1 - kRows;
  EXPECT_EQ(WinSendMsg(Bar(), SBM_QUERYRANGE, 0, 0), MRFROM2SHORT(0, most));
  const POINTL middle = Centre(pm::DesktopRectOf(list_));
  struct Case {
    const char* what;
    std::function<void(ListBox&)> act;
    LONG top;
  } cases[] = {
      {"a notch towards the person", [&](ListBox&) { pm::TurnWheel(middle, -1); }, 3},
      {"and back", [&](ListBox&) { pm::TurnWheel(middle, 1); }, 0},
      {"no further than the end", [&](ListBox&) { pm::TurnWheel(middle, -10); }, most},
      {"the wheel over the scroll bar turns the list",
       [](ListBox& t) { pm::TurnWheel(Centre(pm::DesktopRectOf(t.Bar())), -2); }, 6},
      {"the bottom arrow",
       [](ListBox& t) {
         // Eight pixels up from the bottom is on the arrow, which moves one row; the next case's
         // 20 pixels is past it, on the shaft, and moves a whole page of 10, one more than the
         // PageDown key does.
         const RECTL b = pm::DesktopRectOf(t.Bar());
         pm::ClickAt(POINTL{b.xLeft + 8, b.yBottom + 8});
       },
       1},
      {"the shaft below the thumb",
       [](ListBox& t) {
         const RECTL b = pm::DesktopRectOf(t.Bar());
         pm::ClickAt(POINTL{b.xLeft + 8, b.yBottom + 20});
       },
       kRows},
      {"the thumb dragged to the end",
       [](ListBox& t) {
         const RECTL b = pm::DesktopRectOf(t.Bar());
         const POINTL thumb = Centre(pm::ScrollBarThumbRect(t.Bar()));
         pm::MouseDown(thumb);
         // The pointer goes 40 pixels past the end of the bar, and the position must stop at the
         // end of the range.
         pm::MouseMove(POINTL{thumb.x, b.yBottom - 40});
         pm::MouseUp(POINTL{thumb.x, b.yBottom - 40});
       },
       most},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WinSendMsg(list_, LM_SETTOPINDEX, MPFROMSHORT(0), 0);
    // This case needs room to scroll up, since from 0 the turn would change nothing. It is found
    // by its text, so the two strings must stay equal.
    if (std::string(c.what) == "and back") WinSendMsg(list_, LM_SETTOPINDEX, MPFROMSHORT(3), 0);
    Deliver();
    notified.clear();
    c.act(*this);
    Deliver();
    EXPECT_EQ(Top(list_), c.top);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(Bar(), SBM_QUERYPOS, 0, 0)), c.top) << "the bar follows";
    // Row 1 stays selected even where scrolling has taken it out of view.
    EXPECT_EQ(Selection(list_), 1);
    EXPECT_TRUE(notified.empty());
  }
}

TEST_F(ListBox, AProgramInsertsDeletesSelectsAndReadsItems) {
  EXPECT_EQ(LONGFROMMR(WinSendMsg(list_, LM_QUERYITEMCOUNT, 0, 0)), kLast + 1);
  EXPECT_EQ(ItemText(list_, 2), "Beta");
  EXPECT_EQ(LONGFROMMR(WinSendMsg(list_, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(3), 0)), 5);
  EXPECT_EQ(Selection(list_), LIT_NONE);

  // Selecting scrolls the item into view and tells no one.
  EXPECT_EQ(WinSendMsg(list_, LM_SELECTITEM, MPFROMSHORT(20), MPFROMLONG(TRUE)), MRFROMLONG(TRUE));
  EXPECT_EQ(Selection(list_), 20);
  // The list scrolls just far enough: with 11 on top, item 20 is the last row showing.
  EXPECT_EQ(Top(list_), 20 - kRows + 1);
  // An index past the end is refused and leaves the earlier selection alone.
  EXPECT_EQ(WinSendMsg(list_, LM_SELECTITEM, MPFROMSHORT(99), MPFROMLONG(TRUE)), MRFROMLONG(FALSE));
  EXPECT_EQ(Selection(list_), 20);

  // The selection stays with its item when others come and go before it.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(list_, LM_INSERTITEM, MPFROMSHORT(1), MPFROMP("new"))), 1);
  EXPECT_EQ(ItemText(list_, 1), "new");
  EXPECT_EQ(ItemText(list_, 2), "alpha");
  EXPECT_EQ(Selection(list_), 21);
  // Deleting returns the number of items left: 25 after the insertion, so 24 here and 23 after the
  // next deletion.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(list_, LM_DELETEITEM, MPFROMSHORT(0), 0)), kLast + 1);
  EXPECT_EQ(Selection(list_), 20);
  EXPECT_EQ(ItemText(list_, 20), "bob");
  EXPECT_EQ(LONGFROMMR(WinSendMsg(list_, LM_DELETEITEM, MPFROMSHORT(20), 0)), kLast);
  EXPECT_EQ(Selection(list_), LIT_NONE) << "its item gone";
  EXPECT_EQ(LONGFROMMR(WinSendMsg(list_, LM_INSERTITEM, MPFROMSHORT(500), MPFROMP("x"))), LIT_NONE);

  // Text cut to the buffer; nothing for an item that is not there.
  char small[4];
  // "alpha" is back at index 1, behind "new". Of the 4 bytes one is for the terminator, so 3
  // characters fit, and the count returned leaves the terminator out.
  EXPECT_EQ(LONGFROMMR(
                WinSendMsg(list_, LM_QUERYITEMTEXT, MPFROM2SHORT(1, sizeof small), MPFROMP(small))),
            3);
  EXPECT_EQ(std::string(small), "alp");
  EXPECT_EQ(ItemText(list_, 99), "");

  // Something is selected first so that emptying the list has a selection to clear.
  WinSendMsg(list_, LM_SELECTITEM, MPFROMSHORT(5), MPFROMLONG(TRUE));
  EXPECT_EQ(WinSendMsg(list_, LM_DELETEALL, 0, 0), MRFROMLONG(TRUE));
  EXPECT_EQ(LONGFROMMR(WinSendMsg(list_, LM_QUERYITEMCOUNT, 0, 0)), 0);
  EXPECT_EQ(Selection(list_), LIT_NONE);
  EXPECT_EQ(Top(list_), 0);
  EXPECT_EQ(WinSendMsg(Bar(), SBM_QUERYRANGE, 0, 0), MRFROM2SHORT(0, 0));
  EXPECT_EQ(Corners(pm::ListBoxItemRect(list_, 0)), Corners(RECTL{}));
  // Keys and clicks on an empty list tell nothing.
  notified.clear();
  pm::PressKey(Key::Down);
  pm::TypeText("a");
  pm::ClickAt(Centre(pm::DesktopRectOf(list_)));
  Deliver();
  EXPECT_TRUE(notified.empty());
}

TEST_F(ListBox, TheSelectedRowShowsHighlightedAndTheRestOnWhite) {
  const Rgb highlight{0, 0, 128}, white{255, 255, 255}, black{0, 0, 0};
  WinSendMsg(list_, LM_SELECTITEM, MPFROMSHORT(2), MPFROMLONG(TRUE));
  const pm::Picture p = pm::DrawWindow(list_);
  const RECTL list = pm::DesktopRectOf(list_);
  // Item rectangles are in desktop coordinates while the picture starts at the list's own corner,
  // so the list's origin is subtracted.
  auto local = [&](LONG index) {
    const RECTL r = pm::ListBoxItemRect(list_, index);
    return RECTL{r.xLeft - list.xLeft, r.yBottom - list.yBottom, r.xRight - list.xLeft,
                 r.yTop - list.yBottom};
  };
  auto count = [&](const RECTL& r, Rgb colour) {
    LONG n = 0;
    // The right and top sides are left out, as rectangles here don't include them.
    for (LONG y = r.yBottom; y < r.yTop; ++y)
      for (LONG x = r.xLeft; x < r.xRight; ++x) n += DrawnAt(p, x, y) == colour;
    return n;
  };
  const RECTL selected = local(2), other = local(3);
  EXPECT_EQ(selected.yTop - selected.yBottom, 16);
  // Text covers less of a row than its background, so the background colour must be the more
  // frequent one; the next check makes sure that some text was drawn.
  EXPECT_GT(count(selected, highlight), count(selected, white)) << "light text on the highlight";
  EXPECT_GT(count(selected, white), 0);
  EXPECT_EQ(count(other, highlight), 0);
  EXPECT_GT(count(other, black), 0) << "dark text on white";
  // Rows left of the scroll bar, which stands inside the edge on the right.
  const RECTL bar = pm::DesktopRectOf(Bar());
  // The 2 pixels are the list's edge, and the rows end exactly where the bar begins, with no gap
  // or overlap.
  EXPECT_EQ(bar.xRight, list.xRight - 2);
  EXPECT_EQ(pm::ListBoxItemRect(list_, 3).xRight, bar.xLeft);
  EXPECT_EQ(Corners(pm::ListBoxItemRect(list_, kRows + 2)), Corners(RECTL{})) << "out of view";
}

}  // namespace
