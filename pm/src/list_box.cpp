// List boxes: a column of texts, one of which may be selected, in a sunken
// box with a vertical scroll bar at its right. A click selects the item
// under the pointer (dragging carries the selection along); Up, Down, Home,
// End, PageUp and PageDown move it; typed letters go to the next item whose
// text starts with them (type-ahead, the letters so far counting until
// other input comes; one letter again and again steps through the items it
// starts). A double click or Enter chooses the selected item. The wheel and
// the scroll bar scroll without changing the selection. A person's changes
// are told to the owner: LN_SELECT and LN_ENTER.
#include "list_box.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "draw.h"
#include "metrics.h"
#include "scroll_bar.h"

using namespace pm::detail;

namespace {

inline constexpr Scaled kListEdge{2};    // the sunken edge's two rings
inline constexpr Scaled kTextMargin{3};  // from the row's left to its text
constexpr LONG kWheelLines = 3;          // rows a notch of the wheel scrolls
constexpr ULONG kScrollBarId = 1;        // the list box's own scroll bar

struct ListBoxState : ControlState {
  std::vector<std::string> items;  // UTF-8
  LONG selected = LIT_NONE;
  LONG top = 0;
  std::u32string typed;  // the type-ahead letters so far
  bool tracking = false;
  HWND scrollBar = NULLHANDLE;
};

std::unique_ptr<ControlState> MakeListBoxState(const void*) {
  return std::make_unique<ListBoxState>();
}

ListBoxState* StateOf(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? dynamic_cast<ListBoxState*>(w->control.get()) : nullptr;
}

LONG Count(const ListBoxState& s) { return static_cast<LONG>(s.items.size()); }

// Where the rows are drawn: inside the edge, left of the scroll bar.
RECTL ItemsArea(const Window& w) {
  const LONG right = std::max<LONG>(w.cx - kListEdge - kScrollBarThickness, kListEdge);
  return RECTL{kListEdge, kListEdge, right, std::max<LONG>(w.cy - kListEdge, kListEdge)};
}

// Rows that show whole.
LONG FullRows(const Window& w) {
  const RECTL area = ItemsArea(w);
  return std::max<LONG>((area.yTop - area.yBottom) / kListRowHeight, 1);
}

LONG MostTop(const Window& w, const ListBoxState& s) {
  return std::max<LONG>(Count(s) - FullRows(w), 0);
}

// The row of an item as it lies now (above or below the area when scrolled
// out of view).
RECTL RowRect(const Window& w, const ListBoxState& s, LONG index) {
  const RECTL area = ItemsArea(w);
  const LONG top = area.yTop - (index - s.top) * kListRowHeight;
  return RECTL{area.xLeft, top - kListRowHeight, area.xRight, top};
}

// The item under a point of the list box, or LIT_NONE; points above or
// below the rows give the row they would be.
LONG RowAt(const Window& w, const ListBoxState& s, LONG y) {
  const RECTL area = ItemsArea(w);
  const LONG offset = area.yTop - 1 - y;
  return s.top + (offset >= 0 ? offset / kListRowHeight : -1 - (-1 - offset) / kListRowHeight);
}

void UpdateScrollBar(const Window& w, const ListBoxState& s) {
  if (!s.scrollBar) return;
  const LONG rows = FullRows(w);
  WinSendMsg(s.scrollBar, SBM_SETTHUMBSIZE,
             MPFROM2SHORT(std::min<LONG>(rows, 0x7FFF), std::min<LONG>(Count(s), 0x7FFF)), 0);
  WinSendMsg(s.scrollBar, SBM_SETSCROLLBAR, MPFROMSHORT(std::min<LONG>(s.top, 0x7FFF)),
             MPFROM2SHORT(0, std::min<LONG>(MostTop(w, s), 0x7FFF)));
}

void SetTop(HWND hwnd, ListBoxState& s, LONG top) {
  Window* w = Find(hwnd);
  if (!w) return;
  top = std::clamp<LONG>(top, 0, MostTop(*w, s));
  if (top != s.top) {
    s.top = top;
    WinInvalidateRect(hwnd, nullptr, FALSE);
  }
  UpdateScrollBar(*w, s);
}

void ScrollIntoView(HWND hwnd, ListBoxState& s, LONG index) {
  Window* w = Find(hwnd);
  if (!w || index < 0) return;
  if (index < s.top) {
    SetTop(hwnd, s, index);
  } else if (index >= s.top + FullRows(*w)) {
    SetTop(hwnd, s, index - FullRows(*w) + 1);
  }
}

void Notify(HWND hwnd, USHORT code) {
  Window* w = Find(hwnd);
  if (!w) return;
  const HWND target = w->owner ? w->owner : w->parent;
  WinSendMsg(target, WM_CONTROL, MPFROM2SHORT(static_cast<USHORT>(w->id), code), MPFROMLONG(hwnd));
}

// Selects as a program does: no one is told.
void Select(HWND hwnd, ListBoxState& s, LONG index) {
  if (index != s.selected) {
    s.selected = index;
    WinInvalidateRect(hwnd, nullptr, FALSE);
  }
  ScrollIntoView(hwnd, s, index);
}

// Selects as a person does; the owner is told of a change.
void Choose(HWND hwnd, ListBoxState& s, LONG index) {
  if (s.items.empty()) return;
  index = std::clamp<LONG>(index, 0, Count(s) - 1);
  const bool changed = index != s.selected;
  Select(hwnd, s, index);
  if (changed) Notify(hwnd, LN_SELECT);
}

char32_t Folded(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }

bool StartsWith(const std::string& item, std::u32string_view prefix) {
  const std::u32string text = DecodeUtf8(item);
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Folded(text[i]) != Folded(prefix[i])) return false;
  return true;
}

// The first item in turn from `from` (itself included or not) whose text
// starts with the prefix, wrapping at the end; LIT_NONE when none does.
LONG Search(const ListBoxState& s, std::u32string_view prefix, LONG from, bool inclusive) {
  const LONG n = Count(s);
  if (n == 0) return LIT_NONE;
  const LONG start = from < 0 ? 0 : (inclusive ? from : from + 1);
  for (LONG k = 0; k < n; ++k) {
    const LONG i = (start + k) % n;
    if (StartsWith(s.items[i], prefix)) return i;
  }
  return LIT_NONE;
}

void TypeAhead(HWND hwnd, ListBoxState& s, char32_t c) {
  std::u32string typed = s.typed + c;
  // More letters keep the item they still fit; a first letter goes on.
  LONG found = Search(s, typed, s.selected, typed.size() > 1);
  if (found == LIT_NONE) {
    const bool repeated =
        std::all_of(typed.begin(), typed.end(), [&](char32_t t) { return Folded(t) == Folded(c); });
    if (!repeated) typed = std::u32string(1, c);
    found = Search(s, std::u32string(1, c), s.selected, false);
  }
  s.typed = typed;
  if (found != LIT_NONE) Choose(hwnd, s, found);
}

bool Key(HWND hwnd, const Window& w, ListBoxState& s, MPARAM mp1, MPARAM mp2) {
  const USHORT flags = SHORT1FROMMP(mp1);
  if (flags & KC_KEYUP) return false;
  const LONG page = std::max<LONG>(FullRows(w) - 1, 1);
  const LONG at = s.selected;
  if (flags & KC_VIRTUALKEY) {
    LONG to = LIT_NONE;
    switch (SHORT2FROMMP(mp2)) {
      case VK_UP:
        to = at < 0 ? 0 : at - 1;
        break;
      case VK_DOWN:
        to = at < 0 ? 0 : at + 1;
        break;
      case VK_HOME:
        to = 0;
        break;
      case VK_END:
        to = Count(s) - 1;
        break;
      case VK_PAGEUP:
        to = at < 0 ? 0 : at - page;
        break;
      case VK_PAGEDOWN:
        to = at < 0 ? 0 : at + page;
        break;
      case VK_ENTER:
      case VK_NEWLINE:
        s.typed.clear();
        // With nothing to choose, Enter is the dialog's.
        if (s.selected < 0) return false;
        Notify(hwnd, LN_ENTER);
        return true;
      default:
        s.typed.clear();
        return false;
    }
    s.typed.clear();
    Choose(hwnd, s, to);
    return true;
  }
  const USHORT ch = SHORT1FROMMP(mp2);
  if ((flags & KC_CHAR) && !(flags & (KC_CTRL | KC_ALT)) && ch > 0x20 && ch != 0x7F) {
    TypeAhead(hwnd, s, ch);
    return true;
  }
  return false;
}

void PaintListBox(const Painter& p, const Window& w) {
  p.Sunken(LocalRect(w), kFieldFill);
  const auto* s = dynamic_cast<const ListBoxState*>(w.control.get());
  if (!s) return;
  const RECTL area = ItemsArea(w);
  const Painter in = p.Within(area);
  const bool focused = FocusWindow() == w.handle;
  const Rgb text = Disabled(w) ? kDisabledText : kText;
  const LONG rows = (area.yTop - area.yBottom + kListRowHeight - 1) / kListRowHeight;
  for (LONG i = s->top; i < std::min(Count(*s), s->top + rows); ++i) {
    const RECTL row = RowRect(w, *s, i);
    const bool selected = i == s->selected;
    if (selected) in.Fill(row, kHighlight);
    Label label;
    label.text = DecodeUtf8(s->items[i]);
    RECTL box = row;
    box.xLeft += kTextMargin;
    // A name too long for the row keeps its start and its end.
    in.Text(box, ShortenedInMiddle(std::move(label), box.xRight - box.xLeft - kTextMargin),
            DT_LEFT | DT_VCENTER, selected ? kHighlightText : text);
    if (selected && focused) in.Dotted(row, kHighlightText);
  }
  // Focused with nothing selected: the whole list shows it.
  if (focused && s->selected < 0) in.Dotted(area, kDark);
}

MRESULT Query(const ListBoxState& s, ULONG msg, MPARAM mp1, MPARAM mp2) {
  const auto index = static_cast<SHORT>(SHORT1FROMMP(mp1));
  const bool exists = index >= 0 && index < Count(s);
  switch (msg) {
    case LM_QUERYITEMCOUNT:
      return MRFROMLONG(Count(s));
    case LM_QUERYSELECTION:
      return MRFROMLONG(s.selected);
    case LM_QUERYTOPINDEX:
      return MRFROMLONG(s.top);
    case LM_QUERYITEMTEXTLENGTH:
      return MRFROMLONG(exists ? static_cast<LONG>(s.items[index].size()) : 0);
    case LM_QUERYITEMTEXT: {
      const USHORT size = SHORT2FROMMP(mp1);
      auto* buffer = static_cast<char*>(PVOIDFROMMP(mp2));
      if (!buffer || size == 0) return 0;
      buffer[0] = '\0';
      if (!exists) return 0;
      const size_t n = std::min<size_t>(s.items[index].size(), size - 1u);
      std::memcpy(buffer, s.items[index].data(), n);
      buffer[n] = '\0';
      return MRFROMLONG(static_cast<LONG>(n));
    }
    default:
      return 0;
  }
}

MRESULT Change(HWND hwnd, const Window& w, ListBoxState& s, ULONG msg, MPARAM mp1, MPARAM mp2) {
  const auto index = static_cast<SHORT>(SHORT1FROMMP(mp1));
  switch (msg) {
    case LM_INSERTITEM: {
      const char* text = static_cast<const char*>(PVOIDFROMMP(mp2));
      if (index < LIT_END || index > Count(s) || Count(s) >= 0x7FFF) return MRFROMLONG(LIT_NONE);
      const LONG at = index == LIT_END ? Count(s) : index;
      s.items.insert(s.items.begin() + at, text ? text : "");
      if (s.selected >= at) ++s.selected;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      UpdateScrollBar(w, s);
      return MRFROMLONG(at);
    }
    case LM_DELETEITEM:
      if (index >= 0 && index < Count(s)) {
        s.items.erase(s.items.begin() + index);
        if (s.selected == index)
          s.selected = LIT_NONE;
        else if (s.selected > index)
          --s.selected;
        WinInvalidateRect(hwnd, nullptr, FALSE);
        SetTop(hwnd, s, s.top);
      }
      return MRFROMLONG(Count(s));
    case LM_DELETEALL:
      s.items.clear();
      s.selected = LIT_NONE;
      s.typed.clear();
      WinInvalidateRect(hwnd, nullptr, FALSE);
      SetTop(hwnd, s, 0);
      return MRFROMLONG(TRUE);
    case LM_SELECTITEM:
      if (!LONGFROMMP(mp2)) {
        if (index != LIT_NONE && (index < 0 || index >= Count(s))) return MRFROMLONG(FALSE);
        if (index == LIT_NONE || index == s.selected) Select(hwnd, s, LIT_NONE);
        return MRFROMLONG(TRUE);
      }
      if (index < 0 || index >= Count(s)) return MRFROMLONG(FALSE);
      Select(hwnd, s, index);
      return MRFROMLONG(TRUE);
    case LM_SETTOPINDEX:
      SetTop(hwnd, s, index);
      return MRFROMLONG(TRUE);
    default:
      return 0;
  }
}

void Scrolled(HWND hwnd, ListBoxState& s, const Window& w, MPARAM mp2) {
  const LONG page = FullRows(w);
  switch (SHORT2FROMMP(mp2)) {
    case SB_LINEUP:
      return SetTop(hwnd, s, s.top - 1);
    case SB_LINEDOWN:
      return SetTop(hwnd, s, s.top + 1);
    case SB_PAGEUP:
      return SetTop(hwnd, s, s.top - page);
    case SB_PAGEDOWN:
      return SetTop(hwnd, s, s.top + page);
    case SB_SLIDERTRACK:
    case SB_SLIDERPOSITION:
      return SetTop(hwnd, s, static_cast<SHORT>(SHORT1FROMMP(mp2)));
    default:
      return;
  }
}

MRESULT ListBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Find(hwnd);
  ListBoxState* s = StateOf(hwnd);
  if (!w || !s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_CREATE: {
      const RECTL area = ItemsArea(*w);
      s->scrollBar =
          WinCreateWindow(hwnd, WC_SCROLLBAR, "", SBS_VERT | WS_VISIBLE, area.xRight, kListEdge,
                          kScrollBarThickness, std::max<LONG>(w->cy - 2 * kListEdge, 0), hwnd,
                          HWND_TOP, kScrollBarId, nullptr, nullptr);
      if ((w = Find(hwnd))) UpdateScrollBar(*w, *s);
      return 0;
    }
    case WM_SIZE: {
      const RECTL area = ItemsArea(*w);
      WinSetWindowPos(s->scrollBar, NULLHANDLE, area.xRight, kListEdge, kScrollBarThickness,
                      std::max<LONG>(w->cy - 2 * kListEdge, 0), SWP_MOVE | SWP_SIZE);
      SetTop(hwnd, *s, s->top);
      return 0;
    }
    case WM_ENABLE:
      WinEnableWindow(s->scrollBar, LONGFROMMP(mp1));
      return 0;
    case WM_SETFOCUS:
      s->typed.clear();
      return 0;
    case LM_QUERYITEMCOUNT:
    case LM_QUERYSELECTION:
    case LM_QUERYTOPINDEX:
    case LM_QUERYITEMTEXT:
    case LM_QUERYITEMTEXTLENGTH:
      return Query(*s, msg, mp1, mp2);
    case LM_INSERTITEM:
    case LM_DELETEITEM:
    case LM_DELETEALL:
    case LM_SELECTITEM:
    case LM_SETTOPINDEX:
      return Change(hwnd, *w, *s, msg, mp1, mp2);
    case WM_VSCROLL:
      if (s->scrollBar && SHORT1FROMMP(mp1) == kScrollBarId) Scrolled(hwnd, *s, *w, mp2);
      return 0;
    case WM_MOUSEWHEEL:
      SetTop(hwnd, *s, s->top - kWheelLines * static_cast<SHORT>(SHORT1FROMMP(mp2)));
      return MRFROMLONG(TRUE);
    case WM_BUTTON1DOWN: {
      if (w->style & WS_TABSTOP) WinSetFocus(HWND_DESKTOP, hwnd);
      if (!(w = Find(hwnd)) || !(s = StateOf(hwnd))) return MRFROMLONG(TRUE);
      s->typed.clear();
      const LONG x = SHORT1FROMMPS(mp1), y = SHORT2FROMMPS(mp1);
      const LONG row = RowAt(*w, *s, y);
      if (!Contains(ItemsArea(*w), POINTL{x, y}) || row >= Count(*s)) return MRFROMLONG(TRUE);
      s->tracking = true;
      WinSetCapture(HWND_DESKTOP, hwnd);
      Choose(hwnd, *s, row);
      return MRFROMLONG(TRUE);
    }
    case WM_MOUSEMOVE:
      // Dragged past the top or bottom row, the list scrolls a row a move.
      if (s->tracking) Choose(hwnd, *s, RowAt(*w, *s, SHORT2FROMMPS(mp1)));
      return MRFROMLONG(TRUE);
    case WM_BUTTON1UP:
      if (s->tracking) {
        s->tracking = false;
        if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
      }
      return MRFROMLONG(TRUE);
    case WM_BUTTON1DBLCLK: {
      const LONG x = SHORT1FROMMPS(mp1), y = SHORT2FROMMPS(mp1);
      const LONG row = RowAt(*w, *s, y);
      if (Contains(ItemsArea(*w), POINTL{x, y}) && row == s->selected && row >= 0)
        Notify(hwnd, LN_ENTER);
      return MRFROMLONG(TRUE);
    }
    case WM_CHAR:
      if (Key(hwnd, *w, *s, mp1, mp2)) return MRFROMLONG(TRUE);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

namespace pm::detail {

const WindowClass* BuiltinListBoxClass() {
  static const WindowClass cls{.name = "#listbox",
                               .proc = ListBoxProc,
                               .cbWindowData = 4,
                               .makeState = MakeListBoxState,
                               .paint = PaintListBox};
  return &cls;
}

bool IsListBox(const Window& w) { return dynamic_cast<const ListBoxState*>(w.control.get()); }

}  // namespace pm::detail

namespace pm {

RECTL ListBoxItemRect(HWND listBox, LONG index) {
  Window* w = Find(listBox);
  const auto* s = w ? dynamic_cast<const ListBoxState*>(w->control.get()) : nullptr;
  if (!s || !IsShowing(*w) || index < 0 || index >= Count(*s)) return RECTL{};
  const RECTL shown = Intersect(RowRect(*w, *s, index), ItemsArea(*w));
  if (IsEmpty(shown)) return RECTL{};
  const POINTL o = DesktopOrigin(*w);
  return Offset(shown, o.x, o.y);
}

}  // namespace pm
