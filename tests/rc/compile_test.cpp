// Statements: string tables, code pages, DLGINCLUDE, and how malformed
// scripts, dialog templates among them, are reported.
#include <gtest/gtest.h>
#include <pmres.h>

#include <string>
#include <vector>

#include "rc.h"
#include "rc_test_util.h"

namespace {

using rctest::Compile;
using rctest::CompileOk;
using rctest::DecodeStrings;

// One malformed script and the diagnostic it must give. The tables below fill it and a single test
// body checks them.
struct MalformedCase {
  // Becomes part of the test's name, so it must be unique within its table and consist of letters,
  // digits and underscores.
  const char* name;
  std::string script;
  int line;
  const char* reason;  // a part of the reason
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

// Two tables are instantiated for this suite, one for general statements and one for dialog
// templates, so a change to the test body affects both.
class MalformedScript : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedScript, IsRejectedAtTheFaultyLine) {
  const MalformedCase& c = GetParam();
  const pmrc::Result r = Compile(c.script);
  // ASSERT, because the lines after it read the error; a script accepted by mistake ends the test
  // here and is printed.
  ASSERT_TRUE(r.error.has_value()) << "accepted:\n" << c.script;
  EXPECT_EQ(r.error->file, "test.rc");
  EXPECT_EQ(r.error->line, c.line) << r.error->reason;
  // A partial match leaves the rest of the wording free, so a case should quote the part that
  // tells its fault from similar ones.
  EXPECT_NE(r.error->reason.find(c.reason), std::string::npos) << "reason: " << r.error->reason;
  // An error leaves no partial output. In DuplicateStringId, for example, the first table is
  // correct and still yields no resource.
  EXPECT_TRUE(r.resources.empty());
}

// One byte more than fits. A string's length byte counts the NUL as well, so 254 bytes give 255,
// while 255 would need 256.
const std::string k255(255, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedScript,
    testing::Values(
        MalformedCase{"UnterminatedString", "STRINGTABLE\nBEGIN\n  1 \"abc\nEND\n", 3,
                      "unterminated string"},
        MalformedCase{"UnterminatedComment", "CODEPAGE 437\n/* open\n\nSTRINGTABLE\n", 2,
                      "unterminated comment"},
        MalformedCase{"UnknownStatement", "\nMENU 1\n", 2, "unknown statement 'MENU'"},
        MalformedCase{"NumberAsStatement", "CODEPAGE 437\n5 \"x\"\n", 2, "unknown statement '5'"},
        MalformedCase{"UnknownSymbol", "STRINGTABLE\nBEGIN\n  STR_X \"a\"\nEND\n", 3,
                      "unknown symbol 'STR_X'"},
        MalformedCase{"DuplicateStringId",
                      "STRINGTABLE { 1 \"a\" }\nSTRINGTABLE {\n 2 \"b\"\n 1 \"c\"\n}\n", 4,
                      "string id 1 is already defined at line 1"},
        MalformedCase{"StringTooLong", "STRINGTABLE\nBEGIN\n\n 7 \"" + k255 + "\"\nEND\n", 4,
                      "255 bytes"},
        MalformedCase{"MissingEnd", "STRINGTABLE\nBEGIN\n 1 \"a\"\n", 1, "missing END"},
        MalformedCase{"MissingBrace", "\nSTRINGTABLE {\n 1 \"a\"\n\n", 2, "missing END"},
        MalformedCase{"MissingEndBeforeNextStatement",
                      "STRINGTABLE\nBEGIN\n 1 \"a\"\nDLGINCLUDE 1 \"x.h\"\n", 4, "missing END"},
        MalformedCase{"MissingBegin", "STRINGTABLE\n 1 \"a\"\nEND\n", 2, "expected BEGIN"},
        MalformedCase{"IncludeNotFound", "CODEPAGE 437\n#include \"nothere.h\"\n", 2,
                      "'nothere.h'"},
        MalformedCase{"IncludeWithoutName", "#include nothere.h\n", 1, "#include expects"},
        MalformedCase{"IfWithoutEndif", "#define A 1\n#if A\nSTRINGTABLE { 1 \"a\" }\n", 2,
                      "#if without #endif"},
        MalformedCase{"InnerIfdefWithoutEndif", "#if 1\n#ifdef X\n#else\n#if 1\n#endif\n", 2,
                      "#ifdef without #endif"},
        MalformedCase{"EndifWithoutIf", "\n#endif\n", 2, "#endif without #if"},
        MalformedCase{"ElseAfterElse", "#if 0\n#else\n#else\n#endif\n", 3, "#else after #else"},
        MalformedCase{"ElifAfterElse", "#ifndef Q\n#else\n#elif 1\n#endif\n", 3,
                      "#elif after #else"},
        MalformedCase{"CharacterNotInCodePage", "STRINGTABLE\n{\n 1 \"5 €\"\n}\n", 3,
                      "character U+20AC is not in code page 437"},
        MalformedCase{"CharacterNotInCodePage850", "CODEPAGE 850\nSTRINGTABLE\n{\n 1 \"│╡\"\n}\n",
                      4, "character U+2561 is not in code page 850"},
        MalformedCase{"InvalidUtf8", "STRINGTABLE { 1 \"a\xC3(\" }\n", 1,
                      "invalid UTF-8 byte 0xC3"},
        MalformedCase{"Utf8Overlong", "STRINGTABLE { 1 \"\xC0\xAF\" }\n", 1, "invalid UTF-8"},
        MalformedCase{"UnknownCodePage", "\nCODEPAGE 1252\n", 2, "unknown code page 1252"},
        MalformedCase{"CodePagesMixedInBundle",
                      "CODEPAGE 437\nSTRINGTABLE { 1 \"a\" }\nCODEPAGE 850\n"
                      "STRINGTABLE { 16 \"b\" }\nSTRINGTABLE { 2 \"c\" }\n",
                      5, "code page 850"},
        MalformedCase{"BadHexNumber", "STRINGTABLE {\n 0x \"a\"\n}\n", 2, "bad number '0x'"},
        MalformedCase{"BadOctalNumber", "STRINGTABLE {\n 08 \"a\"\n}\n", 2, "bad number '08'"},
        MalformedCase{"BadSuffix", "STRINGTABLE {\n 12abc \"a\"\n}\n", 2, "bad number '12abc'"},
        MalformedCase{"JunkAfterEntry", "STRINGTABLE {\n 1 \"a\" 2\n}\n", 2,
                      "unexpected '2' after the string"},
        MalformedCase{"BadCharacterAfterEntry", "STRINGTABLE {\n 1 \"a\" $\n}\n", 2,
                      "unexpected character '$'"},
        MalformedCase{"NegativeId", "STRINGTABLE {\n\n -1 \"a\"\n}\n", 3,
                      "string id -1 is out of range"},
        MalformedCase{"IdTooLarge", "STRINGTABLE {\n 0x10000 \"a\"\n}\n", 2,
                      "string id 65536 is out of range"},
        MalformedCase{"EntryWithoutString", "STRINGTABLE {\n 1\n}\n", 3,
                      "expected a string after string id 1"},
        MalformedCase{"EntryWithoutId", "STRINGTABLE {\n \"a\"\n}\n", 2, "has no id"},
        MalformedCase{"DivisionByZero", "STRINGTABLE {\n 4 / (2 - 2) \"a\"\n}\n", 2,
                      "division by zero"},
        MalformedCase{"ShiftOutOfRange", "STRINGTABLE {\n 1 << 64 \"a\"\n}\n", 2, "shift count 64"},
        MalformedCase{"UnbalancedParenthesis", "STRINGTABLE {\n (1 + 2 \"a\"\n}\n", 2,
                      "expected ')'"},
        MalformedCase{"NonIntegerDefineUsed",
                      "#define WC_FRAME ((PCSZ) \"#frame\")\nSTRINGTABLE {\n WC_FRAME \"a\"\n}\n",
                      3, "unknown symbol 'PCSZ' (in the expansion of 'WC_FRAME')"},
        MalformedCase{"StringDefineUsed", "#define TITLE 1 \"t\"\nSTRINGTABLE {\n TITLE \"a\"\n}\n",
                      3, "in the expansion of 'TITLE'"},
        MalformedCase{"FunctionLikeMacroUsed",
                      "#define ID(x) (x)\nSTRINGTABLE {\n ID(1) \"a\"\n}\n", 3,
                      "'ID' is a macro with parameters"},
        MalformedCase{"SelfReferentialMacro", "#define A A + 1\nSTRINGTABLE {\n A \"a\"\n}\n", 3,
                      "'A' is defined in terms of itself"},
        MalformedCase{"MutuallyRecursiveMacros",
                      "#define A B\n#define B A\nSTRINGTABLE {\n A \"a\"\n}\n", 4,
                      "'A' is defined in terms of itself"},
        MalformedCase{"UndefinedAfterUndef", "#define A 1\n#undef A\nSTRINGTABLE {\n A \"a\"\n}\n",
                      4, "unknown symbol 'A'"},
        MalformedCase{"ErrorDirective", "#ifndef NEEDED\n#error NEEDED is not set\n#endif\n", 2,
                      "#error NEEDED is not set"},
        MalformedCase{"UnknownDirective", "\n#frobnicate 1\n", 2,
                      "unknown directive '#frobnicate'"},
        MalformedCase{"IfWithoutExpression", "#if\n#endif\n", 1, "#if needs an expression"},
        MalformedCase{"JunkAfterCondition", "#if 1 2\n#endif\n", 1,
                      "unexpected '2' after the condition"},
        MalformedCase{"DefineWithoutName", "#define 5 5\n", 1, "#define needs a macro name"},
        MalformedCase{"DlgIncludeWithoutFile", "DLGINCLUDE 1\nCODEPAGE 437\n", 1,
                      "needs a file name"},
        MalformedCase{"DuplicateDlgInclude", "DLGINCLUDE 1 \"a.h\"\n\nDLGINCLUDE 1 \"b.h\"\n", 3,
                      "DLGINCLUDE id 1 is already defined at line 1"},
        MalformedCase{"DlgIncludeIdTooLarge", "DLGINCLUDE 70000 \"a.h\"\n", 1,
                      "DLGINCLUDE id 70000 is out of range"},
        // Physical lines stay right across comments, splices and CR LF.
        MalformedCase{"LineAfterBlockComment", "/* one\n two\n*/ MENU\n", 3,
                      "unknown statement 'MENU'"},
        MalformedCase{"LineAfterSplice", "#define A \\\n  5\nMENU\n", 3,
                      "unknown statement 'MENU'"},
        MalformedCase{"LineWithCrLf", "CODEPAGE 437\r\n\r\nMENU\r\n", 3,
                      "unknown statement 'MENU'"},
        MalformedCase{"CommentMarkerInsideString", "STRINGTABLE {\n 1 \"a /* b\"\n}\nMENU\n", 4,
                      "unknown statement 'MENU'"},
        MalformedCase{"ExpressionNestedTooDeeply",
                      "STRINGTABLE {\n" + std::string(5000, '(') + "1" + std::string(5000, ')') +
                          " \"a\"\n}\n",
                      2, "nested too deeply"},
        MalformedCase{"MacroExpansionExplodes",
                      [] {
                        // Builds a chain of macros that doubles at each step: A1 is A0+A0, A2 is
                        // A1+A1, and so on. None refers to itself, so the check for recursion does
                        // not stop it; the compiler needs a limit on the size of the expansion.
                        std::string s = "#define A0 1\n";
                        // Forty steps make A40 expand to 2 to the power of 40 terms, about a
                        // million million, far too many to work through.
                        for (int i = 1; i <= 40; ++i) {
                          s += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) +
                               "+A" + std::to_string(i - 1) + "\n";
                        }
                        return s + "STRINGTABLE {\n A40 \"a\"\n}\n";
                      }(),
                      43, "expands too far"}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

// A template whose controls start at line 5.
std::string DlgBlock(const std::string& controls) {
  return "DLGTEMPLATE 1\nBEGIN\n  DIALOG \"\", 1, 0, 0, 9, 9\n  BEGIN\n" + controls +
         "  END\nEND\n";
}

// Returns count ones separated by commas, for a CTLDATA too long to write out. A word takes two
// bytes, so 32768 of them make 65536, just above the limit of 65535; 32767 would fit with 65534.
std::string ManyWords(int count) {
  std::string words = "1";
  // Starts at 1 because the first word is already there and has no comma before it.
  for (int i = 1; i < count; ++i) words += ",1";
  return words;
}

INSTANTIATE_TEST_SUITE_P(
    DialogCases, MalformedScript,
    testing::Values(
        MalformedCase{"DlgTemplateWithoutBegin", "DLGTEMPLATE 1\n  DIALOG \"\", 1, 0, 0, 9, 9 {}\n",
                      2, "expected BEGIN or '{' after DLGTEMPLATE"},
        MalformedCase{"DlgTemplateWithoutId", "DLGTEMPLATE\nBEGIN\nEND\n", 1,
                      "DLGTEMPLATE needs an id"},
        MalformedCase{"DlgTemplateIdTooLarge", "DLGTEMPLATE 65536 { }\n", 1,
                      "DLGTEMPLATE id 65536 is out of range (0 to 65535)"},
        MalformedCase{"DuplicateDlgTemplate",
                      DlgBlock("") + "\nDLGTEMPLATE 1 { DIALOG \"\", 1, 0, 0, 9, 9 {} }\n", 8,
                      "DLGTEMPLATE id 1 is already defined at line 1"},
        MalformedCase{"NoDialog", "DLGTEMPLATE 4\nBEGIN\nEND\n", 3, "DLGTEMPLATE 4 has no DIALOG"},
        MalformedCase{"ControlOutsideDialog", "DLGTEMPLATE 4\n{\n  LTEXT \"a\", 1, 0, 0, 1, 1\n}\n",
                      3, "expected DIALOG in DLGTEMPLATE 4, found 'LTEXT'"},
        MalformedCase{"WindowInsteadOfDialog", "DLGTEMPLATE 4 {\n WINDOW \"\", 1, 0, 0, 1, 1\n}\n",
                      2, "must be a DIALOG, not WINDOW"},
        MalformedCase{"TwoDialogs",
                      "DLGTEMPLATE 4 {\n DIALOG \"\", 1, 0, 0, 1, 1 {}\n DIALOG \"\", 2, 0, 0, "
                      "1, 1 {}\n}\n",
                      3, "DLGTEMPLATE 4 already has its DIALOG"},
        MalformedCase{"NestedDialog",
                      DlgBlock("    DIALOG \"\", 2, 0, 0, 1, 1\n    BEGIN\n    END\n"), 5,
                      "a DIALOG inside a DIALOG is not supported"},
        MalformedCase{"NestedWindow", DlgBlock("\n    window \"\", 2, 0, 0, 1, 1\n"), 6,
                      "a window inside a DIALOG is not supported"},
        MalformedCase{"DialogWithoutBegin",
                      "DLGTEMPLATE 1\nBEGIN\n  DIALOG \"\", 1, 0, 0, 9, 9\n    LTEXT \"a\", 1, "
                      "0, 0, 1, 1\nEND\n",
                      4, "expected BEGIN or '{' after DIALOG, found 'LTEXT'"},
        MalformedCase{"MissingDialogEnd",
                      "DLGTEMPLATE 1\nBEGIN\n  DIALOG \"\", 1, 0, 0, 9, 9\n  BEGIN\n    LTEXT "
                      "\"a\", 1, 0, 0, 1, 1\n",
                      3, "missing END for this DIALOG"},
        MalformedCase{"MissingDlgTemplateEnd",
                      "DLGTEMPLATE 1\nBEGIN\n  DIALOG \"\", 1, 0, 0, 9, 9\n  BEGIN\n  END\n", 1,
                      "missing END for this DLGTEMPLATE"},
        MalformedCase{"MissingEndBeforeStringTable",
                      "DLGTEMPLATE 1 {\n  DIALOG \"\", 1, 0, 0, 9, 9 {\n    LTEXT \"a\", 1, 0, "
                      "0, 1, 1\n\nSTRINGTABLE { 1 \"s\" }\n",
                      5, "missing END for the DIALOG at line 2 before STRINGTABLE"},
        MalformedCase{"ControlAfterDialogBlock",
                      "DLGTEMPLATE 1 {\n DIALOG \"\", 1, 0, 0, 9, 9 {}\n LTEXT \"a\", 1, 0, 0, 1, "
                      "1\n}\n",
                      3, "expected the END of the DLGTEMPLATE at line 1, found 'LTEXT'"},
        MalformedCase{"UnknownControlStatement", DlgBlock("    CHECKBOX \"a\", 1, 0, 0, 1, 1\n"), 5,
                      "unknown control statement 'CHECKBOX'"},
        MalformedCase{"PresParams", DlgBlock("    PRESPARAMS 1, \"8.Helv\"\n"), 5,
                      "PRESPARAMS) are not supported"},
        MalformedCase{"MissingText", DlgBlock("    LTEXT 1, 0, 0, 1, 1\n"), 5,
                      "missing text of the LTEXT (expected a string, found '1')"},
        MalformedCase{"MissingCy",
                      DlgBlock("    CTEXT \"a\", 1, 0, 0, 1\n    LTEXT \"b\", 2, 0, 0, 1, 1\n"), 5,
                      "missing cy of the CTEXT (expected ',', found 'LTEXT')"},
        MalformedCase{"MissingCommaMidLine", DlgBlock("    RTEXT \"a\", 1 0, 0, 1, 1\n"), 5,
                      "missing x of the RTEXT (expected ',', found '0')"},
        MalformedCase{"MissingClass", DlgBlock("    CONTROL \"a\", 1, 0, 0, 1, 1\n"), 5,
                      "missing class of the CONTROL"},
        MalformedCase{
            "OperandAfterTrailingComma",
            DlgBlock("    CONTROL \"a\", 1, 0, 0, 1, 1, \"#static\",\n    LTEXT \"b\", 2, 0, "
                     "0, 1, 1\n"),
            5, "missing style of the CONTROL"},
        MalformedCase{"ClassAsNumber", DlgBlock("    CONTROL \"a\", 1, 0, 0, 1, 1, 5\n"), 5,
                      "bad class '5' of the CONTROL: expected a string or WC_FRAME"},
        MalformedCase{"ClassUnknownName",
                      DlgBlock("    CONTROL \"a\", 1, 0, 0, 1, 1, WC_COMBOBOX\n"), 5,
                      "bad class 'WC_COMBOBOX'"},
        MalformedCase{"ClassNameLowercase",
                      DlgBlock("    CONTROL \"a\", 1, 0, 0, 1, 1, wc_static\n"), 5,
                      "bad class 'wc_static'"},
        MalformedCase{"ClassEmpty", DlgBlock("    CONTROL \"a\", 1, 0, 0, 1, 1, \"\"\n"), 5,
                      "the name is empty"},
        MalformedCase{"ClassUnknownSystemClass",
                      DlgBlock("    CONTROL \"a\", 1, 0, 0, 1, 1, \"#combobox\"\n"), 5,
                      "the window system has no such class"},
        MalformedCase{"ClassNotAscii", DlgBlock("    CONTROL \"a\", 1, 0, 0, 1, 1, \"Vorschaü\"\n"),
                      5, "class names are printable ASCII"},
        MalformedCase{"ControlIdTooLarge", DlgBlock("    LTEXT \"a\", 65536, 0, 0, 1, 1\n"), 5,
                      "id 65536 of the LTEXT is out of range (0 to 65535)"},
        MalformedCase{"DialogIdNegative", "DLGTEMPLATE 1 {\n DIALOG \"\", -1, 0, 0, 1, 1 {}\n}\n",
                      2, "id -1 of the DIALOG is out of range"},
        MalformedCase{"XTooLarge", DlgBlock("    LTEXT \"a\", 1, 32768, 0, 1, 1\n"), 5,
                      "x 32768 of the LTEXT is out of range (-32768 to 32767)"},
        MalformedCase{"YTooSmall", DlgBlock("    LTEXT \"a\", 1, 0,\n       -32769, 1, 1\n"), 6,
                      "y -32769 of the LTEXT is out of range"},
        MalformedCase{"NegativeWidth", DlgBlock("    GROUPBOX \"a\", 1, 0, 0, -1, 1\n"), 5,
                      "cx -1 of the GROUPBOX is out of range (0 to 32767)"},
        MalformedCase{"StyleTooWide",
                      DlgBlock("    PUSHBUTTON \"a\", 1, 0, 0, 1, 1, 0x100000000\n"), 5,
                      "style 4294967296 of the PUSHBUTTON is out of range"},
        MalformedCase{"FrameFlagsTooWide",
                      "DLGTEMPLATE 1 {\n DIALOG \"\", 1, 0, 0, 1, 1, 0, 1 << 32 {}\n}\n", 2,
                      "frame creation flags 4294967296 of the DIALOG is out of range"},
        MalformedCase{
            "CtlDataWordTooLarge",
            DlgBlock("    CONTROL \"\", 1, 0, 0, 1, 1, WC_SLIDER\n      CTLDATA 1, 65536\n"), 6,
            "word 65536 of the CTLDATA is out of range (-32768 to 65535)"},
        MalformedCase{"CtlDataWordTooSmall",
                      DlgBlock("    CONTROL \"\", 1, 0, 0, 1, 1, WC_SLIDER CTLDATA -32769\n"), 5,
                      "word -32769 of the CTLDATA is out of range"},
        MalformedCase{"CtlDataEmpty",
                      DlgBlock("    CONTROL \"\", 1, 0, 0, 1, 1, WC_SLIDER\n      CTLDATA\n"), 6,
                      "missing word of the CTLDATA"},
        MalformedCase{"CtlDataTooLong",
                      DlgBlock("    CONTROL \"\", 1, 0, 0, 1, 1, WC_SLIDER\n      CTLDATA " +
                               ManyWords(32768) + "\n"),
                      6, "CTLDATA is longer than 65535 bytes"},
        MalformedCase{"CtlDataAfterShorthand",
                      DlgBlock("    LTEXT \"a\", 1, 0, 0, 1, 1 CTLDATA 1\n"), 5,
                      "CTLDATA must follow a CONTROL statement; LTEXT takes none"},
        MalformedCase{"CtlDataAlone", DlgBlock("    CTLDATA 1\n"), 5,
                      "CTLDATA must follow the CONTROL statement it belongs to"},
        MalformedCase{"CtlDataAfterDialog",
                      "DLGTEMPLATE 1 {\n DIALOG \"\", 1, 0, 0, 1, 1\n CTLDATA 1\n {}\n}\n", 3,
                      "a DIALOG takes no CTLDATA"},
        MalformedCase{"JunkAfterControl", DlgBlock("    LTEXT \"a\", 1, 0, 0, 1, 1, 2 3\n"), 5,
                      "unexpected '3' after the LTEXT"},
        MalformedCase{"TextNotInCodePage", DlgBlock("    LTEXT \"5 €\", 1, 0, 0, 1, 1\n"), 5,
                      "character U+20AC is not in code page 437 (text of the LTEXT)"},
        MalformedCase{"TitleNotInCodePage850",
                      "CODEPAGE 850\nDLGTEMPLATE 1 {\n DIALOG \"╡\", 1, 0, 0, 1, 1 {}\n}\n", 3,
                      "character U+2561 is not in code page 850 (text of the DIALOG)"},
        MalformedCase{"TextUnterminated", DlgBlock("    LTEXT \"a, 1, 0, 0, 1, 1\n"), 5,
                      "unterminated string"},
        MalformedCase{"TextTooLong",
                      DlgBlock("    LTEXT \"" + std::string(65536, 'x') + "\", 1, 0, 0, 1, 1\n"), 5,
                      "65536 bytes long; at most 65535 fit"},
        MalformedCase{"StyleUnknownSymbol",
                      DlgBlock("    LTEXT \"a\", 1, 0, 0, 1, 1, WS_VISIBLE\n"), 5,
                      "unknown symbol 'WS_VISIBLE'"}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST(Diagnostic, FormatsAsFileLineErrorReason) {
  EXPECT_EQ(pmrc::FormatDiagnostic({"a/b.rc", 12, "unknown statement 'X'"}),
            "a/b.rc:12: error: unknown statement 'X'");
  EXPECT_EQ(pmrc::FormatDiagnostic({"b.rc", 0, "cannot read the script"}),
            "b.rc: error: cannot read the script");
}

TEST(CompileFile, MissingScriptIsAnErrorNamingIt) {
  const pmrc::Result r = pmrc::CompileFile("/nonexistent/dir/x.rc", {});
  // The error is read on the next line, so a missing one must end the test here.
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->file, "/nonexistent/dir/x.rc");
}

// Builds the expected bytes of one string bundle by hand, so the compiler's output is not checked
// against its own code. The layout is the code page, then 16 entries of a length byte, the text
// and a NUL. The caller passes text already in the target code page and at most 254 bytes a
// string.
std::vector<uint8_t> Bundle(uint16_t codePage, const std::vector<std::string>& strings) {
  // The code page is stored low byte first.
  std::vector<uint8_t> out{static_cast<uint8_t>(codePage & 0xFF),
                           static_cast<uint8_t>(codePage >> 8)};
  // Runs over 16 slots whatever was passed: ids without a string still take up a slot, and strings
  // beyond the sixteenth would be ignored.
  for (size_t k = 0; k < 16; ++k) {
    const std::string s = k < strings.size() ? strings[k] : "";
    // The length counts the NUL: "One" becomes 4, the three letters and 0, while an empty slot is
    // the two bytes 1 and 0.
    out.push_back(static_cast<uint8_t>(s.size() + 1));
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  }
  return out;
}

TEST(StringTable, BundlesHoldSixteenStringsEach) {
  // The memory options after STRINGTABLE are accepted, and the comma after an id may be left out,
  // as with id 2.
  const auto resources = CompileOk(
      "STRINGTABLE LOADONCALL MOVEABLE DISCARDABLE\n"
      "BEGIN\n"
      "  1, \"One\"\n"
      "  2  \"Two\"\n"
      "  17, \"Seventeen\"\n"
      "END\n");
  // An id belongs to bundle id / 16 + 1, at slot id % 16. Ids 1 and 2 fall into bundle 1; 17 goes
  // to bundle 2, slot 1. Two bundles are therefore expected, although there is one table.
  ASSERT_EQ(resources.size(), 2u);
  EXPECT_EQ(resources[0].type, RT_STRING);
  EXPECT_EQ(resources[0].id, 1u);
  // Slot 0 belongs to id 0, which the script does not define, so an empty string has to come
  // first.
  EXPECT_EQ(resources[0].data, Bundle(437, {"", "One", "Two"}));
  EXPECT_EQ(resources[1].type, RT_STRING);
  EXPECT_EQ(resources[1].id, 2u);
  // Slot 0 of bundle 2 would be id 16; 17 is the entry after it.
  EXPECT_EQ(resources[1].data, Bundle(437, {"", "Seventeen"}));
  // 0xB5 0x01 is 437.
  EXPECT_EQ(resources[0].data[0], 0xB5);
  EXPECT_EQ(resources[0].data[1], 0x01);
}

TEST(StringTable, BundleBoundariesAndSeveralTables) {
  // Ids 15 and 16 lie on either side of a bundle boundary, and 0 and 65535 are the ends of the id
  // range. The second table adds id 0 to the bundle that the first one began with id 15.
  const auto resources = CompileOk(
      "STRINGTABLE { 15 \"last of 1\" }\n"
      "STRINGTABLE PRELOAD FIXED SEGALIGN\n{\n 0 \"first of 1\"\n 16 \"first of 2\"\n 65535 "
      "\"last\"\n}\n");
  const rctest::Strings s = DecodeStrings(resources);
  EXPECT_EQ(s.text,
            (std::map<uint32_t, std::string>{
                {0, "first of 1"}, {15, "last of 1"}, {16, "first of 2"}, {65535, "last"}}));
  std::vector<uint32_t> bundles;
  for (const auto& r : resources) bundles.push_back(r.id);
  // Strings from both tables end up in one resource per bundle, in ascending order. The last id
  // gives 65535 / 16 + 1 = 4096.
  EXPECT_EQ(bundles, (std::vector<uint32_t>{1, 2, 4096}));
}

TEST(StringTable, LiteralsAndEscapes) {
  // The script is escaped twice, once for C++ and once for the resource language: four backslashes
  // here are two in the script and one in the resource.
  const auto resources = CompileOk(
      "STRINGTABLE\nBEGIN\n"
      "  1 \"say \"\"hi\"\"\"\n"
      "  2 \"back\\\\slash \\\"q\\\" tab\\tnew\\nline\"\n"
      "  3 \"..\\dlg.h\"\n"
      "  4 \"joined \" \"on one line\"\n"
      "  5 \"\"\n"
      "  6 \"// not a comment /* either */\"\n"
      "END\n");
  const rctest::Strings s = DecodeStrings(resources);
  // Inside a literal a doubled quote stands for one quote and does not end the string.
  EXPECT_EQ(s.text.at(1), "say \"hi\"");
  EXPECT_EQ(s.text.at(2), "back\\slash \"q\" tab\tnew\nline");
  // The script has a single backslash before the d. That is no known escape, so the backslash is
  // kept and paths can be written plainly.
  EXPECT_EQ(s.text.at(3), "..\\dlg.h");
  // Literals next to each other on the same line are joined without anything between them, so the
  // space comes from the first one.
  EXPECT_EQ(s.text.at(4), "joined on one line");
  EXPECT_EQ(s.text.count(5), 0u);  // empty, like an id without a string
  // Comment markers inside a string are text; stripping comments must not look into literals.
  EXPECT_EQ(s.text.at(6), "// not a comment /* either */");
}

TEST(StringTable, LengthLimitCountsConvertedBytes) {
  // 253 + é is 255 bytes of UTF-8 but 254 in code page 437: it fits.
  const std::string fits = std::string(253, 'a') + "é";
  // Id 10 reaches the limit with plain ASCII, where the bytes before and after conversion are
  // equal in number; id 9 reaches it only after conversion.
  const rctest::Strings s = DecodeStrings(
      CompileOk("STRINGTABLE { 9 \"" + fits + "\"\n 10 \"" + std::string(254, 'b') + "\" }"));
  // The two UTF-8 bytes of é have become the single byte 0x82, which brings the string down to
  // 254.
  EXPECT_EQ(s.text.at(9), std::string(253, 'a') + "\x82");
  EXPECT_EQ(s.text.at(10).size(), 254u);

  // One letter more than above: 254 plus the converted é is 255 bytes, and the message must give
  // that count, not the 256 bytes of UTF-8.
  const pmrc::Result r = Compile("STRINGTABLE { 9 \"" + std::string(254, 'a') + "é\" }");
  ASSERT_TRUE(r.error.has_value());
  EXPECT_NE(r.error->reason.find("255 bytes"), std::string::npos) << r.error->reason;
}

TEST(CodePage, ConvertsTo437ByDefault) {
  // The script has no CODEPAGE statement, so this fixes the default as well as the conversion.
  const rctest::Strings s =
      DecodeStrings(CompileOk("STRINGTABLE {\n 1 \"é ü\"\n 2 \"Ç─£ ß\"\n 3 \"A\"\n}\n"));
  EXPECT_EQ(s.text.at(1), "\x82 \x81");
  EXPECT_EQ(s.text.at(2), "\x80\xC4\x9C \xE1");
  EXPECT_EQ(s.text.at(3), "A");
  // The page is stored per bundle, not per string. Whoever reads the resource needs it to decode
  // the bytes above 0x7F.
  EXPECT_EQ(s.bundleCodePage.at(1), 437);
}

TEST(CodePage, AppliesToTheStringsAfterIt) {
  // Id 2 belongs to the same bundle as id 1, so the script must return to 437 before it; left at
  // 850 it would be refused as a mixed bundle. Id 16 starts bundle 2 and is free to use another
  // page.
  const rctest::Strings s =
      DecodeStrings(CompileOk("STRINGTABLE { 1 \"é\" }\n"
                              "CODEPAGE 850\n"
                              "STRINGTABLE { 16 \"ø é\" }\n"
                              "CODEPAGE 437\n"
                              "STRINGTABLE { 2 \"ü\" }\n"));
  EXPECT_EQ(s.bundleCodePage.at(1), 437);
  EXPECT_EQ(s.bundleCodePage.at(2), 850);
  EXPECT_EQ(s.text.at(16), "\x9B \x82");  // ø exists only in 850
  EXPECT_EQ(s.text.at(2), "\x81");
}

TEST(CodePage, ValueMayBeAnExpression) {
  // The page comes from a macro. The string is ø written as its two UTF-8 bytes, which has no
  // place in 437, so the script compiles only if 850 really took effect.
  const rctest::Strings s =
      DecodeStrings(CompileOk("#define CP 850\nCODEPAGE CP\nSTRINGTABLE { 1 \"\xC3\xB8\" }\n"));
  EXPECT_EQ(s.bundleCodePage.at(1), 850);
  EXPECT_EQ(s.text.at(1), "\x9B");
}

TEST(DlgInclude, HoldsThePathAndANul) {
  // Covers the spellings accepted: quoted or bare file names, and the keyword in either case. The
  // ids are deliberately out of order.
  const auto resources = CompileOk(
      "DLGINCLUDE 1 \"dlgrenderbars.h\"\n"
      "dlginclude 7 ..\\inc\\dlg.h\n"
      "DLGINCLUDE 2 sub/ids.h\n"
      "STRINGTABLE { 1 \"s\" }\n");
  ASSERT_EQ(resources.size(), 4u);
  EXPECT_EQ(resources[0].type, RT_STRING);  // sorted by type, then id
  // Expected content of a DLGINCLUDE: the characters of the path and one NUL, with neither a
  // length byte nor a code page in front.
  auto bytes = [](std::string_view s) {
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
  };
  EXPECT_EQ(resources[1], (pmrc::Resource{RT_DLGINCLUDE, 1, bytes("dlgrenderbars.h")}));
  // Id 2 comes before 7 although the script has them the other way round.
  EXPECT_EQ(resources[2], (pmrc::Resource{RT_DLGINCLUDE, 2, bytes("sub/ids.h")}));
  // In the bare path the backslashes are taken as they stand and are not read as escapes.
  EXPECT_EQ(resources[3], (pmrc::Resource{RT_DLGINCLUDE, 7, bytes("..\\inc\\dlg.h")}));
}

TEST(Script, EmptyOrCommentOnlyHasNoResources) {
  // The last script starts with a UTF-8 byte order mark, which must be skipped, and holds a
  // CODEPAGE statement, which produces no resource by itself. The space after the mark also ends
  // the C++ hex escape; without it the C of CODEPAGE would be read as another hex digit.
  for (const char* script :
       {"", "\n\n", "// nothing\n/* at\n all */\n", "\xEF\xBB\xBF CODEPAGE 850\n"}) {
    const pmrc::Result r = Compile(script);
    EXPECT_FALSE(r.error.has_value()) << script;
    EXPECT_TRUE(r.resources.empty()) << script;
  }
}

// Every prefix of a script cut at any byte must come back with resources or
// a diagnostic inside the script, never crash or hang.
TEST(Script, AnyTruncationIsHandled) {
  // Mixes comments, conditionals, macros, a cast, doubled quotes and a two-byte character, so the
  // cuts fall inside many kinds of token, even between the bytes of é. Complete, it defines string
  // 13 from (3 << 2) | 1, string 3 and a DLGINCLUDE.
  const std::string script =
      "/* ids */\n#define A 3\n#if defined(A) && A > 2\n#define B (A << 2) | 1\n#else\n#define B "
      "0\n#endif\n"
      "CODEPAGE 437\nSTRINGTABLE LOADONCALL\nBEGIN\n  B, \"x \"\"y\"\" é\"\n  (ULONG)A "
      "\"z\\t\"\nEND\n"
      "DLGINCLUDE 1 \"a.h\"\n";
  // Number of the last line in the current prefix: one more than the newlines it contains.
  int lines = 1;
  // Runs up to and including the full length, so the empty and the complete script are tried too.
  for (size_t cut = 0; cut <= script.size(); ++cut) {
    const pmrc::Result r = Compile(std::string_view(script).substr(0, cut));
    if (r.error) {
      EXPECT_GE(r.error->line, 1) << "cut at " << cut << ": " << r.error->reason;
      // A diagnostic may not point past the text the compiler was given, even if the missing part
      // is what it complains about.
      EXPECT_LE(r.error->line, lines) << "cut at " << cut << ": " << r.error->reason;
    }
    // Counted after compiling, because the character at cut is not part of this prefix but of the
    // next one. The size check keeps the last round from looking beyond the script.
    if (cut < script.size() && script[cut] == '\n') ++lines;
  }
  // The loop accepts errors, so it would also pass if the script were faulty from the start. This
  // makes sure that the cuts are made in a valid one.
  EXPECT_FALSE(Compile(script).error.has_value());
}

}  // namespace
