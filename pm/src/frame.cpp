// Frames: the window that carries a title bar and border around a client.
// A press and release on the title bar's close box closes the frame
// (WM_CLOSE to its client, or to the frame itself when it has none, as a
// dialog does); dragging the rest of the title bar moves the frame.
#include "frame.h"

#include <algorithm>

#include "draw.h"
#include "menu.h"
#include "metrics.h"

using namespace pm::detail;

namespace {

inline constexpr Scaled kThinBorder{1};    // FS_BORDER / FCF_BORDER
inline constexpr Scaled kDialogBorder{3};  // FS_DLGBORDER / FCF_DLGBORDER
inline constexpr Scaled kSizeBorder{4};    // FCF_SIZEBORDER

constexpr Rgb kActiveTitle{0, 0, 128};
constexpr Rgb kInactiveTitle{112, 128, 160};
constexpr Rgb kTitleText{255, 255, 255};
constexpr Rgb kDisabledTitleText{192, 192, 192};

// Kept as the window's control state, so FlagsOf and FrameProc reach it by dynamic_cast. The
// create flags are set once, in MakeFrameState; the grab lasts from a press to its release.
struct FrameState : ControlState {
  ULONG createFlags = 0;
  enum class Grab { None, CloseBox, TitleBar } grab = Grab::None;
  POINTL grabbedAt{};  // desktop point of the press, for a drag
  // The frame's own x and y at the press, the same coordinates WinSetWindowPos is given back
  // during a drag.
  POINTL originAtGrab{};
};

std::unique_ptr<ControlState> MakeFrameState(const void* ctlData) {
  auto state = std::make_unique<FrameState>();
  if (ctlData) {
    const auto* fcd = static_cast<const FRAMECDATA*>(ctlData);
    // The block must be long enough by its own count to hold the flags before they are read; a
    // shorter one leaves them 0, as a null ctlData does, so the frame has neither title bar nor
    // close box.
    if (fcd->cb >= sizeof(USHORT) + sizeof(ULONG)) state->createFlags = fcd->flCreateFlags;
  }
  return state;
}

ULONG FlagsOf(const Window& frame) {
  const auto* state = dynamic_cast<const FrameState*>(frame.control.get());
  return state ? state->createFlags : 0;
}

LONG BorderOf(const Window& frame) {
  return IsFrame(frame) ? FrameBorderFor(frame.style, FlagsOf(frame)) : 0;
}

// Empty (all zero) when the frame has no title bar.
RECTL TitleBarRect(const Window& frame) {
  if (!IsFrame(frame) || !(FlagsOf(frame) & FCF_TITLEBAR)) return RECTL{};
  const LONG border = BorderOf(frame);
  // Coordinates grow upwards, so the bar hangs from the top border. With cx 200, cy 100, border 3
  // and a 20-pixel bar, it spans x 3 to 197 and y 77 to 97. The clamps keep a frame smaller than
  // its borders from giving an inverted rectangle.
  const LONG top = std::max<LONG>(frame.cy - border, 0);
  return RECTL{border, std::max<LONG>(top - kTitleBarHeight, 0),
               std::max<LONG>(frame.cx - border, border), top};
}

// Empty (all zero) when the frame has no close box.
RECTL CloseBoxRect(const Window& frame) {
  const RECTL title = TitleBarRect(frame);
  if (!(FlagsOf(frame) & FCF_SYSMENU) || title.yTop == title.yBottom) return RECTL{};
  // The box shrinks to fit a low title bar and is centred in its height; the same margin separates
  // it from the right end. A 14-pixel box in a 20-pixel bar gets a margin of 3.
  const LONG size = std::min<LONG>(kCloseBoxSize, title.yTop - title.yBottom);
  const LONG margin = (title.yTop - title.yBottom - size) / 2;
  const LONG right = title.xRight - margin;
  return RECTL{std::max(right - size, title.xLeft), title.yBottom + margin, right,
               title.yBottom + margin + size};
}

void PaintFrame(const Painter& p, const Window& w) {
  const LONG border = BorderOf(w);
  const RECTL title = TitleBarRect(w);
  // A bare frame (a host's view over a dialog control) is only its children.
  if (border == 0 && IsEmpty(title)) return;

  const RECTL all = LocalRect(w);
  p.Fill(all, kFace);
  if (border == 1) {
    p.Edge(all, kLight, kDark);
  } else if (border > 1) {
    p.Edge(all, kLight, kDark);
    p.Edge(Inset(all, 1), kSoftLight, kShadow);
  }

  if (IsEmpty(title)) return;
  p.Fill(title, w.handle == S().active ? kActiveTitle : kInactiveTitle);
  const RECTL close = CloseBoxRect(w);
  RECTL textBox = title;
  // The title is centred in what the close box leaves free, not over the whole bar, so a long text
  // does not run under the box.
  textBox.xLeft += 4;
  textBox.xRight = (IsEmpty(close) ? title.xRight : close.xLeft) - 4;
  // A title has no mnemonic: its '~' show.
  Label label;
  label.text = DecodeUtf8(w.text);
  p.Text(textBox, label, DT_CENTER | DT_VCENTER, Disabled(w) ? kDisabledTitleText : kTitleText);

  if (IsEmpty(close)) return;
  p.Fill(close, kFace);
  p.Edge(close, kLight, kDark);
  p.Edge(Inset(close, 1), kFace, kShadow);
  // The cross, two pixels thick, in the middle half of the box.
  const LONG size = std::min(close.xRight - close.xLeft, close.yTop - close.yBottom);
  const LONG margin = size / 4;
  const Painter inBox = p.Within(Inset(close, margin));
  // One diagonal climbs from the lower left while the other descends from the upper left. For a
  // size of 16 the margin is 4 and i runs from 0 to 7.
  for (LONG i = 0; i < size - 2 * margin; ++i) {
    for (LONG dx : {0, 1}) {
      inBox.Pixel(close.xLeft + margin + i + dx, close.yBottom + margin + i, kDark);
      inBox.Pixel(close.xLeft + margin + i + dx, close.yTop - 1 - margin - i, kDark);
    }
  }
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
      // Tested before the title bar, because the close box lies inside it and would otherwise
      // start a drag.
      if (Contains(CloseBoxRect(*w), POINTL{x, y})) {
        state->grab = FrameState::Grab::CloseBox;
      } else if (Contains(TitleBarRect(*w), POINTL{x, y})) {
        state->grab = FrameState::Grab::TitleBar;
        // Mouse positions arrive relative to the frame, which itself moves during a drag; adding
        // its desktop origin gives a point that stays comparable.
        const POINTL origin = DesktopOrigin(*w);
        state->grabbedAt = POINTL{origin.x + x, origin.y + y};
        state->originAtGrab = POINTL{w->x, w->y};
      } else {
        break;
      }
      // With the capture, moves and the release still come here once the pointer has left the
      // frame.
      WinSetCapture(HWND_DESKTOP, hwnd);
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      if (state->grab == FrameState::Grab::TitleBar) {
        const POINTL origin = DesktopOrigin(*w);
        // The offset is taken from the press, not from the last move, so errors cannot add up. A
        // frame at x 100 pressed at desktop x 110 goes to 120 when the pointer reaches 130.
        WinSetWindowPos(hwnd, NULLHANDLE, state->originAtGrab.x + origin.x + x - state->grabbedAt.x,
                        state->originAtGrab.y + origin.y + y - state->grabbedAt.y, 0, 0, SWP_MOVE);
        return MRFROMLONG(TRUE);
      }
      break;
    case WM_BUTTON1UP: {
      if (state->grab == FrameState::Grab::None) break;
      // Worked out before the grab is cleared. Letting go outside the box cancels the close.
      const bool close =
          state->grab == FrameState::Grab::CloseBox && Contains(CloseBoxRect(*w), POINTL{x, y});
      state->grab = FrameState::Grab::None;
      if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
      if (close) {
        HWND client = WinWindowFromID(hwnd, FID_CLIENT);
        // Posted rather than sent, so the close is handled after this procedure has finished with
        // its state.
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
  static const WindowClass cls{.name = "#frame",
                               .proc = FrameProc,
                               .cbWindowData = 4,
                               .makeState = MakeFrameState,
                               .paint = PaintFrame};
  return &cls;
}

// The state factory identifies a frame, not the class name, so a class that shares MakeFrameState
// counts as one too.
bool IsFrame(const Window& w) { return w.cls && w.cls->makeState == MakeFrameState; }

LONG FrameBorderFor(ULONG style, ULONG flags) {
  // The first match wins, from sizing border to thin: FCF_BORDER together with FCF_DLGBORDER gives
  // the dialog border.
  if (flags & FCF_SIZEBORDER) return kSizeBorder;
  if ((flags & FCF_DLGBORDER) || (style & FS_DLGBORDER)) return kDialogBorder;
  if ((flags & FCF_BORDER) || (style & FS_BORDER)) return kThinBorder;
  return 0;
}

HWND FrameMenuOf(const Window& frame) {
  if (!IsFrame(frame)) return NULLHANDLE;
  const HWND menu = WinWindowFromID(frame.handle, FID_MENU);
  Window* m = Find(menu);
  // The id alone is not enough: a child with FID_MENU that is no menu counts as none.
  return m && IsMenu(*m) ? menu : NULLHANDLE;
}

void FormatFrame(HWND hwnd) {
  Window* frame = Find(hwnd);
  if (!frame || !IsFrame(*frame)) return;
  const LONG border = BorderOf(*frame);
  const RECTL title = TitleBarRect(*frame);
  const LONG cx = std::max<LONG>(frame->cx - 2 * border, 0);
  // Below the title bar, or the top border without one.
  const LONG top = IsEmpty(title) ? std::max<LONG>(frame->cy - border, 0) : title.yBottom;
  LONG menuHeight = 0;
  if (const HWND menu = FrameMenuOf(*frame)) {
    // The menu takes its height first and the client gets the rest. With top 77, border 3 and an
    // 18-pixel menu, the menu starts at y 59 and the client is 56 high.
    menuHeight = std::min<LONG>(kMenuBarHeight, std::max<LONG>(top - border, 0));
    WinSetWindowPos(menu, NULLHANDLE, border, top - menuHeight, cx, menuHeight,
                    SWP_MOVE | SWP_SIZE);
    // Moving the menu can run window procedures that destroy the frame, so it is looked up again
    // before going on.
    if (!(frame = Find(hwnd))) return;
  }
  const LONG cy = std::max<LONG>(top - menuHeight - border, 0);
  HWND client = WinWindowFromID(hwnd, FID_CLIENT);
  if (client) WinSetWindowPos(client, NULLHANDLE, border, border, cx, cy, SWP_MOVE | SWP_SIZE);
}

}  // namespace pm::detail

namespace pm {

std::optional<POINTL> CloseBoxCentre(HWND frame) {
  Window* w = Find(frame);
  if (!w || !IsShowing(*w)) return std::nullopt;
  const RECTL box = CloseBoxRect(*w);
  // Catches the all-zero rectangle of a frame without a close box, whose midpoint would be a false
  // place to click.
  if (box.xLeft == box.xRight) return std::nullopt;
  const POINTL origin = DesktopOrigin(*w);
  return POINTL{origin.x + (box.xLeft + box.xRight) / 2, origin.y + (box.yBottom + box.yTop) / 2};
}

}  // namespace pm
