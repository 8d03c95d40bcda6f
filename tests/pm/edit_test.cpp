// Entry fields and progress bars: editing with the keys and the mouse, what
// the owner is told, an entry field in a dialog, and how both look.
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

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kFill{0, 0, 160};

std::vector<MPARAM> changes;  // mp1 of each EN_CHANGE the owner got
size_t ownerKeys = 0;

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == EN_CHANGE) changes.push_back(mp1);
  if (msg == WM_CHAR) ++ownerKeys;
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void Deliver() { quvo::test::DeliverQueued(Anchor()); }

std::string Text(HWND hwnd) {
  char buffer[256];
  WinQueryWindowText(hwnd, sizeof buffer, buffer);
  return buffer;
}

// Columns inside the box's edge that are black from bottom to top of the
// rows given: the caret.
std::vector<LONG> CaretColumns(const pm::Picture& p, LONG y0, LONG y1) {
  std::vector<LONG> columns;
  for (LONG x = 2; x < p.width - 2; ++x) {
    bool all = true;
    for (LONG y = y0; y < y1 && all; ++y) all = DrawnAt(p, x, y) == kBlack;
    if (all) columns.push_back(x);
  }
  return columns;
}

class Edit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WinRegisterClass(Anchor(), "test.edit.owner", OwnerProc, 0, 4));
    pm::SetInputSource(nullptr);
    owner_ = WinCreateWindow(HWND_DESKTOP, "test.edit.owner", "", WS_VISIBLE, 50, 50, 300, 100,
                             NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(owner_, NULLHANDLE);
    field_ = WinCreateWindow(owner_, WC_ENTRYFIELD, "", WS_VISIBLE | WS_TABSTOP, 10, 10, 200, 24,
                             owner_, HWND_TOP, 77, nullptr, nullptr);
    ASSERT_NE(field_, NULLHANDLE);
    WinSetActiveWindow(HWND_DESKTOP, owner_);
    Deliver();
    changes.clear();
    ownerKeys = 0;
  }
  void TearDown() override {
    WinSetFocus(HWND_DESKTOP, NULLHANDLE);
    WinDestroyWindow(owner_);
    Deliver();
  }
  HWND owner_ = NULLHANDLE, field_ = NULLHANDLE;
};

TEST_F(Edit, EditingTable) {
  // A copy of the keys: an initializer_list's array ends with the case's
  // initialisation, before the step runs.
  auto keys = [](std::initializer_list<Key> ks) {
    return [ks = std::vector<Key>(ks)] {
      for (Key k : ks) pm::PressKey(k);
    };
  };
  auto type = [](const char* s) { return [s] { pm::TypeText(s); }; };
  struct Case {
    const char* start;
    std::vector<std::function<void()>> steps;
    // The text with '|' where the caret ended, and the changes told.
    const char* expected;
    size_t changed;
  };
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
    ASSERT_TRUE(WinSetWindowText(field_, c.start));
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, field_));
    Deliver();
    changes.clear();
    for (const auto& step : c.steps) step();
    Deliver();
    EXPECT_EQ(changes.size(), c.changed);
    for (MPARAM mp1 : changes) EXPECT_EQ(mp1, MPFROM2SHORT(77, EN_CHANGE));
    pm::TypeText("|");
    Deliver();
    EXPECT_EQ(Text(field_), c.expected);
  }
}

TEST_F(Edit, SettingTheTextPutsTheCaretAtTheEndAndTellsTheOwnerWhenItChanged) {
  ASSERT_TRUE(WinSetWindowText(field_, "hello"));
  EXPECT_EQ(changes.size(), 1u);
  ASSERT_TRUE(WinSetWindowText(field_, "hello"));
  EXPECT_EQ(changes.size(), 1u) << "the same text is no change";
  WinSetFocus(HWND_DESKTOP, field_);
  pm::TypeText("!");
  Deliver();
  EXPECT_EQ(Text(field_), "hello!");
  EXPECT_EQ(WinQueryWindowTextLength(field_), 6);
}

TEST_F(Edit, AClickGivesTheFocusAndPlacesTheCaret) {
  ASSERT_TRUE(WinSetWindowText(field_, "abcdef"));
  ASSERT_EQ(WinQueryFocus(HWND_DESKTOP), NULLHANDLE);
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
  ASSERT_EQ(shortCaret.size(), 1u);
  EXPECT_GT(shortCaret[0], 3);
  EXPECT_LT(shortCaret[0], 40);

  // Far more than 200 pixels of text: the caret at the end stays inside.
  pm::TypeText(std::string(60, 'm'));
  Deliver();
  const pm::Picture scrolled = pm::DrawWindow(field_);
  const std::vector<LONG> endCaret = CaretColumns(scrolled, y0, y1);
  ASSERT_EQ(endCaret.size(), 1u);
  EXPECT_GT(endCaret[0], 150);
  EXPECT_LT(endCaret[0], 200 - 2);
  // Home scrolls back: the caret at the left, the text's start in view.
  pm::PressKey(Key::Home);
  Deliver();
  const std::vector<LONG> homeCaret = CaretColumns(pm::DrawWindow(field_), y0, y1);
  ASSERT_EQ(homeCaret.size(), 1u);
  EXPECT_EQ(homeCaret[0], 3);

  // The box: a shaded top-left ring, white inside, nothing outside it.
  const pm::Picture box = pm::DrawWindow(field_);
  EXPECT_EQ(DrawnAt(box, 0, 23), (Rgb{128, 128, 128}));
  EXPECT_EQ(DrawnAt(box, 199, 0), kWhite);
  EXPECT_EQ(DrawnAt(box, 1, 22), kBlack);
  EXPECT_EQ(DrawnAt(box, 198, 12), (Rgb{192, 192, 192})) << "the text stops inside the edge";
}

// ---- In a dialog ------------------------------------------------------------

HMODULE Dialogs() { return quvo::test::LoadedModule(PM_TEST_DIALOGS_PATH); }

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
    run = DialogRun{};
    StepRunner steps({[&] {
      run.focusAtStart = WinQueryFocus(HWND_DESKTOP);
      c.act();
    }});
    {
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
  auto ink = [&](Rgb colour) {
    const pm::Picture p = pm::DrawWindow(bar);
    LONG n = 0;
    for (LONG y = 3; y < p.height - 3; ++y)
      for (LONG x = 80; x < 124; ++x) n += DrawnAt(p, x, y) == colour;
    return n;
  };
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
