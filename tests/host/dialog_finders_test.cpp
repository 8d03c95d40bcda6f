// Each slider of a dialog found by its label, as a person reads it: the
// static text whose vertical middle lies within the slider's height, the
// nearest on its left, "~" marks aside, whatever order the template gives
// them in. On the module's own dialog, the test plug-in's, and layouts made
// for each rule.
#include "dialog_finders.h"

#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <cctype>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dlgrenderbars.h"
#include "labels_plugin.h"
#include "step_runner.h"
#include "test_env.h"

namespace {

using namespace quvo::test;
using quvo::host::FindSlider;
using quvo::host::LabelledSliders;
using quvo::host::SameLabel;
using quvo::host::SlidersLabelled;

// A slider's id and its label, as LabelledSliders gives them.
using Labelled = std::pair<USHORT, std::string>;

std::vector<Labelled> LabelsOf(HWND dialog) {
  std::vector<Labelled> labels;
  for (const auto& s : LabelledSliders(dialog))
    labels.emplace_back(WinQueryWindowUShort(s.slider, QWS_ID), s.label);
  return labels;
}

// ---- Templates ---------------------------------------------------------------

HWND opened = NULLHANDLE;

MRESULT NoteDialog(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) opened = dialog;
  return WinDefDlgProc(dialog, msg, mp1, mp2);
}

// The dialog `id` of `module` opened, looked at once it waits for input,
// then ended with the input.
void LookAtDialog(HMODULE module, ULONG id, const std::function<void(HWND)>& look) {
  Anchor();  // the window system set up for this program
  opened = NULLHANDLE;
  StepRunner steps({[&] { look(opened); }});
  StepsAsInput input(steps);
  WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, NoteDialog, module, id, nullptr);
  EXPECT_EQ(steps.stepsRun(), 1u) << "the dialog did not open";
}

struct TemplateCase {
  const char* name;
  std::function<HMODULE()> module;
  ULONG dialog;
  std::vector<Labelled> sliders;  // top to bottom
  std::vector<const char*> notLabels;
};
void PrintTo(const TemplateCase& c, std::ostream* os) { *os << c.name; }

class Template : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(Template, EachLabelFindsItsSlider) {
  const TemplateCase& c = GetParam();
  LookAtDialog(c.module(), c.dialog, [&](HWND dialog) {
    ASSERT_TRUE(dialog);
    EXPECT_EQ(LabelsOf(dialog), c.sliders);
    for (const auto& [id, label] : c.sliders) {
      const HWND slider = WinWindowFromID(dialog, id);
      EXPECT_EQ(FindSlider(dialog, label), slider) << label;
      std::string lower = label;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(FindSlider(dialog, lower), slider) << lower;
    }
    for (const char* text : c.notLabels) EXPECT_EQ(FindSlider(dialog, text), NULLHANDLE) << text;
  });
}

INSTANTIATE_TEST_SUITE_P(Dialogs, Template,
                         ::testing::Values(
                             // "Blue" comes before its slider, "Spacing" seven items before its
                             // own, the group boxes' middles within the sliders' rows.
                             TemplateCase{"TheModules",
                                          [] { return Module(); },
                                          DLG_RENDERBARS,
                                          {{ID_REDSLIDER, "Red"},
                                           {ID_GREENSLIDER, "Green"},
                                           {ID_BLUESLIDER, "Blue"},
                                           {ID_SPACINGSLIDER, "Spacing"}},
                                          {"Color", "Bar Attributes", "Preview", "~Apply"}},
                             TemplateCase{"TheTestPlugins",
                                          [] { return LoadedModule(QUVO_LABELS_PLUGIN_PATH); },
                                          LABELS_DIALOG,
                                          {{LABELS_AMOUNT_SLIDER, "Amount"},
                                           {LABELS_RADIUS_SLIDER, "Radius"}},
                                          {"~Radius", "px", "Soften"}}),
                         [](const auto& info) { return info.param.name; });

// ---- Layouts made for each rule ----------------------------------------------

// A child of the layout's window: a slider where `text` is null, else a
// static of `style`.
struct Control {
  const char* text;
  LONG x, y, cx, cy;
  USHORT id = 0;
  ULONG style = SS_TEXT;
};
constexpr LONG kRowHeight = 16;
Control Slider(USHORT id, LONG x, LONG y, LONG cx = 100) {
  return {nullptr, x, y, cx, kRowHeight, id};
}
Control Text(const char* text, LONG x, LONG y, LONG cx = 30, ULONG style = SS_TEXT) {
  return {text, x, y, cx, 8, 0, style};
}

class Layout : public ::testing::Test {
 protected:
  void TearDown() override {
    if (window_) WinDestroyWindow(window_);
  }
  HWND Make(const std::vector<Control>& controls) {
    window_ = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "layout", 0, 20, 30, 400, 300, NULLHANDLE,
                              HWND_TOP, 1, nullptr, nullptr);
    SLDCDATA data{sizeof(SLDCDATA), 100, 0, 0, 0};
    for (const Control& c : controls) {
      const bool slider = !c.text;
      EXPECT_TRUE(WinCreateWindow(window_, slider ? WC_SLIDER : WC_STATIC, c.text,
                                  WS_VISIBLE | (slider ? 0 : c.style), c.x, c.y, c.cx, c.cy,
                                  window_, HWND_BOTTOM, c.id, slider ? &data : nullptr, nullptr));
    }
    return window_;
  }

 private:
  HWND window_ = NULLHANDLE;
};

struct LayoutCase {
  const char* name;
  std::vector<Control> controls;
  std::vector<Labelled> sliders;  // top to bottom, left to right
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class Labels : public Layout, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Labels, AreTheTextsOnTheSlidersLeft) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(LabelsOf(Make(c.controls)), c.sliders);
}

// The sliders' row is y 100 to 115; a text's middle is 4 above its bottom.
INSTANTIATE_TEST_SUITE_P(
    Rules, Labels,
    ::testing::Values(
        LayoutCase{"TheNearestOnTheLeft",
                   {Text("Far", 0, 104), Text("Near", 40, 104), Slider(1, 80, 100)},
                   {{1, "Near"}}},
        LayoutCase{"TheNearestEvenAfterItInTheTemplate",
                   {Slider(1, 80, 100), Text("Near", 40, 104), Text("Far", 0, 104)},
                   {{1, "Near"}}},
        LayoutCase{"ItsMiddleOnTheSlidersBottomRow",
                   {Text("Low", 0, 96), Slider(1, 80, 100)},
                   {{1, "Low"}}},
        LayoutCase{"ItsMiddleJustAboveTheSlider",
                   {Text("High", 0, 100 + kRowHeight - 4), Slider(1, 80, 100)},
                   {{1, ""}}},
        LayoutCase{
            "TouchingTheSlidersLeft", {Text("Close", 50, 104), Slider(1, 80, 100)}, {{1, "Close"}}},
        LayoutCase{"NotOnItsRight", {Slider(1, 80, 100), Text("px", 190, 104)}, {{1, ""}}},
        LayoutCase{"NotRunningUnderIt", {Text("Long", 0, 104, 90), Slider(1, 80, 100)}, {{1, ""}}},
        LayoutCase{"NotAGroupBox",
                   {Control{"Group", 0, 90, 70, 40, 0, SS_GROUPBOX}, Slider(1, 80, 100)},
                   {{1, ""}}},
        LayoutCase{"AnEmptyTextPassedOver",
                   {Text("Amount", 0, 104), Text("", 40, 104), Slider(1, 80, 100)},
                   {{1, "Amount"}}},
        LayoutCase{
            "MnemonicMarksAside",
            {Text("~Amount", 0, 104), Slider(1, 80, 100), Text("A~~B", 0, 144), Slider(2, 80, 140)},
            {{2, "A~B"}, {1, "Amount"}}},
        // Two sliders on a row: the second's label stands between them.
        LayoutCase{"ReadTopToBottomThenLeftToRight",
                   {Slider(1, 80, 60), Text("Bottom", 0, 64), Slider(2, 250, 100),
                    Text("Right", 200, 104, 40), Slider(3, 80, 100, 110), Text("Left", 0, 104),
                    Text("Top", 0, 144), Slider(4, 80, 140)},
                   {{4, "Top"}, {3, "Left"}, {2, "Right"}, {1, "Bottom"}}}),
    [](const auto& info) { return info.param.name; });

TEST_F(Layout, ALabelTwoSlidersShowNamesNeither) {
  const HWND dialog = Make({Text("Amount", 0, 144), Slider(1, 80, 140), Text("amount", 0, 104),
                            Slider(2, 80, 100), Text("Radius", 0, 64), Slider(3, 80, 60)});
  EXPECT_EQ(SlidersLabelled(dialog, "AMOUNT").size(), 2u);
  EXPECT_EQ(FindSlider(dialog, "Amount"), NULLHANDLE);
  EXPECT_EQ(FindSlider(dialog, "radius"), WinWindowFromID(dialog, 3));
  EXPECT_EQ(FindSlider(dialog, ""), NULLHANDLE) << "an empty label names no slider";
}

TEST(SameLabel, TakesAsciiLettersOfEitherCaseAsOne) {
  EXPECT_TRUE(SameLabel("spacing", "Spacing"));
  EXPECT_TRUE(SameLabel("RED", "Red"));
  EXPECT_FALSE(SameLabel("Red", "Red "));
  EXPECT_FALSE(SameLabel("Re", "Red"));
  // Beyond ASCII, bytes are compared as they are.
  EXPECT_FALSE(SameLabel("\xc3\xa9", "\xc3\x89"));
}

}  // namespace
