// Frames: the window that carries a title bar and border around a client.
// A press and release on the title bar's close box closes the frame
// (WM_CLOSE to its client, or to the frame itself when it has none, as a
// dialog does); dragging the rest of the title bar moves the frame.
#include <algorithm>

#include "controls.h"
#include "metrics.h"

using namespace pm::detail;

namespace {

struct FrameState : ControlState {
  ULONG createFlags = 0;
  enum class Grab { None, CloseBox, TitleBar } grab = Grab::None;
  POINTL grabbedAt{};  // desktop point of the press, for a drag
  POINTL originAtGrab{};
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
  Window* w = Find(hwnd);
  auto* state = w ? dynamic_cast<FrameState*>(w->control.get()) : nullptr;
  if (!state) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  const LONG x = SHORT1FROMMPS(mp1), y = SHORT2FROMMPS(mp1);
  switch (msg) {
    case WM_SIZE:
      FormatFrame(hwnd);
      break;
    case WM_BUTTON1DOWN:
      if (Contains(CloseBoxRect(*w), POINTL{x, y})) {
        state->grab = FrameState::Grab::CloseBox;
      } else if (Contains(TitleBarRect(*w), POINTL{x, y})) {
        state->grab = FrameState::Grab::TitleBar;
        const POINTL origin = DesktopOrigin(*w);
        state->grabbedAt = POINTL{origin.x + x, origin.y + y};
        state->originAtGrab = POINTL{w->x, w->y};
      } else {
        break;
      }
      WinSetCapture(HWND_DESKTOP, hwnd);
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      if (state->grab == FrameState::Grab::TitleBar) {
        const POINTL origin = DesktopOrigin(*w);
        WinSetWindowPos(hwnd, NULLHANDLE, state->originAtGrab.x + origin.x + x - state->grabbedAt.x,
                        state->originAtGrab.y + origin.y + y - state->grabbedAt.y, 0, 0, SWP_MOVE);
        return MRFROMLONG(TRUE);
      }
      break;
    case WM_BUTTON1UP: {
      if (state->grab == FrameState::Grab::None) break;
      const bool close =
          state->grab == FrameState::Grab::CloseBox && Contains(CloseBoxRect(*w), POINTL{x, y});
      state->grab = FrameState::Grab::None;
      if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
      if (close) {
        HWND client = WinWindowFromID(hwnd, FID_CLIENT);
        WinPostMsg(client ? client : hwnd, WM_CLOSE, 0, 0);
      }
      return MRFROMLONG(TRUE);
    }
    default:
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

namespace pm::detail {

const WindowClass* BuiltinFrameClass() {
  static const WindowClass cls{"#frame", FrameProc, 0, 4, MakeFrameState};
  return &cls;
}

LONG FrameBorderFor(ULONG style, ULONG flags) {
  if (flags & FCF_SIZEBORDER) return kSizeBorder;
  if ((flags & FCF_DLGBORDER) || (style & FS_DLGBORDER)) return kDialogBorder;
  if ((flags & FCF_BORDER) || (style & FS_BORDER)) return kThinBorder;
  return 0;
}

bool IsFrame(const Window& w) { return w.cls && w.cls->makeState == MakeFrameState; }

ULONG FrameFlagsOf(const Window& frame) {
  const auto* state = dynamic_cast<const FrameState*>(frame.control.get());
  return state ? state->createFlags : 0;
}

LONG FrameBorderOf(const Window& frame) {
  return IsFrame(frame) ? FrameBorderFor(frame.style, FrameFlagsOf(frame)) : 0;
}

RECTL TitleBarRect(const Window& frame) {
  if (!IsFrame(frame) || !(FrameFlagsOf(frame) & FCF_TITLEBAR)) return RECTL{};
  const LONG border = FrameBorderOf(frame);
  const LONG top = std::max<LONG>(frame.cy - border, 0);
  return RECTL{border, std::max<LONG>(top - kTitleBarHeight, 0),
               std::max<LONG>(frame.cx - border, border), top};
}

RECTL CloseBoxRect(const Window& frame) {
  const RECTL title = TitleBarRect(frame);
  if (!(FrameFlagsOf(frame) & FCF_SYSMENU) || title.yTop == title.yBottom) return RECTL{};
  const LONG size = std::min(kCloseBoxSize, title.yTop - title.yBottom);
  const LONG margin = (title.yTop - title.yBottom - size) / 2;
  const LONG right = title.xRight - margin;
  return RECTL{std::max(right - size, title.xLeft), title.yBottom + margin, right,
               title.yBottom + margin + size};
}

HWND FrameMenuOf(const Window& frame) {
  if (!IsFrame(frame)) return NULLHANDLE;
  const HWND menu = WinWindowFromID(frame.handle, FID_MENU);
  Window* m = Find(menu);
  return m && KindOf(*m) == ControlKind::Menu ? menu : NULLHANDLE;
}

void FormatFrame(HWND hwnd) {
  Window* frame = Find(hwnd);
  if (!frame || !IsFrame(*frame)) return;
  const LONG border = FrameBorderOf(*frame);
  const RECTL title = TitleBarRect(*frame);
  const LONG cx = std::max<LONG>(frame->cx - 2 * border, 0);
  // Below the title bar, or the top border without one.
  const LONG top = IsEmpty(title) ? std::max<LONG>(frame->cy - border, 0) : title.yBottom;
  LONG menuHeight = 0;
  if (const HWND menu = FrameMenuOf(*frame)) {
    menuHeight = std::min(kMenuBarHeight, std::max<LONG>(top - border, 0));
    WinSetWindowPos(menu, NULLHANDLE, border, top - menuHeight, cx, menuHeight,
                    SWP_MOVE | SWP_SIZE);
    if (!(frame = Find(hwnd))) return;
  }
  const LONG cy = std::max<LONG>(top - menuHeight - border, 0);
  HWND client = WinWindowFromID(hwnd, FID_CLIENT);
  if (client) WinSetWindowPos(client, NULLHANDLE, border, border, cx, cy, SWP_MOVE | SWP_SIZE);
}

}  // namespace pm::detail
