// The module's own script, effect/quvorbar.rc: its settings dialog as the
// window system will build it.
#include <gtest/gtest.h>
#include <pmres.h>
#include <pmwin.h>

#include <string>
#include <vector>

#include "rc.h"
#include "rc_test_util.h"

namespace {

using rctest::DialogItem;
using rctest::Item;

// Shared by the four sliders. Styles are compared as whole values, so one extra or missing bit
// fails the item.
constexpr uint32_t kSliderStyle = SLS_HORIZONTAL | SLS_CENTER | SLS_HOMELEFT | SLS_SNAPTOINCREMENT |
                                  SLS_RIBBONSTRIP | WS_TABSTOP | WS_VISIBLE;
constexpr uint32_t kLabelStyle = SS_TEXT | DT_RIGHT | DT_VCENTER | WS_VISIBLE;
// SLDCDATA: cbSize 12, 100 increments on scale 1 with the default spacing,
// no scale 2.
const std::vector<uint8_t> kSliderData = {12, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0};

// Leaves a compile error in the result for the caller to check, so each test can print the
// diagnostic itself.
pmrc::Result CompileModuleScript() {
  pmrc::Options options;
  options.includeDirs = {RC_EFFECT_DIR, RC_PM_INCLUDE_DIR};
  // The path is joined by literal concatenation, so RC_EFFECT_DIR has to be a string literal.
  return pmrc::CompileFile(RC_EFFECT_DIR "/quvorbar.rc", options);
}

// The sixteen include the dialog frame, which comes first and has no parent. The other fifteen
// give parent 0, the frame's place in the list and not its id, 300.
TEST(ModuleScript, SettingsDialogHasItsSixteenItems) {
  const pmrc::Result r = CompileModuleScript();
  ASSERT_FALSE(r.error.has_value()) << pmrc::FormatDiagnostic(*r.error);
  // Points into r.resources, so r has to stay alive while the dialog is decoded.
  const pmrc::Resource* resource = rctest::FindResource(r.resources, RT_DIALOG, 300);
  ASSERT_NE(resource, nullptr);
  const auto dialog = rctest::DecodeDialog(resource->data);
  ASSERT_TRUE(dialog.has_value());
  EXPECT_EQ(dialog->codePage, 437);
  EXPECT_EQ(dialog->status, 1);
  EXPECT_EQ(dialog->focus, PM_DLG_NO_ITEM);

  // The order is part of the expectation, since items are matched by position. The frame's control
  // data is a 32-bit flag word, low byte first; both flags fit in that first byte. Its y of -14
  // checks that negative coordinates survive.
  const std::vector<DialogItem> expected = {
      Item(PM_DLG_NO_ITEM, 300, WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER | WS_VISIBLE, 63, -14,
           269, 145, "#frame", "Quvo Render Bars", {FCF_TITLEBAR | FCF_SYSMENU, 0, 0, 0}),
      Item(0, 301, SS_FGNDFRAME | WS_GROUP | WS_VISIBLE, 140, 35, 115, 93, "#static", ""),
      Item(0, 154, SS_TEXT | DT_CENTER | WS_GROUP | WS_VISIBLE, 175, 132, 45, 8, "#static",
           "Preview"),
      Item(0, 157, SS_GROUPBOX | WS_VISIBLE, 9, 44, 121, 28, "#static", "Bar Attributes"),
      Item(0, 808, SS_GROUPBOX | WS_VISIBLE, 9, 76, 121, 52, "#static", "Color"),
      Item(0, 158, kLabelStyle, 19, 52, 38, 8, "#static", "Spacing"),
      Item(0, 802, kSliderStyle, 64, 106, 64, 16, "#slider", "", kSliderData),
      Item(0, 803, kLabelStyle, 23, 110, 38, 8, "#static", "Red"),
      Item(0, 804, kSliderStyle, 64, 92, 64, 16, "#slider", "", kSliderData),
      Item(0, 805, kLabelStyle, 23, 96, 38, 8, "#static", "Green"),
      Item(0, 807, kLabelStyle, 23, 82, 38, 8, "#static", "Blue"),
      Item(0, 806, kSliderStyle, 64, 78, 64, 16, "#slider", "", kSliderData),
      Item(0, 102, kSliderStyle, 60, 48, 64, 16, "#slider", "", kSliderData),
      Item(0, 1, BS_PUSHBUTTON | BS_DEFAULT | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 6, 4, 40, 14,
           "#button", "~Apply"),
      // Only ~Apply is a tab stop: Tab never reaches ~Cancel or ~Preview.
      Item(0, 2, BS_PUSHBUTTON | WS_VISIBLE, 49, 4, 40, 14, "#button", "~Cancel"),
      Item(0, 103, BS_PUSHBUTTON | WS_VISIBLE, 92, 4, 49, 14, "#button", "~Preview"),
  };
  // An ASSERT, because the loop indexes both lists up to the expected size; a shorter dialog would
  // be read past its end. The index printed on a failure tells which item differs.
  ASSERT_EQ(dialog->items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(dialog->items[i], expected[i]) << i;
}

// Pins down the complete output: three resources, in this order and no others. Both strings fall
// in bundle 1, which holds ids 0 to 15.
TEST(ModuleScript, KeepsItsStringsAndDialogInclude) {
  const pmrc::Result r = CompileModuleScript();
  ASSERT_FALSE(r.error.has_value()) << pmrc::FormatDiagnostic(*r.error);
  std::vector<std::pair<uint32_t, uint32_t>> kinds;
  for (const pmrc::Resource& res : r.resources) kinds.emplace_back(res.type, res.id);
  EXPECT_EQ(kinds, (std::vector<std::pair<uint32_t, uint32_t>>{
                       {RT_DIALOG, 300}, {RT_STRING, 1}, {RT_DLGINCLUDE, 1}}));
  const rctest::Strings s = rctest::DecodeStrings(r.resources);
  // Counts the non-empty strings only, as DecodeStrings leaves empty ones out; their text is not
  // checked here.
  EXPECT_EQ(s.text.size(), 2u);
  // at() throws when bundle 1 is missing, so the test fails instead of comparing a default value.
  EXPECT_EQ(s.bundleCodePage.at(1), 437);
}

}  // namespace
