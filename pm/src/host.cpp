// The host's side of the window system: frames that a host places over a
// dialog's control, pixel surfaces it paints, and its message loop.
#include <algorithm>

#include "state.h"

using namespace pm::detail;

namespace pm {

HWND CreateFrameOverControl(HWND dialog, ULONG controlId, ULONG frameId, PFNWP clientProc) {
  return Guarded<HWND>(NULLHANDLE, [&]() -> HWND {
    if (!Find(dialog) || !clientProc) return NULLHANDLE;
    const HWND control = WinWindowFromID(dialog, controlId);
    Window* c = Find(control);
    if (!c) return NULLHANDLE;
    // Inside the control's outline, which stays visible around it.
    const LONG inset = (c->cx > 2 && c->cy > 2) ? 1 : 0;
    FRAMECDATA fcd{};
    fcd.cb = sizeof fcd;
    const HWND frame =
        WinCreateWindow(dialog, WC_FRAME, "", 0, c->x + inset, c->y + inset, c->cx - 2 * inset,
                        c->cy - 2 * inset, dialog, HWND_TOP, frameId, &fcd, nullptr);
    if (!frame) return NULLHANDLE;
    const HWND client = CreateWindowWithProc(frame, "#client", "", WS_VISIBLE, 0, 0, 0, 0, frame,
                                             HWND_TOP, FID_CLIENT, nullptr, clientProc);
    if (!client) {
      WinDestroyWindow(frame);
      return NULLHANDLE;
    }
    return frame;
  });
}

bool CreateSurface(HWND hwnd) {
  return Guarded<bool>(false, [&] {
    Window* w = Find(hwnd);
    if (!w || hwnd == HWND_DESKTOP) return false;
    w->hasSurface = true;
    FitSurface(*w);
    return true;
  });
}

std::span<uint8_t> SurfaceRow(HWND hwnd, LONG row) {
  Window* w = Find(hwnd);
  if (!w || !w->hasSurface || row < 0 || row >= w->cy) return {};
  const size_t stride = static_cast<size_t>(w->cx) * 3;
  return std::span<uint8_t>(w->surface).subspan(static_cast<size_t>(row) * stride, stride);
}

ULONG RunMessageLoop(HAB hab) {
  QMSG msg{};
  while (WinGetMsg(hab, &msg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &msg);
  return static_cast<ULONG>(msg.mp1);
}

}  // namespace pm
