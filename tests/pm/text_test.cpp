// Window texts as a person reads them, and as the window system measures
// them.
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_env.h"

namespace {

using quvo::test::Anchor;

struct ShownCase {
  const char* text;
  const char* shown;
};

// Named by its text, so that the test's name stays the same from build to
// build.
void PrintTo(const ShownCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.text));
}

class Shown : public ::testing::TestWithParam<ShownCase> {};

TEST_P(Shown, MarksGoAndADoubledTildeStays) {
  EXPECT_EQ(pm::ShownText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, Shown,
                         ::testing::Values(ShownCase{"~Apply", "Apply"},
                                           ShownCase{"Save ~As...", "Save As..."},
                                           ShownCase{"A ~~ B", "A ~ B"},
                                           ShownCase{"~~~Tilde", "~Tilde"},
                                           ShownCase{"end~", "end"}, ShownCase{"", ""},
                                           ShownCase{"caf\xC3\xA9 ~\xC3\xA9t\xC3\xA9",
                                                     "caf\xC3\xA9 \xC3\xA9t\xC3\xA9"}));

// Malformed UTF-8 shows one U+FFFD for each bad byte, and the characters
// after it as they are; four-byte characters come through whole.
INSTANTIATE_TEST_SUITE_P(
    Utf8, Shown,
    ::testing::Values(
        ShownCase{"a\xFF"
                  "b",
                  "a\xEF\xBF\xBD"
                  "b"},
        ShownCase{"\xE2\x82x", "\xEF\xBF\xBD\xEF\xBF\xBDx"},                // cut short
        ShownCase{"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        ShownCase{"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        ShownCase{"\xF4\x90\x80\x80",
                  "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
        ShownCase{"~\xF0\x9F\x98\x80 ~~", "\xF0\x9F\x98\x80 ~"},
        ShownCase{"~\xFF~~", "\xEF\xBF\xBD~"}));

// A menu's letters are read as its labels are: after "~~" a letter is no
// mark, and only the first mark counts.
TEST(Mnemonics, ADoubledTildeMarksNothing) {
  FRAMECDATA fcd{sizeof fcd, FCF_BORDER, 0, 0};
  const HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "", WS_VISIBLE, 0, 0, 400, 100,
                                     NULLHANDLE, HWND_TOP, 0, &fcd, nullptr);
  const HWND bar = WinCreateWindow(frame, WC_MENU, "", WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP,
                                   FID_MENU, nullptr, nullptr);
  const struct {
    USHORT id;
    const char* text;
  } items[] = {{1, "~~Tilde ~Next ~Over"}, {2, "~Tall"}, {3, "~~~~Rest"}};
  for (const auto& i : items) {
    MENUITEM item{MIT_END, MIS_TEXT, 0, i.id, NULLHANDLE, 0};
    WinSendMsg(bar, MM_INSERTITEM, MPFROMP(&item), MPFROMP(i.text));
  }
  WinSetActiveWindow(HWND_DESKTOP, frame);
  std::vector<USHORT> chosen;
  pm::SetMessageObserver([&](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM, MRESULT) {
    if (hwnd == frame && msg == WM_COMMAND) chosen.push_back(SHORT1FROMMP(mp1));
  });
  for (char letter : {'t', 'n', 'o', 'r'}) pm::PressMnemonic(letter);
  pm::SetInputSource(nullptr);
  pm::RunMessageLoop(Anchor());
  pm::SetMessageObserver(nullptr);
  WinDestroyWindow(frame);
  EXPECT_EQ(chosen, (std::vector<USHORT>{2, 1}));
}

// A bar item is its text with 8 pixels either side; an entry field's text
// starts 3 pixels in.
constexpr LONG kBarItemPadding = 8;
constexpr LONG kFieldInset = 3;

// Clicks an entry field where a menu bar item's text ends and types there:
// true when the caret stood just after the same text. Says on standard error
// what it got otherwise.
bool MenuAndFieldMeasureAlike() {
  FRAMECDATA fcd{sizeof fcd, FCF_BORDER, 0, 0};
  const HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "", WS_VISIBLE, 0, 0, 600, 200,
                                     NULLHANDLE, HWND_TOP, 0, &fcd, nullptr);
  const HWND bar = WinCreateWindow(frame, WC_MENU, "", WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP,
                                   FID_MENU, nullptr, nullptr);
  MENUITEM item{MIT_END, MIS_TEXT, 0, 1, NULLHANDLE, 0};
  WinSendMsg(bar, MM_INSERTITEM, MPFROMP(&item), MPFROMP("~Tiles and stripes"));
  const HWND field =
      WinCreateWindow(frame, WC_ENTRYFIELD, "Tiles and stripesand more", WS_VISIBLE | WS_TABSTOP,
                      10, 10, 500, 24, frame, HWND_TOP, 2, nullptr, nullptr);

  const RECTL itemRect = pm::MenuItemRect(bar, 1);
  const LONG width = itemRect.xRight - itemRect.xLeft - 2 * kBarItemPadding;
  const RECTL fieldRect = pm::DesktopRectOf(field);
  pm::ClickAt(
      POINTL{fieldRect.xLeft + kFieldInset + width, (fieldRect.yBottom + fieldRect.yTop) / 2});
  pm::TypeText("|");
  pm::SetInputSource(nullptr);
  pm::RunMessageLoop(Anchor());

  const std::string typed = pm::TextOf(field);
  WinDestroyWindow(frame);
  if (width > 0 && typed == "Tiles and stripes|and more") return true;
  std::fprintf(stderr, "the bar item's text is %ld pixels wide; typed there: %s\n",
               static_cast<long>(width), typed.c_str());
  return false;
}

TEST(TextWidth, AMenuAndAnEntryFieldMeasureATextAlike) { EXPECT_TRUE(MenuAndFieldMeasureAlike()); }

// Without the font both fall back on the same estimate. Run in a fresh
// process: the font is loaded once per process.
TEST(TextWidthWithoutAFont, AMenuAndAnEntryFieldMeasureATextAlike) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("PM_FONT_FILE", "/nonexistent/NoSuchFont.ttf", 1);
        std::exit(MenuAndFieldMeasureAlike() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "cannot load the font");
}

}  // namespace

namespace {

// Long names shortened to the width they have: never wider, as wide as
// the next character would not allow, with their start and their end.
TEST(ShortenedInMiddle, KeepsTheStartAndTheEndAndFillsTheWidth) {
  std::string name = "IMG_2024";
  while (name.size() < 222) name += "_holiday";
  name = name.substr(0, 222) + "_0412.jpg";
  ASSERT_EQ(name.size(), 231u);
  const std::string ellipsis = "\xE2\x80\xA6";
  const LONG whole = pm::TextWidth(name);
  EXPECT_EQ(pm::ShortenedInMiddle(name, whole), name);
  for (LONG width : {40, 100, 200, 333, 600, whole - 1}) {
    SCOPED_TRACE(width);
    const std::string shown = pm::ShortenedInMiddle(name, width);
    EXPECT_LE(pm::TextWidth(shown), width);
    const size_t mark = shown.find(ellipsis);
    ASSERT_NE(mark, std::string::npos);
    const std::string head = shown.substr(0, mark), tail = shown.substr(mark + ellipsis.size());
    EXPECT_EQ(name.substr(0, head.size()), head);
    EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
    EXPECT_LE(std::abs(static_cast<int>(head.size()) - static_cast<int>(tail.size())), 2);
    // One more character from either side would not fit.
    const std::string more = name.substr(0, head.size() + 1) + ellipsis + tail;
    EXPECT_GT(pm::TextWidth(more), width - 7);
    if (width >= 100) {
      EXPECT_NE(tail.find(".jpg"), std::string::npos);
    }
  }
  // Characters, not bytes: a Chinese name is cut between characters.
  std::string chinese;
  for (int i = 0; i < 40; ++i) chinese += "\xE4\xB8\xAD";
  const std::string shown = pm::ShortenedInMiddle(chinese, 120);
  EXPECT_EQ(pm::ShownText(shown), shown) << "valid UTF-8 throughout";
  EXPECT_EQ(shown.find("\xEF\xBF\xBD"), std::string::npos);
}

}  // namespace
