// Directives: #include and the headers it reads, #define, conditionals, and
// integer expressions.
#include <gtest/gtest.h>
#include <pmres.h>

#include <string>

#include "files.h"
#include "rc.h"
#include "rc_test_util.h"

namespace {

using quvo::test::TempFolder;
using rctest::Compile;
using rctest::CompileOk;
using rctest::DecodeStrings;

// The string ids a script defines.
std::map<uint32_t, std::string> Strings(const std::string& script,
                                        const pmrc::Options& options = {}) {
  // After a failed compile this is an empty map: CompileOk has recorded the failure and returned
  // no resources, so the caller goes on to compare nothing.
  return DecodeStrings(CompileOk(script, options)).text;
}

// A C header of the kind a module shares between its code and its script.
constexpr const char* kIdsHeader = R"(/* Identifiers. */
#ifndef IDS_H
#define IDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STR_HELLO 1
#define STR_BYE   (STR_HELLO + 1)
#define STR_FLAGS 0x0010u | 0x0004U   /* 20 */
#define WC_THING ((PCSZ) "#thing")
#define MAKEID(a, b) ((a) << 8 | (b))
/* A commented-out directive stays out:
#define STR_HELLO 99
*/
// #define STR_BYE 98

typedef struct Thing { int x; const char* name; } Thing;
int ThingCount(const Thing* t, char c = '"');
static const char* const kQuote = "\"";  # not a directive either

#if defined(NOT_DEFINED) || 0
#define STR_PICKED 50
#elif STR_HELLO == 1 && !defined(IDS_SKIP)
#define STR_PICKED 51
#else
#define STR_PICKED 52
#endif

#ifdef __cplusplus
}
#endif
#endif
)";

// STR_BYE expands to (1 + 1), STR_FLAGS to 0x10 | 0x04 = 20 despite its suffixes and trailing
// comment, and STR_PICKED is 51 because the first condition is 0 and the #elif holds. The C lines
// hold a quote in a character literal and an escaped quote in a string; neither may open a string
// that swallows the directives after it.
TEST(Include, HeaderGivesIdsAndItsOtherLinesAreSkipped) {
  const TempFolder dir("rc-test");
  dir.Write("ids.h", kIdsHeader);
  const auto strings = Strings(
      "#include \"ids.h\"\n"
      "#include \"ids.h\"\n"  // the guard makes the second one empty
      "STRINGTABLE\nBEGIN\n"
      "  STR_HELLO \"hello\"\n"
      "  STR_BYE \"bye\"\n"
      "  STR_FLAGS \"flags\"\n"
      "  STR_PICKED \"picked\"\n"
      "END\n",
      {{dir.path()}});
  // The whole map is compared, so a define that should stay out shows up: had the commented-out
  // STR_HELLO 99 counted, "hello" would sit at 99 and not at 1.
  EXPECT_EQ(strings, (std::map<uint32_t, std::string>{
                         {1, "hello"}, {2, "bye"}, {20, "flags"}, {51, "picked"}}));
}

TEST(Include, NonIntegerDefineInHeaderMattersOnlyWhenUsed) {
  const TempFolder dir("rc-test");
  dir.Write("ids.h", kIdsHeader);
  const pmrc::Result r =
      Compile("#include <ids.h>\nSTRINGTABLE {\n WC_THING \"x\"\n}\n", {{dir.path()}});
  // An ASSERT, because the checks below dereference the error.
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->file, "test.rc");  // reported where it is used
  EXPECT_EQ(r.error->line, 3);
  EXPECT_NE(r.error->reason.find("WC_THING"), std::string::npos) << r.error->reason;
}

// Covers a plain define, a sum of two and a negated one: -QWL_STYLE comes out as 2. Id 0xFFFF is
// the last string of bundle 4096, since (4096 - 1) * 16 + 15 = 65535.
TEST(Include, RealWindowSystemHeaderIsUsable) {
  const auto strings = Strings(
      "#include \"pmwin.h\"\n"
      "STRINGTABLE {\n"
      "  MBID_ERROR \"error\"\n"
      "  WM_USER + SPTR_TEXT \"user\"\n"
      "  -QWL_STYLE \"style\"\n"
      "}\n",
      {{RC_PM_INCLUDE_DIR}});
  EXPECT_EQ(strings,
            (std::map<uint32_t, std::string>{{0xFFFF, "error"}, {0x1002, "user"}, {2, "style"}}));
}

// Every header that exists twice gives a different id in each copy, so a wrong choice shows in the
// string ids: 20 would mean inc1/b.h was taken before src/b.h, and 30 that inc2 was searched
// before inc1.
TEST(Include, LooksNextToTheIncludingFileFirstThenInIncludeDirs) {
  const TempFolder dir("rc-test");
  dir.Write("src/a.h", "#define A_ID 1\n#include \"b.h\"\n");
  dir.Write("src/b.h", "#define B_ID 2\n");    // next to a.h
  dir.Write("inc1/b.h", "#define B_ID 20\n");  // shadowed by src/b.h
  dir.Write("inc1/c.h", "#define C_ID 3\n");
  dir.Write("inc2/c.h", "#define C_ID 30\n");  // later in the search path
  dir.Write("inc2/sub/d.h", "#define D_ID 4\n");
  // The order counts: with inc2 first, C_ID would be 30.
  const pmrc::Options options{{dir.path() / "inc1", dir.path() / "inc2"}};
  const std::string script =
      "#include \"a.h\"\n#include <c.h>\n#include \"sub/d.h\"\n"
      "STRINGTABLE { A_ID \"a\"\n B_ID \"b\"\n C_ID \"c\"\n D_ID \"d\" }\n";
  // The script is written to disk and compiled with CompileFile because the search for "a.h"
  // starts in the including file's folder. "sub/d.h" is not there, so the quoted form falls back
  // to the include directories and finds it in inc2.
  const auto written = dir.Write("src/main.rc", script);

  const pmrc::Result r = pmrc::CompileFile(written, options);
  ASSERT_FALSE(r.error.has_value()) << pmrc::FormatDiagnostic(*r.error);
  EXPECT_EQ(DecodeStrings(r.resources).text,
            (std::map<uint32_t, std::string>{{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}}));
  // What the output depends on: each file read, where it was found, in order.
  EXPECT_EQ(r.includedFiles, (std::vector<std::filesystem::path>{
                                 dir.path() / "src/a.h", dir.path() / "src/b.h",
                                 dir.path() / "inc1/c.h", dir.path() / "inc2/sub/d.h"}));
}

// An error belongs to the file and line where the unclosed construct starts, not to the script or
// to the place where the input ran out.
TEST(Include, ErrorsInHeadersNameTheHeaderAndItsLine) {
  const TempFolder dir("rc-test");
  dir.Write("outer.h", "#define X 1\n#include \"inner.h\"\n");
  dir.Write("inner.h", "\n\n#if X\n#define Y 2\n");  // no #endif
  dir.Write("comment.h", "#define Z 1\n/* never closed\n#define W 2\n");
  dir.Write("self.h", "#include \"self.h\"\n");

  const pmrc::Result unbalanced = Compile("#include \"outer.h\"\n", {{dir.path()}});
  ASSERT_TRUE(unbalanced.error.has_value());
  EXPECT_EQ(unbalanced.error->file, (dir.path() / "inner.h").string());
  EXPECT_EQ(unbalanced.error->line, 3);
  EXPECT_NE(unbalanced.error->reason.find("#if without #endif"), std::string::npos);

  const pmrc::Result comment = Compile("#include \"comment.h\"\n", {{dir.path()}});
  ASSERT_TRUE(comment.error.has_value());
  EXPECT_EQ(comment.error->file, (dir.path() / "comment.h").string());
  EXPECT_EQ(comment.error->line, 2);
  EXPECT_NE(comment.error->reason.find("unterminated comment"), std::string::npos);

  const pmrc::Result recursive = Compile("\n#include \"self.h\"\n", {{dir.path()}});
  ASSERT_TRUE(recursive.error.has_value());
  EXPECT_EQ(recursive.error->line, 1);
  EXPECT_NE(recursive.error->reason.find("nested too deeply"), std::string::npos)
      << recursive.error->reason;
}

// The first read of once.h finds N undefined and takes the #else, giving 1. No include directory
// here holds a stddef.h, yet the <stddef.h> in it must not stop the compile.
TEST(Include, PragmaOnceAndMissingCHeaders) {
  const TempFolder dir("rc-test");
  // Without #pragma once the second include would redefine N to 2.
  dir.Write(
      "once.h",
      "#pragma once\n#include <stddef.h>\n#ifdef N\n#define N 2\n#else\n#define N 1\n#endif\n");
  const pmrc::Result twice = Compile(
      "#include \"once.h\"\n#include \"once.h\"\nSTRINGTABLE { N \"n\" }\n", {{dir.path()}});
  ASSERT_FALSE(twice.error.has_value()) << pmrc::FormatDiagnostic(*twice.error);
  EXPECT_EQ(DecodeStrings(twice.resources).text, (std::map<uint32_t, std::string>{{1, "n"}}));
  // Listed once; an absent C header is no dependency.
  EXPECT_EQ(twice.includedFiles, std::vector<std::filesystem::path>{dir.path() / "once.h"});
  // Only C library headers may be absent, and only as <...>.
  EXPECT_TRUE(Compile("#include \"stdint.h\"\n").error.has_value());
  // The angle brackets alone are not enough: stdint_.h is no C library header, so its absence is
  // an error.
  EXPECT_TRUE(Compile("#include <stdint_.h>\n").error.has_value());
}

// Names are replaced as each line is reached, not when a block or the script ends. In the last
// table A is redefined between two strings, so "three" keeps id 3 while "four" gets 4.
TEST(Define, TakesEffectFromItsLineOn) {
  EXPECT_EQ(Strings("#define A 1\nSTRINGTABLE { A \"one\" }\n#undef A\n#define A 2\nSTRINGTABLE { "
                    "A \"two\" }\n"
                    "#undef A\n#define A 3\nSTRINGTABLE {\n A \"three\"\n#undef A\n#define A 4\n A "
                    "\"four\"\n}\n"),
            (std::map<uint32_t, std::string>{{1, "one"}, {2, "two"}, {3, "three"}, {4, "four"}}));
}

// Each id tests one rule, and its text names the group that was taken. EMPTY counts as defined
// though it has no text, and the 1 / 0 operands must never be evaluated. The casts work at the
// width of their type: (USHORT)0x12345 keeps 0x2345, and (SHORT)0xFFFF is -1, hence below 0.
TEST(Conditional, SelectsTheRightGroup) {
  const auto strings = Strings(
      "#define ONE 1\n"
      "#define EMPTY\n"
      "#ifdef ONE\nSTRINGTABLE { 1 \"ifdef\" }\n#else\nSTRINGTABLE { 1 \"ifdef-else\" }\n#endif\n"
      "#ifndef EMPTY\nSTRINGTABLE { 2 \"ifndef\" }\n#else\nSTRINGTABLE { 2 \"ifndef-else\" "
      "}\n#endif\n"
      "#if UNDEFINED_NAME\nSTRINGTABLE { 3 \"undefined is 0\" }\n#elif defined ONE && ONE == 1\n"
      "STRINGTABLE { 3 \"elif\" }\n#elif 1\nSTRINGTABLE { 3 \"second elif\" }\n#endif\n"
      "#if 0\n#if 1\nSTRINGTABLE { 4 \"nested in false\" }\n#else\nSTRINGTABLE { 4 \"nested else "
      "in false\" }\n"
      "#endif\n#bogus directives in skipped groups are ignored\nMENU too\n#endif\n"
      "#if 0 && 1 / 0\n#elif 1 || 1 / 0\nSTRINGTABLE { 5 \"short-circuit\" }\n#endif\n"
      "#if (ULONG)-1 == 0xFFFFFFFF && (USHORT)0x12345 == 0x2345 && (SHORT)0xFFFF < 0\n"
      "STRINGTABLE { 6 \"casts\" }\n#endif\n"
      "#if ONE ? 0 : 1\n#else\nSTRINGTABLE { 7 \"ternary\" }\n#endif\n"
      "#if defined(__cplusplus) || !defined(RC_INVOKED)\n#else\nSTRINGTABLE { 8 \"rc\" "
      "}\n#endif\n");
  // Id 4 is missing on purpose: its #if 1 and #else both lie inside an #if 0 group.
  EXPECT_EQ(strings, (std::map<uint32_t, std::string>{{1, "ifdef"},
                                                      {2, "ifndef-else"},
                                                      {3, "elif"},
                                                      {5, "short-circuit"},
                                                      {6, "casts"},
                                                      {7, "ternary"},
                                                      {8, "rc"}}));
}

// One script in brief: the defines go on the lines before a string table, the expression stands as
// the id of its only string, and value is the id expected back.
struct ExpressionCase {
  const char* defines;
  const char* expression;
  uint32_t value;
};

// GoogleTest finds this by argument-dependent lookup and shows the expression where it would
// otherwise print the struct's raw bytes.
void PrintTo(const ExpressionCase& c, std::ostream* os) { *os << c.expression; }

class Expression : public testing::TestWithParam<ExpressionCase> {};

TEST_P(Expression, GivesTheStringId) {
  const ExpressionCase& c = GetParam();
  const auto strings =
      Strings(std::string(c.defines) + "\nSTRINGTABLE { " + c.expression + " \"x\" }\n");
  // Guards begin() below: a script that does not compile yields an empty map.
  ASSERT_EQ(strings.size(), 1u);
  EXPECT_EQ(strings.begin()->first, c.value) << c.expression;
}

// Precedence follows C: 1 << 4 + 1 is 1 << 5 = 32, and 0x8000 | 1 << 3 & 0xF is 0x8000 | (8 & 0xF)
// = 0x8008. Macro text is not bracketed on expansion, so A * 3 with A as 1 + 2 is 1 + 6 = 7; C
// unfolds through B to 2 * 2 + 2 = 6. In the last case a macro with parameters is defined but not
// used, and must do no harm.
INSTANTIATE_TEST_SUITE_P(
    Cases, Expression,
    testing::Values(ExpressionCase{"", "1 + 2 * 3", 7}, ExpressionCase{"", "(1 + 2) * 3", 9},
                    ExpressionCase{"", "10 - 2 - 3", 5}, ExpressionCase{"", "100 / 7", 14},
                    ExpressionCase{"", "0x10 | 0x01", 17}, ExpressionCase{"", "0XfF & 7", 7},
                    ExpressionCase{"", "7 ^ 2", 5}, ExpressionCase{"", "010", 8},
                    ExpressionCase{"", "0", 0}, ExpressionCase{"", "1 << 4 + 1", 32},
                    ExpressionCase{"", "256 >> 4", 16}, ExpressionCase{"", "- -5", 5},
                    ExpressionCase{"", "+3", 3}, ExpressionCase{"", "~0xFFFFFF00 & 0xFF", 0xFF},
                    ExpressionCase{"", "5UL + 1u + 2L + 3lu", 11},
                    ExpressionCase{"", "(USHORT)-1", 0xFFFF},
                    ExpressionCase{"", "(unsigned char)0x1234", 0x34},
                    ExpressionCase{"", "(ULONG)(1) + 2", 3},
                    ExpressionCase{"", "0x8000 | 1 << 3 & 0xF", 0x8008},
                    // Macros are replaced by their text, as C does.
                    ExpressionCase{"#define A 1 + 2", "A * 3", 7},
                    ExpressionCase{"#define A (1 + 2)", "A * 3", 9},
                    ExpressionCase{"#define A 2\n#define B A * A\n#define C B + A", "C", 6},
                    ExpressionCase{"#define NEG -4", "8 + NEG", 4},
                    ExpressionCase{"#define BASE 0x100\n#define ID(x) x", "BASE + 1", 257}));

}  // namespace
