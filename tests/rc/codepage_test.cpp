// The shared code-page tables (pm/common), in both directions: what the
// resource compiler writes, the window system must read back unchanged.
#include "codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace cp = pm::codepage;

class CodePages : public testing::TestWithParam<int> {};

TEST_P(CodePages, EveryByteRoundTripsThroughUtf8) {
  const int codePage = GetParam();
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);

  const std::string utf8 = cp::ToUtf8(all, codePage);
  // Each byte is one character: the UTF-8 text decodes into 256 of them, the
  // lower half as ASCII.
  std::string_view rest = utf8;
  for (int b = 0; b < 256; ++b) {
    const cp::DecodedChar ch = cp::DecodeUtf8(rest);
    ASSERT_NE(ch.length, 0u) << "byte " << b;
    if (b < 0x80) {
      EXPECT_EQ(ch.codePoint, static_cast<uint32_t>(b));
    } else {
      EXPECT_GE(ch.codePoint, 0x80u) << "byte " << b;
    }
    rest.remove_prefix(ch.length);
  }
  EXPECT_TRUE(rest.empty());

  std::string why;
  const std::optional<std::string> back = cp::ToCodePage(utf8, codePage, &why);
  ASSERT_TRUE(back.has_value()) << why;
  EXPECT_EQ(*back, all);
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(cp::ToCodePage(cp::ToUtf8(one, codePage), codePage), one) << "byte " << b;
  }
}

INSTANTIATE_TEST_SUITE_P(Known, CodePages, testing::Values(437, 850),
                         testing::PrintToStringParamName());

TEST(CodePage, BytesWhereThePagesDiffer) {
  EXPECT_EQ(cp::ToUtf8("\x80\x9B\x9D\xB5", 437), "Ç¢¥╡");
  EXPECT_EQ(cp::ToUtf8("\x80\x9B\x9D\xB5", 850), "ÇøØÁ");
  EXPECT_EQ(cp::ToUtf8("~Apply", 437), "~Apply");
  EXPECT_EQ(cp::ToUtf8("", 850), "");
}

TEST(CodePage, UnknownPageOrCharacterIsRefusedWithAReason) {
  EXPECT_FALSE(cp::IsKnown(1252));
  EXPECT_TRUE(cp::IsKnown(437) && cp::IsKnown(850));
  // Bytes of an unknown page stay readable text.
  EXPECT_EQ(cp::ToUtf8("a\xE9", 1252), "a\xEF\xBF\xBD");

  std::string why;
  EXPECT_EQ(cp::ToCodePage("x", 1252, &why), std::nullopt);
  EXPECT_EQ(why, "unknown code page 1252");
  EXPECT_EQ(cp::ToCodePage("5 €", 437, &why), std::nullopt);
  EXPECT_EQ(why, "character U+20AC is not in code page 437");
  EXPECT_EQ(cp::ToCodePage("a\xC3(", 850, &why), std::nullopt);
  EXPECT_EQ(why, "invalid UTF-8 byte 0xC3 in string");
  EXPECT_EQ(cp::ToCodePage("ok", 850), "ok");  // no reason asked for
}

}  // namespace
