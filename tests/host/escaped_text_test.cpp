// Texts from outside the program as it prints them: printable UTF-8 as it
// is, everything else that could break a line, move the cursor or be read
// two ways escaped, byte by byte.
#include "escaped_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quvo::host::EscapedText;

// Both texts are std::string, not pointers, because a text may hold a NUL: OtherControls gives its
// length, 8, so that the NUL and the z after it are kept.
struct EscapeCase {
  const char* name;
  std::string text;
  std::string shown;
};
// gtest finds this through the namespace of EscapeCase and shows a case by its name; without it
// the struct would be printed as raw bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class Escaped : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escaped, AsItShows) { EXPECT_EQ(EscapedText(GetParam().text), GetParam().shown); }

// Some cases stand on both sides of a limit: U+009F is escaped and U+00A0 stays, U+10FFFF stays
// and the bytes for the number after it are escaped. In ContinuationMissing only the lead byte is
// escaped.
INSTANTIATE_TEST_SUITE_P(
    Texts, Escaped,
    ::testing::Values(EscapeCase{"Plain", "Quvo Render Bars...", "Quvo Render Bars..."},
                      EscapeCase{"Utf8", "640 × 480 — café, 日本, 😀", "640 × 480 — café, 日本, 😀"},
                      EscapeCase{"LineBreaksAndTabs", "a\tb\nc\rd", "a\\tb\\nc\\rd"},
                      EscapeCase{"Backslash", "C:\\x1b", "C:\\\\x1b"},
                      EscapeCase{"OtherControls", std::string("\x1b[2J\x07\x7f\0z", 8),
                                 "\\x1b[2J\\x07\\x7f\\x00z"},
                      EscapeCase{"C1Controls", "\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0",
                                 "\\xc2\\x80\\xc2\\x9b\\xc2\\x9f\xc2\xa0"},
                      EscapeCase{"NotUtf8", "\xff\xfe\x80", "\\xff\\xfe\\x80"},
                      EscapeCase{"CutShort", "ab\xe6\x97", "ab\\xe6\\x97"},
                      EscapeCase{"ContinuationMissing", "\xc3(", "\\xc3("},
                      EscapeCase{"Overlong", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
                      EscapeCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                      EscapeCase{"PastTheLastCharacter", "\xf4\x90\x80\x80",
                                 "\\xf4\\x90\\x80\\x80"},
                      EscapeCase{"LastCharacter", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
