// PNG past libpng's own limit of a million pixels a side: the reader takes
// such a picture, so the writer must put it back.
#include <gtest/gtest.h>

#include "fixtures.h"

namespace quvo::image::test {
namespace {

struct SideCase {
  const char* name;
  int width;
  int height;
  bool withAlpha;
};
void PrintTo(const SideCase& c, std::ostream* os) { *os << c.name; }

class WidePng : public testing::TestWithParam<SideCase> {};

TEST_P(WidePng, IsWrittenAndReadBackPixelForPixel) {
  const SideCase& c = GetParam();
  const Image image = Pattern(c.width, c.height, c.withAlpha);
  const Image back = DecodeImage(EncodeImage(image, Format::Png));
  EXPECT_EQ(back.width, c.width);
  EXPECT_EQ(back.height, c.height);
  EXPECT_TRUE(back.rgb == image.rgb);
  EXPECT_TRUE(back.alpha == image.alpha);
}

INSTANTIATE_TEST_SUITE_P(PastAMillion, WidePng,
                         testing::Values(SideCase{"Wide", 1'000'001, 1, true},
                                         SideCase{"Tall", 1, 1'000'001, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quvo::image::test
