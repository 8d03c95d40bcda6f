// Menus and the frames that carry them: a menu bar under the title bar, its
// pull-downs opened and driven by the mouse and the keyboard, the commands
// they give; maximized frames following the desktop's size; how menus look.
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "message_log.h"
#include "pictures.h"
#include "step_runner.h"
#include "test_env.h"

namespace {

using namespace quvo::test;

// The ids must differ across the bar and both pull-downs, because messages sent to the bar can
// search the pull-downs by id alone. The tests use 999 as an id that no item has.
constexpr USHORT kFile = 10, kEffects = 20, kHelp = 30;
constexpr USHORT kNew = 101, kOpen = 102, kQuit = 103;
constexpr USHORT kRender = 201, kBlur = 202, kSharpen = 203;

// Input may leave work in the message queue, so tests call this before they check anything that
// arrives by a queued message.
void Deliver() { quvo::test::DeliverQueued(Anchor()); }

// Right and top edges are exclusive, so a rectangle with equal edges holds no pixel. The all-zero
// rectangle given for an item that is not showing counts as empty this way.
bool IsEmpty(const RECTL& r) { return r.xLeft >= r.xRight || r.yBottom >= r.yTop; }

// Counts the pixels of exactly this colour. The rectangle is in the picture's own coordinates with
// y counted upwards from the bottom row, so a desktop rectangle has to go through Local first
// unless the picture is of the desktop.
LONG CountIn(const pm::Picture& p, const RECTL& r, Rgb colour) {
  LONG n = 0;
  // Both axes are cut to the picture, so DrawnAt is not asked for a pixel outside it. A rectangle
  // wholly outside gives 0.
  for (LONG y = std::max<LONG>(r.yBottom, 0); y < std::min(r.yTop, p.height); ++y)
    for (LONG x = std::max<LONG>(r.xLeft, 0); x < std::min(r.xRight, p.width); ++x)
      n += DrawnAt(p, x, y) == colour;
  return n;
}

// Turns a desktop rectangle into one measured from the lower left corner of another, as pictures
// of a single window are. Both corners move by the same amount, so the size stays:
// (110,120)-(150,140) in a window at (100,100) becomes (10,20)-(50,40).
RECTL Local(const RECTL& desktop, const RECTL& of) {
  return RECTL{desktop.xLeft - of.xLeft, desktop.yBottom - of.yBottom, desktop.xRight - of.xLeft,
               desktop.yTop - of.yBottom};
}

// Each test gets a fresh active frame with a focused recording client and a bar of File, Effects
// and Help. Input goes in through the pm:: calls; results are read from commands_, from which
// pull-downs are visible and from the messages the client recorded.
class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    quvo::test::StartRecording();
    ASSERT_TRUE(WinRegisterClass(Anchor(), "test.menu.client", RecordingProc, 0, 4));
    pm::SetInputSource(nullptr);
    Deliver();
    // No menu flag is given here: the bar is made by hand below and becomes the frame's menu
    // through the id FID_MENU.
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
    frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "test.menu.client", "Editor", WS_VISIBLE,
                                NULLHANDLE, 0, &client_);
    ASSERT_NE(frame_, NULLHANDLE);
    // The size is zero on purpose, as the frame gives its menu a place when it lays out its
    // children. The pull-downs are created with this window as owner, so it has to exist before
    // them.
    bar_ = WinCreateWindow(frame_, WC_MENU, "", WS_VISIBLE, 0, 0, 0, 0, frame_, HWND_TOP, FID_MENU,
                           nullptr, nullptr);
    ASSERT_NE(bar_, NULLHANDLE);
    // The pull-downs are built before the bar's items, since each bar item needs the handle of its
    // pull-down when it is inserted.
    file_ = PullDown(
        {{kNew, "~New", 0}, {kOpen, "~Open...\tCtrl+O", 0}, {0, nullptr, 0}, {kQuit, "~Quit", 0}});
    // Blur starts disabled between two enabled items, so the keyboard tests can see it skipped and
    // the mouse tests can see it refuse a click.
    effects_ = PullDown({{kRender, "~Render bars...", 0},
                         {kBlur, "~Blur", MIA_DISABLED},
                         {kSharpen, "~Sharpen", 0}});
    // The order of insertion is the order along the bar, and the tests for Left, Right and
    // wrapping count on it.
    Insert(bar_, kFile, "~File", MIS_TEXT | MIS_SUBMENU, 0, file_);
    Insert(bar_, kEffects, "~Effects", MIS_TEXT | MIS_SUBMENU, 0, effects_);
    // Help has no MIS_SUBMENU and no handle, so choosing it gives a command directly instead of
    // opening something.
    Insert(bar_, kHelp, "~Help", MIS_TEXT, 0, NULLHANDLE);
    // The layout numbers in the tests come from this 400 x 300 size. The position leaves the
    // desktop's lower left free, so a click at (20,20) hits no part of the frame.
    ASSERT_TRUE(
        WinSetWindowPos(frame_, NULLHANDLE, 100, 100, 400, 300, SWP_MOVE | SWP_SIZE | SWP_SHOW));
    WinSetActiveWindow(HWND_DESKTOP, frame_);
    // With the focus on the client, a key the menu does not take shows up there as WM_CHAR and can
    // be counted.
    WinSetFocus(HWND_DESKTOP, client_);
    // Keeps the command id from the low half of mp1 and all of mp2, for this frame only. The
    // lambda holds the fixture's pointer, so it must be removed before the fixture goes away.
    pm::SetMessageObserver([this](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT) {
      if (hwnd == frame_ && msg == WM_COMMAND) commands_.push_back({SHORT1FROMMP(mp1), mp2});
    });
    Deliver();
    // Messages caused by building the windows are delivered first and then dropped, so the counts
    // in a test start from zero.
    Messages().Clear();
  }

  // This also runs when an ASSERT in SetUp stopped it halfway, which is why the handles start as
  // NULLHANDLE. The results of the destroy calls are ignored, because a test or the destroyed
  // frame may already have taken some windows along.
  void TearDown() override {
    pm::SetMessageObserver(nullptr);
    WinSetFocus(HWND_DESKTOP, NULLHANDLE);
    WinDestroyWindow(frame_);
    WinDestroyWindow(file_);
    WinDestroyWindow(effects_);
    for (HWND hwnd : made_) WinDestroyWindow(hwnd);
    WinSetCapture(HWND_DESKTOP, NULLHANDLE);
    // The desktop's size outlives a single test, so it goes back to the 1024 x 768 that the
    // maximized frame test expects at its start.
    pm::SetDesktopSize(1024, 768);
    Deliver();
  }

  struct Item {
    USHORT id;
    const char* text;  // none: a separator
    USHORT attr;
  };

  // Returns the position the item got, or MIT_ERROR. MENUITEM wants position, style, attribute,
  // id, pull-down and item handle in that order, which is not the order of the parameters here.
  // The message is sent and not posted, so the local structure is still alive while it is handled.
  static SHORT Insert(HWND menu, USHORT id, const char* text, USHORT style, USHORT attr, HWND sub,
                      SHORT at = MIT_END) {
    MENUITEM mi{at, style, attr, id, sub, 0};
    return static_cast<SHORT>(
        LONGFROMMR(WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(text))));
  }

  // Makes a hidden menu that stands on the desktop and is owned by the bar. It is not yet tied to
  // a bar item: a caller that does not insert it there has to put it in made_ or destroy it
  // itself.
  HWND PullDown(std::initializer_list<Item> items) {
    const HWND menu = WinCreateWindow(HWND_DESKTOP, WC_MENU, "", 0, 0, 0, 0, 0, bar_, HWND_TOP, 0,
                                      nullptr, nullptr);
    EXPECT_NE(menu, NULLHANDLE);
    for (const Item& i : items)
      Insert(menu, i.id, i.text, i.text ? MIS_TEXT : MIS_SEPARATOR, i.attr, NULLHANDLE);
    return menu;
  }

  // The rectangle is read at the moment of the call, so the pull-down must already be open. A
  // failing ASSERT leaves only this helper; the calling test goes on.
  void ClickItem(HWND menu, USHORT id) {
    const RECTL r = pm::MenuItemRect(menu, id);
    ASSERT_FALSE(IsEmpty(r)) << "item " << id << " is not showing";
    pm::ClickAt(Centre(r));
  }

  // The pull-downs showing now.
  std::vector<HWND> Open() const {
    // File comes before Effects whatever was opened first, so the result can be compared with a
    // fixed list.
    std::vector<HWND> open;
    for (HWND m : {file_, effects_})
      if (WinIsWindowVisible(m)) open.push_back(m);
    return open;
  }

  std::vector<USHORT> CommandIds() const {
    std::vector<USHORT> ids;
    for (const auto& c : commands_) ids.push_back(c.first);
    return ids;
  }

  // Counts from the last Messages().Clear(), so a test that runs several sequences has to clear
  // between them.
  size_t ClientGot(ULONG msg) const { return Messages().Count(client_, msg); }

  HWND frame_ = NULLHANDLE, client_ = NULLHANDLE, bar_ = NULLHANDLE;
  HWND file_ = NULLHANDLE, effects_ = NULLHANDLE;
  std::vector<std::pair<USHORT, MPARAM>> commands_;
  // Further windows a test creates. They are recorded right after creation so that TearDown
  // destroys them even if an ASSERT ends the test early.
  std::vector<HWND> made_;
};

// ---- Layout ----------------------------------------------------------------

TEST_F(Menus, TheBarLiesUnderTheTitleBarAcrossTheFrameAndTheClientShrinks) {
  SWP bar{}, client{};
  ASSERT_TRUE(WinQueryWindowPos(bar_, &bar));
  ASSERT_TRUE(WinQueryWindowPos(client_, &client));
  // A dialog border of 3 and a title bar of 20 on a 400 x 300 frame.
  EXPECT_EQ((std::vector<LONG>{bar.x, bar.y, bar.cx, bar.cy}),
            (std::vector<LONG>{3, 300 - 3 - 20 - 22, 394, 22}));
  // The client's top, 3 + 252 = 255, is exactly the bar's lower edge, so the two meet without gap
  // or overlap.
  EXPECT_EQ((std::vector<LONG>{client.x, client.y, client.cx, client.cy}),
            (std::vector<LONG>{3, 3, 394, 300 - 6 - 20 - 22}));

  // Items run left to right along the bar, each wide enough for its text.
  const RECTL file = pm::MenuItemRect(bar_, kFile), effects = pm::MenuItemRect(bar_, kEffects);
  const RECTL barRect = pm::DesktopRectOf(bar_);
  EXPECT_GE(file.xLeft, barRect.xLeft);
  // Edges are exclusive on the right, so equal values mean the items touch and no strip of the bar
  // between them belongs to neither.
  EXPECT_EQ(effects.xLeft, file.xRight);
  EXPECT_GT(file.xRight - file.xLeft, 20);
  EXPECT_GE(file.yBottom, barRect.yBottom);
  EXPECT_LE(file.yTop, barRect.yTop);
  EXPECT_EQ(Corners(pm::MenuItemRect(file_, kNew)), Corners(RECTL{}))
      << "a closed pull-down's items are nowhere";
  EXPECT_EQ(Corners(pm::MenuItemRect(bar_, 999)), Corners(RECTL{}));

  // Without a title bar the bar goes to the top, inside the border.
  FRAMECDATA fcd{sizeof fcd, FCF_BORDER, 0, 0};
  // Here the client is created before the menu, the other way round from what a finished layout
  // needs, so the frame has to shrink the client when the menu arrives.
  const HWND bare = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "", WS_VISIBLE, 0, 0, 200, 100,
                                    NULLHANDLE, HWND_TOP, 0, &fcd, nullptr);
  made_.push_back(bare);
  const HWND inner = WinCreateWindow(bare, "test.menu.client", "", WS_VISIBLE, 0, 0, 0, 0, bare,
                                     HWND_TOP, FID_CLIENT, nullptr, nullptr);
  const HWND menu = WinCreateWindow(bare, WC_MENU, "", WS_VISIBLE, 0, 0, 0, 0, bare, HWND_TOP,
                                    FID_MENU, nullptr, nullptr);
  ASSERT_TRUE(WinQueryWindowPos(menu, &bar));
  ASSERT_TRUE(WinQueryWindowPos(inner, &client));
  // The border is 1 wide, so the bar starts at 100 - 1 - 22 = 77, and the client, 76 high from 1,
  // ends there as well.
  EXPECT_EQ((std::vector<LONG>{bar.x, bar.y, bar.cx, bar.cy}),
            (std::vector<LONG>{1, 100 - 1 - 22, 198, 22}));
  EXPECT_EQ((std::vector<LONG>{client.x, client.y, client.cx, client.cy}),
            (std::vector<LONG>{1, 1, 198, 100 - 2 - 22}));
}

TEST_F(Menus, ItemMessagesInsertDeleteRenameAndAttributes) {
  // Positions: at the end, at a place, beyond the end (the end).
  const HWND m = PullDown({});
  made_.push_back(m);
  EXPECT_EQ(Insert(m, 1, "one", MIS_TEXT, 0, NULLHANDLE), 0);
  EXPECT_EQ(Insert(m, 3, "three", MIS_TEXT, 0, NULLHANDLE), 1);
  // Inserting at 1 pushes "three" on to 2. The next item asks for place 40 and gets 3, the first
  // free place after the last item.
  EXPECT_EQ(Insert(m, 2, "two", MIS_TEXT, 0, NULLHANDLE, 1), 1);
  EXPECT_EQ(Insert(m, 4, "four", MIS_TEXT, 0, NULLHANDLE, 40), 3);
  // The handle names no menu. The refused item must not be added either: the deletion further down
  // expects three items left out of four.
  EXPECT_EQ(Insert(m, 5, "bad", MIS_TEXT | MIS_SUBMENU, 0, 0x7777), MIT_ERROR)
      << "a pull-down must be a menu";
  EXPECT_EQ(LONGFROMMR(WinSendMsg(m, MM_INSERTITEM, 0, MPFROMP("x"))), MIT_ERROR);

  // Found through the bar when asked to look into its pull-downs.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(bar_, MM_QUERYITEMATTR, MPFROM2SHORT(kBlur, TRUE),
                                  MPFROMSHORT(MIA_DISABLED))),
            MIA_DISABLED);
  // With FALSE the bar looks only among its own items. Blur is not one of them, so the answer is 0
  // although the item is disabled.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(bar_, MM_QUERYITEMATTR, MPFROM2SHORT(kBlur, FALSE),
                                  MPFROMSHORT(MIA_DISABLED))),
            0);
  EXPECT_EQ(
      WinSendMsg(bar_, MM_SETITEMATTR, MPFROM2SHORT(kBlur, TRUE), MPFROM2SHORT(MIA_DISABLED, 0)),
      MRFROMLONG(TRUE));
  // Asking the pull-down itself shows that the message sent to the bar changed the real item. The
  // second parameter held the mask and then the new value, so MIA_DISABLED with 0 cleared that one
  // bit.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(effects_, MM_QUERYITEMATTR, MPFROM2SHORT(kBlur, FALSE),
                                  MPFROMSHORT(MIA_DISABLED))),
            0);
  EXPECT_EQ(WinSendMsg(bar_, MM_SETITEMATTR, MPFROM2SHORT(999, TRUE), MPFROM2SHORT(1, 1)),
            MRFROMLONG(FALSE));

  // A longer text widens the pull-down; deleting an item shortens it.
  SWP before{}, after{};
  WinQueryWindowPos(m, &before);
  // This message has no flag for looking into pull-downs; the bar finds the item there by its id
  // anyway.
  EXPECT_EQ(WinSendMsg(bar_, MM_SETITEMTEXT, MPFROMSHORT(kNew), MPFROMP("~New")), MRFROMLONG(TRUE));
  // Read back through the bar, whole or as much as fits.
  char text[16] = "unchanged";
  // The length counts the tilde and the tab: 8 + 1 + 6 = 15. With the closing null that fills the
  // 16 bytes exactly.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(bar_, MM_QUERYITEMTEXT, MPFROM2SHORT(kOpen, sizeof text),
                                  MPFROMP(text))),
            15);
  EXPECT_STREQ(text, "~Open...\tCtrl+O");
  // Room for 8 means seven characters and the null. The result is still the full 15, so a caller
  // can tell that the text was cut.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(bar_, MM_QUERYITEMTEXT, MPFROM2SHORT(kOpen, 8), MPFROMP(text))),
            15);
  EXPECT_STREQ(text, "~Open..");
  EXPECT_EQ(LONGFROMMR(
                WinSendMsg(bar_, MM_QUERYITEMTEXT, MPFROM2SHORT(kNew, sizeof text), MPFROMP(text))),
            4);
  EXPECT_STREQ(text, "~New");
  EXPECT_EQ(
      LONGFROMMR(WinSendMsg(bar_, MM_QUERYITEMTEXT, MPFROM2SHORT(999, sizeof text), MPFROMP(text))),
      0);
  EXPECT_STREQ(text, "~New") << "nothing written for an item not there";
  EXPECT_EQ(WinSendMsg(m, MM_SETITEMTEXT, MPFROMSHORT(2),
                       MPFROMP("a much longer text than any other here")),
            MRFROMLONG(TRUE));
  // The result is the number of items left: "three" was one of four.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(m, MM_DELETEITEM, MPFROM2SHORT(3, FALSE), 0)), 3);
  WinQueryWindowPos(m, &after);
  EXPECT_GT(after.cx, before.cx);
  // One text row is 20 high. The pull-down was resized at once, without a Deliver in between.
  EXPECT_EQ(after.cy, before.cy - 20);
  // New, Open and the separator remain, so a separator counts as an item.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(bar_, MM_DELETEITEM, MPFROM2SHORT(kQuit, TRUE), 0)), 3)
      << "the items left in the pull-down that held it";
}

// ---- The mouse ----------------------------------------------------------------

TEST_F(Menus, AClickOpensThePullDownUnderItsItemInFrontAndAClickOnAnItemChoosesIt) {
  ClickItem(bar_, kFile);
  Deliver();
  ASSERT_EQ(Open(), std::vector<HWND>{file_});
  const RECTL item = pm::MenuItemRect(bar_, kFile);
  const RECTL pull = pm::DesktopRectOf(file_);
  EXPECT_EQ(pull.xLeft, item.xLeft);
  // With y growing upwards and the top edge exclusive, equal values put the pull-down directly
  // below its item without covering it.
  EXPECT_EQ(pull.yTop, item.yBottom);
  EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), file_) << "in front of every window";
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), frame_) << "the frame stays active";
  EXPECT_FALSE(IsEmpty(pm::MenuItemRect(file_, kOpen)));

  ClickItem(file_, kOpen);
  Deliver();
  // Of the tests here, this is the one that checks mp2, the source of the command; the others
  // compare ids alone.
  EXPECT_EQ(commands_,
            (std::vector<std::pair<USHORT, MPARAM>>{{kOpen, MPFROM2SHORT(CMDSRC_MENU, FALSE)}}));
  EXPECT_TRUE(Open().empty());
  // A capture left behind would keep sending the mouse to the menu, and the click on the client
  // below would not arrive.
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
  EXPECT_EQ(ClientGot(WM_BUTTON1DOWN) + ClientGot(WM_BUTTON1UP), 0u);

  // Once closed, a click on the client reaches it again.
  ASSERT_TRUE(pm::Click(client_));
  Deliver();
  EXPECT_EQ(ClientGot(WM_BUTTON1DOWN), 1u);
}

// The cases share one fixture, so each must begin with the menu closed and the records empty. The
// loop at the end sees to both.
TEST_F(Menus, MouseSequences) {
  const RECTL outside{20, 20, 30, 30};  // bare desktop
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<USHORT> commands;
    std::vector<HWND> open;
    size_t clientClicks;  // presses and releases the client got
  };
  // The pull-down handles are known only once the fixture has run.
  const HWND file = file_, effects = effects_;
  // The rectangle is looked up when a case runs, not when the table is built.
  auto bar = [&](USHORT id) { return Centre(pm::MenuItemRect(bar_, id)); };
  // A closed pull-down gives empty item rectangles, so the queue is delivered first to let the
  // preceding press or click open it.
  auto item = [&](HWND menu, USHORT id) {
    // Where the item will be once its pull-down is open.
    Deliver();
    return Centre(pm::MenuItemRect(menu, id));
  };
  const Case cases[] = {
      {"a click outside closes without choosing",
       [&] {
         pm::ClickAt(bar(kFile));
         pm::ClickAt(Centre(outside));
       },
       {},
       {},
       0},
      {"a click on the client closes, and the client gets neither half of it",
       [&] {
         pm::ClickAt(bar(kFile));
         ASSERT_TRUE(pm::Click(client_));
       },
       {},
       {},
       0},
      {"a second click on the open item closes it",
       [&] {
         pm::ClickAt(bar(kFile));
         pm::ClickAt(bar(kFile));
       },
       {},
       {},
       0},
      {"moving over the bar while open switches",
       [&] {
         // No button is down during the move: once a pull-down is open, pointing at another bar
         // item is enough.
         pm::ClickAt(bar(kFile));
         pm::MouseMove(bar(kEffects));
       },
       {},
       {effects},
       0},
      {"moving over a bar item without a pull-down keeps the open one",
       [&] {
         pm::ClickAt(bar(kFile));
         pm::MouseMove(bar(kHelp));
       },
       {},
       {file},
       0},
      {"a click on a separator chooses nothing and keeps it open",
       [&] {
         pm::ClickAt(bar(kFile));
         (void)item(file_, kOpen);
         // The separator has id 0 and cannot be looked up usefully, so its place is taken as
         // halfway between the bottom of Open and the top of Quit. The item() call before it is
         // needed only for its Deliver.
         const RECTL open = pm::MenuItemRect(file_, kOpen);
         const RECTL quit = pm::MenuItemRect(file_, kQuit);
         pm::ClickAt(POINTL{(open.xLeft + open.xRight) / 2, (open.yBottom + quit.yTop) / 2});
       },
       {},
       {file},
       0},
      {"a disabled item cannot be chosen",
       [&] {
         pm::ClickAt(bar(kEffects));
         pm::ClickAt(item(effects_, kBlur));
       },
       {},
       {effects},
       0},
      {"an enabled one next to it can",
       [&] {
         pm::ClickAt(bar(kEffects));
         pm::ClickAt(item(effects_, kSharpen));
       },
       {kSharpen},
       {},
       0},
      {"press on the bar, drag down to an item, release there",
       [&] {
         // The press alone opens the pull-down, and the release over the item is what chooses it.
         // Both belong to one stroke of the button, so this path differs from the two clicks
         // above.
         pm::MouseDown(bar(kFile));
         const POINTL to = item(file_, kNew);
         pm::MouseMove(to);
         pm::MouseUp(to);
       },
       {kNew},
       {},
       0},
      {"a bar item without a pull-down is chosen at once",
       [&] { pm::ClickAt(bar(kHelp)); },
       {kHelp},
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    commands_.clear();
    Messages().Clear();
    c.act();
    Deliver();
    EXPECT_EQ(CommandIds(), c.commands);
    EXPECT_EQ(Open(), c.open);
    EXPECT_EQ(ClientGot(WM_BUTTON1DOWN) + ClientGot(WM_BUTTON1UP), c.clientClicks);
    if (c.open.empty()) {
      EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
    }
    // Left closed for the next case.
    if (!Open().empty()) {
      // Some cases rightly end with a pull-down open. Esc closes it without giving a command.
      pm::PressKey(pm::Key::Esc);
      Deliver();
    }
    // This is an ASSERT because a menu still open would spoil every case after it.
    ASSERT_TRUE(Open().empty());
  }
}

// ---- The keyboard ---------------------------------------------------------

TEST_F(Menus, KeySequences) {
  using pm::Key;
  // These helpers return steps to run later. Each copies its argument, since the parameter is gone
  // by the time the step runs; the text given to type is a literal and outlives it.
  auto key = [](Key k) { return [k] { pm::PressKey(k); }; };
  auto alt = [](char c) { return [c] { pm::PressMnemonic(c); }; };
  auto type = [](const char* s) { return [s] { pm::TypeText(s); }; };
  struct Case {
    const char* what;
    std::vector<std::function<void()>> keys;
    std::vector<USHORT> commands;
    std::vector<HWND> open;
    size_t focusKeys = 0;  // keys that went on to the focus window
  };
  const HWND file = file_, effects = effects_;
  // File runs New, Open, separator, Quit, so two Downs from New end on Quit, and one Up does too
  // by wrapping. In Effects one Down goes from Render past the disabled Blur to Sharpen. Right
  // from Effects passes Help, which has nothing to open, and comes round to File.
  const Case cases[] = {
      {"Alt+letter opens with the first item current; Enter chooses it",
       {alt('f'), key(Key::Enter)},
       {kNew},
       {}},
      {"an upper-case letter does as well", {alt('F'), key(Key::Space)}, {kNew}, {}},
      {"Down moves on", {alt('f'), key(Key::Down), key(Key::Enter)}, {kOpen}, {}},
      {"Down skips a separator",
       {alt('f'), key(Key::Down), key(Key::Down), key(Key::Enter)},
       {kQuit},
       {}},
      {"Up from the first wraps to the last",
       {alt('f'), key(Key::Up), key(Key::Enter)},
       {kQuit},
       {}},
      {"Down skips a disabled item", {alt('e'), key(Key::Down), key(Key::Enter)}, {kSharpen}, {}},
      {"Right opens the next pull-down", {alt('f'), key(Key::Right)}, {}, {effects}},
      {"Right past the last pull-down wraps, passing an item without one",
       {alt('e'), key(Key::Right)},
       {},
       {file}},
      {"Left from the first wraps to the last", {alt('f'), key(Key::Left)}, {}, {effects}},
      {"a letter chooses its item", {alt('e'), type("s")}, {kSharpen}, {}},
      {"a disabled item's letter does nothing", {alt('e'), type("b")}, {}, {effects}},
      {"Esc closes", {alt('f'), key(Key::Esc)}, {}, {}},
      {"Alt with another bar letter goes over to it", {alt('f'), alt('e')}, {}, {effects}},
      {"Alt with the letter of an item without a pull-down chooses it", {alt('h')}, {kHelp}, {}},
      {"a letter no bar item marks opens nothing and goes to the focus", {alt('z')}, {}, {}, 1},
      {"keys while open are the menu's: Tab neither closes nor chooses",
       {alt('f'), key(Key::Tab)},
       {},
       {file}},
      {"Alt alone opens the first pull-down with its first item current",
       {key(Key::Alt), key(Key::Enter)},
       {kNew},
       {}},
      {"F10 does as well", {key(Key::F10), key(Key::Down), key(Key::Enter)}, {kOpen}, {}},
      {"after F10 a letter chooses its item", {key(Key::F10), type("q")}, {kQuit}, {}},
      {"after Alt alone Right goes on to the next pull-down",
       {key(Key::Alt), key(Key::Right)},
       {},
       {effects}},
      {"Alt alone again closes", {key(Key::Alt), key(Key::Alt)}, {}, {}},
      {"F10 again closes", {alt('e'), key(Key::F10)}, {}, {}},
      {"F10 with Shift is no menu key and goes to the focus",
       {[] { pm::PressKeyWithShift(Key::F10); }},
       {},
       {},
       1},
      {"a click outside closes a pull-down opened by a key",
       {alt('f'),
        [] {
          pm::ClickAt(POINTL{20, 20});
        }},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    commands_.clear();
    Messages().Clear();
    // The steps follow one another with no Deliver between them, so a key has to find the menu in
    // the state the key before it left.
    for (const auto& k : c.keys) k();
    Deliver();
    EXPECT_EQ(CommandIds(), c.commands);
    EXPECT_EQ(Open(), c.open);
    // The focus window saw none of the keys the menu took.
    EXPECT_EQ(ClientGot(WM_CHAR), c.focusKeys);
    if (!Open().empty()) {
      pm::PressKey(Key::Esc);
      Deliver();
    }
    ASSERT_TRUE(Open().empty());
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
  }

  // Closed again, keys reach the focus as before.
  Messages().Clear();
  // Down is a key an open menu would take for itself, so its arrival at the client shows that the
  // menu no longer listens.
  pm::PressKey(Key::Down);
  Deliver();
  EXPECT_EQ(ClientGot(WM_CHAR), 1u);
}

TEST_F(Menus, AnItemDisabledWhileShowingCannotBeChosenAndEnabledAgainCan) {
  pm::PressMnemonic('f');
  Deliver();
  ASSERT_EQ(Open(), std::vector<HWND>{file_});
  // The new state must take effect while the pull-down is on the screen. New is also the current
  // item, opened by the keyboard, so Enter, the click and the letter all aim at it.
  WinSendMsg(bar_, MM_SETITEMATTR, MPFROM2SHORT(kNew, TRUE),
             MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
  pm::PressKey(pm::Key::Enter);
  ClickItem(file_, kNew);
  pm::TypeText("n");
  Deliver();
  EXPECT_TRUE(commands_.empty());
  WinSendMsg(bar_, MM_SETITEMATTR, MPFROM2SHORT(kNew, TRUE), MPFROM2SHORT(MIA_DISABLED, 0));
  // ClickItem needs a visible item, so this also checks that the three refused attempts left the
  // pull-down open.
  ClickItem(file_, kNew);
  Deliver();
  EXPECT_EQ(CommandIds(), std::vector<USHORT>{kNew});
}

TEST_F(Menus, AFrameUnderAModalWindowOpensNoMenu) {
  // Disabling the frame is what a modal window does to its owner; no such window is needed to get
  // the same state.
  ASSERT_TRUE(WinEnableWindow(frame_, FALSE));
  pm::PressMnemonic('f');
  pm::PressKey(pm::Key::Alt);
  pm::PressKey(pm::Key::F10);
  // The bar stays visible and its items keep their rectangles, so the click really lands on File
  // and has to be ignored there.
  ClickItem(bar_, kFile);
  Deliver();
  EXPECT_TRUE(Open().empty());
  WinEnableWindow(frame_, TRUE);
}

// ---- The desktop and maximized frames --------------------------------------

TEST_F(Menus, AMaximizedFrameFillsTheDesktopAndFollowsItsSize) {
  ULONG flags = FCF_TITLEBAR | FCF_SIZEBORDER;
  HWND client = NULLHANDLE;
  const HWND big = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE | WS_MAXIMIZED, &flags,
                                      "test.menu.client", "Big", 0, NULLHANDLE, 0, &client);
  ASSERT_NE(big, NULLHANDLE);
  made_.push_back(big);
  // The menu comes after the frame is already maximized, so the client's final size depends on a
  // new layout, checked below.
  const HWND menu = WinCreateWindow(big, WC_MENU, "", WS_VISIBLE, 0, 0, 0, 0, big, HWND_TOP,
                                    FID_MENU, nullptr, nullptr);
  ASSERT_NE(menu, NULLHANDLE);
  EXPECT_EQ(pm::DesktopSize().cx, 1024);
  EXPECT_EQ(pm::DesktopSize().cy, 768);
  EXPECT_EQ(Corners(pm::DesktopRectOf(big)), (std::vector<LONG>{0, 0, 1024, 768}));

  // A frame made hidden fills the desktop once shown.
  const HWND later = WinCreateWindow(HWND_DESKTOP, "test.menu.client", "", WS_MAXIMIZED, 5, 5, 10,
                                     10, NULLHANDLE, HWND_TOP, 0, nullptr, nullptr);
  made_.push_back(later);

  const SWP before = [&] {
    SWP swp{};
    WinQueryWindowPos(frame_, &swp);
    return swp;
  }();
  // Clearing here makes sure that the WM_SIZE looked for below comes from the change of the
  // desktop and not from creating the windows.
  Messages().Clear();
  ASSERT_TRUE(pm::SetDesktopSize(800, 600));
  EXPECT_EQ(pm::DesktopSize().cx, 800);
  EXPECT_EQ(pm::DesktopSize().cy, 600);
  // There is no Deliver before these checks: the windows have their new sizes when SetDesktopSize
  // returns.
  EXPECT_EQ(Corners(pm::DesktopRectOf(big)), (std::vector<LONG>{0, 0, 800, 600}));
  // A size border of 4, a title bar of 20, the menu bar of 22.
  EXPECT_EQ(Corners(pm::DesktopRectOf(client)), (std::vector<LONG>{4, 4, 796, 600 - 4 - 20 - 22}));
  EXPECT_EQ(Corners(pm::DesktopRectOf(menu)),
            (std::vector<LONG>{4, 600 - 4 - 20 - 22, 796, 600 - 4 - 20}));
  const std::vector<RecordedMessage>& got = Messages().all();
  // WM_SIZE carries the new width and height in mp2. The width is 796 - 4 = 792 and the height 554
  // - 4 = 550, the same client rectangle as checked above.
  const bool clientSized = std::any_of(got.begin(), got.end(), [&](const RecordedMessage& s) {
    return s.hwnd == client && s.msg == WM_SIZE && s.mp2 == MPFROM2SHORT(792, 600 - 8 - 20 - 22);
  });
  EXPECT_TRUE(clientSized) << "the client is told its new size";
  SWP after{};
  WinQueryWindowPos(frame_, &after);
  EXPECT_EQ((std::vector<LONG>{after.x, after.y, after.cx, after.cy}),
            (std::vector<LONG>{before.x, before.y, before.cx, before.cy}))
      << "a frame that is not maximized stays as it was";

  ASSERT_TRUE(WinShowWindow(later, TRUE));
  EXPECT_EQ(Corners(pm::DesktopRectOf(later)), (std::vector<LONG>{0, 0, 800, 600}));

  // A zero, a negative or too large a side is refused, and the desktop then keeps the size it had.
  for (const auto& [cx, cy] : std::vector<std::pair<LONG, LONG>>{{0, 600}, {800, -1}, {40000, 10}})
    EXPECT_FALSE(pm::SetDesktopSize(cx, cy)) << cx << " x " << cy;
  EXPECT_EQ(pm::DesktopSize().cx, 800);

  // A drawing of the desktop is its new size.
  const pm::Picture desktop = pm::DrawWindow(HWND_DESKTOP);
  EXPECT_EQ(desktop.width, 800);
  EXPECT_EQ(desktop.height, 600);
}

TEST_F(Menus, ResizingTheDesktopClosesAnOpenMenu) {
  pm::PressMnemonic('f');
  Deliver();
  ASSERT_EQ(Open(), std::vector<HWND>{file_});
  ASSERT_TRUE(pm::SetDesktopSize(900, 700));
  // Checked without a Deliver, so the menu has to be closed by the time the call returns.
  EXPECT_TRUE(Open().empty());
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
  pm::PressKey(pm::Key::Down);
  Deliver();
  EXPECT_EQ(ClientGot(WM_CHAR), 1u) << "keys go to the focus again";
}

TEST_F(Menus, DestroyingAnOpenPullDownClosesTheMenu) {
  pm::PressMnemonic('f');
  Deliver();
  ASSERT_EQ(Open(), std::vector<HWND>{file_});
  // Only the pull-down goes, not the bar. The menu must notice this itself and let go of mouse and
  // keyboard, as no key or click tells it to close.
  ASSERT_TRUE(WinDestroyWindow(file_));
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
  ASSERT_TRUE(pm::Click(client_));
  pm::PressKey(pm::Key::Down);
  Deliver();
  EXPECT_EQ(ClientGot(WM_BUTTON1DOWN), 1u) << "the mouse reaches the client again";
  EXPECT_EQ(ClientGot(WM_CHAR), 1u) << "and the keys the focus";
}

// The pull-downs stand on the desktop but belong to their menu: destroying
// the frame takes them along, the open one included.
TEST_F(Menus, PullDownsGoWithTheirMenu) {
  pm::PressMnemonic('f');
  Deliver();
  ASSERT_EQ(Open(), std::vector<HWND>{file_});
  ASSERT_TRUE(WinDestroyWindow(frame_));
  // The fields still hold the old handles, so the test asks whether they name a window at all.
  EXPECT_FALSE(WinIsWindow(Anchor(), file_));
  EXPECT_FALSE(WinIsWindow(Anchor(), effects_));
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
  // TearDown must not be given the handle of a frame already destroyed.
  frame_ = NULLHANDLE;
}

// ---- How menus look ---------------------------------------------------------

constexpr Rgb kHighlight{0, 0, 128};
constexpr Rgb kBlack{0, 0, 0};

TEST_F(Menus, TheOpenBarItemAndTheCurrentItemAreHighlighted) {
  const RECTL frameRect = pm::DesktopRectOf(frame_);
  // The bar is drawn as part of the frame's picture, so its items are measured from the frame's
  // corner, not from the bar's.
  const RECTL fileItem = Local(pm::MenuItemRect(bar_, kFile), frameRect);
  const RECTL effectsItem = Local(pm::MenuItemRect(bar_, kEffects), frameRect);

  pm::Picture closed = pm::DrawWindow(frame_);
  EXPECT_EQ(CountIn(closed, fileItem, kHighlight), 0);
  EXPECT_GT(CountIn(closed, fileItem, kBlack), 0) << "the item's text";

  pm::PressMnemonic('f');
  Deliver();
  const pm::Picture open = pm::DrawWindow(frame_);
  // Half the area of File's bar item serves as the threshold for a highlight. The fill need not
  // cover the item entirely, since the text is drawn over it. The same number is used for the
  // pull-down's rows.
  const LONG area = (fileItem.xRight - fileItem.xLeft) * (fileItem.yTop - fileItem.yBottom);
  EXPECT_GT(CountIn(open, fileItem, kHighlight), area / 2);
  EXPECT_EQ(CountIn(open, effectsItem, kHighlight), 0);

  // In the pull-down: the current item (New) highlighted, the others not.
  const RECTL pull = pm::DesktopRectOf(file_);
  const pm::Picture menu = pm::DrawWindow(file_);
  const RECTL newItem = Local(pm::MenuItemRect(file_, kNew), pull);
  const RECTL openItem = Local(pm::MenuItemRect(file_, kOpen), pull);
  EXPECT_GT(CountIn(menu, newItem, kHighlight), area / 2);
  EXPECT_EQ(CountIn(menu, openItem, kHighlight), 0);
  EXPECT_GT(CountIn(menu, openItem, kBlack), 0);
  // The raised edge: lit top left, dark bottom right.
  EXPECT_EQ(DrawnAt(menu, 0, menu.height - 1), (Rgb{223, 223, 223}));
  // Row 0 is the lowest, so this is the bottom right pixel.
  EXPECT_EQ(DrawnAt(menu, menu.width - 1, 0), kBlack);
  // The separator between Open and Quit: a shaded line over a lit one.
  const LONG sepTop = openItem.yBottom,
             sepBottom = Local(pm::MenuItemRect(file_, kQuit), pull).yTop;
  LONG shaded = 0;
  // Walks up the middle column from the top of Quit to the bottom of Open. Exactly one shaded
  // pixel means a single line, one pixel thick.
  for (LONG y = sepBottom; y < sepTop; ++y)
    shaded += DrawnAt(menu, menu.width / 2, y) == (Rgb{128, 128, 128});
  EXPECT_EQ(shaded, 1);

  pm::PressKey(pm::Key::Down);
  Deliver();
  // A picture is a copy of one moment, so the menu has to be drawn again after the key.
  const pm::Picture moved = pm::DrawWindow(file_);
  EXPECT_EQ(CountIn(moved, newItem, kHighlight), 0);
  EXPECT_GT(CountIn(moved, openItem, kHighlight), area / 2);

  // The desktop shows the pull-down over the frame.
  const pm::Picture desktop = pm::DrawWindow(HWND_DESKTOP);
  // The desktop's picture starts at the desktop's own corner, so the item's rectangle can be used
  // as it is.
  const RECTL onDesktop = pm::MenuItemRect(file_, kOpen);
  EXPECT_GT(CountIn(desktop, onDesktop, kHighlight), area / 2);
}

// Alt+E makes Render current, so neither Blur nor Sharpen is highlighted and their text shows in
// its normal colours.
TEST_F(Menus, ADisabledItemIsGreyWithNoBlackInk) {
  pm::PressMnemonic('e');
  Deliver();
  const RECTL pull = pm::DesktopRectOf(effects_);
  const pm::Picture menu = pm::DrawWindow(effects_);
  const RECTL blur = Local(pm::MenuItemRect(effects_, kBlur), pull);
  const RECTL sharpen = Local(pm::MenuItemRect(effects_, kSharpen), pull);
  EXPECT_EQ(CountIn(menu, blur, kBlack), 0);
  EXPECT_GT(CountIn(menu, blur, (Rgb{128, 128, 128})), 0);
  EXPECT_GT(CountIn(menu, sharpen, kBlack), 0);
  // The mnemonic's underline: a row of full ink under the first letter.
  LONG longest = 0;
  // Finds the longest unbroken stretch of black in any row of the item. Two black pixels, a gap
  // and four more give runs of 2 and 4, so longest is 4.
  for (LONG y = sharpen.yBottom; y < sharpen.yTop; ++y) {
    LONG run = 0;
    for (LONG x = sharpen.xLeft; x < sharpen.xRight; ++x) {
      run = DrawnAt(menu, x, y) == kBlack ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  EXPECT_GE(longest, 4) << "the underlined S";
}

}  // namespace

namespace {

// A recent file's long path neither stretches its pull-down across the
// screen nor pushes the shortcuts out: the pull-down stops growing, and the
// long text gives up its middle, drawn inside its item.
TEST_F(Menus, ALongItemGivesUpItsMiddleAndThePullDownStaysNarrow) {
  // The text is 17 + 220 + 9 = 246 characters long, far wider than the pull-down may become.
  const std::string longName = "~1 /home/someone/" + std::string(220, 'n') + "_0412.jpg";
  // Place 2 puts it after Open and before the separator, next to a row with a shortcut.
  Insert(file_, 104, longName.c_str(), MIS_TEXT, 0, NULLHANDLE, 2);
  ClickItem(bar_, kFile);
  Deliver();
  ASSERT_EQ(Open(), std::vector<HWND>{file_});
  const RECTL pull = pm::DesktopRectOf(file_);
  // The two limits belong together: the pull-down must stop growing, but not before the long text
  // has widened it.
  EXPECT_LE(pull.xRight - pull.xLeft, 460);
  EXPECT_GT(pull.xRight - pull.xLeft, 300) << "grown as far as it may";
  // The item's text is drawn whole inside it: its last letters at its right.
  const pm::Picture shown = pm::DrawWindow(file_);
  const RECTL item = Local(pm::MenuItemRect(file_, 104), pull);
  const RECTL open = Local(pm::MenuItemRect(file_, kOpen), pull);
  EXPECT_EQ(item.xRight - item.xLeft, open.xRight - open.xLeft);
  // Gives the column just after the last dark pixel, or the left edge if there is none. Black adds
  // up to 0 and counts; the grey of disabled text adds up to 384 and does not. The highlight's 128
  // would count too, so the row measured must not be the current one.
  const auto inkRight = [&](const RECTL& r) {
    LONG right = r.xLeft;
    for (LONG y = r.yBottom; y < r.yTop; ++y)
      for (LONG x = r.xLeft; x < r.xRight; ++x)
        if (const Rgb c = DrawnAt(shown, x, y); c[0] + c[1] + c[2] < 200)
          right = std::max(right, x + 1);
    return right;
  };
  EXPECT_LT(inkRight(item), item.xRight - 8) << "the text's end shows, short of the edge";
  // "Ctrl+O" still shows at the right of Open's row.
  EXPECT_GT(inkRight(open), open.xRight - 24);
}

}  // namespace
