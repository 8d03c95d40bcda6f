// The fast pattern kernel against the pattern as defined, byte for byte, on
// regions of the plane: near the origin at every angle, over the spacings
// and colours, far out where the distance has few fraction bits left, and on
// the axes where the kernel's error bounds give way to the reference.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "alloc_control.h"
#include "expected_pattern.h"
#include "plugin.h"

namespace {

using Kernel = decltype(&RenderBarsRegion);

// What a kernel is asked to draw, and where.
struct Render {
  BarParameters bars;
  BarRegion region;
};

std::string Describe(const Render& render) {
  const BarParameters& bars = render.bars;
  const BarRegion& region = render.region;
  char text[160];
  std::snprintf(text, sizeof text, "angle %d, %dx%d at row %d col %d, spacing %d, colour %d,%d,%d",
                static_cast<int>(bars.angle), static_cast<int>(region.width),
                static_cast<int>(region.height), static_cast<int>(region.firstRow),
                static_cast<int>(region.firstCol), static_cast<int>(bars.spacing),
                static_cast<int>(bars.red), static_cast<int>(bars.green),
                static_cast<int>(bars.blue));
  return text;
}

// Renders the region with the kernel (into a buffer with guard bytes after
// it) and holds every pixel against the reference.
::testing::AssertionResult MatchesReference(Kernel kernel, const Render& render,
                                            LONG* fallbacks = nullptr) {
  const BarParameters& bars = render.bars;
  const BarRegion& region = render.region;
  constexpr size_t kGuard = 16;
  const size_t bytes = static_cast<size_t>(region.width) * region.height * 3;
  std::vector<BYTE> out(bytes + kGuard, 0xA5);
  const LONG taken = kernel(&bars, &region, out.data(), nullptr, nullptr);
  if (fallbacks) *fallbacks += taken;
  for (size_t i = bytes; i < out.size(); ++i) {
    if (out[i] != 0xA5)
      return ::testing::AssertionFailure() << Describe(render) << ": wrote past the end";
  }
  const std::vector<BYTE> reference = quvo::test::ReferencePattern(bars, region);
  const BYTE* p = out.data();
  const BYTE* want = reference.data();
  for (LONG r = 0; r < region.height; ++r) {
    for (LONG c = 0; c < region.width; ++c, p += 3, want += 3) {
      if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2]) {
        return ::testing::AssertionFailure()
               << Describe(render) << ": pixel (row " << region.firstRow + r << ", col "
               << region.firstCol + c << ") is " << int{p[0]} << "," << int{p[1]} << ","
               << int{p[2]} << ", the reference gives " << int{want[0]} << "," << int{want[1]}
               << "," << int{want[2]};
      }
    }
  }
  return ::testing::AssertionSuccess();
}

struct KernelCase {
  const char* name;
  Kernel kernel;
  LONG vectorBits;
};

class BarKernel : public ::testing::TestWithParam<KernelCase> {
 protected:
  void SetUp() override {
    if (GetParam().vectorBits > QueryVectorBits()) GTEST_SKIP() << "no 256-bit vectors here";
  }
  Kernel kernel() const { return GetParam().kernel; }
};

TEST_P(BarKernel, EveryAngleNearTheOrigin) {
  for (LONG angle = 0; angle < 360; ++angle) {
    ASSERT_TRUE(MatchesReference(kernel(), {{252, 127, 50, 5, angle}, {0, 0, 45, 40}}));
  }
}

TEST_P(BarKernel, EverySpacingWithColoursAtTheirEdges) {
  constexpr std::array<LONG, 5> kColours = {0, 1, 127, 152, 252};
  for (LONG spacing = 3; spacing <= 99; ++spacing) {
    const LONG mix = spacing * 7;  // runs through every colour combination
    const Render render{{kColours[mix % 4], kColours[(mix / 4) % 4], kColours[(mix / 16) % 4],
                         spacing, (spacing * 37) % 360},
                        {spacing, 2 * spacing, 40, 24}};
    ASSERT_TRUE(MatchesReference(kernel(), render));
  }
}

TEST_P(BarKernel, FarFromTheOrigin) {
  constexpr std::array<std::array<LONG, 2>, 6> kCorners = {
      {{29000, 0}, {0, 29000}, {29000, 29000}, {29936, 29937}, {15000, 29900}, {1, 29950}}};
  constexpr std::array<LONG, 10> kAngles = {0, 1, 45, 89, 90, 91, 180, 235, 278, 359};
  for (const auto& corner : kCorners) {
    for (LONG angle : kAngles) {
      ASSERT_TRUE(
          MatchesReference(kernel(), {{252, 203, 101, 7, angle}, {corner[0], corner[1], 64, 64}}));
    }
  }
}

// Where the distance nearly vanishes (the first row at 90 and 270 degrees)
// or the angle is exact (the first column, the diagonal), the kernel leans on
// the reference; the bytes must not show it.
TEST_P(BarKernel, AlongTheAxesAndTheDiagonal) {
  for (LONG angle : {0, 90, 180, 270, 45, 135}) {
    ASSERT_TRUE(MatchesReference(kernel(), {{252, 127, 50, 4, angle}, {0, 0, 1000, 2}}));
    ASSERT_TRUE(MatchesReference(kernel(), {{252, 127, 50, 4, angle}, {0, 0, 2, 1000}}));
    ASSERT_TRUE(MatchesReference(kernel(), {{252, 127, 50, 4, angle}, {0, 0, 1, 1}}));
  }
  for (LONG i = 0; i < 2000; i += 97) {
    ASSERT_TRUE(MatchesReference(kernel(), {{252, 127, 50, 4, 278}, {i, i, 1, 1}}));
  }
}

// Widths that leave part of a vector over, at columns that do not start one.
TEST_P(BarKernel, ShortRowsWriteOnlyTheirOwnPixels) {
  for (LONG width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 127, 128, 129, 130, 131, 132, 133, 257}) {
    for (LONG col : {0, 3, 1001}) {
      ASSERT_TRUE(MatchesReference(kernel(), {{127, 1, 252, 6, 33}, {17, col, width, 1}}));
      ASSERT_TRUE(MatchesReference(kernel(), {{127, 1, 252, 6, 33}, {17, col, width, 3}}));
    }
  }
}

// The bounds give way only where the distance nearly vanishes beside a long
// radius: the first rows at 90 and 270 degrees, the origin.
TEST_P(BarKernel, FallbacksAreATinyShareOfALargeRender) {
  constexpr LONG kSide = 512;
  std::vector<BYTE> out(static_cast<size_t>(kSide) * kSide * 3);
  for (LONG angle : {278, 33, 90}) {
    const BarParameters bars{252, 127, 50, 5, angle};
    const BarRegion region{0, 0, kSide, kSide};
    const LONG fallbacks = kernel()(&bars, &region, out.data(), nullptr, nullptr);
    EXPECT_LT(fallbacks, kSide * kSide / 200) << "angle " << angle;
  }
}

// Pixels whose reference bytes fall one below v c / s: where that is a whole
// number and the extended roundings of v/s and of its product with c land
// below it.
LONG CountRoundedBelow(const Render& render) {
  const BarParameters& bars = render.bars;
  const BarRegion& region = render.region;
  const long double base = ComputeBarAngleBase(bars.angle);
  LONG count = 0;
  for (LONG r = 0; r < region.height; ++r) {
    for (LONG c = 0; c < region.width; ++c) {
      const float d = ComputeBarDistance(base, region.firstRow + r, region.firstCol + c);
      BYTE bytes[3];
      ShadeBarPixel(d, bars.red, bars.green, bars.blue, bars.spacing, bytes);
      const double period = 2.0 * bars.spacing;
      const double v = std::fabs(d - period * std::nearbyint(d / period));
      const LONG colours[3] = {bars.blue, bars.green, bars.red};  // as the pixel's bytes
      bool below = false;
      for (int k = 0; k < 3; ++k) {
        const double product = v * colours[k];  // exact
        const double whole = std::floor(product / bars.spacing);
        below |= std::fmod(product, bars.spacing) == 0 && bytes[k] != whole;
      }
      count += below;
    }
  }
  return count;
}

// Far out, where d has eight fraction bits, v lands on multiples of 1/8;
// with spacing 19, colour 152 gives whole products that the reference
// rounds below (77 and 177 give others), and the kernel must not miss one.
// It shades every whole product of such a colour the reference's way: a
// few in a hundred here, where a whole product is unusually common.
TEST_P(BarKernel, WholeProductsTheReferenceRoundsBelow) {
  const Render render{{152, 77, 177, 19, 235}, {29000, 29000, 256, 128}};
  const LONG below = CountRoundedBelow(render);
  ASSERT_GT(below, 0) << "the region shows none";
  LONG fallbacks = 0;
  ASSERT_TRUE(MatchesReference(kernel(), render, &fallbacks));
  EXPECT_GE(fallbacks, below);
  EXPECT_LT(fallbacks, render.region.width * render.region.height / 20);
}

// A colour beyond a byte keeps its low eight bits, as the reference's do.
TEST_P(BarKernel, ColoursBeyondAByte) {
  ASSERT_TRUE(MatchesReference(kernel(), {{300, 256, 255, 5, 278}, {0, 0, 20, 6}}));
}

TEST_P(BarKernel, AllocatesNothing) {
  std::vector<BYTE> out(64 * 64 * 3);
  quvo::test::ResetAllocationCounts();
  const BarParameters bars{252, 127, 50, 5, 278};
  const BarRegion region{0, 0, 64, 64};
  kernel()(&bars, &region, out.data(), nullptr, nullptr);
  EXPECT_EQ(quvo::test::AllocationsSeen(), 0);
}

// The row handed to beforeRow counts from the region's first, and comes
// before that row's pixels are written and after the last row's.
TEST_P(BarKernel, AnnouncesEachRowOfTheRegionBeforeItsPixels) {
  struct Watch {
    const BYTE* out;
    LONG width;
    LONG height;
    std::vector<LONG> rows;
    bool inOrder = true;
  };
  const BarParameters bars{252, 127, 50, 5, 33};
  const BarRegion region{40, 9, 11, 5};
  std::vector<BYTE> out(static_cast<size_t>(region.width) * region.height * 3, 0xA5);
  Watch watch{out.data(), region.width, region.height, {}};
  auto beforeRow = [](LONG row, void* context) {
    Watch* w = static_cast<Watch*>(context);
    w->rows.push_back(row);
    if (row < 0 || row >= w->height) {
      w->inOrder = false;
      return;
    }
    // No pixel of this colour is 0xA5 0xA5 0xA5: its blue is at most 50.
    const BYTE* start = w->out + static_cast<size_t>(row) * w->width * 3;
    const bool unwritten = start[0] == 0xA5 && start[1] == 0xA5 && start[2] == 0xA5;
    const bool lastWritten =
        row == 0 || !(start[-3] == 0xA5 && start[-2] == 0xA5 && start[-1] == 0xA5);
    w->inOrder &= unwritten && lastWritten;
  };
  kernel()(&bars, &region, out.data(), beforeRow, &watch);
  EXPECT_EQ(watch.rows, (std::vector<LONG>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(watch.inOrder);
}

INSTANTIATE_TEST_SUITE_P(Vectors, BarKernel,
                         ::testing::Values(KernelCase{"128Bit", RenderBarsRegion128, 128},
                                           KernelCase{"256Bit", RenderBarsRegion256, 256}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
