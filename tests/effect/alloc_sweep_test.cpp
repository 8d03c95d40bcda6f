// Every allocation the module makes, made to fail in turn. A build of the
// module whose mallocs and frees go through the allocation control is loaded
// as a host loads it, registered, its dialog opened (one paint), ~Preview
// pressed (another paint), and ~Apply or ~Cancel pressed. The n-th run fails
// the n-th allocation, until a run gets through with none failing. Each run
// is held against a table of what the n-th allocation is: the box shown,
// the rows painted, the host services called, the host's image and every
// block left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "alloc_control.h"
#include "dialog_driver.h"
#include "expected_pattern.h"
#include "fresh_thread.h"
#include "plugin.h"
#include "recording_host.h"
#include "registration.h"
#include "test_env.h"

namespace quvo::test {

std::ostream& operator<<(std::ostream& os, const LiveBlock& block) {
  return os << block.size << " bytes at " << block.address;
}

}  // namespace quvo::test

namespace {

using namespace quvo::test;

// Where the module allocates: the settings record at registration, the
// pattern of each preview paint, and for an apply the working copy and then
// its pattern.
enum class Site { Settings, PreviewPattern, WorkingCopy, ApplyPattern };
constexpr size_t kAllocationSites = 4;

const char* NameOf(Site site) {
  switch (site) {
    case Site::Settings:
      return "settings record";
    case Site::PreviewPattern:
      return "preview pattern";
    case Site::WorkingCopy:
      return "working copy";
    case Site::ApplyPattern:
      return "apply pattern";
  }
  return "?";
}

enum class Ending { Apply, Cancel };

struct Scenario {
  const char* name;
  Ending ending;
  // The module's allocations in the order a run makes them.
  std::vector<Site> allocations;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// The host's image.
constexpr LONG kImageWidth = 24;
constexpr LONG kImageHeight = 16;
constexpr LONG kMovedRed = 30;

size_t SizeOf(Site site) {
  switch (site) {
    case Site::Settings:
      return sizeof(RenderBarsSettings);
    case Site::PreviewPattern:
      return static_cast<size_t>(kPreviewWidth) * kPreviewHeight * 3;
    case Site::WorkingCopy:
    case Site::ApplyPattern:
      return static_cast<size_t>(kImageWidth) * kImageHeight * 3;
  }
  return 0;
}

HMODULE TestModule() { return LoadedModule(QUVO_ALLOCFAIL_MODULE_PATH); }

// The pattern the module renders at an angle, as the preview or the applied
// image shows it (no pixel of these sliders is scrubbed or transparent).
std::vector<BYTE> Pattern(LONG width, LONG height, LONG angle, LONG redPos) {
  return ExpectedPattern(width, height, angle, {.red = redPos});
}

// The adopted image is the host's from the moment it is handed over: the
// recording host frees it outside the control, so it is forgotten here,
// after checking that it is a live block of the module's.
PFN_ADOPTIMAGE forwardAdopt = nullptr;
int adoptedNotLive = 0;
void AdoptAndForget(BYTE* pixels, LONG width, LONG height) {
  const std::vector<LiveBlock> live = LiveBlocks();
  const LiveBlock block{pixels, static_cast<size_t>(width) * height * 3};
  if (std::find(live.begin(), live.end(), block) == live.end()) ++adoptedNotLive;
  ForgetAllocation(pixels);
  forwardAdopt(pixels, width, height);
}

struct RunResult {
  LONG registered = 0;
  ULONG entry = 0;
  std::vector<HostCall> calls;
  std::vector<std::vector<BYTE>> paints;
  std::vector<std::vector<BYTE>> adopted;
  std::vector<pm::MessageBoxRecord> boxes;
  std::vector<size_t> sizes;
  std::vector<LiveBlock> live;  // once the run is over
  int unknownFrees = 0;
  int adoptedNotLive = 0;
  void* settingsRecord = nullptr;
  std::array<LONG, 4> settings{};  // red, green, blue, spacing after the run
  bool imageUntouched = false;
  bool callUntouched = false;
};

// One run with the n-th allocation failing (0: none).
RunResult RunOnce(Ending ending, int failAt) {
  RunResult r;
  pm::ClearMessageBoxes();
  RecordingHost host;
  DialogDriver driver;
  std::vector<BYTE> image(static_cast<size_t>(kImageWidth) * kImageHeight * 3);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i * 7 + 1);
  const std::vector<BYTE> imageBefore = image;
  const PFN_PLUGINENTRY entry = PluginEntry(TestModule());
  if (!PluginInitializer(TestModule()) || !entry) {
    ADD_FAILURE() << "the module's entry points are missing";
    return r;
  }
  adoptedNotLive = 0;

  RunInFreshThread([&] {
    ResetAllocationCounts();
    FailNthAllocation(failAt);
    const Registration registration = RegisterPlugin(TestModule());
    const PluginRegistration* reg = registration.record;
    r.registered = registration.result;
    // A host runs nothing that did not register.
    if (r.registered == 0) {
      r.settingsRecord = reg->pluginData;
      EffectCall call =
          host.MakeCall(image, kImageWidth, kImageHeight, reg->pluginData, TestModule(), Anchor());
      call.transparent[0] = call.transparent[1] = call.transparent[2] = 255;
      forwardAdopt = call.AdoptImageProc;
      call.AdoptImageProc = AdoptAndForget;
      EffectCall callBefore = call;
      std::vector<Step> steps{
          [&] { pm::DragSliderTo(driver.Control(ID_REDSLIDER), kMovedRed); },
          [&] { pm::Click(driver.Control(ID_PREVIEW)); },
          [&] { pm::Click(driver.Control(ending == Ending::Apply ? ID_APPLY : ID_CANCEL)); },
      };
      r.entry = driver.Run([&] { return entry(&call); }, steps);
      r.callUntouched = std::memcmp(&call, &callBefore, sizeof call) == 0;
      const auto* s = static_cast<const RenderBarsSettings*>(reg->pluginData);
      r.settings = {s->red, s->green, s->blue, s->spacing};
    }
    FailNthAllocation(0);
  });

  r.calls = host.calls();
  for (const auto& paint : host.paints()) r.paints.push_back(paint.pixels);
  r.adopted = host.adopted();
  r.boxes = pm::MessageBoxesShown();
  r.sizes = AllocationSizes();
  r.live = LiveBlocks();
  r.unknownFrees = UnknownFrees();
  r.adoptedNotLive = adoptedNotLive;
  r.imageUntouched = image == imageBefore;
  return r;
}

// What a run must show when `failed` is the allocation that failed (none
// when every one succeeded) and, for a preview pattern, which paint's.
void CheckRun(const RunResult& r, Ending ending, std::optional<Site> failed, int failedPaint) {
  EXPECT_TRUE(r.imageUntouched) << "the module wrote into the host's image";
  EXPECT_EQ(r.unknownFrees, 0) << "a block freed twice, or not the module's";

  if (failed == Site::Settings) {
    EXPECT_EQ(r.registered, -1);
    EXPECT_TRUE(r.calls.empty()) << ::testing::PrintToString(r.calls);
    EXPECT_EQ(r.sizes.size(), 1u) << "nothing allocated after a failed registration";
    EXPECT_TRUE(r.live.empty()) << r.live.size() << " blocks left behind";
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text, ModuleString(STR_NOMEMORYREGISTER, TestModule()));
  } else {
    EXPECT_EQ(r.registered, 0);
    EXPECT_EQ(r.entry, 0u);
    EXPECT_TRUE(r.callUntouched) << "the module wrote into the EffectCall";
    const bool applyFailed = failed == Site::WorkingCopy || failed == Site::ApplyPattern;
    const bool applied = ending == Ending::Apply && !applyFailed;

    std::vector<HostCall> end;
    if (ending == Ending::Apply) {
      // A failed apply still shows the wait pointer, and nothing else.
      end.push_back(Pointer(SPTR_WAIT));
      if (applied) end = Concat(end, ApplyCalls(kImageWidth, kImageHeight));
      end.push_back(Pointer(SPTR_ARROW));
    }
    EXPECT_EQ(r.calls, Concat(OpeningCalls(), PreviewPaintCalls(), end));

    // The opening paint shows the stored settings, ~Preview the moved slider;
    // a render whose pattern cannot be allocated uses its angle all the same.
    ASSERT_EQ(r.paints.size(), 2u);
    static const std::vector<BYTE> shown[] = {
        Pattern(kPreviewWidth, kPreviewHeight, kFreshThreadAngles[0], 99),
        Pattern(kPreviewWidth, kPreviewHeight, kFreshThreadAngles[1], kMovedRed)};
    static const std::vector<BYTE> black(SizeOf(Site::PreviewPattern), 0);
    for (int i = 0; i < 2; ++i) {
      const bool isBlack = failed == Site::PreviewPattern && failedPaint == i;
      EXPECT_TRUE(r.paints[i] == (isBlack ? black : shown[i]))
          << "paint " << i << " should be " << (isBlack ? "black" : "the pattern");
    }

    if (applied) {
      static const std::vector<BYTE> result =
          Pattern(kImageWidth, kImageHeight, kFreshThreadAngles[2], kMovedRed);
      ASSERT_EQ(r.adopted.size(), 1u);
      EXPECT_TRUE(r.adopted[0] == result) << "the adopted image is not the pattern";
    } else {
      EXPECT_TRUE(r.adopted.empty());
    }
    EXPECT_EQ(r.adoptedNotLive, 0) << "the adopted image is not a block the module made";

    // Only the settings record lives on; the adopted image is the host's.
    EXPECT_EQ(r.live, (std::vector<LiveBlock>{{r.settingsRecord, sizeof(RenderBarsSettings)}}));

    // An apply stores the sliders before it allocates; a cancel stores none.
    const LONG red = ending == Ending::Apply ? kMovedRed : 99;
    EXPECT_EQ(r.settings, (std::array<LONG, 4>{red, 0, 0, 5}));

    if (applyFailed) {
      ASSERT_EQ(r.boxes.size(), 1u);
      EXPECT_EQ(r.boxes[0].text, ModuleString(STR_NOMEMORYAPPLY, TestModule()));
    } else {
      EXPECT_TRUE(r.boxes.empty()) << r.boxes[0].text;
    }
  }
  for (const pm::MessageBoxRecord& box : r.boxes) {
    EXPECT_FALSE(box.text.empty());
    EXPECT_FALSE(box.caption.has_value());
    EXPECT_EQ(box.parent, HWND_DESKTOP);
    EXPECT_EQ(box.owner, HWND_DESKTOP);
    EXPECT_EQ(box.id, 0u);
    EXPECT_EQ(box.style, MB_OK | MB_ERROR | MB_MOVEABLE);
  }
}

class EveryAllocationFails : public ::testing::TestWithParam<Scenario> {};

TEST_P(EveryAllocationFails, EachFailureIsAnsweredAndLeavesNothingBehind) {
  const Scenario& s = GetParam();
  std::set<Site> sitesFailed;
  size_t n = 1;
  for (;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " failing");
    const RunResult r = RunOnce(s.ending, static_cast<int>(n));
    if (r.sizes.size() < n) {
      // None failed: the run as it goes with memory to spare.
      EXPECT_EQ(r.sizes.size(), s.allocations.size());
      CheckRun(r, s.ending, std::nullopt, -1);
      break;
    }
    ASSERT_LE(n, s.allocations.size()) << "an allocation the table does not know";
    const Site site = s.allocations[n - 1];
    SCOPED_TRACE(NameOf(site));
    EXPECT_EQ(r.sizes[n - 1], SizeOf(site)) << "the allocation in this place is another one";
    int paint = -1;
    if (site == Site::PreviewPattern) {
      paint = static_cast<int>(
          std::count(s.allocations.begin(), s.allocations.begin() + (n - 1), site));
    }
    CheckRun(r, s.ending, site, paint);
    sitesFailed.insert(site);
  }
  EXPECT_EQ(n - 1, s.allocations.size()) << "fewer allocations than the table holds";
  if (s.ending == Ending::Apply) {
    EXPECT_EQ(sitesFailed.size(), kAllocationSites) << "an allocation site never failed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Module, EveryAllocationFails,
    ::testing::Values(Scenario{"PreviewThenApply",
                               Ending::Apply,
                               {Site::Settings, Site::PreviewPattern, Site::PreviewPattern,
                                Site::WorkingCopy, Site::ApplyPattern}},
                      Scenario{"PreviewThenCancel",
                               Ending::Cancel,
                               {Site::Settings, Site::PreviewPattern, Site::PreviewPattern}}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

}  // namespace
