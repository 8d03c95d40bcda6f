// Dialog templates: the items each statement makes, their defaults, operands
// and control data, read back from the template's bytes.
#include <gtest/gtest.h>
#include <pmres.h>
#include <pmwin.h>

#include <string>
#include <vector>

#include "rc.h"
#include "rc_test_util.h"

namespace {

using rctest::CompileDialog;
using rctest::CompileOk;
using rctest::DialogItem;
using rctest::Item;

// A one-item frame around `controls`.
std::string InDialog(const std::string& controls) {
  // Each entry in `controls` must end with its own newline, because `  END` is appended straight
  // after it. The template id is fixed at 1, so callers must look the result up under 1. The frame
  // has an empty title and writes neither style nor flags.
  return "DLGTEMPLATE 1\nBEGIN\n  DIALOG \"\", 1, 0, 0, 100, 100\n  BEGIN\n" + controls +
         "  END\nEND\n";
}

// The items a template has after its frame.
std::vector<DialogItem> Controls(const std::string& controls, const pmrc::Options& options = {}) {
  // A script that fails to compile gives an empty list here, the same as a dialog without
  // controls. That is why callers assert the size before they index.
  const auto dialog = CompileDialog(InDialog(controls), 1, options);
  if (!dialog || dialog->items.empty()) return {};
  // Item 0 is the frame, so dropping it makes index 0 of the result the first control written.
  // Tests that use CompileDialog directly keep the frame and count controls from 1.
  return {dialog->items.begin() + 1, dialog->items.end()};
}

// Builds expected control data with the low byte of each word first: Words({5, 6}) gives 05 00 06
// 00.
std::vector<uint8_t> Words(std::initializer_list<uint16_t> words) {
  std::vector<uint8_t> out;
  for (uint16_t w : words) {
    out.push_back(static_cast<uint8_t>(w & 0xFF));
    out.push_back(static_cast<uint8_t>(w >> 8));
  }
  return out;
}

// The template id 7 and the dialog's own id 70 differ on purpose of the check: 7 finds the
// resource, while 70 must turn up as the id of the frame item.
TEST(DlgTemplate, EachStatementMakesItsItem) {
  const auto dialog = CompileDialog(R"(
DLGTEMPLATE 7
BEGIN
  DIALOG "Title", 70, 10, 20, 200, 150, 0x80000002, 0x0003
  BEGIN
    CONTROL "Custom", 1, 1, 2, 3, 4, "QuvoPreview", 0x1234 CTLDATA 5, 6
    CONTROL "", 2, 5, 6, 7, 8, "#slider"
    LTEXT "Left", 3, 9, 10, 11, 12
    CTEXT "Center", 4, 13, 14, 15, 16, 0x0400
    RTEXT "Right", 5, 17, 18, 19, 20
    GROUPBOX "Box", 6, 21, 22, 23, 24
    PUSHBUTTON "Push", 7, 25, 26, 27, 28
    DEFPUSHBUTTON "Default", 8, 29, 30, 31, 32, 0x00010000
  END
END
)",
                                    7);
  ASSERT_TRUE(dialog.has_value());
  // The script has no CODEPAGE statement, so this is the code page a template gets by default.
  EXPECT_EQ(dialog->codePage, 437);
  EXPECT_EQ(dialog->status, 1);
  EXPECT_EQ(dialog->focus, PM_DLG_NO_ITEM);
  // The frame comes first and has no parent; each control names item 0, the frame, as its parent.
  // The frame's flags 0x0003 are stored as four bytes of control data. DEFPUSHBUTTON has no
  // WS_GROUP among its defaults, so that bit in the last item comes from the written 0x00010000.
  const std::vector<DialogItem> expected = {
      Item(PM_DLG_NO_ITEM, 70, 0x80000002, 10, 20, 200, 150, "#frame", "Title", {3, 0, 0, 0}),
      Item(0, 1, 0x1234, 1, 2, 3, 4, "QuvoPreview", "Custom", Words({5, 6})),
      Item(0, 2, 0, 5, 6, 7, 8, "#slider", ""),
      Item(0, 3, SS_TEXT | DT_LEFT | WS_GROUP | WS_VISIBLE, 9, 10, 11, 12, "#static", "Left"),
      Item(0, 4, SS_TEXT | DT_CENTER | WS_GROUP | WS_VISIBLE | 0x0400, 13, 14, 15, 16, "#static",
           "Center"),
      Item(0, 5, SS_TEXT | DT_RIGHT | WS_GROUP | WS_VISIBLE, 17, 18, 19, 20, "#static", "Right"),
      Item(0, 6, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, 21, 22, 23, 24, "#static", "Box"),
      Item(0, 7, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 25, 26, 27, 28, "#button", "Push"),
      Item(0, 8, BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP | WS_VISIBLE | WS_GROUP, 29, 30, 31, 32,
           "#button", "Default"),
  };
  EXPECT_EQ(dialog->items, expected);
}

// Style and flags are optional trailing operands. Leaving out the flags still yields four zero
// bytes of control data, so a frame's control data keeps its length in all three scripts.
TEST(DlgTemplate, DialogWithoutStyleOrFlagsHasNone) {
  const auto dialog = CompileDialog("DLGTEMPLATE 1 { DIALOG \"t\", 2, 3, 4, 5, 6 { } }");
  ASSERT_TRUE(dialog.has_value());
  ASSERT_EQ(dialog->items.size(), 1u);
  EXPECT_EQ(dialog->items[0].style, 0u);
  EXPECT_EQ(dialog->items[0].ctlData, (std::vector<uint8_t>{0, 0, 0, 0}));

  const auto styleOnly =
      CompileDialog("DLGTEMPLATE 1 { DIALOG \"t\", 2, 3, 4, 5, 6, 0x12345678 { } }");
  ASSERT_TRUE(styleOnly.has_value());
  EXPECT_EQ(styleOnly->items[0].style, 0x12345678u);
  EXPECT_EQ(styleOnly->items[0].ctlData, (std::vector<uint8_t>{0, 0, 0, 0}));

  // Flags can only follow a style, hence the written 0. The value has its top bit set and four
  // different bytes, so a sign error or a wrong byte order would show: 0x81020304 becomes 04 03 02
  // 81.
  const auto flags =
      CompileDialog("DLGTEMPLATE 1 { DIALOG \"t\", 2, 3, 4, 5, 6, 0, 0x81020304 {} }");
  ASSERT_TRUE(flags.has_value());
  EXPECT_EQ(flags->items[0].ctlData, (std::vector<uint8_t>{4, 3, 2, 0x81}));
}

// One shorthand statement with the class it stands for and the style bits it supplies when the
// script writes none.
struct ShorthandCase {
  const char* keyword;
  const char* className;
  uint32_t defaults;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ShorthandCase. It makes a failure report show the keyword.
void PrintTo(const ShorthandCase& c, std::ostream* os) { *os << c.keyword; }

class Shorthand : public testing::TestWithParam<ShorthandCase> {};

// Writes the same statement three times: without a style, with one, and with an explicit 0.
// Together they show that a written style is ORed into the defaults and does not replace them.
TEST_P(Shorthand, AddsItsDefaultsToTheWrittenStyle) {
  const ShorthandCase& c = GetParam();
  const std::string kw = std::string("    ") + c.keyword;
  const auto items =
      Controls(kw + " \"a\", 1, 0, 0, 10, 10\n" + kw + " \"b\", 2, 0, 0, 10, 10, 0x40000008\n" +
               kw + " \"c\", 3, 0, 0, 10, 10, 0\n");
  ASSERT_EQ(items.size(), 3u);
  for (const DialogItem& item : items) EXPECT_EQ(item.className, c.className) << item.id;
  EXPECT_EQ(items[0].style, c.defaults);
  // The written 0x40000008 is WS_DISABLED plus the class-specific bit 0x0008; both must appear
  // beside the defaults.
  EXPECT_EQ(items[1].style, c.defaults | WS_DISABLED | 0x0008);
  // An explicit 0 adds nothing and clears nothing, so the result equals that of a statement
  // without a style.
  EXPECT_EQ(items[2].style, c.defaults);
}

// The keyword becomes part of the test name, so each one must be unique and made only of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Statements, Shorthand,
    testing::Values(ShorthandCase{"LTEXT", "#static", SS_TEXT | DT_LEFT | WS_GROUP | WS_VISIBLE},
                    ShorthandCase{"CTEXT", "#static", SS_TEXT | DT_CENTER | WS_GROUP | WS_VISIBLE},
                    ShorthandCase{"RTEXT", "#static", SS_TEXT | DT_RIGHT | WS_GROUP | WS_VISIBLE},
                    ShorthandCase{"GROUPBOX", "#static", SS_GROUPBOX | WS_GROUP | WS_VISIBLE},
                    ShorthandCase{"PUSHBUTTON", "#button", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                    ShorthandCase{"DEFPUSHBUTTON", "#button",
                                  BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP | WS_VISIBLE},
                    ShorthandCase{"ENTRYFIELD", "#entryfield", WS_TABSTOP | WS_VISIBLE}),
    [](const testing::TestParamInfo<ShorthandCase>& info) { return info.param.keyword; });

// A list box shows items, not a text: its statement has none.
TEST(DlgTemplate, ListBoxStatementHasNoTextAndAddsItsDefaults) {
  // With no text operand the first number is already the id: `1, 2, 3, 40, 50` reads as id 1,
  // position 2, 3 and size 40 by 50.
  const auto items = Controls(
      "    LISTBOX 1, 2, 3, 40, 50\n"
      "    LISTBOX 2, 0, 0, 10, 10, 0x40000008\n");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].className, "#listbox");
  EXPECT_EQ(items[0].text, "");
  EXPECT_EQ((std::vector<int>{items[0].id, items[0].x, items[0].y, items[0].cx, items[0].cy}),
            (std::vector<int>{1, 2, 3, 40, 50}));
  EXPECT_EQ(items[0].style, WS_TABSTOP | WS_VISIBLE);
  EXPECT_EQ(items[1].style, WS_TABSTOP | WS_VISIBLE | WS_DISABLED | 0x0008);

  // A string in front of the id must be an error with its own wording, not a complaint about a bad
  // number. Only that part of the reason is pinned here, whereas the missing id below is compared
  // in full.
  const pmrc::Result withText = rctest::Compile(InDialog("    LISTBOX \"a\", 1, 0, 0, 10, 10\n"));
  ASSERT_TRUE(withText.error.has_value());
  EXPECT_NE(withText.error->reason.find("a LISTBOX has no text"), std::string::npos)
      << withText.error->reason;
  const pmrc::Result noId = rctest::Compile(InDialog("    LISTBOX\n"));
  ASSERT_TRUE(noId.error.has_value());
  EXPECT_EQ(noId.error->reason, "missing id of the LISTBOX");
}

TEST(DlgTemplate, CoordinatesAreSigned16BitAndSizesNotNegative) {
  // The second control holds the accepted extremes: -32768 and 32767 for a position, 0 and 32767
  // for a size. The third uses expressions: 10 - 30 is -20, -0x10 is -16, (2 + 3) * 4 is 20 and
  // ~-8 is 7.
  const auto items = Controls(
      "    CONTROL \"\", 1, 63, -14, 269, 145, \"#static\"\n"
      "    CONTROL \"\", 2, -32768, 32767, 0, 32767, \"#static\"\n"
      "    CONTROL \"\", 3, 10 - 30, -0x10, (2 + 3) * 4, ~-8, \"#static\"\n");
  ASSERT_EQ(items.size(), 3u);
  auto rect = [](const DialogItem& i) { return std::vector<int>{i.x, i.y, i.cx, i.cy}; };
  EXPECT_EQ(rect(items[0]), (std::vector<int>{63, -14, 269, 145}));
  EXPECT_EQ(rect(items[1]), (std::vector<int>{-32768, 32767, 0, 32767}));
  EXPECT_EQ(rect(items[2]), (std::vector<int>{-20, -16, 20, 7}));
}

// The WC_ names mean their classes by name, so they work whether or not
// the script includes pmwin.h, which defines them as string pointers.
TEST(DlgTemplate, ClassNamesWithAndWithoutPmwinIncluded) {
  // The ids run from 1 in order, so with the frame at index 0 each control's id is also its index
  // in `items`. Keep this order in step with `classes`, which starts at 0.
  const std::string controls =
      "    CONTROL \"\", 1, 0, 0, 1, 1, WC_FRAME\n"
      "    CONTROL \"\", 2, 0, 0, 1, 1, WC_STATIC\n"
      "    CONTROL \"\", 3, 0, 0, 1, 1, WC_BUTTON, 5\n"
      "    CONTROL \"\", 4, 0, 0, 1, 1, WC_SLIDER, 6 CTLDATA 1\n"
      "    CONTROL \"\", 5, 0, 0, 1, 1, \"#slider\"\n"
      "    CONTROL \"\", 6, 0, 0, 1, 1, \"Quvo Preview\"\n"
      "    CONTROL \"x\", 7, 0, 0, 1, 1, WC_ENTRYFIELD, 0x20000\n"
      "    CONTROL \"\", 8, 0, 0, 1, 1, WC_PROGRESSBAR\n"
      "    CONTROL \"\", 9, 0, 0, 1, 1, \"#entryfield\"\n"
      "    CONTROL \"\", 10, 0, 0, 1, 1, WC_LISTBOX\n"
      "    CONTROL \"\", 11, 0, 0, 1, 1, WC_SCROLLBAR\n"
      "    CONTROL \"\", 12, 0, 0, 1, 1, \"#listbox\"\n";
  const std::vector<std::string> classes = {
      "#frame",      "#static",      "#button",     "#slider",  "#slider",    "Quvo Preview",
      "#entryfield", "#progressbar", "#entryfield", "#listbox", "#scrollbar", "#listbox"};
  for (const bool include : {true, false}) {
    SCOPED_TRACE(include ? "with pmwin.h" : "without pmwin.h");
    const std::string script = (include ? "#include <pmwin.h>\n" : "") + InDialog(controls);
    // Both passes get the same options, so the `#include` line is the only difference between
    // them.
    const auto dialog = CompileDialog(script, 1, {{RC_PM_INCLUDE_DIR}});
    ASSERT_TRUE(dialog.has_value());
    ASSERT_EQ(dialog->items.size(), classes.size() + 1);
    for (size_t i = 1; i <= classes.size(); ++i)
      EXPECT_EQ(dialog->items[i].className, classes[i - 1]) << i;
    // The ENTRYFIELD statement would add WS_TABSTOP and WS_VISIBLE; CONTROL with the same class
    // must keep exactly the style written.
    EXPECT_EQ(dialog->items[7].style, 0x20000u) << "CONTROL adds no defaults";
    EXPECT_EQ(dialog->items[7].text, "x");
    EXPECT_EQ(dialog->items[3].style, 5u);
    EXPECT_EQ(dialog->items[4].style, 6u);
    EXPECT_EQ(dialog->items[4].ctlData, Words({1}));
  }
}

// Every style and flag of the window system's header, and its handle
// constants, read in a script as the C compiler reads them here.
TEST(DlgTemplate, WindowSystemConstantsKeepTheirCValues) {
// Pairs the source text of a constant with its value in C++. `#name` does not expand its argument,
// so the script receives the name or expression itself and must work it out alone. The cast wraps
// negative values to 32 bits, as a style is stored.
#define C(name) std::pair<std::string, uint32_t>(#name, static_cast<uint32_t>(name))
  // clang-format off
  const std::vector<std::pair<std::string, uint32_t>> constants = {
      C(WS_VISIBLE),      C(WS_DISABLED),   C(WS_CLIPCHILDREN),      C(WS_CLIPSIBLINGS),
      C(WS_PARENTCLIP),   C(WS_SAVEBITS),   C(WS_SYNCPAINT),         C(WS_GROUP),
      C(WS_TABSTOP),      C(FS_BORDER),     C(FS_DLGBORDER),         C(FS_NOBYTEALIGN),
      C(FCF_TITLEBAR),    C(FCF_SYSMENU),   C(FCF_BORDER),           C(FCF_DLGBORDER),
      C(FCF_SIZEBORDER),  C(FCF_MINMAX),    C(FCF_MENU),             C(FCF_NOBYTEALIGN),
      C(SS_TEXT),         C(SS_GROUPBOX),   C(SS_FGNDFRAME),         C(SS_FGNDRECT),
      C(DT_LEFT),         C(DT_CENTER),     C(DT_RIGHT),             C(DT_TOP),
      C(DT_VCENTER),      C(DT_BOTTOM),     C(BS_PUSHBUTTON),        C(BS_DEFAULT),
      C(SLS_HORIZONTAL),  C(SLS_VERTICAL),  C(SLS_CENTER),           C(SLS_BOTTOM),
      C(SLS_TOP),         C(SLS_HOMELEFT),  C(SLS_HOMERIGHT),        C(SLS_SNAPTOINCREMENT),
      C(SLS_RIBBONSTRIP), C(SLS_READONLY),  C(MBID_OK),              C(DID_ERROR),
      C(MBID_ERROR),      C(HWND_DESKTOP),  C(HWND_TOP),             C(NULLHANDLE),
      C(MPVOID),          C(-QWL_STYLE),    C(WS_VISIBLE | ~0xFFFF), C(WS_GROUP | ~0u),
      C(WS_MAXIMIZED),
  };
  // clang-format on
#undef C
  std::string controls;
  // Each constant becomes the style of its own control, with its position as the id. CONTROL is
  // used because it adds no default bits that would blur the comparison.
  for (size_t i = 0; i < constants.size(); ++i) {
    controls += "    CONTROL \"\", " + std::to_string(i) + ", 0, 0, 1, 1, WC_STATIC, " +
                constants[i].first + "\n";
  }
  const auto dialog =
      CompileDialog("#include <pmwin.h>\n" + InDialog(controls), 1, {{RC_PM_INCLUDE_DIR}});
  ASSERT_TRUE(dialog.has_value());
  ASSERT_EQ(dialog->items.size(), constants.size() + 1);
  for (size_t i = 0; i < constants.size(); ++i) {
    // The frame shifts the controls by one, so constant i is found in item i + 1. The message
    // names the constant that differs.
    EXPECT_EQ(dialog->items[i + 1].style, constants[i].second) << constants[i].first;
  }
}

// `words` is script text placed after CTLDATA; `bytes` is the control data it must produce.
struct CtlDataCase {
  const char* words;
  std::vector<uint8_t> bytes;
};

void PrintTo(const CtlDataCase& c, std::ostream* os) { *os << c.words; }

class CtlData : public testing::TestWithParam<CtlDataCase> {};

TEST_P(CtlData, GivesLittleEndianWords) {
  const CtlDataCase& c = GetParam();
  // The LTEXT after the data checks that the word list ends at the next statement and that the
  // data stays with the control before it.
  const auto items = Controls("    CONTROL \"\", 1, 0, 0, 1, 1, WC_SLIDER, 0x20\n      CTLDATA " +
                              std::string(c.words) + "\n    LTEXT \"after\", 2, 0, 0, 1, 1\n");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].ctlData, c.bytes);
  EXPECT_TRUE(items[1].ctlData.empty());
}

// Words may be written signed or unsigned, from -32768 to 65535, so -1 and 65535 both give FF FF.
// The expression 0x1234 | 1 is 0x1235, stored as 35 12. In the last case the list continues over
// line ends after a comma.
INSTANTIATE_TEST_SUITE_P(
    Words, CtlData,
    testing::Values(CtlDataCase{"12, 0, 100, 0, 0, 0", {12, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0}},
                    CtlDataCase{"0x1234 | 1", {0x35, 0x12}},
                    CtlDataCase{"-1, -32768, 65535, 32767",
                                {0xFF, 0xFF, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F}},
                    CtlDataCase{"1,\n        2,\n        3", {1, 0, 2, 0, 3, 0}}));

TEST(DlgTemplate, CtlDataMayFollowOnTheSameLineOrWithoutAStyle) {
  // No comma stands before CTLDATA, so the keyword itself must end the operand list, whether the
  // class or the style came last.
  const auto items = Controls(
      "    CONTROL \"\", 1, 0, 0, 1, 1, \"#slider\" CTLDATA 7\n"
      "    CONTROL \"\", 2, 0, 0, 1, 1, \"#slider\", 4 ctldata 8, 9\n");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].ctlData, Words({7}));
  EXPECT_EQ(items[0].style, 0u);
  EXPECT_EQ(items[1].ctlData, Words({8, 9}));
  EXPECT_EQ(items[1].style, 4u);
}

TEST(DlgTemplate, CtlDataUpTo65534BytesFits) {
  // 32767 words of two bytes make 65534 bytes, the largest even length that the template's 16-bit
  // length field can hold. The string starts with word 0, so the loop begins at 1.
  std::string words = "0";
  for (int i = 1; i < 32767; ++i) words += ", " + std::to_string(i);
  const auto items =
      Controls("    CONTROL \"\", 1, 0, 0, 1, 1, \"#slider\"\n      CTLDATA " + words + "\n");
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0].ctlData.size(), 65534u);
  // The last word is 32766, or 0x7FFE, so the data must end in FE 7F. This shows that the tail was
  // kept and not just the length.
  EXPECT_EQ(items[0].ctlData[65532], 32766 & 0xFF);
  EXPECT_EQ(items[0].ctlData[65533], 32766 >> 8);
}

TEST(DlgTemplate, TextsAreInTheCurrentCodePage) {
  const std::string controls =
      "    LTEXT \"~Größe é\", 1, 0, 0, 1, 1\n"
      "    PUSHBUTTON \"say \"\"hi\"\"\", 2, 0, 0, 1, 1\n"
      "    CONTROL \"joined \" \"text\", 3, 0, 0, 1, 1, \"#static\"\n"
      "    CONTROL \"\", 4, 0, 0, 1, 1, \"#static\"\n";
  // The same controls are compiled before and after the CODEPAGE statement, which affects only
  // what follows it. The first template therefore uses the default page.
  const std::string script =
      "DLGTEMPLATE 1 { DIALOG \"Ü\", 1, 0, 0, 1, 1 {\n" + controls + "} }\n" +
      "CODEPAGE 850\nDLGTEMPLATE 2 { DIALOG \"ø\", 1, 0, 0, 1, 1 {\n" + controls + "} }\n";
  const auto resources = CompileOk(script);
  const pmrc::Resource* first = rctest::FindResource(resources, RT_DIALOG, 1);
  const pmrc::Resource* second = rctest::FindResource(resources, RT_DIALOG, 2);
  ASSERT_TRUE(first != nullptr && second != nullptr);
  const auto cp437 = rctest::DecodeDialog(first->data);
  const auto cp850 = rctest::DecodeDialog(second->data);
  ASSERT_TRUE(cp437 && cp850);
  ASSERT_EQ(cp437->items.size(), 5u);
  ASSERT_EQ(cp850->items.size(), 5u);

  EXPECT_EQ(cp437->codePage, 437);
  EXPECT_EQ(cp437->items[0].text, "\x9A");
  // The letter e is written as \x65 because a hex escape takes in every hex digit after it, so a
  // plain e would be read as part of \xE1. These accented letters have the same bytes in both
  // pages; the titles and the code page fields tell the two apart.
  EXPECT_EQ(cp437->items[1].text, "~Gr\x94\xE1\x65 \x82");  // the mnemonic marker stays
  EXPECT_EQ(cp850->codePage, 850);
  EXPECT_EQ(cp850->items[0].text, "\x9B");
  EXPECT_EQ(cp850->items[1].text, "~Gr\x94\xE1\x65 \x82");
  // These texts are plain ASCII and must match in both pages. A doubled quote inside a string
  // stands for one quote, and neighbouring strings are joined into one text.
  for (const auto* dialog : {&*cp437, &*cp850}) {
    EXPECT_EQ(dialog->items[2].text, "say \"hi\"");
    EXPECT_EQ(dialog->items[3].text, "joined text");
    EXPECT_EQ(dialog->items[4].text, "");
  }
}

TEST(DlgTemplate, LayoutAndOrderOfStatements) {
  // Keywords in any case, braces or BEGIN/END, operands across lines and
  // comments, templates among other statements, sorted by id.
  const auto resources = CompileOk(R"(
#define DLG_B 20
dlgtemplate DLG_B PRELOAD MOVEABLE DISCARDABLE {
  Dialog "B", DLG_B, 1, 2, 3, 4, /* style */ 0x10,
         0x20 {
    ltext "x",
          5, 6, 7, 8, 9 // trailing comment
    control "", 6, 0, 0, 1, 1,
            "#button",
            1 |
            2
            ctldata 3,
            4
  }
}
STRINGTABLE { 1 "s" }
DLGTEMPLATE 3
BEGIN
  DIALOG "A", 3, 0, 0, 10, 10
  BEGIN
  END
END
)");
  // The script writes dialog 20, then the strings, then dialog 3. The result has dialog 3 first,
  // then dialog 20, then the strings, so it is ordered by type and then by id.
  ASSERT_EQ(resources.size(), 3u);
  EXPECT_EQ(resources[0].type, RT_DIALOG);
  EXPECT_EQ(resources[0].id, 3u);
  EXPECT_EQ(resources[1].type, RT_DIALOG);
  EXPECT_EQ(resources[1].id, 20u);
  EXPECT_EQ(resources[2].type, RT_STRING);
  const auto b = rctest::DecodeDialog(resources[1].data);
  ASSERT_TRUE(b.has_value());
  ASSERT_EQ(b->items.size(), 3u);
  EXPECT_EQ(b->items[0].style, 0x10u);
  EXPECT_EQ(b->items[0].ctlData, (std::vector<uint8_t>{0x20, 0, 0, 0}));
  EXPECT_EQ(b->items[1].id, 5);
  EXPECT_EQ(b->items[1].cy, 9);
  // The style `1 | 2` is split over two lines and must still be read as one expression, 3, that
  // ends at the lowercase ctldata.
  EXPECT_EQ(b->items[2].style, 3u);
  EXPECT_EQ(b->items[2].ctlData, Words({3, 4}));
}

// Every prefix of a dialog script, cut at any byte, compiles or is rejected
// at a line of the script; none crashes or hangs.
TEST(DlgTemplate, AnyTruncationIsHandled) {
  // The é takes two bytes in UTF-8, so one of the cuts falls inside a character.
  const std::string script =
      "DLGTEMPLATE 300 LOADONCALL\nBEGIN\n"
      "  DIALOG \"Title é\", 300, 63, -14, 269, 145, 0x80000000 | 2, 3\n  BEGIN\n"
      "    CONTROL \"\", 1, 1, 2, 3, 4, WC_SLIDER, 0x20\n      CTLDATA 12, 0, 100, -1\n"
      "    LTEXT \"~Text\", 2, 5, 6, 7, 8\n    DEFPUSHBUTTON \"OK\", 3, 9, 10, 11, 12, 4\n"
      "  END\nEND\n";
  // Counts the lines of the current prefix from 1, as the upper bound for the line an error may
  // name.
  int lines = 1;
  for (size_t cut = 0; cut <= script.size(); ++cut) {
    const pmrc::Result r = rctest::Compile(std::string_view(script).substr(0, cut));
    if (r.error) {
      EXPECT_GE(r.error->line, 1) << "cut at " << cut << ": " << r.error->reason;
      EXPECT_LE(r.error->line, lines) << "cut at " << cut << ": " << r.error->reason;
    }
    if (cut < script.size() && script[cut] == '\n') ++lines;
  }
  // Without this the loop would also pass if every prefix were rejected, the whole script
  // included.
  EXPECT_FALSE(rctest::Compile(script).error.has_value());
}

}  // namespace
