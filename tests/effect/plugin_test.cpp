// The whole module as a host meets it: loaded from its file, registered,
// run through its exported entry, and its dialog used by a person through
// the window system's automation: opening, ~Preview, slider moves, ~Apply,
// ~Cancel, Esc, Enter, mnemonics and the title bar's close.
#include "plugin.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "dialog_driver.h"
#include "expected_pattern.h"
#include "fresh_thread.h"
#include "recording_host.h"
#include "registration.h"
#include "test_env.h"

namespace {

using namespace quvo::test;
using pm::Click;
using pm::DragSliderTo;

// The host image is 24 x 16 pixels of three bytes, so 1152 bytes with no padding between rows.
constexpr LONG kImageWidth = 24;
constexpr LONG kImageHeight = 16;

PFN_INITIALIZEPLUGIN Initilize() { return PluginInitializer(Module()); }
PFN_PLUGINENTRY Entry() { return PluginEntry(Module()); }

// Returns the record even when the result is not 0: an ASSERT cannot be used in a function that
// returns a value, so a failed registration is reported here and the caller goes on with the
// record.
PluginRegistration* Register() {
  const Registration registration = RegisterPlugin(Module());
  EXPECT_EQ(registration.result, 0);
  return registration.record;
}

// The reference is to the live settings block, not a copy, so a test reads what the module has
// stored at the moment of reading. The cast relies on pluginData pointing to a RenderBarsSettings.
RenderBarsSettings& SettingsOf(const PluginRegistration* reg) {
  return *static_cast<RenderBarsSettings*>(reg->pluginData);
}

// Going through the entry puts the wait pointer before the apply's own host calls and the arrow
// after them. Calling ApplyRenderBars directly gives ApplyCalls alone.
std::vector<HostCall> ApplyWithPointers(LONG width, LONG height) {
  return Concat(std::vector<HostCall>{Pointer(SPTR_WAIT)}, ApplyCalls(width, height),
                std::vector<HostCall>{Pointer(SPTR_ARROW)});
}

// The dialog's control 301, the place the preview frame (which may carry the
// same id) stands over.
HWND PreviewPlace(HWND dialog) {
  // Walks the dialog's children from the top of the Z order. The id by itself could pick the
  // preview frame, so the class has to match as well; NULLHANDLE comes back when no child has
  // both.
  for (HWND w = WinQueryWindow(dialog, QW_TOP); w; w = WinQueryWindow(w, QW_NEXT)) {
    if (WinQueryWindowUShort(w, QWS_ID) == ID_PREVIEWWINDOW && pm::ClassOf(w) == "#static")
      return w;
  }
  return NULLHANDLE;
}

// The arguments are not in the record's order: the record is message, mp1, mp2, result.
// Command(ID_CANCEL, 2, kFromKey) gives {WM_COMMAND, ID_CANCEL, kFromKey, 2}, where 2 is the
// dialog procedure's answer.
DialogMessage Command(USHORT id, MRESULT result, MPARAM mp2) {
  return {WM_COMMAND, MPFROMSHORT(id), mp2, result};
}
// The low half of a command's mp2 tells its source and the high half whether the pointer was used,
// so a clicked button and the same button worked by key differ only in the TRUE or FALSE.
const MPARAM kFromButton = MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE);
const MPARAM kFromKey = MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE);
// The record of a dialog that opened starts with this message; a dialog that never came up leaves
// no messages at all.
const DialogMessage kInit{WM_INITDLG, 0, 1, 1};

class Plugin : public ::testing::Test {
 protected:
  // Each test registers anew and so gets a settings block of its own, starting at red 99, green 0,
  // blue 0 and spacing 5 whatever an earlier test applied.
  void SetUp() override {
    pm::ClearMessageBoxes();
    reg_ = Register();
    image_.assign(static_cast<size_t>(kImageWidth) * kImageHeight * 3, 0);
    // Neighbouring bytes differ by 7 modulo 256, so a pixel's three bytes are never all equal and
    // none matches the transparent 255,255,255 set below. A lone 255 does occur: bytes 144 to 146
    // are 241, 248, 255.
    for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<BYTE>(i * 7 + 1);
    call_ = host_.MakeCall(image_, kImageWidth, kImageHeight, reg_->pluginData, Module(), Anchor());
    // A colour the image never holds at byte 2 of any pixel... except none:
    // every pixel takes the pattern.
    call_.transparent[0] = call_.transparent[1] = call_.transparent[2] = 255;
    // The first pixel turns from 1,8,15 into a grey of 16, which is still not the transparent
    // colour, so it takes the pattern too.
    image_[0] = image_[1] = image_[2] = 0x10;
  }

  // Runs the entry in a fresh thread, so renders take the known angles.
  ULONG Run(std::vector<Step> steps) {
    // The entry blocks in the dialog while the driver works through the steps, so whatever needs a
    // live window must be read inside a step. The result is 0 after an apply and after a cancel
    // alike; the host's calls and adopted images tell the two apart.
    ULONG result = 0;
    RunInFreshThread([&] { result = driver_.Run([&] { return Entry()(&call_); }, steps); });
    return result;
  }

  RecordingHost host_;
  DialogDriver driver_;
  PluginRegistration* reg_ = nullptr;
  std::vector<BYTE> image_;
  EffectCall call_{};
};

// The checks use byte offsets instead of member names, so a member that moves or changes size
// fails here even if the module and the tests still agree with each other.
TEST(Registration, FillsTheRecordByItsLayoutAndLeavesTheHostsBytes) {
  std::array<uint8_t, sizeof(PluginRegistration)> bytes;
  auto* reg = reinterpret_cast<PluginRegistration*>(bytes.data());
  PrepareRegistration(*reg, Module());
  ASSERT_EQ(Initilize()(reg), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[260]), "PluginEntryPoint");
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[360]), "Quvo Render Bars...");
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[460]), "Quvo Render Bars");
  EXPECT_EQ(bytes[568], 0);
  // Bytes 0 to 3 take the settings address, and the 256 bytes from there to the first text must
  // keep the 0xA5 they held before the call. The same goes for the three bytes after the zero at
  // 568.
  for (size_t i = 4; i < 260; ++i) ASSERT_EQ(bytes[i], 0xA5) << "byte " << i;
  for (size_t i = 569; i < 572; ++i) ASSERT_EQ(bytes[i], 0xA5) << "byte " << i;
  // Past each text's terminator the host's bytes stay.
  EXPECT_EQ(bytes[260 + sizeof "PluginEntryPoint"], 0xA5);

  // The address fills four bytes of the record. It is copied out as a 32-bit number and widened to
  // pointer size before it is used.
  uint32_t address;
  std::memcpy(&address, &bytes[0], 4);
  const auto* settings = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(address));
  // Three handles not yet set, then red, green, blue and spacing, 28 bytes in all. Comparing the
  // raw memory checks the order and width of the fields as well as their values.
  const int32_t expected[7] = {0, 0, 0, 99, 0, 0, 5};
  EXPECT_EQ(std::memcmp(settings, expected, sizeof expected), 0);
  // Kept to the end, as every registration is.
  KeepRegistration(*reg);
}

// With a shared block, an apply through one registration would change the positions that the
// other's dialog opens on.
TEST(Registration, TwoRegistrationsGetRecordsOfTheirOwn) {
  PluginRegistration* a = Register();
  PluginRegistration* b = Register();
  EXPECT_NE(a->pluginData, b->pluginData);
}

// A name that must not resolve is as much a part of the check as one that must: exporting one of
// the last three fails the test.
TEST(Module, ExportsItsEntryPointsByName) {
  EXPECT_NE(Initilize(), nullptr);
  EXPECT_NE(Entry(), nullptr);
  EXPECT_EQ(pm::QueryProcAddr(Module(), "InitializePlugin"), nullptr);
  EXPECT_EQ(pm::QueryProcAddr(Module(), "LoadGenericDialog"), nullptr);
  EXPECT_EQ(pm::QueryProcAddr(Module(), "GenericDialogProcedure"), nullptr);
}

TEST_F(Plugin, OpensOnTheSettingsWithThePreviewPaintedOnce) {
  // These are filled in while the dialog is open and checked after the run, when its windows no
  // longer exist. The call list is copied because the host may go on recording after the step.
  std::vector<HostCall> callsWhenOpen;
  HWND focus = NULLHANDLE, active = NULLHANDLE, red = NULLHANDLE;
  bool previewShowing = false;
  const ULONG result = Run({
      [&] {
        callsWhenOpen = host_.calls();
        focus = WinQueryFocus(HWND_DESKTOP);
        red = driver_.Control(ID_REDSLIDER);
        active = WinQueryActiveWindow(HWND_DESKTOP);
        previewShowing = WinIsWindowVisible(host_.previewFrame());
        Click(driver_.Control(ID_CANCEL));
      },
  });
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(callsWhenOpen, OpeningCalls());
  EXPECT_EQ(host_.slidersAtInit(), (std::vector<LONG>{99, 0, 0, 5}));
  EXPECT_TRUE(host_.activeAtCreatePreview());
  EXPECT_TRUE(previewShowing);
  EXPECT_NE(red, NULLHANDLE);
  EXPECT_EQ(focus, red) << "the first tab stop has the focus";
  EXPECT_EQ(active, driver_.dialog());

  ASSERT_EQ(host_.paints().size(), 1u);
  const auto& paint = host_.paints()[0];
  // The opening paint takes the first angle of the thread, so later renders start from the second.
  // ExpectedPattern is given slider positions, where ReferencePattern in the apply tests is given
  // colours: a slider at 99 is a colour of 252.
  EXPECT_EQ(paint.pixels,
            ExpectedPattern(kPreviewWidth, kPreviewHeight, kFreshThreadAngles[0], {99, 0, 0, 5}));
  // The settings remember the dialog of this run, which is gone now.
  const RenderBarsSettings& s = SettingsOf(reg_);
  EXPECT_EQ(s.dialog, driver_.dialog());
  EXPECT_EQ(s.previewFrame, host_.previewFrame());
  EXPECT_EQ(s.previewClient, paint.client);
  // The handles stay in the settings after their windows are destroyed, so a nonzero handle there
  // does not mean a live window.
  EXPECT_FALSE(WinIsWindow(Anchor(), s.dialog));
  EXPECT_FALSE(WinIsWindow(Anchor(), s.previewFrame));
}

TEST_F(Plugin, ThePreviewFrameStandsInsideControl301AndIsOwnedByTheDialog) {
  RECTL place{}, frame{};
  HWND owner = NULLHANDLE, clientParent = NULLHANDLE;
  Run({[&] {
    place = pm::DesktopRectOf(PreviewPlace(driver_.dialog()));
    frame = pm::DesktopRectOf(host_.previewFrame());
    owner = WinQueryWindow(host_.previewFrame(), QW_OWNER);
    clientParent = WinQueryWindow(SettingsOf(reg_).previewClient, QW_PARENT);
    pm::PressKey(pm::Key::Esc);
  }});
  EXPECT_EQ(owner, driver_.dialog());
  EXPECT_EQ(clientParent, host_.previewFrame());
  // The frame lies one pixel inside the control on every side. The y axis points up, so the bottom
  // edge grows by one and the top edge shrinks by one: a control 100 pixels wide holds a frame of
  // 98.
  EXPECT_EQ(frame.xLeft, place.xLeft + 1);
  EXPECT_EQ(frame.yBottom, place.yBottom + 1);
  EXPECT_EQ(frame.xRight, place.xRight - 1);
  EXPECT_EQ(frame.yTop, place.yTop - 1);
}

TEST_F(Plugin, EveryPreviewPressPaintsANewPatternAndStoresNothing) {
  std::vector<HostCall> afterMoves;
  const ULONG result = Run({
      [&] { DragSliderTo(driver_.Control(ID_GREENSLIDER), 60); },
      [&] {
        // Taken in the step after the drag, and before the click, so that it would include a paint
        // caused by the move alone.
        afterMoves = host_.calls();
        Click(driver_.Control(ID_PREVIEW));
      },
      [&] { Click(driver_.Control(ID_PREVIEW)); },
      [&] { Click(driver_.Control(ID_CANCEL)); },
  });
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(afterMoves, OpeningCalls()) << "moving a slider paints nothing";
  EXPECT_EQ(host_.calls(), Concat(OpeningCalls(), PreviewPaintCalls(), PreviewPaintCalls()));
  ASSERT_EQ(host_.paints().size(), 3u);
  // The press reads the sliders as they stand, with green at 60, and takes the second angle. The
  // next press has the same positions and differs only in its angle.
  EXPECT_EQ(host_.paints()[1].pixels,
            ExpectedPattern(kPreviewWidth, kPreviewHeight, kFreshThreadAngles[1], {99, 60, 0, 5}));
  EXPECT_EQ(host_.paints()[2].pixels,
            ExpectedPattern(kPreviewWidth, kPreviewHeight, kFreshThreadAngles[2], {99, 60, 0, 5}));
  // Makes sure that the second and third angles give different pictures; otherwise the two
  // comparisons above could not tell a new render from a repeated one.
  EXPECT_NE(host_.paints()[1].pixels, host_.paints()[2].pixels);
  const RenderBarsSettings& s = SettingsOf(reg_);
  // Green is still 0 although two previews were drawn with 60: a preview passes the positions to
  // the render without storing them, and cancelling leaves the settings as they were.
  EXPECT_EQ((std::array<LONG, 4>{s.red, s.green, s.blue, s.spacing}),
            (std::array<LONG, 4>{99, 0, 0, 5}));
  EXPECT_EQ(driver_.messages(),
            (std::vector<DialogMessage>{kInit, Command(ID_PREVIEW, 1, kFromButton),
                                        Command(ID_PREVIEW, 1, kFromButton),
                                        Command(ID_CANCEL, 2, kFromButton)}));
}

TEST_F(Plugin, ApplyStoresTheSlidersAndDeliversTheImage) {
  int applyStarts = 0;
  const ULONG result = Run({
      [&] { DragSliderTo(driver_.Control(ID_REDSLIDER), 30); },
      [&] { DragSliderTo(driver_.Control(ID_GREENSLIDER), 40); },
      [&] { DragSliderTo(driver_.Control(ID_BLUESLIDER), 50); },
      [&] {
        // The spacing slider by keys: Home, then one step right.
        Click(driver_.Control(ID_SPACINGSLIDER));
        // Home takes the slider to 0 and Right to 1, a position below the smallest spacing that is
        // stored.
        pm::PressKey(pm::Key::Home);
        pm::PressKey(pm::Key::Right);
      },
      [&] {
        // When the apply starts, the dialog is hidden but still there to be
        // read, and the preview is gone.
        host_.OnCall([&](const HostCall& c) {
          // The wait pointer is the first host call of an apply, so this is the moment to look at
          // the windows. Other calls pass through unchecked, and the counter proves that the
          // checks ran exactly once.
          if (c != Pointer(SPTR_WAIT)) return;
          EXPECT_TRUE(WinIsWindow(Anchor(), driver_.dialog()));
          EXPECT_FALSE(WinIsWindowVisible(driver_.dialog()));
          EXPECT_FALSE(WinIsWindow(Anchor(), host_.previewFrame()));
          EXPECT_EQ(driver_.SliderPosition(ID_REDSLIDER), 30);
          ++applyStarts;
        });
        EXPECT_EQ(driver_.SliderPosition(ID_REDSLIDER), 30);
        EXPECT_EQ(driver_.SliderPosition(ID_GREENSLIDER), 40);
        EXPECT_EQ(driver_.SliderPosition(ID_BLUESLIDER), 50);
        EXPECT_EQ(driver_.SliderPosition(ID_SPACINGSLIDER), 1);
        // Drops the calls made while opening, so that the list compared below begins with the wait
        // pointer.
        host_.ClearCalls();
        Click(driver_.Control(ID_APPLY));
      },
  });
  // The hook refers to a local of this test while the host belongs to the fixture and outlives it,
  // so the hook is taken off before the test goes on to another run.
  host_.OnCall(nullptr);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(applyStarts, 1);
  EXPECT_EQ(host_.calls(), ApplyWithPointers(kImageWidth, kImageHeight));
  ASSERT_EQ(host_.adopted().size(), 1u);
  // The opening preview used the first angle, so the apply has the second. The expected pattern is
  // asked for with the slider's own 1, while the settings below must hold 3, the value to which
  // the module raises a smaller spacing.
  std::vector<BYTE> expected =
      ExpectedPattern(kImageWidth, kImageHeight, kFreshThreadAngles[1], {30, 40, 50, 1});
  EXPECT_EQ(host_.adopted()[0], expected);
  const RenderBarsSettings& s = SettingsOf(reg_);
  EXPECT_EQ((std::array<LONG, 4>{s.red, s.green, s.blue, s.spacing}),
            (std::array<LONG, 4>{30, 40, 50, 3}));
  EXPECT_EQ(driver_.messages(),
            (std::vector<DialogMessage>{kInit, Command(ID_APPLY, 1, kFromButton)}));
  EXPECT_FALSE(WinIsWindow(Anchor(), host_.previewFrame()));

  // The next run opens on what was applied.
  host_.ClearCalls();
  // The second run uses the same registration, so its spacing slider opens at the stored 3 and not
  // at the 1 that was chosen.
  EXPECT_EQ(Run({[] { pm::PressKey(pm::Key::Esc); }}), 0u);
  EXPECT_EQ(host_.slidersAtInit(), (std::vector<LONG>{30, 40, 50, 3}));
}

// Three renders in one thread take three angles in turn: the opening preview the first, the
// pressed preview the second, the apply the third. The applied image is therefore not the one last
// previewed.
TEST_F(Plugin, PreviewThenApplyRendersAtAnotherAngle) {
  Run({
      [&] { Click(driver_.Control(ID_PREVIEW)); },
      [&] { Click(driver_.Control(ID_APPLY)); },
  });
  ASSERT_EQ(host_.paints().size(), 2u);
  ASSERT_EQ(host_.adopted().size(), 1u);
  EXPECT_EQ(host_.adopted()[0],
            ExpectedPattern(kImageWidth, kImageHeight, kFreshThreadAngles[2], {99, 0, 0, 5}));
  // Guards the comparison above: if the second and third angles drew the same image, reusing the
  // preview's angle would go unnoticed.
  EXPECT_NE(ExpectedPattern(kImageWidth, kImageHeight, kFreshThreadAngles[1], {99, 0, 0, 5}),
            host_.adopted()[0]);
}

// One way to end the dialog. The action gets the driver as an argument because the table is built
// outside the fixture, and it must close the dialog by itself, as no later step does.
struct EndCase {
  const char* name;
  std::function<void(DialogDriver&)> act;
  std::vector<DialogMessage> messages;  // after WM_INITDLG
  bool applies;
};

class Ending : public Plugin, public ::testing::WithParamInterface<EndCase> {};

TEST_P(Ending, EndsTheDialogAsAPersonWouldExpect) {
  const EndCase& c = GetParam();
  const ULONG result = Run({[&] {
    // Cleared after the opening calls and before the action, so a case that only cancels can
    // demand an empty list.
    host_.ClearCalls();
    c.act(driver_);
  }});
  EXPECT_EQ(result, 0u);
  std::vector<DialogMessage> messages{kInit};
  messages.insert(messages.end(), c.messages.begin(), c.messages.end());
  EXPECT_EQ(driver_.messages(), messages);
  // The dialog must have closed on the action alone.
  EXPECT_EQ(driver_.stepsRun(), 1u);
  const RenderBarsSettings& s = SettingsOf(reg_);
  EXPECT_FALSE(WinIsWindow(Anchor(), s.previewFrame));
  EXPECT_FALSE(WinIsWindow(Anchor(), s.dialog));
  if (c.applies) {
    EXPECT_EQ(host_.calls(), ApplyWithPointers(kImageWidth, kImageHeight));
    EXPECT_EQ(host_.adopted().size(), 1u);
  } else {
    EXPECT_TRUE(host_.calls().empty()) << ::testing::PrintToString(host_.calls());
    EXPECT_TRUE(host_.adopted().empty());
    EXPECT_EQ((std::array<LONG, 4>{s.red, s.green, s.blue, s.spacing}),
              (std::array<LONG, 4>{99, 0, 0, 5}));
  }
}

// Esc does not go through a button, so its cancel command names another source and no pointer,
// unlike the click on ~Cancel or its mnemonic.
const MPARAM kFromOther = MPFROM2SHORT(CMDSRC_OTHER, FALSE);

// Several ways lead to the same command and differ only in its mp2. The title bar's close is the
// one case with two messages: WM_CLOSE is answered with 1, and a cancel command follows. The names
// become test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Plugin, Ending,
    ::testing::Values(EndCase{"CancelClicked",
                              [](DialogDriver& d) { Click(d.Control(ID_CANCEL)); },
                              {Command(ID_CANCEL, 2, kFromButton)},
                              false},
                      EndCase{"Escape",
                              [](DialogDriver&) { pm::PressKey(pm::Key::Esc); },
                              {Command(ID_CANCEL, 2, kFromOther)},
                              false},
                      EndCase{"TitleBarClose",
                              [](DialogDriver& d) { pm::CloseByTitleBar(d.dialog()); },
                              {DialogMessage{WM_CLOSE, 0, 0, 1}, Command(ID_CANCEL, 2, 0)},
                              false},
                      EndCase{"AltC",
                              [](DialogDriver&) { pm::PressMnemonic('c'); },
                              {Command(ID_CANCEL, 2, kFromKey)},
                              false},
                      EndCase{"EnterOnTheRedSlider",
                              [](DialogDriver&) { pm::PressKey(pm::Key::Enter); },
                              {Command(ID_APPLY, 1, kFromKey)},
                              true},
                      EndCase{"AltA",
                              [](DialogDriver&) { pm::PressMnemonic('A'); },
                              {Command(ID_APPLY, 1, kFromKey)},
                              true},
                      EndCase{"ApplyClicked",
                              [](DialogDriver& d) { Click(d.Control(ID_APPLY)); },
                              {Command(ID_APPLY, 1, kFromButton)},
                              true},
                      EndCase{"TabToApplyThenSpace",
                              [](DialogDriver&) {
                                // Red, green, blue, spacing, ~Apply.
                                for (int i = 0; i < 4; ++i) pm::PressKey(pm::Key::Tab);
                                pm::PressKey(pm::Key::Space);
                              },
                              {Command(ID_APPLY, 1, kFromKey)},
                              true},
                      EndCase{"BackTabToApplyThenSpace",
                              [](DialogDriver&) {
                                // Backwards from red: ~Apply, the last tab stop.
                                pm::PressKey(pm::Key::BackTab);
                                pm::PressKey(pm::Key::Space);
                              },
                              {Command(ID_APPLY, 1, kFromKey)},
                              true}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// Tab visits the four sliders and ~Apply, and from ~Apply returns to red;
// ~Cancel and ~Preview are reached by Esc and their mnemonics only.
TEST_F(Plugin, TabAndBackTabFollowTheTabStops) {
  std::vector<USHORT> forward, backward;
  auto focusedId = [] { return WinQueryWindowUShort(WinQueryFocus(HWND_DESKTOP), QWS_ID); };
  // Keys are taken when the loop next runs: each step sees the last one's
  // effect.
  std::vector<Step> steps;
  // Each step notes the focus left by the step before and then presses Tab: five notes run from
  // red to ~Apply. The sixth, in the turning step below, finds red again, and the BackTab pressed
  // there leads to ~Apply, the first entry of the backward list.
  for (int i = 0; i < 5; ++i)
    steps.push_back([&] {
      forward.push_back(focusedId());
      pm::PressKey(pm::Key::Tab);
    });
  steps.push_back([&] {
    forward.push_back(focusedId());
    pm::PressKey(pm::Key::BackTab);
  });
  for (int i = 0; i < 4; ++i)
    steps.push_back([&] {
      backward.push_back(focusedId());
      pm::PressKey(pm::Key::BackTab);
    });
  // The fifth backward note sees the effect of the fourth BackTab in the loop, which is red; Esc
  // then ends the run.
  steps.push_back([&] {
    backward.push_back(focusedId());
    pm::PressKey(pm::Key::Esc);
  });
  EXPECT_EQ(Run(steps), 0u);
  EXPECT_EQ(forward, (std::vector<USHORT>{ID_REDSLIDER, ID_GREENSLIDER, ID_BLUESLIDER,
                                          ID_SPACINGSLIDER, ID_APPLY, ID_REDSLIDER}));
  EXPECT_EQ(backward, (std::vector<USHORT>{ID_APPLY, ID_SPACINGSLIDER, ID_BLUESLIDER,
                                           ID_GREENSLIDER, ID_REDSLIDER}));
}

TEST_F(Plugin, ClosingPostsCancelWithTheHighHalfOfItsParameter) {
  // The close is posted with 0 in the low half of mp1 and 0x1234 in the high half. The cancel
  // command must carry ID_CANCEL in the low half and 0x1234 unchanged in the high half, and its
  // answer of 2 shows that the id is recognised with the high half set.
  Run({[&] { WinPostMsg(driver_.dialog(), WM_CLOSE, MPFROM2SHORT(0, 0x1234), 0); }});
  EXPECT_EQ(driver_.messages(),
            (std::vector<DialogMessage>{kInit,
                                        DialogMessage{WM_CLOSE, MPFROM2SHORT(0, 0x1234), 0, 1},
                                        {WM_COMMAND, MPFROM2SHORT(ID_CANCEL, 0x1234), 0, 2}}));
}

TEST_F(Plugin, AnyOtherCommandIsAnsweredWithZeroAndChangesNothing) {
  bool stillOpen = false;
  Run({
      [&] {
        host_.ClearCalls();
        // Neither 555 nor 101, which is DID_OK plus 100, is an id the dialog handles. Both are
        // posted in one step and the visibility is read in the next, so a command that closed or
        // hid the dialog would show.
        WinPostMsg(driver_.dialog(), WM_COMMAND, MPFROMSHORT(555), 0);
        WinPostMsg(driver_.dialog(), WM_COMMAND, MPFROMSHORT(DID_OK + 100), 0);
      },
      [&] {
        stillOpen = WinIsWindowVisible(driver_.dialog());
        pm::PressKey(pm::Key::Esc);
      },
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(driver_.messages(),
            (std::vector<DialogMessage>{kInit, Command(555, 0, 0), Command(101, 0, 0),
                                        Command(ID_CANCEL, 2, kFromOther)}));
  EXPECT_TRUE(host_.calls().empty());
}

TEST_F(Plugin, ThePreviewShowsTheTransparentBlueAsRedPlusOne) {
  // Byte 2 of a preview pixel (red) is compared with the transparent
  // colour's byte 2 (blue).
  call_.transparent[0] = 1;
  call_.transparent[1] = 2;
  // The three bytes differ from one another, so a comparison with the wrong one would look for a
  // red of 1 or 2 instead of 100.
  call_.transparent[2] = 100;
  Run({[] { pm::PressKey(pm::Key::Esc); }});
  ASSERT_EQ(host_.paints().size(), 1u);
  const std::vector<BYTE>& shown = host_.paints()[0].pixels;
  std::vector<BYTE> expected =
      ExpectedPattern(kPreviewWidth, kPreviewHeight, kFreshThreadAngles[0], {99, 0, 0, 5});
  // Changes the expected pixels in place, a red of 100 becoming 101, and the count must not be
  // zero: without such a pixel the comparison would pass whether or not the preview altered
  // anything.
  EXPECT_GT(ScrubAsThePreview(expected, 100), 0u) << "the fixture must hold pixels of red 100";
  EXPECT_EQ(shown, expected);
}

TEST_F(Plugin, AMissingTemplateIsTheWindowSystemsErrorResult) {
  // The template is looked up in the module named by the call, so a null handle makes the dialog
  // fail before its procedure gets a message and before the host is called.
  call_.module = NULLHANDLE;  // the test program carries no dialog
  EXPECT_EQ(Run({}), static_cast<ULONG>(DID_ERROR));
  EXPECT_TRUE(host_.calls().empty());
  EXPECT_TRUE(driver_.messages().empty());
}

TEST_F(Plugin, ADialogLeftWithoutInputEndsInsteadOfWaitingForever) {
  // With no steps nothing is pressed, yet the run has to return. The result is the same as for a
  // missing template, but here the dialog did open, so the test also checks that its window is
  // gone and that no image was delivered.
  EXPECT_EQ(Run({}), static_cast<ULONG>(DID_ERROR));
  EXPECT_TRUE(host_.adopted().empty());
  EXPECT_FALSE(WinIsWindow(Anchor(), SettingsOf(reg_).dialog));
}

}  // namespace
