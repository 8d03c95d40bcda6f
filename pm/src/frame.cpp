// Frames: the window that carries a title bar and border around a client.
#include <algorithm>

#include "metrics.h"
#include "state.h"

using namespace pm::detail;

namespace {

struct FrameState : ControlState {
  ULONG createFlags = 0;
};

std::unique_ptr<ControlState> MakeFrameState(const void* ctlData) {
  auto state = std::make_unique<FrameState>();
  if (ctlData) {
    const auto* fcd = static_cast<const FRAMECDATA*>(ctlData);
    if (fcd->cb >= sizeof(USHORT) + sizeof(ULONG)) state->createFlags = fcd->flCreateFlags;
  }
  return state;
}

MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_SIZE) FormatFrame(hwnd);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

LONG BorderWidth(const Window& frame, ULONG flags) {
  if (flags & FCF_SIZEBORDER) return kSizeBorder;
  if ((flags & FCF_DLGBORDER) || (frame.style & FS_DLGBORDER)) return kDialogBorder;
  if ((flags & FCF_BORDER) || (frame.style & FS_BORDER)) return kThinBorder;
  return 0;
}

}  // namespace

namespace pm::detail {

const WindowClass* BuiltinFrameClass() {
  static const WindowClass cls{"#frame", FrameProc, 0, 4, MakeFrameState};
  return &cls;
}

bool IsFrame(const Window& w) { return w.cls && w.cls->makeState == MakeFrameState; }

void FormatFrame(HWND hwnd) {
  Window* frame = Find(hwnd);
  if (!frame || !IsFrame(*frame)) return;
  auto* state = static_cast<FrameState*>(frame->control.get());
  ULONG flags = state ? state->createFlags : 0;
  LONG border = BorderWidth(*frame, flags);
  LONG title = (flags & FCF_TITLEBAR) ? kTitleBarHeight : 0;
  LONG cx = std::max<LONG>(frame->cx - 2 * border, 0);
  LONG cy = std::max<LONG>(frame->cy - 2 * border - title, 0);
  HWND client = WinWindowFromID(hwnd, FID_CLIENT);
  if (client) WinSetWindowPos(client, NULLHANDLE, border, border, cx, cy, SWP_MOVE | SWP_SIZE);
}

}  // namespace pm::detail
