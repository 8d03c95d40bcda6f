// Applying the effect against a recording host: the order of host calls, what
// the delivered image holds, what is stored, and the failures.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "alloc_control.h"
#include "expected_pattern.h"
#include "fresh_thread.h"
#include "plugin.h"
#include "recording_host.h"
#include "test_env.h"

namespace {

using namespace quvo::test;

// The angle of the first render in a fresh thread.
constexpr LONG kFirstAngle = kFreshThreadAngles[0];

// A window holding the four sliders the module reads, with 100 increments
// each like the settings dialog's; every query they answer is recorded.
class SliderDialog {
 public:
  SliderDialog() {
    dialog_ = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "sliders", 0, 0, 0, 300, 200, NULLHANDLE,
                              HWND_TOP, DLG_RENDERBARS, nullptr, nullptr);
    SLDCDATA data{sizeof(SLDCDATA), 100, 0, 0, 0};
    for (ULONG id : {ID_REDSLIDER, ID_GREENSLIDER, ID_BLUESLIDER, ID_SPACINGSLIDER}) {
      HWND slider = WinCreateWindow(dialog_, WC_SLIDER, nullptr, WS_VISIBLE, 0, 0, 100, 20, dialog_,
                                    HWND_BOTTOM, id, &data, nullptr);
      original_ = WinSubclassWindow(slider, Record);
    }
    recorder_ = this;
  }
  ~SliderDialog() {
    WinDestroyWindow(dialog_);
    recorder_ = nullptr;
  }

  void Set(LONG red, LONG green, LONG blue, LONG spacing) {
    const std::pair<ULONG, LONG> positions[] = {{ID_REDSLIDER, red},
                                                {ID_GREENSLIDER, green},
                                                {ID_BLUESLIDER, blue},
                                                {ID_SPACINGSLIDER, spacing}};
    for (auto [id, position] : positions) {
      ASSERT_TRUE(SetSliderArm(WinWindowFromID(dialog_, id), position));
    }
    queried_.clear();
  }

  HWND handle() const { return dialog_; }
  const std::vector<ULONG>& queried() const { return queried_; }

 private:
  static MRESULT Record(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == SLM_QUERYSLIDERINFO)
      recorder_->queried_.push_back(WinQueryWindowUShort(hwnd, QWS_ID));
    return recorder_->original_(hwnd, msg, mp1, mp2);
  }

  static inline SliderDialog* recorder_ = nullptr;
  HWND dialog_ = NULLHANDLE;
  PFNWP original_ = nullptr;
  std::vector<ULONG> queried_;
};

std::vector<BYTE> Bytes(const void* p, size_t n) {
  auto* b = static_cast<const BYTE*>(p);
  return {b, b + n};
}

// An image whose every pixel differs from its neighbours.
std::vector<BYTE> MakeImage(LONG width, LONG height) {
  std::vector<BYTE> image(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i * 7 + 11);
  return image;
}

class Apply : public ::testing::Test {
 protected:
  // Applies in a fresh thread, so the render's angle is the first of the
  // sequence, and checks that neither the call record nor the host's image
  // was written.
  ULONG Run(EffectCall& call) {
    const std::vector<BYTE> callBefore = Bytes(&call, sizeof call);
    const std::vector<BYTE> imageBefore = Bytes(call.pixels, image_.size());
    ULONG result = 0;
    RunInFreshThread([&] { result = ApplyRenderBars(&call); });
    EXPECT_EQ(Bytes(&call, sizeof call), callBefore) << "the module wrote into the EffectCall";
    EXPECT_EQ(Bytes(call.pixels, image_.size()), imageBefore)
        << "the module wrote into the host's image";
    EXPECT_EQ(host_.wrongHostData(), 0);
    return result;
  }

  EffectCall MakeCall(LONG width, LONG height) {
    image_ = MakeImage(width, height);
    return host_.MakeCall(image_, width, height, &settings_, Module(), Anchor());
  }

  void SetUp() override { pm::ClearMessageBoxes(); }

  RecordingHost host_;
  RenderBarsSettings settings_{NULLHANDLE, NULLHANDLE, NULLHANDLE, 99, 0, 0, 5};
  std::vector<BYTE> image_;
};

TEST_F(Apply, DeliversThePatternAndCallsTheHostInOrder) {
  SliderDialog dialog;
  dialog.Set(30, 40, 50, 7);
  settings_.dialog = dialog.handle();
  EffectCall call = MakeCall(9, 4);

  EXPECT_EQ(Run(call), RecordingHost::kFinishResult);

  const std::vector<HostCall> expected = {
      Progress(0),      Progress(25), Progress(50), Progress(75),  // one per row, before its pixels
      kBeforeComposite, Progress(-1), Adopt(9, 4),  kFinish,
  };
  EXPECT_EQ(host_.calls(), expected);
  ASSERT_EQ(host_.adopted().size(), 1u);
  EXPECT_EQ(host_.adopted()[0], ReferencePattern({76, 101, 127, 7, kFirstAngle}, {0, 0, 9, 4}));
  EXPECT_EQ(dialog.queried(),
            (std::vector<ULONG>{ID_SPACINGSLIDER, ID_REDSLIDER, ID_GREENSLIDER, ID_BLUESLIDER}));
  EXPECT_EQ(
      (std::array<LONG, 4>{settings_.red, settings_.green, settings_.blue, settings_.spacing}),
      (std::array<LONG, 4>{30, 40, 50, 7}));
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
}

TEST_F(Apply, StoresTheSlidersWithTheSpacingRaisedToThree) {
  SliderDialog dialog;
  for (LONG spacing : {0, 1, 2, 3}) {
    dialog.Set(30, 40, 50, spacing);
    settings_.dialog = dialog.handle();
    EffectCall call = MakeCall(3, 2);
    Run(call);
    EXPECT_EQ(
        (std::array<LONG, 4>{settings_.red, settings_.green, settings_.blue, settings_.spacing}),
        (std::array<LONG, 4>{30, 40, 50, 3}))
        << "spacing slider at " << spacing;
  }
}

TEST_F(Apply, AnImageOfOnlyTheTransparentColourComesBackUnchanged) {
  EffectCall call = MakeCall(6, 4);
  for (size_t i = 0; i < image_.size(); i += 3) {
    image_[i] = 30;  // blue
    image_[i + 1] = 20;
    image_[i + 2] = 10;  // red
  }
  call.transparent[0] = 10;
  call.transparent[1] = 20;
  call.transparent[2] = 30;

  Run(call);

  EXPECT_EQ(host_.calls(), ApplyCalls(6, 4));
  ASSERT_EQ(host_.adopted().size(), 1u);
  EXPECT_EQ(host_.adopted()[0], image_);
}

// The record holds red, green, blue and a pixel blue, green, red: only the
// exact reversal matches.
TEST_F(Apply, TheTransparentColourMatchesOnlyItsExactReversal) {
  const std::array<BYTE, 3> pixels[] = {
      {30, 20, 10},  // the transparent colour: kept
      {10, 20, 30},  // same bytes, not reversed
      {30, 20, 11}, {31, 20, 10}, {30, 21, 10},
  };
  EffectCall call = MakeCall(5, 1);
  for (size_t i = 0; i < 5; ++i) std::memcpy(&image_[i * 3], pixels[i].data(), 3);
  call.transparent[0] = 10;
  call.transparent[1] = 20;
  call.transparent[2] = 30;
  // Red at full strength in every band, so no pattern pixel equals an input one.
  settings_ = {NULLHANDLE, NULLHANDLE, NULLHANDLE, 99, 99, 99, 3};

  Run(call);

  ASSERT_EQ(host_.adopted().size(), 1u);
  std::vector<BYTE> expected = ReferencePattern({252, 252, 252, 3, kFirstAngle}, {0, 0, 5, 1});
  std::memcpy(&expected[0], pixels[0].data(), 3);
  EXPECT_EQ(host_.adopted()[0], expected);
}

TEST_F(Apply, APatternPixelEqualToTheTransparentColourIsWrittenAllTheSame) {
  EffectCall call = MakeCall(8, 8);
  std::fill(image_.begin(), image_.end(), 255);  // white, not transparent
  // A black input pixel where the pattern is not black: it stays black.
  const std::vector<BYTE> pattern = ReferencePattern({252, 0, 0, 5, kFirstAngle}, {0, 0, 8, 8});
  size_t keep = 0;
  while (pattern[keep * 3 + 2] == 0) ++keep;
  std::fill_n(image_.begin() + keep * 3, 3, 0);
  call.transparent[0] = call.transparent[1] = call.transparent[2] = 0;  // black

  Run(call);

  ASSERT_EQ(host_.adopted().size(), 1u);
  const std::vector<BYTE>& out = host_.adopted()[0];
  // The origin is black in every pattern: the white pixel there turns black.
  EXPECT_EQ(Bytes(&out[0], 3), (std::vector<BYTE>{0, 0, 0}));
  EXPECT_EQ(Bytes(&out[keep * 3], 3), (std::vector<BYTE>{0, 0, 0}));
  std::vector<BYTE> expected = pattern;
  std::fill_n(expected.begin() + keep * 3, 3, 0);
  EXPECT_EQ(out, expected);
}

TEST_F(Apply, EmptyImagesGoThroughEveryHostCall) {
  for (auto [w, h] : {std::pair<LONG, LONG>{0, 0}, {0, 3}, {4, 0}}) {
    EffectCall call = MakeCall(w, h);
    const size_t before = host_.calls().size();
    Run(call);
    std::vector<HostCall> got(host_.calls().begin() + before, host_.calls().end());
    EXPECT_EQ(got, ApplyCalls(w, h)) << w << "x" << h;
  }
  EXPECT_EQ(host_.adopted().size(), 3u);
}

struct FailureCase {
  const char* what;
  LONG width, height;
  int failAllocation;  // 0: none made to fail
  int allocationsMade;
};

class ApplyFailure : public Apply, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ApplyFailure, ShowsTheBoxCallsNoServiceAndLeaksNothing) {
  const FailureCase& c = GetParam();
  EffectCall call = MakeCall(4, 4);
  call.width = c.width;  // the image itself stays 4 x 4: nothing may read past it
  call.height = c.height;
  settings_ = {NULLHANDLE, NULLHANDLE, NULLHANDLE, 30, 40, 50, 1};

  ResetAllocationCounts();
  FailNthAllocation(c.failAllocation);
  EXPECT_EQ(Run(call), 0u);
  FailNthAllocation(0);

  EXPECT_TRUE(host_.calls().empty()) << "first call: " << host_.calls()[0];
  EXPECT_EQ(AllocationsSeen(), c.allocationsMade);
  EXPECT_EQ(LiveAllocations(), 0u);
  const std::vector<pm::MessageBoxRecord> boxes = pm::MessageBoxesShown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, ModuleString(STR_NOMEMORYAPPLY));
  EXPECT_FALSE(boxes[0].text.empty());
  EXPECT_FALSE(boxes[0].caption.has_value());
  EXPECT_EQ(boxes[0].parent, HWND_DESKTOP);
  EXPECT_EQ(boxes[0].owner, HWND_DESKTOP);
  EXPECT_EQ(boxes[0].id, 0u);
  EXPECT_EQ(boxes[0].style, MB_OK | MB_ERROR | MB_MOVEABLE);
  EXPECT_EQ(boxes[0].style, 0x4040u);
  // The positions were stored before the copy was attempted.
  EXPECT_EQ(
      (std::array<LONG, 4>{settings_.red, settings_.green, settings_.blue, settings_.spacing}),
      (std::array<LONG, 4>{30, 40, 50, 3}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyFailure,
    ::testing::Values(FailureCase{"working copy", 4, 4, 1, 1}, FailureCase{"pattern", 4, 4, 2, 2},
                      FailureCase{"negative width", -4, 4, 0, 0},
                      FailureCase{"negative height", 4, -1, 0, 0},
                      FailureCase{"width x height x 3 past 32 bits", 40000, 40000, 0, 0},
                      FailureCase{"larger than the address space allows", 30000, 30000, 0, 0}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(TransparentPixel, ComparesEachByteWithItsReverse) {
  EffectCall call{};
  call.transparent[0] = 10;
  call.transparent[1] = 20;
  call.transparent[2] = 30;
  const struct {
    std::array<BYTE, 3> pixel;
    BOOL expected;
  } cases[] = {{{30, 20, 10}, TRUE},
               {{10, 20, 30}, FALSE},
               {{30, 20, 0}, FALSE},
               {{0, 20, 10}, FALSE},
               {{30, 0, 10}, FALSE}};
  for (const auto& c : cases) EXPECT_EQ(IsPixelTransparant(c.pixel.data(), &call), c.expected);
}

}  // namespace
