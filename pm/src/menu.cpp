// Menus: a frame's menu bar and the pull-downs its items open. A pull-down
// is a window of its own on the desktop, shown in front of everything under
// its bar item while it is open. While one is open the bar holds the mouse
// capture and takes the keys (input.cpp routes them to it), so a click
// anywhere else closes it and the keys move through it. Alt alone and F10
// open the bar's first pull-down from the keyboard, and close an open one.
// Choosing an item posts WM_COMMAND to the frame that owns the bar.
#include "menu.h"

#include <algorithm>

#include "draw.h"
#include "metrics.h"

using namespace pm::detail;

namespace {

inline constexpr Scaled kMenuBarItemPadding{8};  // either side of a bar item's text
inline constexpr Scaled kMenuBorder{2};          // a pull-down's raised edge
inline constexpr Scaled kMenuItemHeight{20};
inline constexpr Scaled kMenuSeparatorHeight{8};
inline constexpr Scaled kMenuTextIndent{16};  // either side of a pull-down item's text
inline constexpr Scaled kMenuMinWidth{80};
// A pull-down grows with its texts up to this (about sixty letters), so that
// one long name cannot stretch it across the screen.
inline constexpr Scaled kMenuMaxWidth{440};

struct Entry {
  MENUITEM item{};
  std::string text;
};

struct MenuState : ControlState {
  std::vector<Entry> items;
  // A pull-down: its highlighted item. A bar: the item whose pull-down is
  // open. -1 for none.
  int current = -1;
  // A bar: a press closed the pull-down; its release is taken too, so that
  // it reaches nobody.
  bool swallowRelease = false;
};

std::unique_ptr<ControlState> MakeMenuState(const void*) { return std::make_unique<MenuState>(); }

MenuState* StateOf(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? dynamic_cast<MenuState*>(w->control.get()) : nullptr;
}

const MenuState* StateOf(const Window& w) {
  return dynamic_cast<const MenuState*>(w.control.get());
}

// A pull-down stands on the desktop; a bar in its frame.
bool IsPullDown(const Window& w) { return w.parent == HWND_DESKTOP && StateOf(w) != nullptr; }

bool Choosable(const Entry& e) {
  return !(e.item.afStyle & MIS_SEPARATOR) && !(e.item.afAttribute & MIA_DISABLED);
}

// The text before a tab, and the part after it shown at the right.
std::pair<std::string, std::string> Split(const std::string& text) {
  const size_t tab = text.find('\t');
  if (tab == std::string::npos) return {text, {}};
  return {text.substr(0, tab), text.substr(tab + 1)};
}

// A menu text's width as it shows, without its marks.
LONG LabelWidth(const std::string& text) { return TextWidth(LabelOf(text).text); }

inline constexpr Scaled kAcceleratorGap{24};

LONG PullDownItemWidth(const Entry& e) {
  if (e.item.afStyle & MIS_SEPARATOR) return 0;
  const auto [left, right] = Split(e.text);
  LONG width = LabelWidth(left);
  if (!right.empty()) width += kAcceleratorGap + LabelWidth(right);
  return width + 2 * kMenuTextIndent;
}

SIZEL PullDownSize(const MenuState& s) {
  LONG cx = kMenuMinWidth, cy = 2 * kMenuBorder;
  for (const Entry& e : s.items) {
    cx = std::max(cx, std::min<LONG>(PullDownItemWidth(e) + 2 * kMenuBorder, kMenuMaxWidth));
    cy += (e.item.afStyle & MIS_SEPARATOR) ? kMenuSeparatorHeight : kMenuItemHeight;
  }
  return SIZEL{cx, cy};
}

// Each item's rectangle in the menu's own coordinates.
std::vector<RECTL> Layout(const Window& w, const MenuState& s) {
  std::vector<RECTL> rects;
  if (IsPullDown(w)) {
    LONG top = w.cy - kMenuBorder;
    for (const Entry& e : s.items) {
      const LONG h = (e.item.afStyle & MIS_SEPARATOR) ? kMenuSeparatorHeight : kMenuItemHeight;
      rects.push_back(RECTL{kMenuBorder, top - h, w.cx - kMenuBorder, top});
      top -= h;
    }
  } else {
    LONG x = 2;
    for (const Entry& e : s.items) {
      const LONG width = (e.item.afStyle & MIS_SEPARATOR)
                             ? kMenuBarItemPadding
                             : LabelWidth(Split(e.text).first) + 2 * kMenuBarItemPadding;
      rects.push_back(RECTL{x, 1, x + width, std::max<LONG>(w.cy - 1, 1)});
      x += width;
    }
  }
  return rects;
}

// The item under a desktop point, or -1.
int ItemAt(HWND menu, POINTL desktop) {
  Window* w = Find(menu);
  const MenuState* s = w ? StateOf(*w) : nullptr;
  if (!s || !IsShowing(*w)) return -1;
  const POINTL o = DesktopOrigin(*w);
  const POINTL local{desktop.x - o.x, desktop.y - o.y};
  const std::vector<RECTL> rects = Layout(*w, *s);
  for (size_t i = 0; i < rects.size(); ++i)
    if (Contains(rects[i], local)) return static_cast<int>(i);
  return -1;
}

// The choosable item under a desktop point, or -1.
int ChoosableAt(HWND menu, POINTL desktop) {
  const int i = ItemAt(menu, desktop);
  const MenuState* s = StateOf(menu);
  return s && i >= 0 && Choosable(s->items[i]) ? i : -1;
}

bool Over(HWND hwnd, POINTL desktop) {
  Window* w = Find(hwnd);
  return w && IsShowing(*w) && Contains(DesktopRect(*w), desktop);
}

// The pull-down a bar item opens, or none.
HWND SubMenuOf(const MenuState& bar, int index) {
  if (index < 0 || index >= static_cast<int>(bar.items.size())) return NULLHANDLE;
  const MENUITEM& item = bar.items[index].item;
  if (!(item.afStyle & MIS_SUBMENU)) return NULLHANDLE;
  Window* sub = Find(item.hwndSubMenu);
  return sub && StateOf(*sub) ? item.hwndSubMenu : NULLHANDLE;
}

HWND OpenSubMenu(HWND bar) {
  const MenuState* s = StateOf(bar);
  return s ? SubMenuOf(*s, s->current) : NULLHANDLE;
}

HWND FrameOf(const Window& bar) { return bar.owner ? bar.owner : bar.parent; }

// Fits a pull-down to its items.
void Resize(HWND hwnd) {
  Window* w = Find(hwnd);
  MenuState* s = StateOf(hwnd);
  if (!w || !s) return;
  if (IsPullDown(*w)) {
    const SIZEL size = PullDownSize(*s);
    WinSetWindowPos(hwnd, NULLHANDLE, 0, 0, size.cx, size.cy, SWP_SIZE);
  }
  InvalidateTree(*w);
}

void SetCurrent(HWND menu, int index) {
  MenuState* s = StateOf(menu);
  if (!s || s->current == index) return;
  s->current = index;
  WinInvalidateRect(menu, nullptr, FALSE);
}

// The next item after `from`, going by `step` (wrapping), that is choosable
// and, for a bar's neighbour, opens a pull-down; -1 when there is none.
int NextChoosable(const MenuState& s, int from, int step, bool withPullDown = false) {
  const int n = static_cast<int>(s.items.size());
  int i = from;
  for (int k = 0; k < n; ++k) {
    i = ((i + step) % n + n) % n;
    if (Choosable(s.items[i]) && (!withPullDown || SubMenuOf(s, i))) return i;
  }
  return -1;
}

void ClosePullDown(HWND bar) {
  MenuState* s = StateOf(bar);
  if (!s) return;
  if (const HWND sub = OpenSubMenu(bar)) {
    SetCurrent(sub, -1);
    WinShowWindow(sub, FALSE);
  }
  SetCurrent(bar, -1);
  State& st = S();
  if (st.menuBar == bar) st.menuBar = NULLHANDLE;
  if (!s->swallowRelease && WinQueryCapture(HWND_DESKTOP) == bar)
    WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  // What the pull-down covered shows again.
  if (Window* desktop = Find(HWND_DESKTOP)) InvalidateTree(*desktop);
}

// Opens the pull-down of a bar item under it, in front of every window;
// from the keyboard its first choosable item is current.
void OpenPullDown(HWND bar, int index, bool byKeyboard) {
  Window* w = Find(bar);
  MenuState* s = StateOf(bar);
  if (!w || !s) return;
  if (s->current == index && OpenSubMenu(bar)) return;
  const HWND sub = SubMenuOf(*s, index);
  if (!sub) return;
  if (s->current >= 0) ClosePullDown(bar);
  MenuState* subState = StateOf(sub);
  if (!subState) return;
  const SIZEL size = PullDownSize(*subState);
  const RECTL item = Layout(*w, *s)[index];
  const POINTL o = DesktopOrigin(*w);
  const Window* desktop = Find(HWND_DESKTOP);
  LONG x = o.x + item.xLeft, y = o.y + item.yBottom - size.cy;
  // Kept on the desktop, as far as it fits.
  x = std::max<LONG>(0, std::min(x, desktop->cx - size.cx));
  y = std::max<LONG>(0, std::min(y, desktop->cy - size.cy));
  subState->current = byKeyboard ? NextChoosable(*subState, -1, 1) : -1;
  WinSetWindowPos(sub, HWND_TOP, x, y, size.cx, size.cy,
                  SWP_MOVE | SWP_SIZE | SWP_ZORDER | SWP_SHOW);
  if (Window* shown = Find(sub)) InvalidateTree(*shown);
  SetCurrent(bar, index);
  S().menuBar = bar;
  WinSetCapture(HWND_DESKTOP, bar);
}

void Choose(HWND bar, USHORT id) {
  Window* w = Find(bar);
  if (!w) return;
  const HWND frame = FrameOf(*w);
  ClosePullDown(bar);
  WinPostMsg(frame, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
}

// A bar item chosen or opened: its pull-down opens, a plain item is chosen.
void Activate(HWND bar, int index, bool byKeyboard) {
  MenuState* s = StateOf(bar);
  if (!s || index < 0 || index >= static_cast<int>(s->items.size())) return;
  const Entry& e = s->items[index];
  if (!Choosable(e)) return;
  if (e.item.afStyle & MIS_SUBMENU) {
    OpenPullDown(bar, index, byKeyboard);
  } else {
    Choose(bar, e.item.id);
  }
}

int ItemWithMnemonic(const MenuState& s, USHORT ch) {
  if (ch == 0 || ch > 0x7F) return -1;
  for (size_t i = 0; i < s.items.size(); ++i)
    if (Choosable(s.items[i]) && HasMnemonic(s.items[i].text, ch)) return static_cast<int>(i);
  return -1;
}

MRESULT BarMouse(HWND bar, MenuState& s, ULONG msg, POINTL at) {
  const HWND sub = OpenSubMenu(bar);
  const int onBar = ItemAt(bar, at);
  switch (msg) {
    case WM_BUTTON1DOWN:
      if (onBar >= 0 && onBar == s.current && sub) {
        s.swallowRelease = true;
        ClosePullDown(bar);
      } else if (onBar >= 0) {
        Activate(bar, onBar, false);
      } else if (sub && Over(sub, at)) {
        SetCurrent(sub, ChoosableAt(sub, at));
      } else if (sub) {
        s.swallowRelease = true;
        ClosePullDown(bar);
      }
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      if (!sub) return MRFROMLONG(TRUE);
      if (onBar >= 0 && onBar != s.current && SubMenuOf(s, onBar) && Choosable(s.items[onBar])) {
        OpenPullDown(bar, onBar, false);
      } else if (Over(sub, at)) {
        SetCurrent(sub, ChoosableAt(sub, at));
      } else if (onBar < 0) {
        SetCurrent(sub, -1);
      }
      return MRFROMLONG(TRUE);
    case WM_BUTTON1UP:
      if (s.swallowRelease) {
        s.swallowRelease = false;
        if (!sub && WinQueryCapture(HWND_DESKTOP) == bar) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
        return MRFROMLONG(TRUE);
      }
      if (const int i = sub ? ChoosableAt(sub, at) : -1; i >= 0)
        Choose(bar, StateOf(sub)->items[i].item.id);
      return MRFROMLONG(TRUE);
    default:
      return MRFROMLONG(TRUE);
  }
}

MRESULT BarKey(HWND bar, MenuState& s, MPARAM mp1, MPARAM mp2) {
  const USHORT flags = SHORT1FROMMP(mp1);
  const USHORT vk = (flags & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
  const HWND sub = OpenSubMenu(bar);
  if (IsMenuBarKey(flags, vk)) {
    if (sub) {
      ClosePullDown(bar);
    } else if (const int first = NextChoosable(s, -1, 1, true); first >= 0) {
      OpenPullDown(bar, first, true);
    }
    return MRFROMLONG(TRUE);
  }
  if (flags & KC_KEYUP) return MRFROMLONG(TRUE);
  const USHORT ch = (flags & KC_CHAR) ? SHORT1FROMMP(mp2) : 0;
  if (!sub) {
    // Closed, the bar takes only Alt with one of its letters.
    const int i = (flags & KC_ALT) ? ItemWithMnemonic(s, ch) : -1;
    if (i < 0) return WinDefWindowProc(bar, WM_CHAR, mp1, mp2);
    Activate(bar, i, true);
    return MRFROMLONG(TRUE);
  }
  MenuState* subState = StateOf(sub);
  if (!subState) return MRFROMLONG(TRUE);
  switch (vk) {
    case VK_ESC:
      ClosePullDown(bar);
      return MRFROMLONG(TRUE);
    case VK_UP:
    case VK_DOWN: {
      const int from = subState->current >= 0 ? subState->current : (vk == VK_DOWN ? -1 : 0);
      const int to = NextChoosable(*subState, from, vk == VK_DOWN ? 1 : -1);
      if (to >= 0) SetCurrent(sub, to);
      return MRFROMLONG(TRUE);
    }
    case VK_LEFT:
    case VK_RIGHT: {
      const int to = NextChoosable(s, s.current, vk == VK_RIGHT ? 1 : -1, true);
      if (to >= 0 && to != s.current) OpenPullDown(bar, to, true);
      return MRFROMLONG(TRUE);
    }
    case VK_NEWLINE:
    case VK_ENTER:
    case VK_SPACE: {
      const int i = subState->current;
      if (i >= 0 && i < static_cast<int>(subState->items.size()) && Choosable(subState->items[i]))
        Choose(bar, subState->items[i].item.id);
      return MRFROMLONG(TRUE);
    }
    default:
      break;
  }
  if (flags & KC_ALT) {
    // Alt with another bar item's letter goes over to that item.
    const int i = ItemWithMnemonic(s, ch);
    if (i >= 0 && i != s.current) Activate(bar, i, true);
    return MRFROMLONG(TRUE);
  }
  const int i = (flags & KC_CTRL) ? -1 : ItemWithMnemonic(*subState, ch);
  if (i >= 0) Choose(bar, subState->items[i].item.id);
  // Any other key is used up while the pull-down is open.
  return MRFROMLONG(TRUE);
}

// The menu holding the item and its index there, looking into the
// pull-downs of a menu's items when `deep`.
std::pair<HWND, int> FindItem(HWND menu, USHORT id, bool deep, int depth = 0) {
  MenuState* s = StateOf(menu);
  if (!s || depth > 4) return {NULLHANDLE, -1};
  for (size_t i = 0; i < s->items.size(); ++i)
    if (s->items[i].item.id == id && !(s->items[i].item.afStyle & MIS_SEPARATOR))
      return {menu, static_cast<int>(i)};
  if (!deep) return {NULLHANDLE, -1};
  for (const Entry& e : s->items) {
    if (!(e.item.afStyle & MIS_SUBMENU) || e.item.hwndSubMenu == menu) continue;
    const auto found = FindItem(e.item.hwndSubMenu, id, true, depth + 1);
    if (found.first) return found;
  }
  return {NULLHANDLE, -1};
}

void PaintMenu(const Painter& p, const Window& w) {
  const RECTL all = LocalRect(w);
  p.Fill(all, kFace);
  const MenuState* s = StateOf(w);
  if (!s) return;
  const bool bar = !IsPullDown(w);
  if (!bar) {
    p.Edge(all, kSoftLight, kDark);
    p.Edge(Inset(all, 1), kLight, kShadow);
  }
  // A bar shows its open item only while the pull-down is up.
  const bool open = !bar || SubMenuOf(*s, s->current) != NULLHANDLE;
  const std::vector<RECTL> rects = Layout(w, *s);
  for (size_t i = 0; i < s->items.size(); ++i) {
    const Entry& e = s->items[i];
    const RECTL& r = rects[i];
    if (e.item.afStyle & MIS_SEPARATOR) {
      if (bar) continue;
      const LONG y = (r.yBottom + r.yTop) / 2;
      p.HLine(r.xLeft + 2, r.xRight - 2, y, kShadow);
      p.HLine(r.xLeft + 2, r.xRight - 2, y - 1, kLight);
      continue;
    }
    const bool highlighted = open && s->current == static_cast<int>(i);
    if (highlighted) p.Fill(r, kHighlight);
    const Rgb colour = (e.item.afAttribute & MIA_DISABLED) ? kDisabledText
                       : highlighted                       ? kHighlightText
                                                           : kText;
    const RECTL box =
        bar ? r : RECTL{r.xLeft + kMenuTextIndent, r.yBottom, r.xRight - kMenuTextIndent, r.yTop};
    const auto [text, accelerator] = Split(e.text);
    // A label too long for the menu's widest (a recent file's path) gives
    // up its middle, so that its shortcut and its file's name still show.
    const LONG room = box.xRight - box.xLeft -
                      (accelerator.empty() ? 0 : kAcceleratorGap + LabelWidth(accelerator));
    p.Text(box, bar ? LabelOf(text) : ShortenedInMiddle(LabelOf(text), room),
           bar ? DT_CENTER | DT_VCENTER : DT_LEFT | DT_VCENTER, colour);
    if (!accelerator.empty()) p.Text(box, LabelOf(accelerator), DT_RIGHT | DT_VCENTER, colour);
  }
}

MRESULT MenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Find(hwnd);
  MenuState* s = StateOf(hwnd);
  if (!w || !s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case MM_INSERTITEM: {
      const auto* item = static_cast<const MENUITEM*>(PVOIDFROMMP(mp1));
      if (!item) return MRFROMLONG(MIT_ERROR);
      Entry e;
      e.item = *item;
      if (const char* text = static_cast<const char*>(PVOIDFROMMP(mp2))) e.text = text;
      if ((e.item.afStyle & MIS_SUBMENU) && !StateOf(e.item.hwndSubMenu))
        return MRFROMLONG(MIT_ERROR);
      const size_t n = s->items.size();
      const size_t at = item->iPosition < 0 || static_cast<size_t>(item->iPosition) > n
                            ? n
                            : static_cast<size_t>(item->iPosition);
      e.item.iPosition = static_cast<SHORT>(at);
      if (s->current >= static_cast<int>(at)) ++s->current;
      if (e.item.afStyle & MIS_SUBMENU) {
        if (Window* sub = Find(e.item.hwndSubMenu); sub && sub->owner == NULLHANDLE)
          sub->owner = hwnd;
      }
      s->items.insert(s->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(e));
      Resize(hwnd);
      return MRFROMLONG(static_cast<LONG>(at));
    }
    case MM_DELETEITEM: {
      const auto [menu, index] = FindItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0);
      MenuState* owner = StateOf(menu);
      if (!owner) return MRFROMLONG(s->items.size());
      if (Window* m = Find(menu); m && !IsPullDown(*m) && owner->current == index)
        ClosePullDown(menu);
      if (owner->current == index) owner->current = -1;
      owner->items.erase(owner->items.begin() + index);
      if (owner->current > index) --owner->current;
      Resize(menu);
      return MRFROMLONG(static_cast<LONG>(owner->items.size()));
    }
    case MM_SETITEMTEXT: {
      const auto [menu, index] = FindItem(hwnd, SHORT1FROMMP(mp1), true);
      MenuState* owner = StateOf(menu);
      if (!owner) return MRFROMLONG(FALSE);
      const char* text = static_cast<const char*>(PVOIDFROMMP(mp2));
      owner->items[index].text = text ? text : "";
      Resize(menu);
      return MRFROMLONG(TRUE);
    }
    case MM_QUERYITEMTEXT: {
      const auto [menu, index] = FindItem(hwnd, SHORT1FROMMP(mp1), true);
      const MenuState* owner = StateOf(menu);
      if (!owner) return 0;
      const std::string& text = owner->items[index].text;
      const size_t room = SHORT2FROMMP(mp1);
      if (char* buffer = static_cast<char*>(PVOIDFROMMP(mp2)); buffer && room > 0) {
        const size_t n = std::min(text.size(), room - 1);
        std::copy_n(text.data(), n, buffer);
        buffer[n] = '\0';
      }
      return MRFROMLONG(static_cast<LONG>(text.size()));
    }
    case MM_SETITEMATTR: {
      const auto [menu, index] = FindItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0);
      MenuState* owner = StateOf(menu);
      if (!owner) return MRFROMLONG(FALSE);
      const USHORT mask = SHORT1FROMMP(mp2), values = SHORT2FROMMP(mp2);
      USHORT& attr = owner->items[index].item.afAttribute;
      attr = static_cast<USHORT>((attr & ~mask) | (values & mask));
      // A current item that cannot be chosen any more is current no longer.
      if (owner->current == index && !Choosable(owner->items[index])) {
        if (Window* m = Find(menu); m && !IsPullDown(*m)) ClosePullDown(menu);
        owner->current = -1;
      }
      WinInvalidateRect(menu, nullptr, FALSE);
      return MRFROMLONG(TRUE);
    }
    case MM_QUERYITEMATTR: {
      const auto [menu, index] = FindItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0);
      const MenuState* owner = StateOf(menu);
      if (!owner) return 0;
      return MRFROMLONG(owner->items[index].item.afAttribute & SHORT1FROMMP(mp2));
    }
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_MOUSEMOVE: {
      if (IsPullDown(*w)) return MRFROMLONG(TRUE);  // the bar tracks its pull-downs
      const POINTL o = DesktopOrigin(*w);
      return BarMouse(hwnd, *s, msg, POINTL{o.x + SHORT1FROMMPS(mp1), o.y + SHORT2FROMMPS(mp1)});
    }
    case WM_CHAR:
      if (IsPullDown(*w)) return WinDefWindowProc(hwnd, msg, mp1, mp2);
      return BarKey(hwnd, *s, mp1, mp2);
    case WM_DESTROY:
      if (!IsPullDown(*w) && s->current >= 0) ClosePullDown(hwnd);
      // An open pull-down going away closes its menu, or the bar would keep
      // the mouse with nothing showing.
      if (IsPullDown(*w) && OpenSubMenu(S().menuBar) == hwnd) ClosePullDown(S().menuBar);
      if (S().menuBar == hwnd) S().menuBar = NULLHANDLE;
      // A menu's pull-downs are parts of it, though they stand on the
      // desktop: they go with it.
      if (MenuState* gone = StateOf(hwnd)) {
        std::vector<HWND> pullDowns;
        for (const Entry& e : gone->items)
          if (e.item.hwndSubMenu && WinQueryWindow(e.item.hwndSubMenu, QW_OWNER) == hwnd)
            pullDowns.push_back(e.item.hwndSubMenu);
        for (HWND pullDown : pullDowns) WinDestroyWindow(pullDown);
      }
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

namespace pm::detail {

const WindowClass* BuiltinMenuClass() {
  static const WindowClass cls{.name = "#menu",
                               .proc = MenuProc,
                               .cbWindowData = 4,
                               .makeState = MakeMenuState,
                               .paint = PaintMenu};
  return &cls;
}

bool IsMenu(const Window& w) { return StateOf(w) != nullptr; }

HWND OpenMenuBar() {
  const HWND bar = S().menuBar;
  if (!Find(bar) || !OpenSubMenu(bar)) return NULLHANDLE;
  return bar;
}

void CloseMenus() {
  if (const HWND bar = OpenMenuBar()) ClosePullDown(bar);
  S().menuBar = NULLHANDLE;
}

bool IsMenuBarKey(USHORT flags, USHORT vk) {
  if (!(flags & KC_VIRTUALKEY)) return false;
  if (vk == VK_ALT) return (flags & (KC_KEYUP | KC_LONEKEY)) == (KC_KEYUP | KC_LONEKEY);
  return vk == VK_F10 && !(flags & (KC_KEYUP | KC_SHIFT | KC_CTRL | KC_ALT));
}

bool MenuBarHasMnemonic(const Window& bar, char letter) {
  const MenuState* s = StateOf(bar);
  return s && ItemWithMnemonic(*s, static_cast<unsigned char>(letter)) >= 0;
}

}  // namespace pm::detail

namespace pm {

RECTL MenuItemRect(HWND menu, USHORT id) {
  return Guarded(RECTL{}, [&] {
    Window* w = Find(menu);
    const MenuState* s = w ? StateOf(*w) : nullptr;
    if (!s || !IsShowing(*w)) return RECTL{};
    const auto [holder, index] = FindItem(menu, id, false);
    if (!holder) return RECTL{};
    const RECTL r = Layout(*w, *s)[index];
    const POINTL o = DesktopOrigin(*w);
    return RECTL{o.x + r.xLeft, o.y + r.yBottom, o.x + r.xRight, o.y + r.yTop};
  });
}

}  // namespace pm
