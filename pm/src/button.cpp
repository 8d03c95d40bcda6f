// Push buttons: pressed by a click (press and release inside it), by Space
// while focused, or for the dialog by Enter and mnemonics. A press posts
// WM_COMMAND with the button's id to its owner.
#include "button.h"

#include "draw.h"

using namespace pm::detail;

namespace {

struct ButtonState : ControlState {
  bool tracking = false;  // the mouse went down on it and is held
  bool inside = false;    // ... and is over it now
};

std::unique_ptr<ControlState> MakeButtonState(const void*) {
  return std::make_unique<ButtonState>();
}

ButtonState* StateOf(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? dynamic_cast<ButtonState*>(w->control.get()) : nullptr;
}

// Held down by the mouse, with the pointer over it.
bool Pressed(const Window& w) {
  const auto* s = dynamic_cast<const ButtonState*>(w.control.get());
  return s && s->tracking && s->inside;
}

void PaintButton(const Painter& p, const Window& w) {
  const bool pressed = Pressed(w);
  RECTL r = LocalRect(w);
  p.Fill(r, kFace);
  if (w.style & BS_DEFAULT) {
    p.Outline(r, kDark);
    r = Inset(r, 1);
  }
  if (pressed) {
    p.Edge(r, kDark, kLight);
    p.Edge(Inset(r, 1), kShadow, kFace);
  } else {
    p.Edge(r, kLight, kDark);
    p.Edge(Inset(r, 1), kFace, kShadow);
  }
  // A pressed face moves down and right by a pixel, text with it.
  const RECTL textBox = pressed ? Offset(Inset(r, 2), 1, -1) : Inset(r, 2);
  p.Text(textBox, LabelOf(w.text), DT_CENTER | DT_VCENTER, Disabled(w) ? kDisabledText : kText);
  if (FocusWindow() == w.handle) p.Dotted(Inset(r, 3), kDark);
}

bool Inside(const Window& w, MPARAM mp1) {
  const LONG x = SHORT1FROMMPS(mp1), y = SHORT2FROMMPS(mp1);
  return x >= 0 && y >= 0 && x < w.cx && y < w.cy;
}

MRESULT ButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Find(hwnd);
  ButtonState* s = StateOf(hwnd);
  if (!w || !s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_BUTTON1DOWN:
      s->tracking = s->inside = true;
      WinSetCapture(HWND_DESKTOP, hwnd);
      if (w->style & WS_TABSTOP) WinSetFocus(HWND_DESKTOP, hwnd);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      if (s->tracking && Inside(*w, mp1) != s->inside) {
        s->inside = !s->inside;
        WinInvalidateRect(hwnd, nullptr, FALSE);
      }
      return MRFROMLONG(TRUE);
    case WM_BUTTON1UP: {
      if (!s->tracking) return MRFROMLONG(TRUE);
      const bool press = Inside(*w, mp1);
      s->tracking = s->inside = false;
      if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      if (press) PressButton(hwnd, true);
      return MRFROMLONG(TRUE);
    }
    case WM_CHAR:
      if (!(SHORT1FROMMP(mp1) & KC_KEYUP) && (SHORT1FROMMP(mp1) & KC_VIRTUALKEY) &&
          SHORT2FROMMP(mp2) == VK_SPACE) {
        PressButton(hwnd, false);
        return MRFROMLONG(TRUE);
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

namespace pm::detail {

const WindowClass* BuiltinButtonClass() {
  static const WindowClass cls{.name = "#button",
                               .proc = ButtonProc,
                               .cbWindowData = 4,
                               .makeState = MakeButtonState,
                               .paint = PaintButton};
  return &cls;
}

bool IsPushButton(const Window& w) { return dynamic_cast<const ButtonState*>(w.control.get()); }

void PressButton(HWND button, bool byMouse) {
  Window* w = Find(button);
  if (!w || (w->style & WS_DISABLED)) return;
  HWND target = w->owner ? w->owner : w->parent;
  WinPostMsg(target, WM_COMMAND, MPFROMSHORT(static_cast<USHORT>(w->id)),
             MPFROM2SHORT(CMDSRC_PUSHBUTTON, byMouse ? TRUE : FALSE));
}

}  // namespace pm::detail
