// The preview's row function against a client of the window system's own:
// the pattern is rendered at row 0 at the client's size, streamed row by row,
// freed at the last row (or when row 0 comes again first), and a pattern that
// cannot be allocated paints black. Registration's failure is here too, since
// it needs the module's allocations under control.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "alloc_control.h"
#include "expected_pattern.h"
#include "fresh_thread.h"
#include "plugin.h"
#include "recording_host.h"
#include "registration.h"
#include "test_env.h"

namespace {

using namespace quvo::test;

constexpr LONG kFirstAngle = kFreshThreadAngles[0];
constexpr LONG kSecondAngle = kFreshThreadAngles[1];

// A dialog stand-in holding control 301 and a preview frame over it whose
// client is `width` x `height`, wired as the settings dialog wires them.
class PreviewFixture : public ::testing::Test {
 protected:
  static constexpr LONG kWidth = 100;
  static constexpr LONG kHeight = 80;

  void SetUp() override {
    Anchor();
    dialog_ = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "dialog", 0, 0, 0, 400, 300, NULLHANDLE,
                              HWND_TOP, DLG_RENDERBARS, nullptr, nullptr);
    // The frame stands one pixel inside the control's outline.
    WinCreateWindow(dialog_, WC_STATIC, "", WS_VISIBLE | SS_FGNDFRAME, 10, 10, kWidth + 2,
                    kHeight + 2, dialog_, HWND_TOP, ID_PREVIEWWINDOW, nullptr, nullptr);
    frame_ = pm::CreateFrameOverControl(dialog_, ID_PREVIEWWINDOW, ID_PREVIEWWINDOW,
                                        PreviewWindowProcedure);
    client_ = WinWindowFromID(frame_, FID_CLIENT);
    call_ = host_.MakeCall(image_, 1, 1, &settings_, Module(), Anchor());
    call_.transparent[2] = 0;
    WinSetWindowPtr(dialog_, QWL_USER, &call_);
    WinSetWindowPtr(client_, QWL_USER, &call_);
    ResetAllocationCounts();
  }
  void TearDown() override {
    FailNthAllocation(0);
    WinDestroyWindow(dialog_);
  }

  std::vector<BYTE> Row(LONG index) {
    std::vector<BYTE> row(static_cast<size_t>(kWidth) * 3, 0xEE);
    ApplyRenderBarsToPreview(client_, row.data(), index, kWidth);
    return row;
  }

  // Row `index` of the pattern at an angle, as the preview shows it.
  std::vector<BYTE> Expected(LONG index, LONG angle) const {
    std::vector<BYTE> row =
        ExpectedPattern(kWidth, 1, angle,
                        {settings_.red, settings_.green, settings_.blue, settings_.spacing}, index);
    ScrubAsThePreview(row, call_.transparent[2]);
    return row;
  }

  RecordingHost host_;
  RenderBarsSettings settings_{NULLHANDLE, NULLHANDLE, NULLHANDLE, 99, 50, 20, 5};
  std::vector<BYTE> image_ = {1, 2, 3};
  EffectCall call_{};
  HWND dialog_ = NULLHANDLE, frame_ = NULLHANDLE, client_ = NULLHANDLE;
};

TEST_F(PreviewFixture, RendersAtRowZeroStreamsEveryRowAndFreesAfterTheLast) {
  RunInFreshThread([&] {
    const RenderBarsSettings before = settings_;
    for (LONG row = 0; row < kHeight; ++row) {
      ASSERT_EQ(Row(row), Expected(row, kFirstAngle)) << "row " << row;
      if (row < kHeight - 1) {
        ASSERT_EQ(LiveAllocations(), 1u) << "row " << row;
      }
    }
    EXPECT_EQ(AllocationsSeen(), 1) << "one pattern for the whole paint";
    EXPECT_EQ(LiveAllocations(), 0u);
    EXPECT_EQ(std::memcmp(&before, &settings_, sizeof before), 0) << "a paint stores nothing";
    EXPECT_TRUE(host_.calls().empty()) << "no progress during a preview";
  });
}

TEST_F(PreviewFixture, APaintCutShortIsFreedWhenTheNextOneStarts) {
  RunInFreshThread([&] {
    for (LONG row = 0; row < 10; ++row) Row(row);
    EXPECT_EQ(LiveAllocations(), 1u);
    // The next paint renders anew (the next angle) and its pattern replaces
    // the abandoned one.
    EXPECT_EQ(Row(0), Expected(0, kSecondAngle));
    EXPECT_EQ(LiveAllocations(), 1u);
    for (LONG row = 1; row < kHeight; ++row) ASSERT_EQ(Row(row), Expected(row, kSecondAngle));
    EXPECT_EQ(LiveAllocations(), 0u);
  });
}

TEST_F(PreviewFixture, APatternThatCannotBeAllocatedPaintsBlackAndTheNextPaintRecovers) {
  RunInFreshThread([&] {
    FailNthAllocation(1);
    const std::vector<BYTE> black(static_cast<size_t>(kWidth) * 3, 0);
    // Byte 2 of black equals the transparent colour's byte 2 here, yet black
    // rows are not scrubbed.
    ASSERT_EQ(call_.transparent[2], 0);
    for (LONG row = 0; row < kHeight; ++row) ASSERT_EQ(Row(row), black) << "row " << row;
    EXPECT_EQ(LiveAllocations(), 0u);
    // The failed render still used up its angle.
    for (LONG row = 0; row < kHeight; ++row) ASSERT_EQ(Row(row), Expected(row, kSecondAngle));
    EXPECT_EQ(LiveAllocations(), 0u);
  });
}

TEST_F(PreviewFixture, ThePatternHasTheClientsSizeWhateverItIs) {
  // Resizing the frame resizes its client; the next paint follows it.
  WinSetWindowPos(frame_, NULLHANDLE, 0, 0, 30, 7, SWP_SIZE);
  SWP swp{};
  WinQueryWindowPos(client_, &swp);
  ASSERT_EQ(swp.cx, 30);
  ASSERT_EQ(swp.cy, 7);
  std::vector<BYTE> row(30 * 3);
  for (LONG y = 0; y < 7; ++y) ApplyRenderBarsToPreview(client_, row.data(), y, 30);
  EXPECT_EQ(AllocationsSeen(), 1);
  EXPECT_EQ(LiveAllocations(), 0u) << "freed at row 6, the last of a 7-row client";
}

TEST(ScrubColor, RaisesOnlyByteTwoAndOnlyWhenItEqualsTheTransparentByteTwo) {
  EffectCall call{};
  call.transparent[0] = 50;  // red: never compared
  call.transparent[1] = 60;
  call.transparent[2] = 70;  // blue, compared with the pixel's byte 2 (red)
  struct Case {
    std::array<BYTE, 3> in, out;
  };
  const Case cases[] = {
      {{1, 2, 70}, {1, 2, 71}}, {{70, 60, 50}, {70, 60, 50}}, {{70, 70, 69}, {70, 70, 69}},
      {{0, 0, 71}, {0, 0, 71}}, {{70, 60, 70}, {70, 60, 71}},
  };
  for (const Case& c : cases) {
    std::array<BYTE, 3> p = c.in;
    ScrubColor(&p[2], &p[1], &p[0], &call);
    EXPECT_EQ(p, c.out) << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
  }
}

TEST(Registration, WithoutMemoryShowsStringOneAndStillWritesTheTexts) {
  pm::ClearMessageBoxes();
  PluginRegistration reg;
  PrepareRegistration(reg, Module());
  ResetAllocationCounts();
  FailNthAllocation(1);
  EXPECT_EQ(InitilizePlugin(&reg), -1);
  FailNthAllocation(0);
  EXPECT_STREQ(reg.entryName, "PluginEntryPoint");
  EXPECT_STREQ(reg.menuText, "Quvo Render Bars...");
  EXPECT_STREQ(reg.pluginName, "Quvo Render Bars");
  EXPECT_EQ(reg.pluginFlag, 0);
  void* untouched;
  std::memset(&untouched, 0xA5, sizeof untouched);
  EXPECT_EQ(reg.pluginData, untouched);
  EXPECT_EQ(LiveAllocations(), 0u);
  const auto boxes = pm::MessageBoxesShown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, ModuleString(STR_NOMEMORYREGISTER));
  EXPECT_FALSE(boxes[0].text.empty());
  EXPECT_FALSE(boxes[0].caption.has_value());
  EXPECT_EQ(boxes[0].style, 0x4040u);
}

}  // namespace
