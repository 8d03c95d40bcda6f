// Windows: creation and destruction, the parent/owner/sibling relations,
// position (and where a window lies on the desktop), visibility, the focus,
// text and window words; and the plain class of a host's client windows.
#include <algorithm>
#include <cstring>
#include <utility>

#include "frame.h"
#include "menu.h"
#include "state.h"

using namespace pm::detail;

namespace {

// Keeps the window tree and answers the window calls on it. Records sit in shared state under
// their handles, and each one's child list runs from topmost to bottommost, so sibling order is
// stacking order. Creation puts a record into the state and its parent's list before the window
// procedure first hears of it, and destruction takes both away again. Sending a message can run
// code that destroys windows, so a record is looked up again by handle after a send before it is
// used. Sizing, showing and enabling only mark windows invalid here; no drawing is done.
constexpr size_t kUserWordBytes = 4;

void Unlink(Window& w) {
  if (Window* p = Find(w.parent)) std::erase(p->children, w.handle);
}

// Puts a handle into the parent's child list at its stacking place. With children A, B, C,
// inserting behind A gives A, new, B, C. HWND_TOP, and a sibling that is not in this list, both
// put the window in front. The handle must not be in the list already, since nothing here removes
// an earlier entry.
void Link(Window& parent, HWND hwnd, HWND insertBehind) {
  auto& kids = parent.children;
  if (insertBehind == HWND_BOTTOM) {
    kids.push_back(hwnd);
    return;
  }
  auto sibling = std::find(kids.begin(), kids.end(), insertBehind);
  if (insertBehind != HWND_TOP && sibling != kids.end()) {
    kids.insert(sibling + 1, hwnd);
  } else {
    kids.insert(kids.begin(), hwnd);
  }
}

// Destroys a window and everything below it. WM_DESTROY reaches a parent before its children,
// while the tree is still whole, but the records go in the opposite order, children first. The
// destroying flag stops a procedure that destroys its own window again from starting a second
// pass.
void DestroyTree(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w || w->destroying) return;
  w->destroying = true;
  WinSendMsg(hwnd, WM_DESTROY, 0, 0);
  // The procedure may have destroyed children itself; take what remains.
  if ((w = Find(hwnd)) == nullptr) return;
  // Copied because each child's Unlink erases it from this very list while the loop runs.
  std::vector<HWND> kids = w->children;
  for (HWND child : kids) DestroyTree(child);
  if ((w = Find(hwnd)) == nullptr) return;
  Unlink(*w);
  State& s = S();
  // Active, focus and capture must not go on naming a window whose record is about to be erased.
  if (s.active == hwnd) s.active = NULLHANDLE;
  if (s.focus == hwnd) s.focus = NULLHANDLE;
  if (s.capture == hwnd) s.capture = NULLHANDLE;
  s.dialogs.erase(hwnd);
  s.windows.erase(hwnd);
}

// Tells whether a value of that many bytes lies wholly inside the window words. With 4 bytes of
// words, a 4-byte value fits at index 0 but not at 1, and a 2-byte value fits at 2. The sign is
// tested first because a negative index would turn huge in the cast.
bool WordSlot(Window& w, LONG index, size_t bytes) {
  return index >= 0 && static_cast<size_t>(index) + bytes <= w.words.size();
}

}  // namespace

namespace pm::detail {

// A client of a host's frame, which the host gives a procedure of its own.
const WindowClass* BuiltinClientClass() {
  static const WindowClass cls{.name = "#client", .proc = WinDefWindowProc, .cbWindowData = 4};
  return &cls;
}

// Sums positions up the parent chain, since each x and y is relative to the parent. A child at
// (10, 20) in a frame at (100, 50) gives (110, 70). The desktop's own position is not added, and a
// missing parent ends the walk.
POINTL DesktopOrigin(const Window& w) {
  POINTL origin{0, 0};
  for (const Window* p = &w; p && p->handle != HWND_DESKTOP; p = Find(p->parent)) {
    origin.x += p->x;
    origin.y += p->y;
  }
  return origin;
}

// The right and top edges are origin plus size, so they lie one past the last pixel: origin (110,
// 70) and size 30 by 20 give 110, 70, 140, 90.
RECTL DesktopRect(const Window& w) {
  const POINTL o = DesktopOrigin(w);
  return RECTL{o.x, o.y, o.x + w.cx, o.y + w.cy};
}

// Looks the stored handle up, so that one without a record is reported as no focus.
HWND FocusWindow() { return Find(S().focus) ? S().focus : NULLHANDLE; }

// Does the work behind WinCreateWindow. A non-null proc takes the place of the class's procedure
// for this window only. An unknown parent, owner or class, or a parent being destroyed, gives
// NULLHANDLE before any state has changed.
HWND CreateWindowWithProc(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x,
                          LONG y, LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                          const void* pCtlData, PFNWP proc) {
  return Guarded<HWND>(NULLHANDLE, [&]() -> HWND {
    State& s = S();
    Window* parent = Find(hwndParent);
    if (!parent || parent->destroying || !pszClass) return NULLHANDLE;
    if (hwndOwner != NULLHANDLE && !Find(hwndOwner)) return NULLHANDLE;
    auto cit = s.classes.find(std::string_view(pszClass));
    if (cit == s.classes.end()) return NULLHANDLE;
    const WindowClass* cls = cit->second.get();

    auto w = std::make_unique<Window>();
    HWND hwnd = s.nextWindow++;
    w->handle = hwnd;
    w->parent = hwndParent;
    w->owner = hwndOwner;
    w->id = id;
    w->x = x;
    w->y = y;
    w->cx = std::max<LONG>(cx, 0);
    w->cy = std::max<LONG>(cy, 0);
    w->style = flStyle;
    // Only a direct child of the desktop is maximized here; it takes the desktop's size whatever
    // position and size were passed.
    if ((flStyle & WS_MAXIMIZED) && hwndParent == HWND_DESKTOP) {
      w->x = w->y = 0;
      w->cx = parent->cx;
      w->cy = parent->cy;
    }
    w->text = pszName ? pszName : "";
    w->proc = proc ? proc : cls->proc;
    w->cls = cls;
    // Even a class that asks for fewer gets 4 bytes, so one ULONG at index 0 can be stored in any
    // window made here.
    w->words.assign(std::max<size_t>(kUserWordBytes, cls->cbWindowData), 0);
    if (cls->makeState) w->control = cls->makeState(pCtlData);
    w->invalid = (flStyle & WS_VISIBLE) != 0;
    // Must come before WM_CREATE, so that the procedure can already use its own handle in other
    // window calls. The record is held by pointer, so moving it into the map does not move the
    // record itself.
    s.windows.emplace(hwnd, std::move(w));
    Link(*parent, hwnd, hwndInsertBehind);

    if (WinSendMsg(hwnd, WM_CREATE, reinterpret_cast<MPARAM>(pCtlData), 0) != 0) {
      // A procedure that answers WM_CREATE with non-zero refuses to be made.
      DestroyTree(hwnd);
      return NULLHANDLE;
    }
    // The procedure may have answered zero and still destroyed the window during WM_CREATE.
    Window* made = Find(hwnd);
    if (!made) return NULLHANDLE;
    // A new client or menu changes how the frame's area is shared out, so the frame is laid out
    // again. This is also what gives a client created at zero size its real one.
    if (id == FID_CLIENT || id == FID_MENU) {
      if (Window* p = Find(made->parent); p && IsFrame(*p)) FormatFrame(p->handle);
    }
    return hwnd;
  });
}

// Stretches a maximized top-level window over the whole desktop and leaves other windows alone.
// Neither a show nor an order flag is passed on, so WinSetWindowPos can call this when showing a
// window without the two calling each other for ever.
void FillDesktop(HWND hwnd) {
  Window* w = Find(hwnd);
  const Window* desktop = Find(HWND_DESKTOP);
  if (!w || !desktop || w->parent != HWND_DESKTOP || !(w->style & WS_MAXIMIZED)) return;
  WinSetWindowPos(hwnd, NULLHANDLE, 0, 0, desktop->cx, desktop->cy, SWP_MOVE | SWP_SIZE);
  // Laid out even when its procedure keeps WM_SIZE from the frame's own.
  FormatFrame(hwnd);
}

// Keeps the pixel buffer at 3 bytes a pixel for the current size: 10 by 4 needs 120 bytes. A
// change in the byte count clears the picture to zeros. Call it after cx and cy are set; both are
// kept at zero or more, so the casts are sound.
void FitSurface(Window& w) {
  if (!w.hasSurface) return;
  const size_t bytes = static_cast<size_t>(w.cx) * static_cast<size_t>(w.cy) * 3;
  if (w.surface.size() != bytes) w.surface.assign(bytes, 0);
}

}  // namespace pm::detail

extern "C" {

BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG cbWindowData) {
  return Guarded<BOOL>(FALSE, [&] {
    if (!IsAnchor(hab) || !pszClassName || !*pszClassName || !pfnWndProc) return FALSE;
    if (pszClassName[0] == '#') return FALSE;  // reserved for the built-in classes
    // Registering again changes the class for the windows made from now on.
    auto& slot = S().classes[pszClassName];
    // An existing record is changed in place and not replaced, because windows keep a pointer to
    // it. They copied the procedure and sized their words when they were made, so those stay as
    // they were.
    if (!slot) {
      slot = std::make_unique<WindowClass>();
      slot->name = pszClassName;
    }
    slot->proc = pfnWndProc;
    slot->style = flStyle;
    slot->cbWindowData = cbWindowData;
    return TRUE;
  });
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID /*pPresParams*/) {
  return CreateWindowWithProc(hwndParent, pszClass, pszName, flStyle, x, y, cx, cy, hwndOwner,
                              hwndInsertBehind, id, pCtlData, nullptr);
}

// Makes a frame and, if a client class is named, its client, as one step: when the client cannot
// be made, the frame is destroyed too. The client handle is cleared first, so the caller reads
// NULLHANDLE after a failure or when no client was asked for.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG* pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG flStyleClient, HMODULE /*hmod*/, ULONG /*idResources*/,
                        HWND* phwndClient) {
  return Guarded<HWND>(NULLHANDLE, [&]() -> HWND {
    if (phwndClient) *phwndClient = NULLHANDLE;
    FRAMECDATA fcd{};
    fcd.cb = sizeof fcd;
    fcd.flCreateFlags = pflCreateFlags ? *pflCreateFlags : 0;
    // The frame is shown only once its client exists, so that it is laid out
    // and painted whole.
    HWND frame = WinCreateWindow(hwndParent, WC_FRAME, pszTitle, flStyle & ~WS_VISIBLE, 0, 0, 0, 0,
                                 NULLHANDLE, HWND_TOP, 0, &fcd, nullptr);
    if (!frame) return NULLHANDLE;
    if (pszClientClass && *pszClientClass) {
      HWND client = WinCreateWindow(frame, pszClientClass, nullptr, flStyleClient, 0, 0, 0, 0,
                                    frame, HWND_TOP, FID_CLIENT, nullptr, nullptr);
      if (!client) {
        WinDestroyWindow(frame);
        return NULLHANDLE;
      }
      if (phwndClient) *phwndClient = client;
    }
    // A maximized frame is stretched over the desktop by this call, by which time its client is
    // there to be laid out with it.
    if (flStyle & WS_VISIBLE) WinShowWindow(frame, TRUE);
    return frame;
  });
}

BOOL WinDestroyWindow(HWND hwnd) {
  return Guarded<BOOL>(FALSE, [&] {
    Window* w = Find(hwnd);
    if (!w || hwnd == HWND_DESKTOP) return FALSE;
    if (w->destroying) return TRUE;  // asked again while being destroyed
    DestroyTree(hwnd);
    return TRUE;
  });
}

BOOL WinIsWindow(HAB hab, HWND hwnd) {
  if (!IsAnchor(hab)) return FALSE;
  Window* w = Find(hwnd);
  return w && !w->destroying ? TRUE : FALSE;
}

// Reads relations from the record and the parent's list. QW_NEXT is the sibling just behind and
// QW_PREV the one just in front; at either end of the list the answer is NULLHANDLE.
HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  Window* w = Find(hwnd);
  if (!w) return NULLHANDLE;
  switch (cmd) {
    case QW_PARENT:
      return w->parent;
    case QW_OWNER:
      return w->owner;
    case QW_TOP:
      return w->children.empty() ? NULLHANDLE : w->children.front();
    case QW_BOTTOM:
      return w->children.empty() ? NULLHANDLE : w->children.back();
    case QW_NEXT:
    case QW_PREV: {
      Window* p = Find(w->parent);
      if (!p) return NULLHANDLE;
      auto& kids = p->children;
      auto it = std::find(kids.begin(), kids.end(), hwnd);
      if (it == kids.end()) return NULLHANDLE;
      if (cmd == QW_NEXT) return it + 1 == kids.end() ? NULLHANDLE : *(it + 1);
      return it == kids.begin() ? NULLHANDLE : *(it - 1);
    }
    default:
      return NULLHANDLE;
  }
}

// Searches direct children only, topmost first, so when two share an id the one in front is found.
HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  Window* p = Find(hwndParent);
  if (!p) return NULLHANDLE;
  for (HWND child : p->children) {
    Window* c = Find(child);
    if (c && c->id == id) return child;
  }
  return NULLHANDLE;
}

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
  Window* w = Find(hwnd);
  if (!w || !pswp) return FALSE;
  pswp->fl = (w->style & WS_VISIBLE) ? SWP_SHOW : SWP_HIDE;
  pswp->x = w->x;
  pswp->y = w->y;
  pswp->cx = w->cx;
  pswp->cy = w->cy;
  HWND above = WinQueryWindow(hwnd, QW_PREV);
  // Names the window in front in the form WinSetWindowPos takes, with HWND_TOP for the frontmost,
  // so the stacking place can be handed back later.
  pswp->hwndInsertBehind = above ? above : HWND_TOP;
  pswp->hwnd = hwnd;
  return TRUE;
}

// Applies the parts of the change that the flags ask for, then sends messages for what really
// changed. All fields are updated before the first message, so a procedure that queries its window
// sees the final place, size and visibility.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  return Guarded<BOOL>(FALSE, [&] {
    Window* w = Find(hwnd);
    if (!w || hwnd == HWND_DESKTOP) return FALSE;
    // A window placed behind itself is skipped: once erased it would not be found in the list and
    // would jump to the top.
    if ((fl & SWP_ZORDER) && hwndInsertBehind != hwnd) {
      if (Window* p = Find(w->parent)) {
        std::erase(p->children, hwnd);
        Link(*p, hwnd, hwndInsertBehind);
      }
    }
    // Compared before anything is stored, and with sizes clamped as they will be stored, so asking
    // for width -5 on a window of width 0 is no change and sends no WM_SIZE.
    bool moved = (fl & SWP_MOVE) && (x != w->x || y != w->y);
    bool sized =
        (fl & SWP_SIZE) && (std::max<LONG>(cx, 0) != w->cx || std::max<LONG>(cy, 0) != w->cy);
    LONG oldCx = w->cx, oldCy = w->cy;
    if (moved) {
      w->x = x;
      w->y = y;
    }
    if (sized) {
      w->cx = std::max<LONG>(cx, 0);
      w->cy = std::max<LONG>(cy, 0);
      FitSurface(*w);
      InvalidateTree(*w);
    }
    // Hiding comes before the test for showing, so with both flags the window ends up visible and
    // is invalidated.
    if (fl & SWP_HIDE) w->style &= ~WS_VISIBLE;
    const bool shown = (fl & SWP_SHOW) && !(w->style & WS_VISIBLE);
    if (shown) {
      w->style |= WS_VISIBLE;
      InvalidateTree(*w);
    }
    if (moved) WinSendMsg(hwnd, WM_MOVE, 0, 0);
    // The WM_MOVE handler may have destroyed the window, so from here on the record pointer is not
    // used and the new size comes from the arguments.
    if (sized && Find(hwnd)) {
      WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(oldCx, oldCy),
                 MPFROM2SHORT(std::max<LONG>(cx, 0), std::max<LONG>(cy, 0)));
    }
    // Comes after the requested size was applied, so a maximized top-level window ends up filling
    // the desktop all the same.
    if (shown) FillDesktop(hwnd);
    if ((fl & SWP_ACTIVATE) && Find(hwnd)) WinSetActiveWindow(HWND_DESKTOP, hwnd);
    return TRUE;
  });
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
  return Guarded<BOOL>(FALSE, [&] {
    Window* w = Find(hwnd);
    if (!w || hwnd == HWND_DESKTOP) return FALSE;
    bool visible = (w->style & WS_VISIBLE) != 0;
    // Acts only on a real change, so showing a visible window sends nothing. The stretch to the
    // desktop precedes WM_SHOW, so the procedure hears of it at its final size.
    if (fShow && !visible) {
      w->style |= WS_VISIBLE;
      InvalidateTree(*w);
      FillDesktop(hwnd);
      WinSendMsg(hwnd, WM_SHOW, MPFROMLONG(TRUE), 0);
    } else if (!fShow && visible) {
      w->style &= ~WS_VISIBLE;
      WinSendMsg(hwnd, WM_SHOW, MPFROMLONG(FALSE), 0);
    }
    return TRUE;
  });
}

BOOL WinIsWindowVisible(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && IsShowing(*w) ? TRUE : FALSE;
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
  return Guarded<BOOL>(FALSE, [&] {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    const std::string before = std::exchange(w->text, pszText ? pszText : "");
    w->invalid = true;
    // The class's hook runs only when the text differs, though the window is marked for repainting
    // either way. It runs last because the new text is already in place for it to read.
    if (w->cls && w->cls->textSet && w->text != before) w->cls->textSet(hwnd);
    return TRUE;
  });
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PSZ pchBuffer) {
  Window* w = Find(hwnd);
  if (!w || !pchBuffer || cchBufferMax <= 0) return 0;
  // One byte is kept for the terminator: "Hello" into a buffer of 4 gives "Hel" and returns 3. A
  // buffer of 1 receives just the empty string.
  size_t n = std::min<size_t>(w->text.size(), static_cast<size_t>(cchBufferMax) - 1);
  std::memcpy(pchBuffer, w->text.data(), n);
  pchBuffer[n] = '\0';
  return static_cast<LONG>(n);
}

LONG WinQueryWindowTextLength(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? static_cast<LONG>(w->text.size()) : 0;
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
  return WinSetWindowULong(hwnd, index, static_cast<ULONG>(reinterpret_cast<uintptr_t>(p)));
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
  return reinterpret_cast<PVOID>(static_cast<uintptr_t>(WinQueryWindowULong(hwnd, index)));
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // The style lives in its own field and not in the window words, so it is handled before the
  // range check. Only the field is written; no message is sent and nothing is invalidated.
  if (index == QWL_STYLE) {
    w->style = ul;
    return TRUE;
  }
  if (!WordSlot(*w, index, sizeof ul)) return FALSE;
  // Copied bytewise because the index need not be a multiple of the value's size.
  std::memcpy(w->words.data() + index, &ul, sizeof ul);
  return TRUE;
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  if (index == QWL_STYLE) return w->style;
  // Zero is also a value that can be stored, so a caller cannot tell a bad index from a stored
  // zero.
  if (!WordSlot(*w, index, sizeof(ULONG))) return 0;
  ULONG ul;
  std::memcpy(&ul, w->words.data() + index, sizeof ul);
  return ul;
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  // Only the low 16 bits of the id are returned: 0x12345 comes back as 0x2345.
  if (index == QWS_ID) return static_cast<USHORT>(w->id);
  if (!WordSlot(*w, index, sizeof(USHORT))) return 0;
  USHORT us;
  std::memcpy(&us, w->words.data() + index, sizeof us);
  return us;
}

// Changes the procedure of this one window, not of its class, and returns the old one so that the
// new procedure can pass messages on to it.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
  Window* w = Find(hwnd);
  if (!w || !pfnwp) return nullptr;
  PFNWP old = w->proc;
  w->proc = pfnwp;
  return old;
}

BOOL WinSetActiveWindow(HWND hwndDesktop, HWND hwnd) {
  return Guarded<BOOL>(FALSE, [&] {
    if (hwndDesktop != HWND_DESKTOP || !Find(hwnd) || hwnd == HWND_DESKTOP) return FALSE;
    State& s = S();
    HWND previous = s.active;
    if (previous == hwnd) return TRUE;
    // Stored before the messages go out, so handlers already see the new active window, and one
    // that activates it again returns at the test above. The old window hears first; either may be
    // gone by its turn, hence the lookups.
    s.active = hwnd;
    if (previous && Find(previous))
      WinSendMsg(previous, WM_ACTIVATE, MPFROMLONG(FALSE), MPFROMLONG(hwnd));
    if (Find(hwnd)) WinSendMsg(hwnd, WM_ACTIVATE, MPFROMLONG(TRUE), MPFROMLONG(previous));
    return TRUE;
  });
}

BOOL WinSetFocus(HWND hwndDesktop, HWND hwndFocus) {
  return Guarded<BOOL>(FALSE, [&] {
    if (hwndDesktop != HWND_DESKTOP) return FALSE;
    // The desktop never holds the focus itself; giving it the focus means that no window has it.
    if (hwndFocus == HWND_DESKTOP) hwndFocus = NULLHANDLE;
    if (hwndFocus && !Find(hwndFocus)) return FALSE;
    State& s = S();
    HWND previous = s.focus;
    if (previous == hwndFocus) return TRUE;
    // Set before either message, so a handler asking for the focus gets the new window. In
    // WM_SETFOCUS the first parameter is the other window and the second tells whether the
    // receiver gains the focus.
    s.focus = hwndFocus;
    // Controls show the focus; both need redrawing.
    if (Window* p = Find(previous)) {
      p->invalid = true;
      WinSendMsg(previous, WM_SETFOCUS, MPFROMLONG(hwndFocus), MPFROMLONG(FALSE));
    }
    if (Window* f = Find(hwndFocus)) {
      f->invalid = true;
      WinSendMsg(hwndFocus, WM_SETFOCUS, MPFROMLONG(previous), MPFROMLONG(TRUE));
    }
    return TRUE;
  });
}

HWND WinQueryFocus(HWND hwndDesktop) {
  if (hwndDesktop != HWND_DESKTOP) return NULLHANDLE;
  return FocusWindow();
}

// Records which window has the capture, with NULLHANDLE to release it. No message tells the
// previous holder.
BOOL WinSetCapture(HWND hwndDesktop, HWND hwnd) {
  if (hwndDesktop != HWND_DESKTOP) return FALSE;
  if (hwnd == NULLHANDLE) {
    S().capture = NULLHANDLE;
    return TRUE;
  }
  if (!Find(hwnd) || hwnd == HWND_DESKTOP) return FALSE;
  S().capture = hwnd;
  return TRUE;
}

HWND WinQueryCapture(HWND hwndDesktop) {
  if (hwndDesktop != HWND_DESKTOP) return NULLHANDLE;
  return Find(S().capture) ? S().capture : NULLHANDLE;
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
  Window* w = Find(hwnd);
  if (!w || hwnd == HWND_DESKTOP) return FALSE;
  const ULONG style = fEnable ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
  // WM_ENABLE goes out only when the disabled bit really flips. The whole tree is invalidated
  // first, while the record is known to exist.
  if (style != w->style) {
    w->style = style;
    InvalidateTree(*w);
    WinSendMsg(hwnd, WM_ENABLE, MPFROMLONG(fEnable ? TRUE : FALSE), 0);
  }
  return TRUE;
}

// Looks at the window's own bit only; a disabled parent does not count.
BOOL WinIsWindowEnabled(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// Shifts points in place by the difference of the two desktop origins. From a window at (110, 70)
// to one at (100, 50), the point (5, 5) becomes (15, 25). A null array is accepted when the count
// is zero.
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL pptl, LONG cwpt) {
  Window* from = Find(hwndFrom);
  Window* to = Find(hwndTo);
  if (!from || !to || (!pptl && cwpt > 0) || cwpt < 0) return FALSE;
  const POINTL a = DesktopOrigin(*from);
  const POINTL b = DesktopOrigin(*to);
  for (LONG i = 0; i < cwpt; ++i) {
    pptl[i].x += a.x - b.x;
    pptl[i].y += a.y - b.y;
  }
  return TRUE;
}

HWND WinQueryActiveWindow(HWND hwndDesktop) {
  if (hwndDesktop != HWND_DESKTOP) return NULLHANDLE;
  HWND active = S().active;
  return Find(active) ? active : NULLHANDLE;
}

BOOL WinInvalidateRect(HWND hwnd, const RECTL* /*prcl*/, BOOL fIncludeChildren) {
  // The whole window is repainted whatever part was asked for.
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  if (fIncludeChildren) {
    InvalidateTree(*w);
  } else {
    w->invalid = true;
  }
  return TRUE;
}

BOOL WinValidateRect(HWND hwnd, const RECTL* /*prcl*/, BOOL fIncludeChildren) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  w->invalid = false;
  if (fIncludeChildren) {
    // With children included this goes down the whole tree. No messages are sent, so the list
    // cannot change under the loop.
    for (HWND child : w->children) WinValidateRect(child, nullptr, TRUE);
  }
  return TRUE;
}

}  // extern "C"

namespace pm {

// Lists windows not being destroyed. Handles are given out in rising order, so sorting them puts
// created windows in order of creation, however the map iterates.
std::vector<HWND> AllWindows() {
  std::vector<HWND> all;
  for (const auto& [hwnd, w] : detail::S().windows)
    if (!w->destroying) all.push_back(hwnd);
  std::sort(all.begin(), all.end());
  return all;
}

std::string ClassOf(HWND hwnd) {
  detail::Window* w = detail::Find(hwnd);
  return w && w->cls ? w->cls->name : std::string();
}

}  // namespace pm

namespace pm {

// Resizes the desktop, tells its procedure if the size changed, then stretches the maximized
// top-level windows again. The same size as before sends no WM_SIZE to the desktop, but the rest
// is still done.
bool SetDesktopSize(LONG cx, LONG cy) {
  using namespace detail;
  return Guarded<bool>(false, [&] {
    constexpr LONG kMost = 32767;  // mouse positions travel as SHORTs
    if (cx < 1 || cy < 1 || cx > kMost || cy > kMost) return false;
    Window* desktop = Find(HWND_DESKTOP);
    if (!desktop) return false;
    // A pull-down would be left hanging where its bar was.
    CloseMenus();
    const LONG oldCx = desktop->cx, oldCy = desktop->cy;
    desktop->cx = cx;
    desktop->cy = cy;
    if (oldCx != cx || oldCy != cy)
      WinSendMsg(HWND_DESKTOP, WM_SIZE, MPFROM2SHORT(oldCx, oldCy), MPFROM2SHORT(cx, cy));
    if (!(desktop = Find(HWND_DESKTOP))) return false;
    // A copy, because stretching a window sends messages whose handlers may add or remove
    // top-level windows. One that has gone by its turn is passed over by FillDesktop.
    const std::vector<HWND> tops = desktop->children;
    for (HWND top : tops) FillDesktop(top);
    if ((desktop = Find(HWND_DESKTOP))) InvalidateTree(*desktop);
    return true;
  });
}

SIZEL DesktopSize() {
  const detail::Window* desktop = detail::Find(HWND_DESKTOP);
  return desktop ? SIZEL{desktop->cx, desktop->cy} : SIZEL{0, 0};
}

}  // namespace pm
