// Scroll bars: an arrow at each end, the shaft between them and a thumb in
// the shaft that stands for the position within the range, sized for how
// much of the whole shows at once. A press on an arrow asks for a line, on
// the shaft beside the thumb for a page; the thumb is dragged. The bar tells
// its owner (WM_VSCROLL or WM_HSCROLL) and the owner sets the new position,
// except while the thumb is dragged, which the bar follows itself.
//
// Along the bar, places are counted from its start: the top of a vertical
// bar, the left of a horizontal one. The position grows towards the end.
#include "scroll_bar.h"

#include <algorithm>
#include <cmath>

#include "draw.h"
#include "list_box.h"
#include "metrics.h"

using namespace pm::detail;

namespace {

inline constexpr Scaled kMinThumb{8};

struct ScrollBarState : ControlState {
  SHORT first = 0, last = 0, pos = 0;
  SHORT visible = 0, total = 0;  // for the thumb's size; 0: a square thumb
  enum class Held { None, StartArrow, EndArrow, ShaftBefore, ShaftAfter, Thumb } held = Held::None;
  LONG grabOffset = 0;  // from the thumb's start to where it was grabbed
};

std::unique_ptr<ControlState> MakeScrollBarState(const void*) {
  return std::make_unique<ScrollBarState>();
}

ScrollBarState* StateOf(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? dynamic_cast<ScrollBarState*>(w->control.get()) : nullptr;
}

bool Vertical(const Window& w) { return (w.style & SBS_VERT) != 0; }
LONG Length(const Window& w) { return Vertical(w) ? w.cy : w.cx; }
LONG Across(const Window& w) { return Vertical(w) ? w.cx : w.cy; }

// The span [from, to) along the bar as a rectangle in the bar's own
// coordinates.
RECTL Span(const Window& w, LONG from, LONG to) {
  if (Vertical(w)) return RECTL{0, w.cy - to, w.cx, w.cy - from};
  return RECTL{from, 0, to, w.cy};
}

// A point's place along the bar.
LONG Along(const Window& w, LONG x, LONG y) { return Vertical(w) ? w.cy - 1 - y : x; }

bool Scrollable(const Window& w, const ScrollBarState& s) {
  return s.last > s.first && !(w.style & WS_DISABLED);
}

// Where the parts lie along the bar.
struct Layout {
  LONG arrow = 0;                   // each arrow's length
  LONG shaftFrom = 0, shaftTo = 0;  // between the arrows
  LONG thumbFrom = 0, thumbTo = 0;  // empty when there is nothing to scroll
};

Layout LayoutOf(const Window& w, const ScrollBarState& s) {
  Layout l;
  const LONG length = Length(w);
  l.arrow = std::min(Across(w), length / 2);
  l.shaftFrom = l.arrow;
  l.shaftTo = length - l.arrow;
  const LONG shaft = l.shaftTo - l.shaftFrom;
  if (!Scrollable(w, s) || shaft <= 0) return l;
  LONG thumb = Across(w);
  if (s.total > 0 && s.visible > 0)
    thumb = static_cast<LONG>(static_cast<int64_t>(shaft) * std::min(s.visible, s.total) / s.total);
  thumb = std::clamp<LONG>(thumb, std::min<LONG>(kMinThumb, shaft), shaft);
  const LONG travel = shaft - thumb;
  const double at = static_cast<double>(s.pos - s.first) / (s.last - s.first);
  l.thumbFrom = l.shaftFrom + static_cast<LONG>(std::lround(at * travel));
  l.thumbTo = l.thumbFrom + thumb;
  return l;
}

// The position whose thumb starts nearest to `thumbFrom`.
SHORT PositionAt(const Window& w, const ScrollBarState& s, LONG thumbFrom) {
  const Layout l = LayoutOf(w, s);
  const LONG travel = (l.shaftTo - l.shaftFrom) - (l.thumbTo - l.thumbFrom);
  if (travel <= 0) return s.first;
  const double at = static_cast<double>(thumbFrom - l.shaftFrom) / travel;
  const LONG pos = s.first + static_cast<LONG>(std::lround(at * (s.last - s.first)));
  return static_cast<SHORT>(std::clamp<LONG>(pos, s.first, s.last));
}

void Notify(const Window& w, USHORT command, SHORT pos) {
  const HWND target = w.owner ? w.owner : w.parent;
  WinSendMsg(target, Vertical(w) ? WM_VSCROLL : WM_HSCROLL, MPFROMSHORT(static_cast<USHORT>(w.id)),
             MPFROM2SHORT(pos, command));
}

SHORT Clamped(const ScrollBarState& s, LONG pos) {
  return static_cast<SHORT>(std::clamp<LONG>(pos, s.first, std::max(s.first, s.last)));
}

void SetPos(HWND hwnd, ScrollBarState& s, LONG pos) {
  const SHORT to = Clamped(s, pos);
  if (to == s.pos) return;
  s.pos = to;
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

void Raised(const Painter& p, const RECTL& r, bool pressed) {
  p.Fill(r, kFace);
  if (pressed) {
    p.Edge(r, kShadow, kShadow);
    return;
  }
  p.Edge(r, kLight, kDark);
  p.Edge(Inset(r, 1), kFace, kShadow);
}

// A solid triangle in the middle of `box`, its point towards the bar's
// start (`towardsStart`) or end.
void Arrowhead(const Painter& p, const Window& w, const RECTL& box, bool towardsStart, bool pressed,
               Rgb colour) {
  const LONG size = std::min(box.xRight - box.xLeft, box.yTop - box.yBottom);
  const LONG half = std::max<LONG>(size / 4, 1);  // rows from the point to the base
  const LONG cx = (box.xLeft + box.xRight) / 2 + (pressed ? 1 : 0);
  const LONG cy = (box.yBottom + box.yTop) / 2 - (pressed ? 1 : 0);
  for (LONG row = 0; row < half; ++row) {
    // Row 0 is the point, one pixel wide; each row further is two wider.
    if (Vertical(w)) {
      const LONG y = towardsStart ? cy + half / 2 - row : cy - half / 2 + row;
      p.HLine(cx - row, cx + row + 1, y, colour);
    } else {
      const LONG x = towardsStart ? cx - half / 2 + row : cx + half / 2 - row;
      p.VLine(x, cy - row, cy + row + 1, colour);
    }
  }
}

void PaintScrollBar(const Painter& p, const Window& w) {
  const auto* s = dynamic_cast<const ScrollBarState*>(w.control.get());
  if (!s) return;
  const Layout l = LayoutOf(w, *s);
  const bool enabled = Scrollable(w, *s);
  p.Fill(LocalRect(w), kSoftLight);
  using Held = ScrollBarState::Held;
  const Rgb arrow = enabled ? kDark : kDisabledText;
  const RECTL start = Span(w, 0, l.arrow);
  const RECTL end = Span(w, Length(w) - l.arrow, Length(w));
  Raised(p, start, s->held == Held::StartArrow);
  Arrowhead(p, w, start, true, s->held == Held::StartArrow, arrow);
  Raised(p, end, s->held == Held::EndArrow);
  Arrowhead(p, w, end, false, s->held == Held::EndArrow, arrow);
  if (s->held == Held::ShaftBefore && l.thumbFrom > l.shaftFrom)
    p.Fill(Span(w, l.shaftFrom, l.thumbFrom), kShadow);
  if (s->held == Held::ShaftAfter && l.shaftTo > l.thumbTo)
    p.Fill(Span(w, l.thumbTo, l.shaftTo), kShadow);
  if (l.thumbTo > l.thumbFrom) {
    const RECTL thumb = Span(w, l.thumbFrom, l.thumbTo);
    Raised(p, thumb, false);
    if (FocusWindow() == w.handle) p.Dotted(Inset(thumb, 3), kDark);
  }
}

// What a press at a place along the bar takes hold of.
ScrollBarState::Held PartAt(const Window& w, const ScrollBarState& s, LONG along) {
  using Held = ScrollBarState::Held;
  const Layout l = LayoutOf(w, s);
  if (along < l.arrow) return Held::StartArrow;
  if (along >= Length(w) - l.arrow) return Held::EndArrow;
  if (l.thumbTo <= l.thumbFrom) return Held::None;
  if (along < l.thumbFrom) return Held::ShaftBefore;
  if (along >= l.thumbTo) return Held::ShaftAfter;
  return Held::Thumb;
}

MRESULT ButtonDown(HWND hwnd, Window& w, ScrollBarState& s, MPARAM mp1) {
  using Held = ScrollBarState::Held;
  if (w.style & WS_TABSTOP) WinSetFocus(HWND_DESKTOP, hwnd);
  if (!Scrollable(w, s)) return MRFROMLONG(TRUE);
  const LONG along = Along(w, SHORT1FROMMPS(mp1), SHORT2FROMMPS(mp1));
  s.held = PartAt(w, s, along);
  if (s.held == Held::None) return MRFROMLONG(TRUE);
  WinSetCapture(HWND_DESKTOP, hwnd);
  WinInvalidateRect(hwnd, nullptr, FALSE);
  switch (s.held) {
    case Held::StartArrow:
      Notify(w, SB_LINEUP, s.pos);
      break;
    case Held::EndArrow:
      Notify(w, SB_LINEDOWN, s.pos);
      break;
    case Held::ShaftBefore:
      Notify(w, SB_PAGEUP, s.pos);
      break;
    case Held::ShaftAfter:
      Notify(w, SB_PAGEDOWN, s.pos);
      break;
    case Held::Thumb:
      s.grabOffset = along - LayoutOf(w, s).thumbFrom;
      break;
    case Held::None:
      break;
  }
  return MRFROMLONG(TRUE);
}

void Drag(HWND hwnd, ScrollBarState& s, MPARAM mp1) {
  Window* w = Find(hwnd);
  if (!w) return;
  const LONG along = Along(*w, SHORT1FROMMPS(mp1), SHORT2FROMMPS(mp1));
  const SHORT to = PositionAt(*w, s, along - s.grabOffset);
  if (to == s.pos) return;
  SetPos(hwnd, s, to);
  Notify(*w, SB_SLIDERTRACK, s.pos);
}

MRESULT ButtonUp(HWND hwnd, ScrollBarState& s, MPARAM mp1) {
  using Held = ScrollBarState::Held;
  const Held was = s.held;
  if (was == Held::None) return MRFROMLONG(TRUE);
  // Where the thumb is let go counts as a move of the drag.
  if (was == Held::Thumb) Drag(hwnd, s, mp1);
  if (!StateOf(hwnd)) return MRFROMLONG(TRUE);
  s.held = Held::None;
  if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  WinInvalidateRect(hwnd, nullptr, FALSE);
  if (Window* w = Find(hwnd))
    Notify(*w, was == Held::Thumb ? SB_SLIDERPOSITION : SB_ENDSCROLL, s.pos);
  return MRFROMLONG(TRUE);
}

bool Key(Window& w, ScrollBarState& s, MPARAM mp1, MPARAM mp2) {
  const USHORT flags = SHORT1FROMMP(mp1);
  if ((flags & KC_KEYUP) || !(flags & KC_VIRTUALKEY) || !Scrollable(w, s)) return false;
  const bool vertical = Vertical(w);
  switch (SHORT2FROMMP(mp2)) {
    case VK_UP:
    case VK_LEFT:
      if ((SHORT2FROMMP(mp2) == VK_UP) != vertical) return false;
      Notify(w, SB_LINEUP, s.pos);
      return true;
    case VK_DOWN:
    case VK_RIGHT:
      if ((SHORT2FROMMP(mp2) == VK_DOWN) != vertical) return false;
      Notify(w, SB_LINEDOWN, s.pos);
      return true;
    case VK_PAGEUP:
      Notify(w, SB_PAGEUP, s.pos);
      return true;
    case VK_PAGEDOWN:
      Notify(w, SB_PAGEDOWN, s.pos);
      return true;
    case VK_HOME:
      Notify(w, SB_SLIDERPOSITION, s.first);
      return true;
    case VK_END:
      Notify(w, SB_SLIDERPOSITION, s.last);
      return true;
    default:
      return false;
  }
}

MRESULT ScrollBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Find(hwnd);
  ScrollBarState* s = StateOf(hwnd);
  if (!w || !s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case SBM_SETSCROLLBAR: {
      const auto first = static_cast<SHORT>(SHORT1FROMMP(mp2));
      const auto last = static_cast<SHORT>(SHORT2FROMMP(mp2));
      if (first != s->first || last != s->last) {
        s->first = first;
        s->last = last;
        WinInvalidateRect(hwnd, nullptr, FALSE);
      }
      SetPos(hwnd, *s, static_cast<SHORT>(SHORT1FROMMP(mp1)));
      return MRFROMLONG(TRUE);
    }
    case SBM_SETPOS:
      SetPos(hwnd, *s, static_cast<SHORT>(SHORT1FROMMP(mp1)));
      return MRFROMLONG(TRUE);
    case SBM_QUERYPOS:
      return MRFROMLONG(s->pos);
    case SBM_QUERYRANGE:
      return MRFROM2SHORT(s->first, s->last);
    case SBM_SETTHUMBSIZE:
      s->visible = static_cast<SHORT>(SHORT1FROMMP(mp1));
      s->total = static_cast<SHORT>(SHORT2FROMMP(mp1));
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return MRFROMLONG(TRUE);
    case WM_BUTTON1DOWN:
      return ButtonDown(hwnd, *w, *s, mp1);
    case WM_MOUSEMOVE:
      if (s->held == ScrollBarState::Held::Thumb) Drag(hwnd, *s, mp1);
      return MRFROMLONG(TRUE);
    case WM_BUTTON1UP:
      return ButtonUp(hwnd, *s, mp1);
    case WM_BUTTON1DBLCLK:
      return MRFROMLONG(TRUE);
    case WM_MOUSEWHEEL: {
      // A list box's own bar: the wheel turns the list as over its rows.
      if (const Window* parent = Find(w->parent); parent && IsListBox(*parent))
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
      if (!Scrollable(*w, *s)) return MRFROMLONG(TRUE);
      const auto notches = static_cast<SHORT>(SHORT1FROMMP(mp2));
      for (LONG i = 0; i < std::abs(notches); ++i)
        Notify(*w, notches > 0 ? SB_LINEUP : SB_LINEDOWN, s->pos);
      return MRFROMLONG(TRUE);
    }
    case WM_CHAR:
      if (Key(*w, *s, mp1, mp2)) return MRFROMLONG(TRUE);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

namespace pm::detail {

const WindowClass* BuiltinScrollBarClass() {
  static const WindowClass cls{.name = "#scrollbar",
                               .proc = ScrollBarProc,
                               .cbWindowData = 4,
                               .makeState = MakeScrollBarState,
                               .paint = PaintScrollBar};
  return &cls;
}

}  // namespace pm::detail

namespace pm {

RECTL ScrollBarThumbRect(HWND scrollBar) {
  Window* w = Find(scrollBar);
  const auto* s = w ? dynamic_cast<const ScrollBarState*>(w->control.get()) : nullptr;
  if (!s || !IsShowing(*w)) return RECTL{};
  const Layout l = LayoutOf(*w, *s);
  if (l.thumbTo <= l.thumbFrom) return RECTL{};
  const POINTL o = DesktopOrigin(*w);
  return Offset(Span(*w, l.thumbFrom, l.thumbTo), o.x, o.y);
}

}  // namespace pm
