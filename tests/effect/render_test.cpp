// The bar pattern: colour scaling, the random angle, the pixels the pattern is
// known to take, and progress per row.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "expected_pattern.h"
#include "fresh_thread.h"
#include "plugin.h"
#include "recording_host.h"

namespace {

using namespace quvo::test;

using Pixel = std::array<int, 3>;  // blue, green, red

// Rows are packed with no padding, so a row is width * 3 bytes: at width 16, row 7, column 3
// starts at byte (112 + 3) * 3 = 345. The cast comes first so that the product is formed in
// size_t.
Pixel PixelAt(const BYTE* buffer, LONG width, LONG row, LONG col) {
  const BYTE* p = buffer + (static_cast<size_t>(width) * row + col) * 3;
  return {p[0], p[1], p[2]};
}

// Works out one pixel at a given angle, so it needs no buffer and draws nothing from the random
// sequence. Colours go in as red, green, blue but come back in the buffer's order, blue first.
Pixel ReferencePixel(LONG row, LONG col, LONG angle, LONG red, LONG green, LONG blue,
                     LONG spacing) {
  BYTE p[3];
  ComputeBarPixel(row, col, angle, red, green, blue, spacing, p);
  return {p[0], p[1], p[2]};
}

// Whether a render is the pattern at this angle. (An angle and the one 180
// degrees on give nearly the same pattern, so a small render cannot name its
// angle, but it can be checked against one.)
bool RenderedAt(const BYTE* buffer, LONG width, LONG height, LONG angle, LONG red, LONG green,
                LONG blue, LONG spacing) {
  // The size of the reference sets how much is compared, so `buffer` must hold at least width *
  // height * 3 bytes.
  const std::vector<BYTE> reference =
      ReferencePattern({red, green, blue, spacing, angle}, {0, 0, width, height});
  return std::equal(reference.begin(), reference.end(), buffer);
}

// The double nearest 2.55 lies slightly below it, so 20 * 2.55 is just under 51 and truncates to
// 50; 40, 60 and 80 fall one short in the same way. Rounding the product to double before
// truncating would give 51, so these rows also pin the precision of the calculation.
TEST(ColourScaling, TruncatesTheProductWithTheDoubleBelow255Hundredths) {
  struct Case {
    LONG position, value;
  } cases[] = {{0, 0}, {1, 2}, {20, 50}, {40, 101}, {50, 127}, {60, 152}, {80, 203}, {99, 252}};
  for (const Case& c : cases) EXPECT_EQ(ScaleSliderColour(c.position), c.value) << c.position;
}

// The sequence every test that counts on known angles takes from the shared
// table.
TEST(RandomAngle, AFreshThreadDrawsTheKnownSequence) {
  RunInFreshThread([] {
    std::vector<LONG> angles;
    for (int i = 0; i < 6; ++i) angles.push_back(GenerateRandomNumber() % 360);
    // The literal list is checked as well as the shared table, so an edit to the table alone
    // cannot quietly change what the other tests rely on.
    EXPECT_EQ(angles, (std::vector<LONG>{278, 358, 33, 235, 91, 227}));
    EXPECT_EQ(angles, std::vector<LONG>(kFreshThreadAngles.begin(), kFreshThreadAngles.end()));
  });
}

TEST(RandomAngle, EachRenderDrawsOneAngleEvenWhenItCannotAllocate) {
  RunInFreshThread([] {
    const LONG w = 12, h = 10;
    // A failed ASSERT leaves only this lambda, so the later renders still run. Each of them needs
    // the draws before it to have happened in order, one per render.
    auto renderAndCheck = [&](LONG angle) {
      BYTE* pattern = render_bars(nullptr, w, h, 252, 127, 50, 5);
      ASSERT_NE(pattern, nullptr);
      EXPECT_TRUE(RenderedAt(pattern, w, h, angle, 252, 127, 50, 5)) << angle;
      // The neighbouring angle must not match, which shows that a 12 x 10 render is large enough
      // to tell one degree apart.
      EXPECT_FALSE(RenderedAt(pattern, w, h, angle + 1, 252, 127, 50, 5)) << angle;
      std::free(pattern);
    };
    renderAndCheck(kFreshThreadAngles[0]);
    renderAndCheck(kFreshThreadAngles[1]);
    renderAndCheck(kFreshThreadAngles[2]);
    // A buffer too large to exist: the render fails and still uses its angle.
    EXPECT_EQ(render_bars(nullptr, 0x7FFFFFFF, 0x7FFFFFFF, 252, 127, 50, 5), nullptr);
    // Entry 3 of the table, 235, went to the failed render, so the next pattern is at 91.
    renderAndCheck(kFreshThreadAngles[4]);
    renderAndCheck(kFreshThreadAngles[5]);
  });
}

// This runs outside a fresh thread, so neither angle is known and only the difference between the
// two renders can be asserted.
TEST(RandomAngle, TheSameParametersRenderedTwiceDiffer) {
  const LONG w = 32, h = 32;
  BYTE* first = render_bars(nullptr, w, h, 252, 127, 50, 7);
  BYTE* second = render_bars(nullptr, w, h, 252, 127, 50, 7);
  ASSERT_TRUE(first && second);
  EXPECT_NE(std::vector<BYTE>(first, first + w * h * 3),
            std::vector<BYTE>(second, second + w * h * 3));
  std::free(first);
  std::free(second);
}

TEST(Pattern, FirstRenderOfAFreshThreadHasTheKnownPixels) {
  RunInFreshThread([] {
    const LONG w = 16, h = 8;
    BYTE* pattern = render_bars(nullptr, w, h, 252, 127, 50, 5);
    ASSERT_NE(pattern, nullptr);
    // The angle is 278, whose cosine is about 0.139, so d = 10 * 0.139 = 1.39 and the strength is
    // 1.39 / 5 = 0.278. That truncates to 13 of 50, 35 of 127 and 70 of 252.
    EXPECT_EQ(PixelAt(pattern, w, 0, 10), (Pixel{13, 35, 70}));
    EXPECT_EQ(PixelAt(pattern, w, 7, 3), (Pixel{44, 112, 223}));
    std::free(pattern);
  });
}

// On the diagonal d is simply the row number. With spacing 4, d = 7 is past the band centre and
// folds back to 8 - 7 = 1, a quarter strength: 252 gives 63, 127 gives 31 and 50 gives 12. At 12
// the wave has wrapped once, 12 - 8 = 4, and is at full strength again.
TEST(Pattern, PixelsThatDoNotDependOnTheAngle) {
  struct Case {
    const char* what;
    LONG row, col, spacing, red, green, blue;
    Pixel expected;
  } cases[] = {
      {"origin is black", 0, 0, 5, 252, 127, 50, {0, 0, 0}},
      {"diagonal: d = 7 with spacing 4", 7, 7, 4, 252, 127, 50, {12, 31, 63}},
      {"diagonal at the band centre carries the full colour",
       4,
       4,
       4,
       252,
       127,
       50,
       {50, 127, 252}},
      {"diagonal at twice the spacing is black", 8, 8, 4, 252, 127, 50, {0, 0, 0}},
      {"diagonal, next band centre", 12, 12, 4, 252, 127, 50, {50, 127, 252}},
      {"a colour of 0 stays 0", 4, 4, 4, 0, 127, 0, {0, 127, 0}},
  };
  for (const Case& c : cases) {
    for (LONG angle = 0; angle < 360; ++angle) {
      // ASSERT stops at the first bad angle; a broken formula could otherwise print a failure for
      // each of 360 angles in every case.
      ASSERT_EQ(ReferencePixel(c.row, c.col, angle, c.red, c.green, c.blue, c.spacing), c.expected)
          << c.what << ", angle " << angle;
    }
  }
}

// Row 0 has phi = 0, so d = col x |cos(2 A / 360 x 3.1415926)|: a triangle
// wave along the row. Computed here in plain double, it may differ from the
// exact bytes by one where a truncation falls close.
TEST(Pattern, RowZeroIsATriangleWaveOfTheScaledColumn) {
  const LONG spacing = 6, red = 252, green = 127, blue = 50;
  for (LONG angle : {0, 17, 45, 90, 133, 180, 278, 300, 359}) {
    const double scale = std::fabs(std::cos(2.0 * angle / 360.0 * 3.1415926));
    for (LONG col = 0; col < 200; ++col) {
      double d = col * scale;
      // The wave repeats every two spacings and its second half is mirrored. At angle 0, column 9
      // has d = 9, which folds to 12 - 9 = 3, so k = 0.5 and the pixel is 25, 63, 126.
      double v = std::fmod(d, 2.0 * spacing);
      if (v > spacing) v = 2.0 * spacing - v;
      const double k = v / spacing;
      const Pixel got = ReferencePixel(0, col, angle, red, green, blue, spacing);
      const Pixel want{int(k * blue), int(k * green), int(k * red)};
      for (int i = 0; i < 3; ++i) {
        ASSERT_NEAR(got[i], want[i], 1) << "angle " << angle << ", col " << col << ", byte " << i;
      }
    }
  }
}

TEST(Pattern, RenderBarsFillsEveryPixelAtTheAngleItDrew) {
  RunInFreshThread([] {
    // A row of 23 pixels takes 69 bytes, not a multiple of four, so padded rows would fail the
    // comparison. The three colours differ, so swapped channels would too.
    const LONG w = 23, h = 17, spacing = 3;
    BYTE* pattern = render_bars(nullptr, w, h, 101, 203, 2, spacing);
    ASSERT_NE(pattern, nullptr);
    EXPECT_TRUE(RenderedAt(pattern, w, h, kFreshThreadAngles[0], 101, 203, 2, spacing));
    std::free(pattern);
  });
}

// A null result means failure to the callers, so a render with no pixels must still return a
// pointer, and that pointer must be freed.
TEST(Pattern, EmptyRendersStillGiveABufferToFree) {
  for (auto [w, h] : {std::pair<LONG, LONG>{0, 0}, {0, 5}, {5, 0}}) {
    BYTE* pattern = render_bars(nullptr, w, h, 252, 127, 50, 5);
    EXPECT_NE(pattern, nullptr) << w << "x" << h;
    std::free(pattern);
  }
}

// 40000 x 40000 pixels need 4,800,000,000 bytes. Cut to 32 bits that becomes 505,032,704, a size
// that might well be granted and then overrun, so the size must be rejected and not wrapped.
TEST(Pattern, ImpossibleSizesAreAFailedAllocation) {
  for (auto [w, h] : {std::pair<LONG, LONG>{-1, 4}, {4, -1}, {40000, 40000}, {0x7FFFFFFF, 2}}) {
    EXPECT_EQ(render_bars(nullptr, w, h, 252, 127, 50, 5), nullptr) << w << "x" << h;
  }
}

class RenderProgress : public ::testing::Test {
 protected:
  // Renders a single column, since progress goes by rows, and returns the calls by value because
  // the host that recorded them ends with this function.
  std::vector<HostCall> ProgressOfRender(LONG height) {
    RecordingHost host;
    std::vector<BYTE> image(3);
    RenderBarsSettings settings{};
    EffectCall call = host.MakeCall(image, 1, height, &settings, NULLHANDLE, NULLHANDLE);
    BYTE* pattern = render_bars(&call, 1, height, 252, 127, 50, 5);
    EXPECT_NE(pattern, nullptr);
    std::free(pattern);
    EXPECT_EQ(host.wrongHostData(), 0);
    return host.calls();
  }
};

// Each row reports the share finished before it, row * 100 / 4, so the last row gives 75.
TEST_F(RenderProgress, FourRowsReportAQuarterEachAndNoHundred) {
  EXPECT_EQ(ProgressOfRender(4),
            (std::vector<HostCall>{Progress(0), Progress(25), Progress(50), Progress(75)}));
}

// Hundredths are not exact in binary, so rows 53 and 59 land just under the whole number and
// truncate to 52 and 58. Plain double slips on different rows, for instance 0.29 * 100 truncates
// to 28, so the list pins the precision as well as the formula.
TEST_F(RenderProgress, AHundredRowsFollowTheExtendedQuotient) {
  std::vector<HostCall> expected;
  for (LONG row = 0; row < 100; ++row)
    expected.push_back(Progress(row == 53 ? 52 : row == 59 ? 58 : row));
  EXPECT_EQ(ProgressOfRender(100), expected);
}

TEST_F(RenderProgress, APreviewRenderReportsNothing) {
  RecordingHost host;
  BYTE* pattern = render_bars(nullptr, 4, 4, 252, 127, 50, 5);
  std::free(pattern);
  EXPECT_TRUE(host.calls().empty());
}

// Colours are returned scaled but stay in the settings as slider positions, while a spacing below
// 3 is raised to 3 and written back only when `store` is TRUE. Positions 20, 60, 80 with spacing 0
// return 50, 152, 203 and 3; the settings keep 20, 60, 80, and their spacing becomes 3 or stays 0.
TEST(RenderParameters, StoredPositionsStandInWhenThereIsNoDialog) {
  struct Case {
    LONG red, green, blue, spacing;
    LONG wantRed, wantGreen, wantBlue, wantSpacing;
  } cases[] = {
      {99, 0, 0, 5, 252, 0, 0, 5},      {30, 40, 50, 1, 76, 101, 127, 3},
      {20, 60, 80, 0, 50, 152, 203, 3}, {1, 2, 3, 2, 2, 5, 7, 3},
      {0, 0, 0, 3, 0, 0, 0, 3},         {99, 99, 99, 99, 252, 252, 252, 99},
  };
  for (const Case& c : cases) {
    for (BOOL store : {FALSE, TRUE}) {
      // Built anew for each pass, because the storing pass may change the spacing.
      RenderBarsSettings settings{NULLHANDLE, NULLHANDLE, NULLHANDLE, c.red,
                                  c.green,    c.blue,     c.spacing};
      EffectCall call{};
      call.pluginData = &settings;
      LONG red, green, blue, spacing;
      GetRenderBarsStuff(store, &call, &red, &green, &blue, &spacing);
      EXPECT_EQ((std::array<LONG, 4>{red, green, blue, spacing}),
                (std::array<LONG, 4>{c.wantRed, c.wantGreen, c.wantBlue, c.wantSpacing}));
      const LONG storedSpacing = store ? c.wantSpacing : c.spacing;
      EXPECT_EQ(
          (std::array<LONG, 4>{settings.red, settings.green, settings.blue, settings.spacing}),
          (std::array<LONG, 4>{c.red, c.green, c.blue, storedSpacing}))
          << "store " << store;
    }
  }
}

// The pattern the tests expect for slider positions comes through the
// module's own parameter function: the spacing slider's 0, 1 and 2 render
// as 3, exactly as an apply with those stored positions delivers it.
TEST(ExpectedPattern, TakesSliderPositionsToParametersAsTheModuleDoes) {
  struct Case {
    SliderPositions positions;
    BarParameters parameters;  // at angle 0
  } cases[] = {
      {{99, 0, 0, 5}, {252, 0, 0, 5}},      {{30, 40, 50, 0}, {76, 101, 127, 3}},
      {{30, 40, 50, 1}, {76, 101, 127, 3}}, {{0, 99, 20, 2}, {0, 252, 50, 3}},
      {{1, 2, 3, 3}, {2, 5, 7, 3}},         {{99, 99, 99, 99}, {252, 252, 252, 99}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "spacing slider at " << c.positions.spacing);
    EXPECT_EQ(ParametersFor(c.positions, 0), c.parameters);
    const LONG w = 20, h = 12;
    RenderBarsSettings settings{NULLHANDLE,         NULLHANDLE,        NULLHANDLE,
                                c.positions.red,    c.positions.green, c.positions.blue,
                                c.positions.spacing};
    RecordingHost host;
    const std::vector<BYTE> image(static_cast<size_t>(w) * h * 3, 0);
    EffectCall call = host.MakeCall(image, w, h, &settings, NULLHANDLE, NULLHANDLE);
    // The source image is all 0 and no pattern byte exceeds 252, so nothing here can equal a
    // transparent byte of 255.
    call.transparent[0] = call.transparent[1] = call.transparent[2] = 255;
    RunInFreshThread([&] { ApplyRenderBars(&call); });
    ASSERT_EQ(host.adopted().size(), 1u);
    const std::vector<BYTE> expected = ExpectedPattern(w, h, kFreshThreadAngles[0], c.positions);
    EXPECT_EQ(host.adopted()[0], expected);
    // The table's parameters carry angle 0, so the drawn angle is filled in before the pattern is
    // built a second way, from parameters and not from slider positions.
    BarParameters bars = c.parameters;
    bars.angle = kFreshThreadAngles[0];
    EXPECT_EQ(expected, ReferencePattern(bars, {0, 0, w, h}));
  }
}

}  // namespace
