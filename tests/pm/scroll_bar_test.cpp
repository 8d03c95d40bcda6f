// Scroll bars: what the arrows, the shaft, the thumb, the keys and the wheel
// tell the owner, the thumb's size and place for the range and position, and
// how the bar looks with and without something to scroll.
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <functional>
#include <string>
#include <vector>

#include "pictures.h"
#include "step_runner.h"
#include "test_env.h"

namespace {

using namespace quvo::test;

constexpr ULONG kBarId = 42;
constexpr LONG kLine = 1, kPage = 10;

// What the owner was told: WM_VSCROLL or WM_HSCROLL, the command, the
// position it came with.
struct Told {
  ULONG msg;
  USHORT command;
  SHORT pos;
  bool operator==(const Told&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Told& t) {
  return os << (t.msg == WM_VSCROLL ? "V" : "H") << " command " << t.command << " at " << t.pos;
}

std::vector<Told> told;
bool ownerScrolls = true;

// Scrolls as an owner does: a line or a page from where the bar stands, or
// to where its thumb was dragged.
MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_VSCROLL && msg != WM_HSCROLL) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  EXPECT_EQ(SHORT1FROMMP(mp1), kBarId);
  const USHORT command = SHORT2FROMMP(mp2);
  const auto pos = static_cast<SHORT>(SHORT1FROMMP(mp2));
  told.push_back({msg, command, pos});
  if (!ownerScrolls) return 0;
  const HWND bar = WinWindowFromID(hwnd, kBarId);
  const LONG at = LONGFROMMR(WinSendMsg(bar, SBM_QUERYPOS, 0, 0));
  LONG to = at;
  switch (command) {
    case SB_LINEUP:
      to = at - kLine;
      break;
    case SB_LINEDOWN:
      to = at + kLine;
      break;
    case SB_PAGEUP:
      to = at - kPage;
      break;
    case SB_PAGEDOWN:
      to = at + kPage;
      break;
    case SB_SLIDERTRACK:
    case SB_SLIDERPOSITION:
      to = pos;
      break;
    default:
      break;
  }
  WinSendMsg(bar, SBM_SETPOS, MPFROMSHORT(static_cast<USHORT>(to)), 0);
  return 0;
}

void Deliver() { DeliverQueued(Anchor()); }

LONG Pos(HWND bar) { return LONGFROMMR(WinSendMsg(bar, SBM_QUERYPOS, 0, 0)); }

class ScrollBar : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WinRegisterClass(Anchor(), "test.scroll.owner", OwnerProc, 0, 4));
    pm::SetInputSource(nullptr);
    owner_ = WinCreateWindow(HWND_DESKTOP, "test.scroll.owner", "", WS_VISIBLE, 50, 50, 400, 300,
                             NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(owner_, NULLHANDLE);
    WinSetActiveWindow(HWND_DESKTOP, owner_);
    told.clear();
    ownerScrolls = true;
  }
  void TearDown() override {
    WinSetFocus(HWND_DESKTOP, NULLHANDLE);
    WinDestroyWindow(owner_);
    Deliver();
  }

  // A bar at 10, 10 in the owner: vertical 16 x 200, horizontal 200 x 16,
  // over the range 0 to 100, at 50, showing a tenth of the whole at once.
  HWND Bar(bool vertical, ULONG style = 0) {
    const HWND bar = WinCreateWindow(
        owner_, WC_SCROLLBAR, "", (vertical ? SBS_VERT : SBS_HORZ) | WS_VISIBLE | style, 10, 10,
        vertical ? 16 : 200, vertical ? 200 : 16, owner_, HWND_TOP, kBarId, nullptr, nullptr);
    EXPECT_NE(bar, NULLHANDLE);
    WinSendMsg(bar, SBM_SETSCROLLBAR, MPFROMSHORT(50), MPFROM2SHORT(0, 100));
    WinSendMsg(bar, SBM_SETTHUMBSIZE, MPFROM2SHORT(10, 110), 0);
    return bar;
  }

  HWND owner_ = NULLHANDLE;
};

TEST_F(ScrollBar, ArrowsAndTheShaftAskTheOwnerForLinesAndPages) {
  struct Case {
    const char* what;
    bool vertical;
    // Where to click, from the bar's rectangle and its thumb's.
    std::function<POINTL(const RECTL& bar, const RECTL& thumb)> at;
    USHORT command;
    SHORT pos;  // after the owner scrolled
  };
  const Case cases[] = {
      {"the top arrow", true,
       [](const RECTL& b, const RECTL&) {
         return POINTL{b.xLeft + 8, b.yTop - 8};
       },
       SB_LINEUP, 49},
      {"the bottom arrow", true,
       [](const RECTL& b, const RECTL&) {
         return POINTL{b.xLeft + 8, b.yBottom + 8};
       },
       SB_LINEDOWN, 51},
      {"the shaft above the thumb", true,
       [](const RECTL& b, const RECTL& t) {
         return POINTL{b.xLeft + 8, (t.yTop + b.yTop - 16) / 2};
       },
       SB_PAGEUP, 40},
      {"the shaft below the thumb", true,
       [](const RECTL& b, const RECTL& t) {
         return POINTL{b.xLeft + 8, (t.yBottom + b.yBottom + 16) / 2};
       },
       SB_PAGEDOWN, 60},
      {"the left arrow", false,
       [](const RECTL& b, const RECTL&) {
         return POINTL{b.xLeft + 8, b.yBottom + 8};
       },
       SB_LINELEFT, 49},
      {"the right arrow", false,
       [](const RECTL& b, const RECTL&) {
         return POINTL{b.xRight - 8, b.yBottom + 8};
       },
       SB_LINERIGHT, 51},
      {"the shaft right of the thumb", false,
       [](const RECTL& b, const RECTL& t) {
         return POINTL{(t.xRight + b.xRight - 16) / 2, b.yBottom + 8};
       },
       SB_PAGERIGHT, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HWND bar = Bar(c.vertical);
    told.clear();
    pm::ClickAt(c.at(pm::DesktopRectOf(bar), pm::ScrollBarThumbRect(bar)));
    Deliver();
    const ULONG msg = c.vertical ? WM_VSCROLL : WM_HSCROLL;
    EXPECT_EQ(told, (std::vector<Told>{{msg, c.command, 50}, {msg, SB_ENDSCROLL, c.pos}}));
    EXPECT_EQ(Pos(bar), c.pos);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), NULLHANDLE) << "no tab stop, no focus";
    WinDestroyWindow(bar);
  }
}

TEST_F(ScrollBar, TheDraggedThumbFollowsThePointerAndIsLetGoAtItsPosition) {
  for (const bool vertical : {true, false}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    const HWND bar = Bar(vertical);
    ownerScrolls = false;  // the bar shows the drag itself
    const RECTL bounds = pm::DesktopRectOf(bar);
    const POINTL grab = Centre(pm::ScrollBarThumbRect(bar));
    // Far past the end, then back to the middle of the shaft, then past
    // the start.
    const POINTL beyondEnd =
        vertical ? POINTL{grab.x, bounds.yBottom - 50} : POINTL{bounds.xRight + 50, grab.y};
    const POINTL beyondStart =
        vertical ? POINTL{grab.x, bounds.yTop + 50} : POINTL{bounds.xLeft - 50, grab.y};
    told.clear();
    pm::MouseDown(grab);
    pm::MouseMove(beyondEnd);
    Deliver();
    EXPECT_EQ(Pos(bar), 100);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().command, SB_SLIDERTRACK);
    EXPECT_EQ(told.back().pos, 100);
    pm::MouseMove(grab);
    Deliver();
    EXPECT_EQ(Pos(bar), 50) << "back where it was grabbed";
    pm::MouseMove(beyondStart);
    pm::MouseUp(beyondStart);
    Deliver();
    EXPECT_EQ(Pos(bar), 0);
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told.back().command, SB_SLIDERPOSITION);
    EXPECT_EQ(told.back().pos, 0);
    for (size_t i = 0; i + 1 < told.size(); ++i) EXPECT_EQ(told[i].command, SB_SLIDERTRACK) << i;
    // Once let go, moving the mouse tells nothing.
    told.clear();
    pm::MouseMove(grab);
    Deliver();
    EXPECT_TRUE(told.empty());
    WinDestroyWindow(bar);
  }
}

TEST_F(ScrollBar, TheThumbIsSizedForWhatShowsAndPlacedForThePosition) {
  const HWND bar = Bar(true);
  const RECTL b = pm::DesktopRectOf(bar);
  const LONG shaft = 200 - 2 * 16;
  auto thumb = [&](SHORT pos, SHORT visible, SHORT total) {
    WinSendMsg(bar, SBM_SETPOS, MPFROMSHORT(pos), 0);
    WinSendMsg(bar, SBM_SETTHUMBSIZE, MPFROM2SHORT(visible, total), 0);
    return pm::ScrollBarThumbRect(bar);
  };
  // Half the whole showing: half the shaft; at the start and the end of the
  // range, against the arrows.
  const RECTL first = thumb(0, 50, 100);
  EXPECT_EQ(first.yTop, b.yTop - 16);
  EXPECT_EQ(first.yTop - first.yBottom, shaft / 2);
  EXPECT_EQ((std::vector<LONG>{first.xLeft, first.xRight}), (std::vector<LONG>{b.xLeft, b.xRight}));
  const RECTL last = thumb(100, 50, 100);
  EXPECT_EQ(last.yBottom, b.yBottom + 16);
  const RECTL middle = thumb(50, 50, 100);
  EXPECT_EQ(middle.yTop, b.yTop - 16 - shaft / 4);
  // A tiny part showing still leaves a thumb to grab; all of it, the shaft.
  const RECTL tiny = thumb(0, 1, 30000);
  EXPECT_EQ(tiny.yTop - tiny.yBottom, 8);
  const RECTL all = thumb(0, 100, 100);
  EXPECT_EQ(all.yTop - all.yBottom, shaft);

  // The position stays inside the range, whatever is asked.
  WinSendMsg(bar, SBM_SETSCROLLBAR, MPFROMSHORT(500), MPFROM2SHORT(10, 20));
  EXPECT_EQ(Pos(bar), 20);
  WinSendMsg(bar, SBM_SETPOS, MPFROMSHORT(static_cast<USHORT>(-5)), 0);
  EXPECT_EQ(Pos(bar), 10);
  EXPECT_EQ(WinSendMsg(bar, SBM_QUERYRANGE, 0, 0), MRFROM2SHORT(10, 20));

  // Nothing to scroll: no thumb, and clicks tell nothing.
  WinSendMsg(bar, SBM_SETSCROLLBAR, MPFROMSHORT(0), MPFROM2SHORT(0, 0));
  EXPECT_EQ(Corners(pm::ScrollBarThumbRect(bar)), Corners(RECTL{}));
  told.clear();
  pm::ClickAt(POINTL{b.xLeft + 8, b.yTop - 8});
  pm::ClickAt(Centre(b));
  Deliver();
  EXPECT_TRUE(told.empty());
}

TEST_F(ScrollBar, KeysOnAFocusedBarAndTheWheelOverItAskTheOwner) {
  const HWND bar = Bar(true, WS_TABSTOP);
  pm::ClickAt(Centre(pm::ScrollBarThumbRect(bar)));
  Deliver();
  ASSERT_EQ(WinQueryFocus(HWND_DESKTOP), bar) << "a tab stop takes the focus when clicked";
  ownerScrolls = false;
  struct Case {
    pm::Key key;
    std::vector<Told> told;
  } cases[] = {
      {pm::Key::Up, {{WM_VSCROLL, SB_LINEUP, 50}}},
      {pm::Key::Down, {{WM_VSCROLL, SB_LINEDOWN, 50}}},
      {pm::Key::PageUp, {{WM_VSCROLL, SB_PAGEUP, 50}}},
      {pm::Key::PageDown, {{WM_VSCROLL, SB_PAGEDOWN, 50}}},
      {pm::Key::Home, {{WM_VSCROLL, SB_SLIDERPOSITION, 0}}},
      {pm::Key::End, {{WM_VSCROLL, SB_SLIDERPOSITION, 100}}},
      {pm::Key::Left, {}},  // not this bar's direction
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    told.clear();
    pm::PressKey(c.key);
    Deliver();
    EXPECT_EQ(told, c.told);
  }
  told.clear();
  pm::TurnWheel(Centre(pm::DesktopRectOf(bar)), 2);
  pm::TurnWheel(Centre(pm::DesktopRectOf(bar)), -1);
  Deliver();
  EXPECT_EQ(told, (std::vector<Told>{{WM_VSCROLL, SB_LINEUP, 50},
                                     {WM_VSCROLL, SB_LINEUP, 50},
                                     {WM_VSCROLL, SB_LINEDOWN, 50}}));
}

TEST_F(ScrollBar, ArrowsShowGreyAndNoThumbWhenThereIsNothingToScroll) {
  const HWND bar = Bar(true);
  // Dark pixels in the top arrow's middle (its arrowhead), and in the shaft
  // a raised thumb's lit top edge.
  auto arrowInk = [&](Rgb colour) {
    const pm::Picture p = pm::DrawWindow(bar);
    LONG n = 0;
    for (LONG y = 200 - 14; y < 200 - 2; ++y)
      for (LONG x = 2; x < 14; ++x) n += DrawnAt(p, x, y) == colour;
    return n;
  };
  const Rgb black{0, 0, 0}, grey{128, 128, 128};
  EXPECT_GT(arrowInk(black), 0);
  const RECTL thumb = pm::ScrollBarThumbRect(bar);
  const RECTL b = pm::DesktopRectOf(bar);
  EXPECT_EQ(DrawnAt(pm::DrawWindow(bar), 5, thumb.yTop - 1 - b.yBottom), (Rgb{255, 255, 255}));
  WinSendMsg(bar, SBM_SETSCROLLBAR, MPFROMSHORT(0), MPFROM2SHORT(0, 0));
  EXPECT_EQ(arrowInk(black), 0);
  EXPECT_GT(arrowInk(grey), 0);
  EXPECT_EQ(DrawnAt(pm::DrawWindow(bar), 5, 100), (Rgb{223, 223, 223})) << "a bare shaft";
}

}  // namespace
