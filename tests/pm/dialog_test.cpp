// Dialogs from templates: WinDlgBox builds the dialog and runs it modally,
// WinDismissDlg ends it, WinDefDlgProc gives every dialog its keyboard
// interface and default commands. The templates are the tests' own
// (data/test_dialogs.rc, and hand-made ones in data/raw_dialogs.cpp); the
// dialogs are driven through the automation calls while WinDlgBox waits.
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "message_log.h"
#include "pictures.h"
#include "step_runner.h"
#include "test_dialogs.h"
#include "test_env.h"

namespace {

using namespace quvo::test;

HMODULE Dialogs() { return quvo::test::LoadedModule(PM_TEST_DIALOGS_PATH); }
HMODULE RawDialogs() { return quvo::test::LoadedModule(PM_TEST_RAW_DIALOGS_PATH); }

// The dialog procedure records what it gets in Messages(), in order (paints
// left out), and notes the dialog seen being initialised last.
HWND dlg = NULLHANDLE;
// Runs before the default processing; a result replaces it.
std::function<std::optional<MRESULT>(HWND, ULONG, MPARAM, MPARAM)> hook;

// Recording comes before the hook, so a message the hook answers is in the log too. The handle in
// dlg changes at each WM_INITDLG: once a dialog opens another, it names the inner one, and it
// keeps its value after the window is destroyed, which lets tests read the log by handle
// afterwards.
MRESULT DialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Messages().Record(hwnd, msg, mp1, mp2);
  if (msg == WM_INITDLG) dlg = hwnd;
  if (hook) {
    // Only an empty optional goes on to the default processing. MRFROMLONG(0) is a value like
    // others and replaces it.
    if (const auto result = hook(hwnd, msg, mp1, mp2)) return *result;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// A control of the tests' own class: it uses no key, so keys go on to its
// owner, the dialog.
MRESULT FieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Records what it gets, as an owner window outside the dialog.
MessageLog ownerMessages;
MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  ownerMessages.Record(hwnd, msg, mp1, mp2);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The parts of a WM_COMMAND that tests compare: which item it names, and in mp2 where it came from
// and whether the mouse was used. The defaulted comparison lets whole lists be checked at once, so
// an extra command fails as surely as a missing one.
struct Command {
  ULONG id;
  MPARAM mp2;
  bool operator==(const Command&) const = default;
};
// Lets a failed comparison print the command readably; std::dec puts the stream back after the
// hexadecimal mp2.
std::ostream& operator<<(std::ostream& os, const Command& c) {
  return os << "WM_COMMAND(" << c.id << ", 0x" << std::hex << c.mp2 << std::dec << ")";
}

// The values of mp2: the first short is the source, the second is TRUE for the mouse. A button
// pressed by Enter, Space or its letter gives kByKey, while Esc and the close box give kOther.
const MPARAM kByMouse = MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE);
const MPARAM kByKey = MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE);
const MPARAM kOther = MPFROM2SHORT(CMDSRC_OTHER, FALSE);

// Picks the commands one window got from the log, in order. It compares handle values only, so it
// works after the window is gone.
std::vector<Command> CommandsTo(HWND hwnd) {
  std::vector<Command> commands;
  for (const RecordedMessage& s : Messages().all())
    if (s.hwnd == hwnd && s.msg == WM_COMMAND) commands.push_back({SHORT1FROMMP(s.mp1), s.mp2});
  return commands;
}

size_t Count(ULONG msg) { return Messages().Count(msg); }

// Looks in the dialog initialised last. To reach a control of an outer dialog while an inner one
// runs, or one nested in another control, call WinWindowFromID with that parent instead.
HWND Item(ULONG id) { return WinWindowFromID(dlg, id); }

// Each test starts with an empty log, no hook and a list of the windows that exist. Run drives one
// dialog to its end with scripted steps, and LeftBehind then compares the windows with that list.
// The steps run inside WinDlgBox, so what they need to report goes out through captured locals,
// checked after Run returns.
class Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WinRegisterClass(Anchor(), TEST_FIELD_CLASS, FieldProc, 0, 4));
    ASSERT_TRUE(WinRegisterClass(Anchor(), "test.owner", OwnerProc, 0, 4));
    ASSERT_NE(Dialogs(), NULLHANDLE);
    pm::SetInputSource(nullptr);
    quvo::test::StartRecording();
    ownerMessages.Clear();
    hook = nullptr;
    dlg = NULLHANDLE;
    // Taken last, so windows that exist by the end of the set-up do not count as left behind.
    before_ = pm::AllWindows();
  }
  void TearDown() override {
    pm::SetInputSource(nullptr);
    // A hook may hold references to locals of the test body, which are gone by now, so it is
    // dropped before windows are destroyed and messages flow again.
    hook = nullptr;
    for (HWND hwnd : made_) WinDestroyWindow(hwnd);
  }

  // Opens the dialog and runs it while the steps act, one each time it waits
  // for input; when they run out the input ends.
  ULONG Run(ULONG id, std::vector<Step> steps, HWND owner = NULLHANDLE,
            PVOID createParams = nullptr, HMODULE hmod = NULLHANDLE) {
    // The steps are in place before the input source is made, and that source is a local, so it
    // lasts for this one dialog.
    steps_.Reset(std::move(steps));
    StepsAsInput input(steps_);
    // A null module stands for the script's module here. WinDlgBox itself reads null as the
    // program, so a test that means the program has to call it directly.
    return WinDlgBox(HWND_DESKTOP, owner, DialogProc, hmod ? hmod : Dialogs(), id, createParams);
  }

  HWND MakeOwner() {
    const HWND owner = WinCreateWindow(HWND_DESKTOP, "test.owner", "owner", WS_VISIBLE, 700, 600,
                                       100, 100, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    // Being on this list gets the window destroyed in TearDown and keeps LeftBehind from reporting
    // it.
    made_.push_back(owner);
    return owner;
  }

  // Windows that exist now and did not before the test (the ones it made
  // itself left out).
  std::vector<HWND> LeftBehind() const {
    // Goes by handle value: a window counts if it is neither in the list from SetUp nor made
    // through MakeOwner. Empty means that the dialog and its controls are all gone.
    std::vector<HWND> extra;
    for (HWND hwnd : pm::AllWindows()) {
      if (std::find(before_.begin(), before_.end(), hwnd) == before_.end() &&
          std::find(made_.begin(), made_.end(), hwnd) == made_.end())
        extra.push_back(hwnd);
    }
    return extra;
  }

  StepRunner steps_;
  std::vector<HWND> before_;
  std::vector<HWND> made_;
};

// ---- Making the dialog -----------------------------------------------------

TEST_F(Dialog, WhatCannotBeMadeGivesAnErrorAndLeavesNoWindow) {
  // A live owner in most cases, so that each failure can be checked for leaving it enabled.
  const HWND owner = MakeOwner();
  struct Case {
    const char* what;
    HWND parent;
    HWND owner;
    PFNWP proc;
    HMODULE hmod;
    ULONG id;
  } cases[] = {
      {"a template the module lacks", HWND_DESKTOP, owner, DialogProc, Dialogs(), DLG_MISSING},
      {"a module nobody loaded", HWND_DESKTOP, owner, DialogProc, 0x7777, DLG_KEYS},
      {"the program, which has no templates", HWND_DESKTOP, owner, DialogProc, NULLHANDLE,
       DLG_KEYS},
      {"no dialog procedure", HWND_DESKTOP, owner, nullptr, Dialogs(), DLG_KEYS},
      {"a parent that is no window", 0xDEAD0001, owner, DialogProc, Dialogs(), DLG_KEYS},
      {"an owner that is no window", HWND_DESKTOP, 0xDEAD0001, DialogProc, Dialogs(), DLG_KEYS},
      {"a control of an unknown class", HWND_DESKTOP, owner, DialogProc, Dialogs(), DLG_BADCLASS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Messages().Clear();
    // A runner without steps. It counts how often input was asked for, so 0 shows that no modal
    // loop was entered.
    StepRunner none;
    {
      StepsAsInput input(none);
      // Called directly and not through Run, which fixes the parent and the procedure and replaces
      // a null module.
      EXPECT_EQ(WinDlgBox(c.parent, c.owner, c.proc, c.hmod, c.id, nullptr), ULONG(DID_ERROR));
    }
    EXPECT_EQ(LeftBehind(), std::vector<HWND>{});
    EXPECT_EQ(Count(WM_INITDLG), 0u);
    EXPECT_EQ(none.asked(), 0u) << "no dialog ran";
    EXPECT_TRUE(WinIsWindowEnabled(owner));
  }
}

TEST_F(Dialog, BrokenTemplatesGiveAnErrorAndLeaveNoWindow) {
  // Needed before Run: a failed load would give a null module, which Run turns into the script's
  // module, and the cases would then look for their ids in the wrong one.
  ASSERT_NE(RawDialogs(), NULLHANDLE);
  struct Case {
    const char* what;
    ULONG id;
  } cases[] = {
      {"cut short", RAW_TRUNCATED},
      {"no items", RAW_NO_ITEMS},
      {"a first item that is no frame", RAW_NOT_A_FRAME},
      {"a parent after its child", RAW_PARENT_LATER},
      {"a focus item past the last", RAW_FOCUS_OUT_OF_RANGE},
      {"a second item with no parent", RAW_SECOND_TOP_ITEM},
      {"a frame with a parent", RAW_FRAME_WITH_PARENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Messages().Clear();
    // No steps are given, yet the result alone proves little, since a dialog whose input ends
    // gives DID_ERROR as well. The checks below tell the two apart: no WM_INITDLG, and input never
    // asked for.
    EXPECT_EQ(Run(c.id, {}, NULLHANDLE, nullptr, RawDialogs()), ULONG(DID_ERROR));
    EXPECT_EQ(LeftBehind(), std::vector<HWND>{});
    EXPECT_EQ(Count(WM_INITDLG), 0u);
    EXPECT_EQ(steps_.asked(), 0u) << "no dialog ran";
  }
}

TEST_F(Dialog, InitDlgCarriesTheFocusAndTheCreationParameterBeforeTheDialogShows) {
  int param = 0;
  bool visibleAtInit = true;
  HWND fieldAtInit = NULLHANDLE;
  // The hook only looks: it returns no result, so the default processing still sets the focus.
  hook = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
    if (msg == WM_INITDLG) {
      visibleAtInit = WinIsWindowVisible(hwnd);
      fieldAtInit = WinWindowFromID(hwnd, ID_K_FIELD);
    }
    return std::nullopt;
  };
  HWND slider = NULLHANDLE, focus = NULLHANDLE, active = NULLHANDLE;
  bool visible = false;
  // The single step sees the dialog when it first waits for input. After it the input ends, which
  // closes the dialog with DID_ERROR.
  const ULONG result = Run(DLG_KEYS, {[&] {
                             slider = Item(ID_K_SLIDER);
                             focus = WinQueryFocus(HWND_DESKTOP);
                             active = WinQueryActiveWindow(HWND_DESKTOP);
                             visible = WinIsWindowVisible(dlg);
                           }},
                           NULLHANDLE, &param);
  EXPECT_EQ(result, ULONG(DID_ERROR)) << "the input ended";
  ASSERT_EQ(Count(WM_INITDLG), 1u);
  const std::vector<RecordedMessage>& got = Messages().all();
  const auto init = std::find_if(got.begin(), got.end(),
                                 [](const RecordedMessage& s) { return s.msg == WM_INITDLG; });
  // Only the address matters: mp2 must be the very pointer given to WinDlgBox. Finding the entry
  // is certain here, as the count above was asserted to be 1.
  EXPECT_EQ(init->mp2, MPFROMP(&param));
  EXPECT_EQ(init->mp1, MPFROMLONG(slider)) << "the first usable tab stop gets the focus";
  EXPECT_FALSE(visibleAtInit);
  EXPECT_NE(fieldAtInit, NULLHANDLE) << "the controls exist at WM_INITDLG";
  const auto shown = std::find_if(got.begin(), got.end(), [](const RecordedMessage& s) {
    return s.msg == WM_SHOW && s.mp1 == MPFROMLONG(TRUE);
  });
  // Positions in the log give the order: initialising comes before the message that shows the
  // dialog.
  EXPECT_LT(init - got.begin(), shown - got.begin());
  EXPECT_TRUE(visible);
  EXPECT_EQ(focus, slider);
  EXPECT_EQ(active, dlg);
}

TEST_F(Dialog, AFocusSetAtInitDlgStays) {
  hook = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
    if (msg != WM_INITDLG) return std::nullopt;
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, ID_K_FIELD));
    // TRUE tells the dialog code that the procedure has set the focus itself. Otherwise the first
    // usable tab stop, the slider, would get it.
    return MRFROMLONG(TRUE);
  };
  USHORT focus = 0;
  Run(DLG_KEYS, {[&] { focus = FocusId(); }});
  EXPECT_EQ(focus, ID_K_FIELD);
}

TEST_F(Dialog, DismissedAtInitDlgItNeverShowsNorWaits) {
  hook = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
    if (msg == WM_INITDLG) {
      // The hook then returns no result, so the default processing still runs on a dialog that is
      // already dismissed.
      EXPECT_TRUE(WinDismissDlg(hwnd, 5));
    }
    return std::nullopt;
  };
  EXPECT_EQ(Run(DLG_KEYS, {}), 5u);
  // The dismissal came before the loop, so the loop must not wait even once; the result 5 still
  // reaches the caller.
  EXPECT_EQ(steps_.asked(), 0u);
  for (const RecordedMessage& s : Messages().all())
    EXPECT_FALSE(s.msg == WM_SHOW && s.mp1 == MPFROMLONG(TRUE));
  EXPECT_EQ(LeftBehind(), std::vector<HWND>{});
}

// The template's size is the inside; the border (3 px) and the title bar
// (20 px) come on top, and controls stand on the inside's lower-left corner,
// in dialog units of 2 px.
TEST_F(Dialog, RectanglesAreTheTemplatesInPixelsInsideTheBorder) {
  std::vector<std::vector<LONG>> rects;
  std::vector<ULONG> ids{ID_L_GROUP, ID_L_LABEL, ID_L_SLIDER, ID_L_OK, ID_L_CLOSE};
  Run(DLG_LAYOUT, {[&] {
        // The dialog goes first and the controls follow in the order of ids, so rects[i + 1]
        // belongs to ids[i].
        rects.push_back(Corners(pm::DesktopRectOf(dlg)));
        for (ULONG id : ids) rects.push_back(Corners(pm::DesktopRectOf(Item(id))));
      }});
  // One dialog and five controls. If the step did not run, this stops the test before the list is
  // indexed.
  ASSERT_EQ(rects.size(), 6u);
  // The outside is 306 × 186 pixels. Taking off two borders of 3 leaves 300 across, which is 150
  // units; taking off the borders and the 20 of the title bar leaves 160 upwards, which is 80
  // units. Rectangles are left, bottom, right, top, with y growing upwards.
  EXPECT_EQ(rects[0], (std::vector<LONG>{20, 40, 326, 226})) << "the dialog";
  // The inside starts at (23, 43).
  const std::vector<std::vector<LONG>> controls{
      {31, 91, 231, 191}, {39, 143, 99, 159}, {103, 135, 223, 167},
      {35, 51, 115, 79},  {223, 51, 311, 79},
  };
  for (size_t i = 0; i < controls.size(); ++i)
    EXPECT_EQ(rects[i + 1], controls[i]) << "control " << ids[i];
}

TEST_F(Dialog, ADialogPartlyOffTheDesktopIsMovedJustInside) {
  // Each is 100 x 60 units: 206 x 146 pixels with border and title bar.
  struct Case {
    ULONG id;
    // The expected lower-left corner. Only the direction that stuck out is corrected: a dialog off
    // the right edge of the 1024 pixel desktop ends at x = 1024 - 206 = 818 and keeps y = 20.
    LONG x, y;
  } cases[] = {
      {DLG_OFF_LEFT, 0, 20},
      {DLG_OFF_BOTTOM, 126, 0},
      {DLG_OFF_RIGHT, 1024 - 206, 20},
      {DLG_OFF_TOP, 20, 768 - 146},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    RECTL frame{}, button{};
    Run(c.id, {[&] {
          frame = pm::DesktopRectOf(dlg);
          button = pm::DesktopRectOf(Item(ID_P_BUTTON));
        }});
    // The size is 2 * 100 + 6 = 206 by 2 * 60 + 6 + 20 = 146, whatever the move.
    EXPECT_EQ(Corners(frame), (std::vector<LONG>{c.x, c.y, c.x + 206, c.y + 146}));
    // The button stands 13 pixels from the dialog's corner: 3 of border and 5 units of 2 pixels.
    // It is 80 × 28 pixels, or 40 × 14 units.
    EXPECT_EQ(Corners(button), (std::vector<LONG>{c.x + 13, c.y + 13, c.x + 93, c.y + 41}))
        << "the controls keep their place inside";
  }
}

TEST_F(Dialog, ControlsHaveTheTemplatesIdsClassesTextsStylesAndOrder) {
  struct Control {
    USHORT id;
    std::string cls;
    std::string text;
    ULONG style;
    HWND parent;
    HWND owner;
  };
  std::vector<Control> controls;
  std::string title, frameClass;
  USHORT frameId = 0;
  BOOL nineFits = FALSE, tenFits = TRUE;
  USHORT focus = 0;
  Run(DLG_LAYOUT, {[&] {
        title = pm::TextOf(dlg);
        frameClass = pm::ClassOf(dlg);
        frameId = WinQueryWindowUShort(dlg, QWS_ID);
        focus = FocusId();
        // Walks the children from the top of the stacking order downwards, so the expected list
        // also demands that the first item of the template lies on top.
        for (HWND w = WinQueryWindow(dlg, QW_TOP); w; w = WinQueryWindow(w, QW_NEXT)) {
          controls.push_back({WinQueryWindowUShort(w, QWS_ID), pm::ClassOf(w), pm::TextOf(w),
                              WinQueryWindowULong(w, QWL_STYLE), WinQueryWindow(w, QW_PARENT),
                              WinQueryWindow(w, QW_OWNER)});
        }
        // The slider's control data give it ten increments.
        nineFits = SetSliderArm(Item(ID_L_SLIDER), 9);
        // Ten increments are the positions 0 to 9, so 9 is taken and 10 refused. That shows the
        // control data reached the slider.
        tenFits = SetSliderArm(Item(ID_L_SLIDER), 10);
      }});
  EXPECT_EQ(title, "Mise en page");
  EXPECT_EQ(frameClass, "#frame");
  EXPECT_EQ(frameId, DLG_LAYOUT);
  const ULONG button = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;
  // Built after the dialog has ended; dlg still holds the handle that the step compared against
  // while the window lived.
  const std::vector<Control> expected{
      {ID_L_GROUP, "#static", "Réglages", SS_GROUPBOX | WS_GROUP | WS_VISIBLE, dlg, dlg},
      {ID_L_LABEL, "#static", "~Level", SS_TEXT | DT_LEFT | WS_GROUP | WS_VISIBLE, dlg, dlg},
      {ID_L_SLIDER, "#slider", "", WS_TABSTOP | WS_VISIBLE, dlg, dlg},
      {ID_L_OK, "#button", "~OK", button | BS_DEFAULT, dlg, dlg},
      {ID_L_CLOSE, "#button", "~Close", button, dlg, dlg},
  };
  // The loop below indexes both lists, so their lengths must agree first.
  ASSERT_EQ(controls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(controls[i].id, expected[i].id);
    EXPECT_EQ(controls[i].cls, expected[i].cls);
    EXPECT_EQ(controls[i].text, expected[i].text);
    EXPECT_EQ(controls[i].style, expected[i].style);
    EXPECT_EQ(controls[i].parent, expected[i].parent);
    EXPECT_EQ(controls[i].owner, expected[i].owner);
  }
  EXPECT_TRUE(nineFits);
  EXPECT_FALSE(tenFits);
  EXPECT_EQ(focus, ID_L_SLIDER) << "the first tab stop, after the two texts";
}

TEST_F(Dialog, ATemplateMayNameTheFirstFocusAndNestControls) {
  ASSERT_NE(RawDialogs(), NULLHANDLE);
  HWND box = NULLHANDLE, inner = NULLHANDLE, innerParent = NULLHANDLE, innerOwner = NULLHANDLE;
  RECTL frame{}, innerRect{};
  USHORT focus = 0;
  std::vector<USHORT> tabbed;
  Run(RAW_NESTED,
      {[&] {
         box = Item(ID_R_BOX);
         // The inner button is looked up in the box that holds it, not in the dialog.
         inner = WinWindowFromID(box, ID_R_INNER);
         innerParent = WinQueryWindow(inner, QW_PARENT);
         // Parent and owner differ for a nested control: the box places it, while the dialog owns
         // it and so gets its commands.
         innerOwner = WinQueryWindow(inner, QW_OWNER);
         frame = pm::DesktopRectOf(dlg);
         // The template puts the box at 10 units and the button 4 units into it, so the button
         // starts 3 + 20 + 8 = 31 pixels from the dialog's corner. Its 20 × 10 units make 40 × 20
         // pixels.
         innerRect = pm::DesktopRectOf(inner);
         focus = FocusId();
         // The focus is on the last item, so Tab wraps to the start. The box is no tab stop, which
         // makes the nested button the first one found.
         pm::PressKey(pm::Key::Tab);
       },
       [&] { tabbed.push_back(FocusId()); }},
      NULLHANDLE, nullptr, RawDialogs());
  EXPECT_EQ(focus, ID_R_FOCUS) << "the template's choice, not the first tab stop";
  ASSERT_NE(inner, NULLHANDLE);
  EXPECT_EQ(innerParent, box);
  EXPECT_EQ(innerOwner, dlg);
  // Inside its parent item, placed from that item's corner with no border.
  EXPECT_EQ(Corners(innerRect),
            (std::vector<LONG>{frame.xLeft + 3 + 20 + 8, frame.yBottom + 3 + 20 + 8,
                               frame.xLeft + 3 + 20 + 8 + 40, frame.yBottom + 3 + 20 + 8 + 20}));
  EXPECT_EQ(tabbed, (std::vector<USHORT>{ID_R_INNER})) << "tab order is template order";
}

// ---- Ending the dialog -----------------------------------------------------

TEST_F(Dialog, DismissEndsTheLoopButTheDialogLastsUntilItsProcedureReturns) {
  // Each field starts with the opposite of what is expected, or with a value the slider cannot
  // have, so a hook that never ran fails the checks.
  struct During {
    BOOL dismissed = FALSE;
    BOOL dialogAlive = FALSE;
    BOOL sliderAlive = FALSE;
    BOOL visible = TRUE;
    LONG arm = -1;
  } during;
  HWND slider = NULLHANDLE;
  hook = [&](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) -> std::optional<MRESULT> {
    // Only the command from Apply is taken over; the rest goes on to the default processing.
    if (msg != WM_COMMAND || SHORT1FROMMP(mp1) != ID_K_APPLY) return std::nullopt;
    during.dismissed = WinDismissDlg(hwnd, 42);
    during.dialogAlive = WinIsWindow(Anchor(), hwnd);
    during.sliderAlive = WinIsWindow(Anchor(), slider);
    during.visible = WinIsWindowVisible(hwnd);
    // Reading the 7 set earlier shows that the control still answers with its state after the
    // dismissal, as a procedure that collects its results late would need.
    during.arm = SliderArm(slider);
    return MRFROMLONG(0);
  };
  // The second step fails the test if it ever runs: after the dismissal the loop must not ask for
  // input again.
  const ULONG result = Run(DLG_KEYS, {[&] {
                                        slider = Item(ID_K_SLIDER);
                                        SetSliderArm(slider, 7);
                                        pm::Click(Item(ID_K_APPLY));
                                      },
                                      [] { ADD_FAILURE() << "the loop went on"; }});
  EXPECT_EQ(result, 42u);
  EXPECT_TRUE(during.dismissed);
  EXPECT_TRUE(during.dialogAlive);
  EXPECT_TRUE(during.sliderAlive);
  EXPECT_FALSE(during.visible);
  EXPECT_EQ(during.arm, 7);
  // Only once the procedure has returned are the dialog and its controls destroyed.
  EXPECT_FALSE(WinIsWindow(Anchor(), dlg));
  EXPECT_FALSE(WinIsWindow(Anchor(), slider));
  EXPECT_EQ(LeftBehind(), std::vector<HWND>{});
  EXPECT_EQ(steps_.stepsRun(), 1u);
}

TEST_F(Dialog, DismissRefusesWhatIsNoDialog) {
  const HWND owner = MakeOwner();
  // A live window that is no dialog and a handle of no window are both refused, and the first must
  // not be hidden as a dismissed dialog would be.
  EXPECT_FALSE(WinDismissDlg(owner, 1));
  EXPECT_FALSE(WinDismissDlg(0xDEAD0001, 1));
  EXPECT_TRUE(WinIsWindowVisible(owner));
}

TEST_F(Dialog, TheOwnerIsDisabledWhileTheDialogRunsAndEnabledAfter) {
  const HWND owner = MakeOwner();
  BOOL enabledDuring = TRUE;
  const ULONG result = Run(DLG_KEYS,
                           {[&] {
                              enabledDuring = WinIsWindowEnabled(owner);
                              // Cleared just before the click, so that the list checked below
                              // starts with it.
                              ownerMessages.Clear();
                              pm::Click(owner);
                            },
                            [&] {
                              // Checked one step later, when the dialog waits again and the click
                              // has been handled.
                              EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), dlg)
                                  << "a click on the owner does not activate it";
                              pm::PressKey(pm::Key::Esc);
                            }},
                           owner);
  EXPECT_EQ(result, ULONG(DID_CANCEL));
  EXPECT_FALSE(enabledDuring);
  // Other messages may reach the owner, for instance when it is enabled again; only the button
  // messages are ruled out.
  for (const RecordedMessage& s : ownerMessages.all()) {
    EXPECT_NE(s.msg, ULONG(WM_BUTTON1DOWN));
    EXPECT_NE(s.msg, ULONG(WM_BUTTON1UP));
  }
  EXPECT_TRUE(WinIsWindowEnabled(owner));
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), owner);
}

TEST_F(Dialog, AnOwnerDisabledBeforeStaysDisabled) {
  const HWND owner = MakeOwner();
  // WinDlgBox has to put back the state it found. Enabling the owner without looking would pass
  // the test above but fail this one.
  ASSERT_TRUE(WinEnableWindow(owner, FALSE));
  EXPECT_EQ(Run(DLG_KEYS, {[] { pm::PressKey(pm::Key::Esc); }}, owner), ULONG(DID_CANCEL));
  EXPECT_FALSE(WinIsWindowEnabled(owner));
}

// A dialog opened from a dialog: the first is its owner, so it takes no
// input until the second ends, and gets its focus back then.
TEST_F(Dialog, ADialogOwnedByADialogDisablesItUntilItEnds) {
  HWND outer = NULLHANDLE, inner = NULLHANDLE;
  ULONG innerResult = 0;
  hook = [&](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) -> std::optional<MRESULT> {
    // The first dialog to be initialised is the outer one. Both use DialogProc and so this hook,
    // and the test for outer below keeps the inner dialog's commands on their default path.
    if (msg == WM_INITDLG && !outer) outer = hwnd;
    if (hwnd != outer || msg != WM_COMMAND || SHORT1FROMMP(mp1) != ID_K_APPLY) return std::nullopt;
    // Runs the inner dialog from within the outer one's WM_COMMAND. It draws on the same steps:
    // the first opens it, the next two run inside it, and the last runs in the outer dialog again.
    innerResult = WinDlgBox(HWND_DESKTOP, hwnd, DialogProc, Dialogs(), DLG_LAYOUT, nullptr);
    return MRFROMLONG(0);
  };
  BOOL outerEnabledDuring = TRUE, outerEnabledAfter = FALSE;
  HWND activeAfter = NULLHANDLE;
  USHORT focusAfter = 0;
  const ULONG result = Run(DLG_KEYS, {
                                         [&] { pm::Click(Item(ID_K_APPLY)); },
                                         [&] {
                                           // By now dlg names the inner dialog, so the outer one's
                                           // button has to be looked up through outer.
                                           inner = dlg;
                                           outerEnabledDuring = WinIsWindowEnabled(outer);
                                           pm::Click(WinWindowFromID(outer, ID_K_DEFAULT));
                                         },
                                         [] { pm::PressKey(pm::Key::Esc); },
                                         [&] {
                                           outerEnabledAfter = WinIsWindowEnabled(outer);
                                           activeAfter = WinQueryActiveWindow(HWND_DESKTOP);
                                           focusAfter = FocusId();
                                           // Ends the outer dialog, the inner one having been
                                           // ended by the Esc in the step before.
                                           pm::PressKey(pm::Key::Esc);
                                         },
                                     });
  EXPECT_NE(inner, outer);
  EXPECT_EQ(innerResult, ULONG(DID_CANCEL));
  EXPECT_EQ(result, ULONG(DID_CANCEL));
  EXPECT_FALSE(outerEnabledDuring);
  EXPECT_TRUE(outerEnabledAfter);
  EXPECT_EQ(focusAfter, ID_K_APPLY) << "the focus it had before";
  EXPECT_EQ(activeAfter, outer);
  // Had the click on the outer dialog's default button got through, its command would stand
  // between these two.
  EXPECT_EQ(CommandsTo(outer), (std::vector<Command>{{ID_K_APPLY, kByMouse}, {DID_CANCEL, kOther}}))
      << "the click on the disabled dialog went nowhere";
  EXPECT_EQ(LeftBehind(), std::vector<HWND>{});
}

TEST_F(Dialog, ButtonsDismissWithTheirIdThroughTheDefaultProcessing) {
  // No hook is set, so it is the default handling of WM_COMMAND that dismisses the dialog, with
  // the command's id as the result.
  for (ULONG id : {ID_K_APPLY, ID_K_DEFAULT}) {
    SCOPED_TRACE(id);
    Messages().Clear();
    EXPECT_EQ(Run(DLG_KEYS, {[&] { pm::Click(Item(id)); }}), id);
    EXPECT_EQ(CommandsTo(dlg), (std::vector<Command>{{id, kByMouse}}));
  }
}

TEST_F(Dialog, TheCloseBoxSendsCloseToTheDialogProcedureWhichCancelsByDefault) {
  // The path is WM_CLOSE to the procedure, then a command with DID_CANCEL from the default
  // processing, and that command ends the dialog. The checks below pin down both stages.
  EXPECT_EQ(Run(DLG_KEYS, {[] { EXPECT_TRUE(pm::CloseByTitleBar(dlg)); }}), ULONG(DID_CANCEL));
  EXPECT_EQ(Count(WM_CLOSE), 1u);
  EXPECT_EQ(CommandsTo(dlg), (std::vector<Command>{{DID_CANCEL, kOther}}));

  // A procedure that answers WM_CLOSE itself keeps the dialog open.
  Messages().Clear();
  hook = [](HWND, ULONG msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
    // An answer of 0 is still an answer, so the default processing never sees the message and
    // sends no cancel. The dialog then runs until its input ends, hence DID_ERROR.
    if (msg == WM_CLOSE) return MRFROMLONG(0);
    return std::nullopt;
  };
  EXPECT_EQ(Run(DLG_KEYS, {[] { pm::CloseByTitleBar(dlg); }}), ULONG(DID_ERROR));
  EXPECT_EQ(Count(WM_CLOSE), 1u);
  EXPECT_EQ(CommandsTo(dlg), std::vector<Command>{});
}

TEST_F(Dialog, DraggingTheTitleBarMovesTheDialogWithItsControls) {
  RECTL frameBefore{}, frameAfter{}, buttonBefore{}, buttonAfter{};
  Run(DLG_KEYS, {[&] {
                   frameBefore = pm::DesktopRectOf(dlg);
                   buttonBefore = pm::DesktopRectOf(Item(ID_K_APPLY));
                   // Left of the close box, in the middle of the title bar.
                   const POINTL grab{frameBefore.xLeft + 60, frameBefore.yTop - 3 - 10};
                   // The point lies 3 pixels of border and half of the 20 pixel title bar below
                   // the top edge.
                   pm::MouseDown(grab);
                   pm::MouseMove({grab.x + 25, grab.y + 10});
                   // Moves are measured from where the button went down: the second gives 40 and
                   // 30 in all, not a further step on top of 25 and 10.
                   pm::MouseMove({grab.x + 40, grab.y + 30});
                   pm::MouseUp({grab.x + 40, grab.y + 30});
                 },
                 [&] {
                   // Measured in a second step, after the dialog has handled the mouse input of
                   // the first.
                   frameAfter = pm::DesktopRectOf(dlg);
                   buttonAfter = pm::DesktopRectOf(Item(ID_K_APPLY));
                 }});
  EXPECT_EQ(Corners(frameAfter),
            (std::vector<LONG>{frameBefore.xLeft + 40, frameBefore.yBottom + 30,
                               frameBefore.xRight + 40, frameBefore.yTop + 30}));
  EXPECT_EQ(Corners(buttonAfter),
            (std::vector<LONG>{buttonBefore.xLeft + 40, buttonBefore.yBottom + 30,
                               buttonBefore.xRight + 40, buttonBefore.yTop + 30}));
  EXPECT_EQ(CommandsTo(dlg), std::vector<Command>{});
}

TEST_F(Dialog, InputThatEndsEndsTheDialogWithAnErrorAndLeavesNoQuit) {
  const HWND owner = MakeOwner();
  // One step that does nothing, after which there is no more input.
  EXPECT_EQ(Run(DLG_KEYS, {[] {}}, owner), ULONG(DID_ERROR));
  EXPECT_EQ(LeftBehind(), std::vector<HWND>{});
  EXPECT_TRUE(WinIsWindowEnabled(owner));
  // The end of input must not stay behind as a waiting quit message, which would end the next loop
  // before it began.
  EXPECT_EQ(pm::PendingMessages(), 0u);
  // Nothing of it is left to end the next dialog.
  EXPECT_EQ(Run(DLG_KEYS, {[] { pm::PressKey(pm::Key::Esc); }}, owner), ULONG(DID_CANCEL));
}

TEST_F(Dialog, AQuitPostedWhileTheDialogRunsEndsItAndIsKeptForTheLoopOutside) {
  hook = [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) -> std::optional<MRESULT> {
    if (msg != WM_COMMAND || SHORT1FROMMP(mp1) != ID_K_APPLY) return std::nullopt;
    // Posted, not sent, so it is the dialog's own loop that meets it. The 7 is the quit value to
    // look for outside.
    WinPostMsg(hwnd, WM_QUIT, 7, 0);
    return MRFROMLONG(0);
  };
  EXPECT_EQ(Run(DLG_KEYS, {[] { pm::Click(Item(ID_K_APPLY)); }}), ULONG(DID_ERROR));
  EXPECT_EQ(LeftBehind(), std::vector<HWND>{});
  // The dialog's loop ended on the quit but put it back, so this loop returns its value 7.
  EXPECT_EQ(pm::RunMessageLoop(Anchor()), 7u);
}

// ---- The keyboard interface ------------------------------------------------

TEST_F(Dialog, TabAndBackTabCycleTheUsableTabStopsInTemplateOrder) {
  std::vector<USHORT> order;
  std::vector<Step> steps;
  // Five steps forward and four back. Each step notes the focus before pressing its key and a last
  // one notes the final focus, so nine keys give ten entries. The fourth Tab wraps from the field
  // to the slider, and the second BackTab wraps the other way.
  for (pm::Key key : {pm::Key::Tab, pm::Key::Tab, pm::Key::Tab, pm::Key::Tab, pm::Key::Tab,
                      pm::Key::BackTab, pm::Key::BackTab, pm::Key::BackTab, pm::Key::BackTab}) {
    // The key is captured by value because the loop variable is gone when the step runs; the list
    // is captured by reference and outlives the dialog.
    steps.push_back([&order, key] {
      order.push_back(FocusId());
      pm::PressKey(key);
    });
  }
  steps.push_back([&] { order.push_back(FocusId()); });
  EXPECT_EQ(Run(DLG_KEYS, steps), ULONG(DID_ERROR));
  EXPECT_EQ(order,
            (std::vector<USHORT>{ID_K_SLIDER, ID_K_APPLY, ID_K_DEFAULT, ID_K_FIELD, ID_K_SLIDER,
                                 ID_K_APPLY, ID_K_SLIDER, ID_K_FIELD, ID_K_DEFAULT, ID_K_APPLY}));
  EXPECT_EQ(CommandsTo(dlg), std::vector<Command>{});
}

// The focus may stand on an item that is no tab stop (the dialog procedure
// put it there); Tab goes on from there in template order.
TEST_F(Dialog, TabFromAnItemThatIsNoTabStopGoesOnFromItsPlace) {
  struct Case {
    pm::Key key;
    USHORT expected;
  } cases[] = {{pm::Key::Tab, ID_K_FIELD}, {pm::Key::BackTab, ID_K_DEFAULT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    USHORT focusBefore = 0, focusAfter = 0;
    Run(DLG_KEYS, {[&] {
                     // A failed ASSERT leaves only this lambda, not the test. The focus noted
                     // stays 0 then, and the check after the run fails as well.
                     ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, Item(ID_K_ZED)));
                     focusBefore = FocusId();
                     pm::PressKey(c.key);
                   },
                   [&] { focusAfter = FocusId(); }});
    EXPECT_EQ(focusBefore, ID_K_ZED);
    // Zed stands between the default button and the field in the template, so Tab finds the field
    // and BackTab the default button.
    EXPECT_EQ(focusAfter, c.expected);
  }
}

// With nothing to give the focus to, the dialog must still take the keys,
// even when a window outside it, now disabled, had the focus.
TEST_F(Dialog, ADialogWithoutTabStopsTakesTheKeysItself) {
  const HWND owner = MakeOwner();
  struct Case {
    const char* what;
    Step key;
    Command command;
  } cases[] = {
      {"Esc cancels", [] { pm::PressKey(pm::Key::Esc); }, {DID_CANCEL, kOther}},
      {"Enter presses the default button",
       [] { pm::PressKey(pm::Key::Enter); },
       {ID_T_YES, kByKey}},
      {"Alt+y presses ~Yes", [] { pm::PressMnemonic('y'); }, {ID_T_YES, kByKey}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Messages().Clear();
    // Set again for each case, so the focus is outside the dialog each time one opens.
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, owner));
    // The dialog ends with the id of the command it got, so one expected value serves the result
    // and the log.
    EXPECT_EQ(Run(DLG_NO_TABSTOP, {c.key}, owner), c.command.id);
    EXPECT_EQ(CommandsTo(dlg), std::vector<Command>{c.command});
  }
}

TEST_F(Dialog, ADialogDestroyedByItsProcedureEndsWithAnError) {
  const HWND owner = MakeOwner();
  hook = [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) -> std::optional<MRESULT> {
    if (msg != WM_COMMAND || SHORT1FROMMP(mp1) != ID_K_APPLY) return std::nullopt;
    // The window goes without WinDismissDlg, so there is no result to hand on and the loop has to
    // notice by itself that its dialog is gone.
    WinDestroyWindow(hwnd);
    return MRFROMLONG(0);
  };
  EXPECT_EQ(Run(DLG_KEYS, {[] { pm::Click(Item(ID_K_APPLY)); }}, owner), ULONG(DID_ERROR));
  EXPECT_EQ(steps_.stepsRun(), 1u);
  EXPECT_EQ(LeftBehind(), std::vector<HWND>{});
  // The owner must be enabled again on this path too, though the dialog was never dismissed.
  EXPECT_TRUE(WinIsWindowEnabled(owner));
}

TEST_F(Dialog, KeysPressButtonsCancelOrDoNothing) {
  struct Case {
    const char* what;
    // In tab order 1 is Apply, 2 the default button and 3 the field.
    int tabs;  // from the first focus, the slider
    Step key;
    std::optional<Command> command;  // none: the dialog stays open
  } cases[] = {
      {"Enter on the slider presses the default button", 0, [] { pm::PressKey(pm::Key::Enter); },
       Command{ID_K_DEFAULT, kByKey}},
      {"Enter on a field presses the default button", 3, [] { pm::PressKey(pm::Key::Enter); },
       Command{ID_K_DEFAULT, kByKey}},
      {"Enter on a push button presses that one", 1, [] { pm::PressKey(pm::Key::Enter); },
       Command{ID_K_APPLY, kByKey}},
      {"Space on a push button presses it", 1, [] { pm::PressKey(pm::Key::Space); },
       Command{ID_K_APPLY, kByKey}},
      {"Space on the default button presses it", 2, [] { pm::PressKey(pm::Key::Space); },
       Command{ID_K_DEFAULT, kByKey}},
      {"Esc cancels", 0, [] { pm::PressKey(pm::Key::Esc); }, Command{DID_CANCEL, kOther}},
      {"Esc on a push button cancels", 1, [] { pm::PressKey(pm::Key::Esc); },
       Command{DID_CANCEL, kOther}},
      {"Alt+a presses ~Apply", 0, [] { pm::PressMnemonic('a'); }, Command{ID_K_APPLY, kByKey}},
      {"Alt+A presses ~Apply", 0, [] { pm::PressMnemonic('A'); }, Command{ID_K_APPLY, kByKey}},
      {"Alt+d on another button presses ~Default", 1, [] { pm::PressMnemonic('d'); },
       Command{ID_K_DEFAULT, kByKey}},
      {"Alt+z presses ~Zed, no tab stop", 0, [] { pm::PressMnemonic('z'); },
       Command{ID_K_ZED, kByKey}},
      {"Space on the slider does nothing", 0, [] { pm::PressKey(pm::Key::Space); }, std::nullopt},
      {"Space on a field does nothing", 3, [] { pm::PressKey(pm::Key::Space); }, std::nullopt},
      {"Left on a push button does nothing", 1, [] { pm::PressKey(pm::Key::Left); }, std::nullopt},
      {"Alt+o for a disabled button does nothing", 0, [] { pm::PressMnemonic('o'); }, std::nullopt},
      {"Alt+h for a hidden button does nothing", 0, [] { pm::PressMnemonic('h'); }, std::nullopt},
      {"Alt+q, which nothing has, does nothing", 0, [] { pm::PressMnemonic('q'); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Messages().Clear();
    USHORT focusBefore = 0, focusAfter = 0;
    // The Tabs and the key are in separate steps, so the focus has moved before the key is
    // pressed. When the key ends the dialog the third step never runs and focusAfter stays 0; it
    // is compared only where the dialog stays open.
    const ULONG result = Run(DLG_KEYS, {[&] {
                                          for (int i = 0; i < c.tabs; ++i)
                                            pm::PressKey(pm::Key::Tab);
                                        },
                                        [&] {
                                          focusBefore = FocusId();
                                          c.key();
                                        },
                                        [&] { focusAfter = FocusId(); }});
    if (c.command) {
      EXPECT_EQ(result, c.command->id);
      EXPECT_EQ(CommandsTo(dlg), std::vector<Command>{*c.command});
    } else {
      // The error is the expected outcome here: all three steps ran and then the input ended. With
      // no command in the log and the focus unmoved, the key had no effect.
      EXPECT_EQ(result, ULONG(DID_ERROR)) << "still open when the input ended";
      EXPECT_EQ(CommandsTo(dlg), std::vector<Command>{});
      EXPECT_EQ(focusAfter, focusBefore);
    }
  }
}

// A label's letter names the control that follows it: the focus goes to the
// first tab stop after it that can take it.
TEST_F(Dialog, ALabelsMnemonicFocusesTheControlAfterIt) {
  struct Case {
    ULONG dialog;
    char letter;
    USHORT focus;
  } cases[] = {
      {DLG_KEYS, 'l', ID_K_SLIDER},  // past a disabled and a hidden button
      {DLG_ENTRY, 'n', ID_E_FIELD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    USHORT focus = 0;
    // In DLG_KEYS the slider has the focus from the start, so Tab moves it away first. Without
    // that the test would pass even if the letter did nothing.
    Run(c.dialog, {[] { pm::PressKey(pm::Key::Tab); }, [&] { pm::PressMnemonic(c.letter); },
                   [&] { focus = FocusId(); }});
    EXPECT_EQ(focus, c.focus);
    EXPECT_EQ(CommandsTo(dlg), std::vector<Command>{}) << "and nothing is pressed";
  }
}

}  // namespace
