// Push buttons: pressed by a click (press and release inside it), by Space
// while focused, or for the dialog by Enter and mnemonics. A press posts
// WM_COMMAND with the button's id to its owner.
#include "controls.h"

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
  static const WindowClass cls{"#button", ButtonProc, 0, 4, MakeButtonState};
  return &cls;
}

ButtonView ButtonViewOf(const Window& button) {
  ButtonView view;
  view.isDefault = (button.style & BS_DEFAULT) != 0;
  if (const auto* s = dynamic_cast<const ButtonState*>(button.control.get()))
    view.pressed = s->tracking && s->inside;
  return view;
}

void PressButton(HWND button, bool byMouse) {
  Window* w = Find(button);
  if (!w || (w->style & WS_DISABLED)) return;
  HWND target = w->owner ? w->owner : w->parent;
  WinPostMsg(target, WM_COMMAND, MPFROMSHORT(static_cast<USHORT>(w->id)),
             MPFROM2SHORT(CMDSRC_PUSHBUTTON, byMouse ? TRUE : FALSE));
}

}  // namespace pm::detail
