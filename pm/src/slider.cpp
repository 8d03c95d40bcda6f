// Sliders: an arm that stands on one of a fixed number of increments. The
// arm is dragged with the mouse (it snaps to the nearest increment); a press
// on the shaft moves it one increment towards the pointer, and held there it
// steps on after a delay, as long as the pointer stays beyond the arm (timed
// by the waiting loop: kRepeatDue). The wheel over the slider moves it an
// increment a notch; the arrow keys, Page Up and Page Down (ten increments),
// Home and End move it while it has the focus. Moves made by a person are
// told to the owner with WM_CONTROL.
#include "slider.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "draw.h"
#include "metrics.h"

using namespace pm::detail;

namespace {

inline constexpr Scaled kSliderArmWidth{10};
inline constexpr Scaled kSliderArmHeight{20};
inline constexpr Scaled kSliderShaftHeight{6};
constexpr LONG kPageIncrements = 10;

constexpr Rgb kShaftFill{255, 255, 255};
constexpr Rgb kRibbon{0, 128, 128};

struct SliderState : ControlState {
  LONG increments = 0;
  LONG arm = 0;  // increment index, 0 at the home end
  bool tracking = false;
  LONG grabOffset = 0;  // pointer x minus the arm's centre when grabbed
  LONG armAtGrab = 0;
  // The shaft held down: the way the arm steps (-1 or 1; 0 when not held),
  // and where the pointer is, in the slider's coordinates.
  LONG holdStep = 0;
  POINTL pointer{};
};

std::unique_ptr<ControlState> MakeSliderState(const void* ctlData) {
  auto state = std::make_unique<SliderState>();
  if (ctlData) {
    const auto* data = static_cast<const SLDCDATA*>(ctlData);
    if (data->cbSize >= sizeof(ULONG) + sizeof(USHORT))
      state->increments = data->usScale1Increments;
  }
  return state;
}

SliderState* StateOf(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? dynamic_cast<SliderState*>(w->control.get()) : nullptr;
}

LONG ArmWidth(const Window& w) { return std::min<LONG>(kSliderArmWidth, w.cx); }

// How far the arm's centre travels from the first increment to the last.
LONG Travel(const Window& w) { return std::max<LONG>(w.cx - ArmWidth(w), 0); }

// The increment nearest to a pointer x.
LONG IncrementAt(const Window& w, LONG x) {
  const auto* s = dynamic_cast<const SliderState*>(w.control.get());
  if (!s || s->increments <= 1 || Travel(w) == 0) return 0;
  const double at = static_cast<double>(x - ArmWidth(w) / 2) * (s->increments - 1) / Travel(w);
  return std::clamp<LONG>(static_cast<LONG>(std::lround(at)), 0, s->increments - 1);
}

// Where the parts lie, in the slider's own coordinates.
struct SliderView {
  LONG increments = 0;
  LONG arm = 0;     // increment index the arm stands on
  RECTL shaft{};    // the groove
  RECTL armRect{};  // the arm
};

// The x of the arm's centre on an increment.
LONG IncrementX(const Window& w, LONG increment) {
  const auto* s = dynamic_cast<const SliderState*>(w.control.get());
  const LONG half = ArmWidth(w) / 2;
  if (!s || s->increments <= 1) return half;
  return half + static_cast<LONG>(
                    std::lround(static_cast<double>(increment) * Travel(w) / (s->increments - 1)));
}

std::optional<SliderView> ViewOf(const Window& w) {
  const auto* s = dynamic_cast<const SliderState*>(w.control.get());
  if (!s) return std::nullopt;
  SliderView view;
  view.increments = s->increments;
  view.arm = s->arm;
  const LONG armWidth = ArmWidth(w);
  const LONG armHeight = std::min<LONG>(kSliderArmHeight, w.cy);
  const LONG shaftHeight = std::min<LONG>(kSliderShaftHeight, w.cy);
  const LONG shaftBottom = (w.cy - shaftHeight) / 2;
  view.shaft = RECTL{armWidth / 2, shaftBottom, w.cx - armWidth / 2, shaftBottom + shaftHeight};
  const LONG centre = IncrementX(w, s->arm);
  const LONG armBottom = (w.cy - armHeight) / 2;
  view.armRect = RECTL{centre - armWidth / 2, armBottom, centre - armWidth / 2 + armWidth,
                       armBottom + armHeight};
  return view;
}

void Notify(const Window& w, USHORT code, LONG arm) {
  if (w.owner) {
    WinSendMsg(w.owner, WM_CONTROL, MPFROM2SHORT(static_cast<USHORT>(w.id), code), MPFROMLONG(arm));
  }
}

// Moves the arm as a person does; true when it moved.
bool MoveArm(HWND hwnd, SliderState& s, LONG to, USHORT code) {
  to = std::clamp<LONG>(to, 0, std::max<LONG>(s.increments - 1, 0));
  if (s.increments == 0 || to == s.arm) return false;
  s.arm = to;
  WinInvalidateRect(hwnd, nullptr, FALSE);
  if (Window* w = Find(hwnd)) Notify(*w, code, to);
  return true;
}

// The shaft held: one more step while the pointer is on the slider beyond the
// arm, the way the press went; the hold ends if the slider has lost the
// mouse.
void StepWhileHeld(HWND hwnd, const Window& w, SliderState& s) {
  if (WinQueryCapture(HWND_DESKTOP) != hwnd || !IsShowing(w) || (w.style & WS_DISABLED)) {
    s.holdStep = 0;
    return;
  }
  ArmRepeat(hwnd, pm::kRepeatInterval);
  const RECTL arm = ViewOf(w)->armRect;
  const bool beyond = s.holdStep < 0 ? s.pointer.x < arm.xLeft : s.pointer.x >= arm.xRight;
  if (beyond && Contains(LocalRect(w), s.pointer)) MoveArm(hwnd, s, s.arm + s.holdStep, SLN_CHANGE);
}

void EndHold(HWND hwnd, SliderState& s) {
  if (s.holdStep == 0) return;
  s.holdStep = 0;
  DisarmRepeat(hwnd);
  if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
}

void PaintSlider(const Painter& p, const Window& w) {
  p.Fill(LocalRect(w), kFace);
  const std::optional<SliderView> view = ViewOf(w);
  if (!view) return;

  const RECTL& shaft = view->shaft;
  p.Sunken(shaft, kShaftFill);
  const RECTL& arm = view->armRect;
  const LONG centre = (arm.xLeft + arm.xRight) / 2;
  if (w.style & SLS_RIBBONSTRIP) {
    const RECTL groove = Inset(shaft, 2);
    p.Fill(RECTL{groove.xLeft, groove.yBottom, std::min(centre, groove.xRight), groove.yTop},
           kRibbon);
  }

  p.Fill(arm, kFace);
  p.Edge(arm, kLight, kDark);
  p.Edge(Inset(arm, 1), kFace, kShadow);
  // A notch down the arm's middle, where it points.
  p.VLine(centre - 1, arm.yBottom + 3, arm.yTop - 3, kShadow);
  p.VLine(centre, arm.yBottom + 3, arm.yTop - 3, kLight);
  if (FocusWindow() == w.handle) p.Dotted(Inset(arm, 2), kDark);
}

MRESULT SliderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Find(hwnd);
  SliderState* s = StateOf(hwnd);
  if (!w || !s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case SLM_SETSLIDERINFO: {
      if (SHORT1FROMMP(mp1) != SMA_SLIDERARMPOSITION || SHORT2FROMMP(mp1) != SMA_INCREMENTVALUE)
        return MRFROMLONG(FALSE);
      LONG position = LONGFROMMP(mp2);
      if (position < 0 || position >= s->increments) return MRFROMLONG(FALSE);
      if (s->arm != position) {
        s->arm = position;
        WinInvalidateRect(hwnd, nullptr, FALSE);
      }
      return MRFROMLONG(TRUE);
    }
    case SLM_QUERYSLIDERINFO:
      if (SHORT1FROMMP(mp1) != SMA_SLIDERARMPOSITION || SHORT2FROMMP(mp1) != SMA_INCREMENTVALUE)
        return 0;
      return MRFROMLONG(s->arm);
    case WM_BUTTON1DOWN: {
      if (w->style & WS_TABSTOP) WinSetFocus(HWND_DESKTOP, hwnd);
      if (s->increments == 0 || (w->style & SLS_READONLY)) return MRFROMLONG(TRUE);
      const LONG x = SHORT1FROMMPS(mp1), y = SHORT2FROMMPS(mp1);
      const SliderView view = *ViewOf(*w);
      const RECTL& arm = view.armRect;
      if (x >= arm.xLeft && x < arm.xRight && y >= arm.yBottom && y < arm.yTop) {
        s->tracking = true;
        s->grabOffset = x - IncrementX(*w, s->arm);
        s->armAtGrab = s->arm;
        WinSetCapture(HWND_DESKTOP, hwnd);
      } else {
        s->holdStep = x < IncrementX(*w, s->arm) ? -1 : 1;
        s->pointer = POINTL{x, y};
        WinSetCapture(HWND_DESKTOP, hwnd);
        ArmRepeat(hwnd, pm::kRepeatDelay);
        MoveArm(hwnd, *s, s->arm + s->holdStep, SLN_CHANGE);
      }
      return MRFROMLONG(TRUE);
    }
    case kRepeatDue:
      if (s->holdStep != 0) StepWhileHeld(hwnd, *w, *s);
      return 0;
    case WM_MOUSEMOVE:
      if (s->tracking) {
        MoveArm(hwnd, *s, IncrementAt(*w, SHORT1FROMMPS(mp1) - s->grabOffset), SLN_SLIDERTRACK);
      } else if (s->holdStep != 0) {
        s->pointer = POINTL{SHORT1FROMMPS(mp1), SHORT2FROMMPS(mp1)};
      }
      return MRFROMLONG(TRUE);
    case WM_BUTTON1UP:
      EndHold(hwnd, *s);
      if (s->tracking) {
        MoveArm(hwnd, *s, IncrementAt(*w, SHORT1FROMMPS(mp1) - s->grabOffset), SLN_SLIDERTRACK);
        s->tracking = false;
        if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
        if (s->arm != s->armAtGrab) Notify(*w, SLN_CHANGE, s->arm);
      }
      return MRFROMLONG(TRUE);
    case WM_MOUSEWHEEL:
      // Positive notches turn away from the person: up, as the Up key goes.
      if (s->increments == 0 || (w->style & SLS_READONLY))
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
      if (!s->tracking)
        MoveArm(hwnd, *s, s->arm + static_cast<SHORT>(SHORT1FROMMP(mp2)), SLN_CHANGE);
      return MRFROMLONG(TRUE);
    case WM_DESTROY:
      DisarmRepeat(hwnd);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_CHAR: {
      const USHORT flags = SHORT1FROMMP(mp1);
      if ((flags & KC_KEYUP) || !(flags & KC_VIRTUALKEY) || (w->style & SLS_READONLY))
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
      switch (SHORT2FROMMP(mp2)) {
        case VK_LEFT:
        case VK_DOWN:
          MoveArm(hwnd, *s, s->arm - 1, SLN_CHANGE);
          return MRFROMLONG(TRUE);
        case VK_RIGHT:
        case VK_UP:
          MoveArm(hwnd, *s, s->arm + 1, SLN_CHANGE);
          return MRFROMLONG(TRUE);
        case VK_PAGEDOWN:
          MoveArm(hwnd, *s, s->arm - kPageIncrements, SLN_CHANGE);
          return MRFROMLONG(TRUE);
        case VK_PAGEUP:
          MoveArm(hwnd, *s, s->arm + kPageIncrements, SLN_CHANGE);
          return MRFROMLONG(TRUE);
        case VK_HOME:
          MoveArm(hwnd, *s, 0, SLN_CHANGE);
          return MRFROMLONG(TRUE);
        case VK_END:
          MoveArm(hwnd, *s, s->increments - 1, SLN_CHANGE);
          return MRFROMLONG(TRUE);
        default:
          return WinDefWindowProc(hwnd, msg, mp1, mp2);
      }
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

namespace pm::detail {

const WindowClass* BuiltinSliderClass() {
  static const WindowClass cls{.name = "#slider",
                               .proc = SliderProc,
                               .cbWindowData = 4,
                               .makeState = MakeSliderState,
                               .paint = PaintSlider};
  return &cls;
}

}  // namespace pm::detail

namespace pm {

std::optional<POINTL> SliderIncrementPoint(HWND slider, LONG increment) {
  Window* w = Find(slider);
  if (!w || !IsShowing(*w)) return std::nullopt;
  const auto view = ViewOf(*w);
  if (!view || increment < 0 || increment >= view->increments) return std::nullopt;
  const POINTL origin = DesktopOrigin(*w);
  return POINTL{origin.x + IncrementX(*w, increment),
                origin.y + (view->armRect.yBottom + view->armRect.yTop) / 2};
}

std::optional<POINTL> SliderArmPoint(HWND slider) {
  Window* w = Find(slider);
  if (!w) return std::nullopt;
  const auto view = ViewOf(*w);
  if (!view) return std::nullopt;
  return SliderIncrementPoint(slider, view->arm);
}

}  // namespace pm
