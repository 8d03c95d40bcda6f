// Entry fields and progress bars: editing with the keys and the mouse, the
// selection and the clipboard, what the owner is told, an entry field in a
// dialog, and how both look.
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "pictures.h"
#include "step_runner.h"
#include "test_dialogs.h"
#include "test_env.h"

namespace {

using pm::Key;
using namespace quvo::test;

// The colours the pixel checks compare against; kFill is the one counted as the done part of a
// progress bar.
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kFill{0, 0, 160};

// File-scope because a window procedure is a plain function with no way to reach the fixture.
// SetUp and Act() empty it, so a test counts only what its own steps caused.
std::vector<MPARAM> changes;  // mp1 of each EN_CHANGE the owner got
// WM_CHAR messages that reached the owner, which are the keys the field passed on instead of
// using.
size_t ownerKeys = 0;

// Records and then still hands everything to the default procedure, so watching a message does not
// change how it is handled.
MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == EN_CHANGE) changes.push_back(mp1);
  if (msg == WM_CHAR) ++ownerKeys;
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Simulated input is queued, so a test calls this before it reads the text, the selection or the
// counters that the input should have changed.
void Deliver() { quvo::test::DeliverQueued(Anchor()); }

// Text of 256 bytes or more would come back cut off, so this suits only the short strings used
// here.
std::string Text(HWND hwnd) {
  char buffer[256];
  WinQueryWindowText(hwnd, sizeof buffer, buffer);
  return buffer;
}

// Columns inside the box's edge that are black from bottom to top of the
// rows given: the caret.
std::vector<LONG> CaretColumns(const pm::Picture& p, LONG y0, LONG y1) {
  // The rows are y0 up to but not including y1. An empty range would make every column count as
  // black, so callers pass a real one.
  std::vector<LONG> columns;
  for (LONG x = 2; x < p.width - 2; ++x) {
    bool all = true;
    for (LONG y = y0; y < y1 && all; ++y) all = DrawnAt(p, x, y) == kBlack;
    if (all) columns.push_back(x);
  }
  return columns;
}

// Gives each test a fresh owner window with a 200 by 24 entry field, id 77, inside it. The owner's
// procedure is OwnerProc, so what the field tells its owner lands in the two globals above. The
// field starts empty and without the focus; tests that need the focus take it themselves or go
// through Act().
class Edit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WinRegisterClass(Anchor(), "test.edit.owner", OwnerProc, 0, 4));
    pm::SetInputSource(nullptr);
    owner_ = WinCreateWindow(HWND_DESKTOP, "test.edit.owner", "", WS_VISIBLE, 50, 50, 300, 100,
                             NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(owner_, NULLHANDLE);
    // owner_ is passed twice, as parent and as owner; it is the owner that receives the WM_CONTROL
    // notifications, with the id 77 in mp1.
    field_ = WinCreateWindow(owner_, WC_ENTRYFIELD, "", WS_VISIBLE | WS_TABSTOP, 10, 10, 200, 24,
                             owner_, HWND_TOP, 77, nullptr, nullptr);
    ASSERT_NE(field_, NULLHANDLE);
    WinSetActiveWindow(HWND_DESKTOP, owner_);
    // Creating and activating the windows can leave messages behind. They are delivered first and
    // the counters cleared afterwards, so that none of this counts towards a test.
    Deliver();
    changes.clear();
    ownerKeys = 0;
  }
  void TearDown() override {
    WinSetFocus(HWND_DESKTOP, NULLHANDLE);
    // Destroying the owner takes its child field with it, and the progress bar of the last test
    // too.
    WinDestroyWindow(owner_);
    Deliver();
  }

  // One case of a table: the field focused with this text (set anew, so
  // that nothing is left selected), then the steps, each change told
  // counted from the start.
  void Act(const char* start, const std::vector<std::function<void()>>& steps) {
    // Setting the same text again is no change and could leave an old selection standing when two
    // cases start alike; going through the empty text makes the second call a real change. A
    // failed ASSERT leaves only Act(), so the caller's checks still run.
    ASSERT_TRUE(WinSetWindowText(field_, ""));
    ASSERT_TRUE(WinSetWindowText(field_, start));
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, field_));
    Deliver();
    // Cleared after the delivery, so the changes told for setting the start text are not counted.
    changes.clear();
    for (const auto& step : steps) step();
    Deliver();
  }

  HWND owner_ = NULLHANDLE, field_ = NULLHANDLE;
};

// Steps of the tables' cases. A copy of the keys: an initializer_list's
// array ends with the case's initialisation, before the step runs.
std::function<void()> Keys(std::initializer_list<Key> ks, bool shift = false) {
  // Shift applies to the whole list; a case that mixes shifted and plain keys uses several steps.
  return [ks = std::vector<Key>(ks), shift] {
    for (Key k : ks) shift ? pm::PressKeyWithShift(k) : pm::PressKey(k);
  };
}
std::function<void()> Typed(const char* s) {
  // Only the pointer is captured, so the string must outlive the step. The tables pass literals,
  // which do.
  return [s] { pm::TypeText(s); };
}

TEST_F(Edit, EditingTable) {
  auto keys = [](std::initializer_list<Key> ks) { return Keys(ks); };
  auto type = Typed;
  // Each case begins with the caret behind the start text. For "abcd" with Left, Left, Backspace
  // the caret goes from 4 to 2, the b goes, and "a|cd" remains with one change told.
  struct Case {
    const char* start;
    std::vector<std::function<void()>> steps;
    // The text with '|' where the caret ended, and the changes told.
    const char* expected;
    size_t changed;
  };
  // The two bytes C3 A9 are one character in UTF-8: typing them tells one change, and one Left or
  // Backspace passes over or removes both.
  const Case cases[] = {
      {"", {type("abc")}, "abc|", 3},
      {"ab", {type("cd")}, "abcd|", 2},
      {"ab", {keys({Key::Home}), type("x")}, "x|ab", 1},
      {"abc", {keys({Key::Backspace})}, "ab|", 1},
      {"abc", {keys({Key::Home, Key::Backspace})}, "|abc", 0},
      {"abc", {keys({Key::Home, Key::Delete})}, "|bc", 1},
      {"abc", {keys({Key::Delete})}, "abc|", 0},
      {"abcd", {keys({Key::Left, Key::Left, Key::Backspace})}, "a|cd", 1},
      {"abcd", {keys({Key::Left, Key::Left, Key::Delete})}, "ab|d", 1},
      {"abc", {keys({Key::Right, Key::Right})}, "abc|", 0},
      {"abc", {keys({Key::Home, Key::Left, Key::Right})}, "a|bc", 0},
      {"abc", {keys({Key::Home, Key::End})}, "abc|", 0},
      {"ab", {keys({Key::Space}), type("c")}, "ab c|", 2},
      {"x", {type("\xC3\xA9"), keys({Key::Left}), type("y")}, "xy|\xC3\xA9", 2},
      {"x\xC3\xA9", {keys({Key::Backspace})}, "x|", 1},
      // Keys it does not use go on to the owner and change nothing.
      {"ab",
       {[] { pm::PressMnemonic('a'); }, keys({Key::Enter, Key::Esc, Key::Tab, Key::Up})},
       "ab|",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("from \"") + c.start + "\" to \"" + c.expected + "\"");
    Act(c.start, c.steps);
    // Counted before the marker below is typed, since that is a change as well.
    EXPECT_EQ(changes.size(), c.changed);
    for (MPARAM mp1 : changes) EXPECT_EQ(mp1, MPFROM2SHORT(77, EN_CHANGE));
    // The caret's place is read by typing a bar there. This works because no case here ends with a
    // selection, which the bar would replace.
    pm::TypeText("|");
    Deliver();
    EXPECT_EQ(Text(field_), c.expected);
  }
}

TEST_F(Edit, SettingTheTextPutsTheCaretAtTheEndAndTellsTheOwnerWhenItChanged) {
  ASSERT_TRUE(WinSetWindowText(field_, "hello"));
  // Checked without a Deliver(), so the owner must have been told by the time WinSetWindowText
  // returns.
  EXPECT_EQ(changes.size(), 1u);
  ASSERT_TRUE(WinSetWindowText(field_, "hello"));
  EXPECT_EQ(changes.size(), 1u) << "the same text is no change";
  WinSetFocus(HWND_DESKTOP, field_);
  // The typed character shows where setting the text left the caret: at the end it gives "hello!",
  // at the start it would give "!hello".
  pm::TypeText("!");
  Deliver();
  EXPECT_EQ(Text(field_), "hello!");
  EXPECT_EQ(WinQueryWindowTextLength(field_), 6);
}

TEST_F(Edit, AClickGivesTheFocusAndPlacesTheCaret) {
  ASSERT_TRUE(WinSetWindowText(field_, "abcdef"));
  // Makes sure that the focus found at the end came from the click and not from the setup.
  ASSERT_EQ(WinQueryFocus(HWND_DESKTOP), NULLHANDLE);
  // The mouse helpers take desktop coordinates, so the field's own rectangle is not enough.
  const RECTL r = pm::DesktopRectOf(field_);
  pm::ClickAt(POINTL{r.xLeft + 1, (r.yBottom + r.yTop) / 2});  // left of the first letter
  pm::TypeText("<");
  pm::ClickAt(POINTL{r.xRight - 2, (r.yBottom + r.yTop) / 2});  // past the last
  pm::TypeText(">");
  Deliver();
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), field_);
  EXPECT_EQ(Text(field_), "<abcdef>");
}

TEST_F(Edit, TheCaretShowsWhileFocusedAndLongTextScrollsToKeepItInView) {
  ASSERT_TRUE(WinSetWindowText(field_, "ab"));
  // Rows inside the sunken edge and its margin, where only the caret is
  // black all the way up.
  const LONG y0 = 3, y1 = 24 - 3;
  EXPECT_TRUE(CaretColumns(pm::DrawWindow(field_), y0, y1).empty()) << "no caret unfocused";
  WinSetFocus(HWND_DESKTOP, field_);
  const std::vector<LONG> shortCaret = CaretColumns(pm::DrawWindow(field_), y0, y1);
  // The caret is one pixel wide. The limits below are loose because its exact column depends on
  // the width of the letters.
  ASSERT_EQ(shortCaret.size(), 1u);
  EXPECT_GT(shortCaret[0], 3);
  EXPECT_LT(shortCaret[0], 40);

  // Far more than 200 pixels of text: the caret at the end stays inside.
  pm::TypeText(std::string(60, 'm'));
  Deliver();
  const pm::Picture scrolled = pm::DrawWindow(field_);
  const std::vector<LONG> endCaret = CaretColumns(scrolled, y0, y1);
  // A caret scrolled out of view would give no column at all, so finding exactly one is half of
  // the proof; the limits then put it near the right end.
  ASSERT_EQ(endCaret.size(), 1u);
  EXPECT_GT(endCaret[0], 150);
  EXPECT_LT(endCaret[0], 200 - 2);
  // Home scrolls back: the caret at the left, the text's start in view.
  pm::PressKey(Key::Home);
  Deliver();
  const std::vector<LONG> homeCaret = CaretColumns(pm::DrawWindow(field_), y0, y1);
  ASSERT_EQ(homeCaret.size(), 1u);
  // Two columns of edge and one of margin come before the first letter, hence column 3.
  EXPECT_EQ(homeCaret[0], 3);

  // The box: a shaded top-left ring, white inside, nothing outside it.
  const pm::Picture box = pm::DrawWindow(field_);
  EXPECT_EQ(DrawnAt(box, 0, 23), (Rgb{128, 128, 128}));
  EXPECT_EQ(DrawnAt(box, 199, 0), kWhite);
  EXPECT_EQ(DrawnAt(box, 1, 22), kBlack);
  EXPECT_EQ(DrawnAt(box, 198, 12), (Rgb{192, 192, 192})) << "the text stops inside the edge";
}

// ---- The selection and the clipboard -----------------------------------------

// The text with the selection in [ ], or '|' at the caret when there is none.
std::string Marked(HWND field) {
  // The selection's offsets are used as byte positions in the string, which is right only while
  // each character is one byte. With "abcd" and a selection from 2 to 4 the result is "ab[cd]". It
  // does not show at which end of the selection the caret stands.
  const std::string text = Text(field);  // ASCII in these cases
  const MRESULT sel = WinSendMsg(field, EM_QUERYSEL, 0, 0);
  const size_t first = SHORT1FROMMR(sel), end = SHORT2FROMMR(sel);
  if (first == end) return text.substr(0, first) + "|" + text.substr(first);
  return text.substr(0, first) + "[" + text.substr(first, end - first) + "]" + text.substr(end);
}

TEST_F(Edit, SelectionTable) {
  auto keys = [](std::initializer_list<Key> ks) { return Keys(ks); };
  auto shift = [](std::initializer_list<Key> ks) { return Keys(ks, true); };
  auto ctrl = [](char c) { return [c] { pm::PressControl(c); }; };
  auto type = Typed;
  struct Case {
    const char* what;
    const char* start;
    std::vector<std::function<void()>> steps;
    const char* expected;  // as Marked() shows it
    size_t changed;
    // Cases that should not touch the clipboard omit this and so expect the text put there before
    // each case.
    const char* clipboard = "before";  // what it holds afterwards
  };
  // In the cut case "ab" leaves "cd" (one change), End moves the caret behind it and the paste
  // gives "cdab" (the second). Pasting "X\tY\nZ" drops the tab and stops at the line break, yet
  // counts as one change. In the either-way case the anchor is 2: Shift+Left selects b, the next
  // Shift+Right empties the selection, and the last selects c. EM_SETSEL with 2 and 0 has its ends
  // reversed and still selects "ab".
  const Case cases[] = {
      {"Shift+Left selects back from the caret",
       "abcd",
       {shift({Key::Left, Key::Left})},
       "ab[cd]",
       0},
      {"Shift+Right selects on",
       "abcd",
       {keys({Key::Home}), shift({Key::Right, Key::Right})},
       "[ab]cd",
       0},
      {"Shift+End", "abcd", {keys({Key::Home}), shift({Key::End})}, "[abcd]", 0},
      {"Shift+Home", "abcd", {keys({Key::Left}), shift({Key::Home})}, "[abc]d", 0},
      {"Ctrl+A selects everything", "abcd", {ctrl('a')}, "[abcd]", 0},
      {"typing replaces the selection", "abcd", {ctrl('a'), type("x")}, "x|", 1},
      {"Backspace takes the selection out",
       "abcd",
       {shift({Key::Left, Key::Left}), keys({Key::Backspace})},
       "ab|",
       1},
      {"Delete too",
       "abcd",
       {keys({Key::Home}), shift({Key::Right}), keys({Key::Delete})},
       "|bcd",
       1},
      {"Left leaves a selection at its start",
       "abcd",
       {shift({Key::Left, Key::Left}), keys({Key::Left})},
       "ab|cd",
       0},
      {"Right at its end",
       "abcd",
       {keys({Key::Home}), shift({Key::Right, Key::Right}), keys({Key::Right})},
       "ab|cd",
       0},
      {"Home and End drop it", "abcd", {ctrl('a'), keys({Key::End})}, "abcd|", 0},
      {"the selection runs from where it started, either way",
       "abcd",
       {keys({Key::Home, Key::Right, Key::Right}), shift({Key::Left, Key::Right, Key::Right})},
       "ab[c]d",
       0},
      {"Ctrl+C copies",
       "hello world",
       {keys({Key::Home}), shift({Key::Right, Key::Right, Key::Right, Key::Right, Key::Right}),
        ctrl('c'), keys({Key::End}), ctrl('v')},
       "hello worldhello|",
       1,
       "hello"},
      {"Ctrl+X cuts",
       "abcd",
       {keys({Key::Home}), shift({Key::Right, Key::Right}), ctrl('x'), keys({Key::End}), ctrl('v')},
       "cdab|",
       2,
       "ab"},
      {"Ctrl+V replaces the selection with the clipboard's first line",
       "abcd",
       {[] { pm::SetClipboardText("X\tY\nZ"); }, ctrl('a'), ctrl('V')},
       "XY|",
       1,
       "X\tY\nZ"},
      {"Ctrl+C and Ctrl+X with nothing selected leave the clipboard",
       "abcd",
       {ctrl('c'), ctrl('x')},
       "abcd|",
       0},
      {"a program's selection is replaced as well",
       "abcd",
       {[this] { WinSendMsg(field_, EM_SETSEL, MPFROM2SHORT(2, 0), 0); }, type("x")},
       "x|cd",
       1},
      {"a selection beyond the end stops there",
       "abcd",
       {[this] { WinSendMsg(field_, EM_SETSEL, MPFROM2SHORT(1, 99), 0); }},
       "a[bcd]",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The clipboard outlives a case, so it is reset here; otherwise a copy or cut in one row would
    // decide what the next one sees.
    pm::SetClipboardText("before");
    Act(c.start, c.steps);
    EXPECT_EQ(Marked(field_), c.expected);
    EXPECT_EQ(changes.size(), c.changed);
    EXPECT_EQ(pm::ClipboardText(), c.clipboard);
  }
  // Ctrl with other letters is the owner's (its shortcuts).
  WinSetWindowText(field_, "");
  WinSetWindowText(field_, "abcd");
  // The cases above may already have passed keys to the owner.
  ownerKeys = 0;
  pm::PressControl('q');
  pm::PressControl('s');
  Deliver();
  EXPECT_EQ(ownerKeys, 2u);
  EXPECT_EQ(Marked(field_), "abcd|");
}

TEST_F(Edit, DraggingTheMouseSelectsFromWhereItWasPressed) {
  ASSERT_TRUE(WinSetWindowText(field_, "abcdef"));
  const RECTL r = pm::DesktopRectOf(field_);
  const LONG y = (r.yBottom + r.yTop) / 2;
  pm::MouseDown(POINTL{r.xLeft + 1, y});  // before the first letter
  pm::MouseMove(POINTL{r.xLeft + 60, y});
  // The pointer is now outside the field, which hears of the move only while it holds the mouse
  // capture. The check after the release makes sure the capture was given up.
  pm::MouseMove(POINTL{r.xRight + 40, y});  // past the field: to the end
  pm::MouseUp(POINTL{r.xRight + 40, y});
  Deliver();
  EXPECT_EQ(Marked(field_), "[abcdef]");
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
  // Backwards from the end; then a plain click drops it.
  pm::MouseDown(POINTL{r.xRight - 2, y});
  pm::MouseMove(POINTL{r.xLeft - 30, y});
  pm::MouseUp(POINTL{r.xLeft - 30, y});
  Deliver();
  EXPECT_EQ(Marked(field_), "[abcdef]");
  pm::TypeText("<");
  Deliver();
  EXPECT_EQ(Marked(field_), "<|") << "the caret was at the start";
  WinSetWindowText(field_, "abcdef");
  pm::MouseDown(POINTL{r.xRight - 2, y});
  pm::MouseMove(POINTL{r.xLeft - 30, y});
  pm::MouseUp(POINTL{r.xLeft - 30, y});
  // A press and release in one place selects nothing, so the selection from the drag before it
  // must go and the caret land at the end.
  pm::ClickAt(POINTL{r.xRight - 2, y});
  Deliver();
  EXPECT_EQ(Marked(field_), "abcdef|");
}

TEST_F(Edit, TheSelectionShowsHighlightedOnlyWhileFocused) {
  const Rgb highlight{0, 0, 128};
  auto highlighted = [&] {
    const pm::Picture p = pm::DrawWindow(field_);
    LONG n = 0;
    for (LONG y = 0; y < p.height; ++y)
      for (LONG x = 0; x < p.width; ++x) n += DrawnAt(p, x, y) == highlight;
    return n;
  };
  ASSERT_TRUE(WinSetWindowText(field_, "some text"));
  // Taken without the focus, like the picture it is compared with below; with the focus the caret
  // alone would make them differ.
  const pm::Picture plain = pm::DrawWindow(field_);
  WinSendMsg(field_, EM_SETSEL, MPFROM2SHORT(0, 4), 0);
  EXPECT_EQ(highlighted(), 0) << "not focused";
  EXPECT_EQ(pm::DrawWindow(field_).rgb, plain.rgb) << "as it was before";
  WinSetFocus(HWND_DESKTOP, field_);
  const LONG some = highlighted();
  EXPECT_GT(some, 0);
  WinSendMsg(field_, EM_SETSEL, MPFROM2SHORT(0, 9), 0);
  EXPECT_GT(highlighted(), some) << "more selected, more highlighted";
}

// ---- In a dialog ------------------------------------------------------------

HMODULE Dialogs() { return quvo::test::LoadedModule(PM_TEST_DIALOGS_PATH); }

// What one run of the dialog showed. It is gathered while the dialog is up, because its windows
// are gone once WinDlgBox returns.
struct DialogRun {
  ULONG result = 0;
  std::string textAtCommand;  // the field's text when the command came
  size_t changes = 0;
  HWND focusAtStart = NULLHANDLE;
  HWND field = NULLHANDLE;
};
DialogRun run;

MRESULT EntryDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      run.field = WinWindowFromID(hwnd, ID_E_FIELD);
      break;
    case WM_CONTROL:
      if (SHORT1FROMMP(mp1) == ID_E_FIELD && SHORT2FROMMP(mp1) == EN_CHANGE) ++run.changes;
      break;
    case WM_COMMAND:
      // Read before the default procedure sees the command, since that dismisses the dialog. Esc
      // arrives as a command too, so the text is recorded for cancelled runs as well.
      run.textAtCommand = Text(WinWindowFromID(hwnd, ID_E_FIELD));
      break;
    default:
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

TEST(EntryFieldDialog, TypedTextThenEnterPressesTheDefaultButton) {
  ASSERT_NE(Anchor(), NULLHANDLE);
  ASSERT_NE(Dialogs(), NULLHANDLE);
  struct Case {
    const char* what;
    std::function<void()> act;
    ULONG result;
    const char* text;
    size_t changes;
  };
  // The field starts as "abc". In the first case Backspace and three letters make four changes and
  // "abxyz". In the last one the q goes to the button that Tab reached, so the field stays at
  // "abc" with no change told.
  const Case cases[] = {
      {"Enter in the field presses the default button",
       [] {
         pm::PressKey(Key::End);
         pm::PressKey(Key::Backspace);
         pm::TypeText("xyz");
         pm::PressKey(Key::Enter);
       },
       ID_E_OK, "abxyz", 4},
      {"Esc in the field cancels", [] { pm::PressKey(Key::Esc); }, DID_CANCEL, "abc", 0},
      {"a plain letter is typed, Alt with it presses the button it marks",
       [] {
         pm::TypeText("c");
         pm::PressMnemonic('c');
       },
       ID_E_CANCEL, "abcc", 1},
      {"Tab leaves the field for the next tab stop, where Space presses",
       [] {
         pm::PressKey(Key::Tab);
         pm::TypeText("q");
         pm::PressKey(Key::Space);
       },
       ID_E_OK, "abc", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The procedure only adds to this record, so it must be fresh for each case.
    run = DialogRun{};
    // WinDlgBox does not return until the dialog is dismissed, so the keys have to be pressed from
    // inside its message loop. The focus is noted first, before the keys can move it.
    StepRunner steps({[&] {
      run.focusAtStart = WinQueryFocus(HWND_DESKTOP);
      c.act();
    }});
    {
      // The braces end this object's life before the checks, so the steps feed input only while
      // the dialog runs.
      StepsAsInput input(steps);
      run.result =
          WinDlgBox(HWND_DESKTOP, NULLHANDLE, EntryDialogProc, Dialogs(), DLG_ENTRY, nullptr);
    }
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.focusAtStart, run.field) << "the field is the first tab stop";
    EXPECT_EQ(run.textAtCommand, c.text);
    EXPECT_EQ(run.changes, c.changes);
  }
}

// ---- Progress bars ------------------------------------------------------------

TEST_F(Edit, AProgressBarFillsAsMuchAsIsDoneAndShowsThePercentage) {
  const HWND bar = WinCreateWindow(owner_, WC_PROGRESSBAR, "", WS_VISIBLE, 10, 50, 204, 24, owner_,
                                   HWND_TOP, 78, nullptr, nullptr);
  ASSERT_NE(bar, NULLHANDLE);
  // 200 pixels inside the sunken edge; the bottom inner row holds no text.
  auto filled = [&] {
    const pm::Picture p = pm::DrawWindow(bar);
    LONG n = 0;
    for (LONG x = 0; x < p.width; ++x) n += DrawnAt(p, x, 2) == kFill;
    return n;
  };
  // Counts pixels of one colour in the 44 columns around the middle of the bar, where the
  // percentage is drawn, keeping clear of the edge rows.
  auto ink = [&](Rgb colour) {
    const pm::Picture p = pm::DrawWindow(bar);
    LONG n = 0;
    for (LONG y = 3; y < p.height - 3; ++y)
      for (LONG x = 80; x < 124; ++x) n += DrawnAt(p, x, y) == colour;
    return n;
  };
  // The filled width is 200 * done / total, rounded down: 1 of 3 gives 66. More than the total
  // stops at 200, and a total of 0 fills nothing. The case with both at 0xFFFFFFFF fails if the
  // product is taken in 32 bits.
  struct Case {
    ULONG done, total;
    LONG pixels;
  } cases[] = {{0, 100, 0},     {1, 100, 2}, {50, 100, 100}, {100, 100, 200},
               {150, 100, 200}, {5, 0, 0},   {1, 3, 66},     {0xFFFFFFFFu, 0xFFFFFFFFu, 200},
               {3, 200, 3}};
  EXPECT_EQ(filled(), 0) << "empty at first";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
    EXPECT_EQ(WinSendMsg(bar, PBM_SETPOS, MPFROMLONG(c.done), MPFROMLONG(c.total)),
              MRFROMLONG(TRUE));
    EXPECT_EQ(filled(), c.pixels);
  }
  // The text in the middle: dark on the empty part, light on the filled one.
  WinSendMsg(bar, PBM_SETPOS, MPFROMLONG(0), MPFROMLONG(100));
  EXPECT_GT(ink(kBlack), 0);
  WinSendMsg(bar, PBM_SETPOS, MPFROMLONG(100), MPFROMLONG(100));
  EXPECT_EQ(ink(kBlack), 0);
  EXPECT_GT(ink(kWhite), 0);
  // "100 %" is wider than "0 %".
  const pm::Picture full = pm::DrawWindow(bar);
  WinSendMsg(bar, PBM_SETPOS, MPFROMLONG(0), MPFROMLONG(100));
  const pm::Picture empty = pm::DrawWindow(bar);
  // Distance between the leftmost and rightmost pixels that differ from the background, which is
  // the width of the text. The background must be the bar's colour in that state: kFill when full,
  // white when empty. With no text at all the result is negative.
  auto spread = [](const pm::Picture& p, Rgb background) {
    LONG left = p.width, right = 0;
    for (LONG y = 3; y < p.height - 3; ++y)
      for (LONG x = 3; x < p.width - 3; ++x)
        if (DrawnAt(p, x, y) != background) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    return right - left;
  };
  EXPECT_GT(spread(full, kFill), spread(empty, kWhite));
}

}  // namespace
