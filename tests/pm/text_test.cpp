// Window texts as a person reads them.
#include <gtest/gtest.h>
#include <pmhost.h>

#include <string>

namespace {

struct ShownCase {
  const char* text;
  const char* shown;
};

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

}  // namespace
