// Dialogs from templates: WinDlgBox makes the frame and its controls from a
// module's RT_DIALOG resource, runs the modal loop, and returns what
// WinDismissDlg was given. WinDefDlgProc is the keyboard interface of every
// dialog: Enter, Space, Esc, Tab and mnemonics (a label's mnemonic focuses
// the control after it).
//
// A template's size is the dialog's inside, below the title bar and within
// the border, and its controls are placed from the inside's lower-left
// corner, so a template lays out the same whatever the frame's decorations.
#include <algorithm>
#include <cstring>
#include <optional>

#include "button.h"
#include "codepage.h"
#include "dlgtemplate.h"
#include "entry_field.h"
#include "frame.h"
#include "metrics.h"
#include "text.h"

using namespace pm::detail;

namespace {

using Template = pm::dlgtemplate::Template;
using TemplateItem = pm::dlgtemplate::Item;

// The dialog's modal state while it has one: until it is destroyed.
Dialog* DialogOf(HWND dlg) {
  auto it = S().dialogs.find(dlg);
  return it == S().dialogs.end() ? nullptr : &it->second;
}

// The template with its texts in UTF-8, when its items make a dialog: a
// frame first, every other item below an earlier one.
std::optional<Template> ParseTemplate(std::span<const uint8_t> bytes) {
  std::optional<Template> t = pm::dlgtemplate::Decode(bytes);
  if (!t || t->items.empty()) return std::nullopt;
  for (size_t i = 0; i < t->items.size(); ++i) {
    TemplateItem& item = t->items[i];
    if ((i == 0) != (item.parent == PM_DLG_NO_ITEM)) return std::nullopt;
    if (i > 0 && item.parent >= i) return std::nullopt;
    item.text = pm::codepage::ToUtf8(item.text, t->codePage);
  }
  if (t->focus != PM_DLG_NO_ITEM && t->focus >= t->items.size()) return std::nullopt;
  return t;
}

// Control data must be suitably aligned for the control that reads it.
struct AlignedData {
  explicit AlignedData(const std::vector<uint8_t>& bytes)
      : size(bytes.size()), words(bytes.size() / sizeof(ULONG) + 1) {
    if (size) std::memcpy(words.data(), bytes.data(), size);
  }
  const void* get() const { return size ? words.data() : nullptr; }
  size_t size;
  std::vector<ULONG> words;
};

bool Usable(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && IsShowing(*w) && !(w->style & WS_DISABLED);
}

HWND FirstTabStop(const Dialog& d) {
  for (HWND item : d.items) {
    Window* w = Find(item);
    if (w && (w->style & WS_TABSTOP) && !(w->style & WS_DISABLED) && (w->style & WS_VISIBLE))
      return item;
  }
  return NULLHANDLE;
}

// Tab and BackTab go on from the focus's place in template order (even when
// the focus is on an item that is no tab stop), wrapping at the ends.
void MoveFocus(const Dialog& d, bool forward) {
  const size_t n = d.items.size();
  if (n == 0) return;
  const auto at = std::find(d.items.begin(), d.items.end(), FocusWindow());
  // Outside the items, start just before the first or just after the last.
  size_t i = at != d.items.end() ? static_cast<size_t>(at - d.items.begin()) : forward ? n - 1 : 0;
  for (size_t step = 0; step < n; ++step) {
    i = forward ? (i + 1) % n : (i + n - 1) % n;
    Window* w = Find(d.items[i]);
    if (w && (w->style & WS_TABSTOP) && Usable(d.items[i])) {
      WinSetFocus(HWND_DESKTOP, d.items[i]);
      return;
    }
  }
}

// The first usable tab stop after the item in template order, or none.
HWND TabStopAfter(const Dialog& d, HWND item) {
  auto it = std::find(d.items.begin(), d.items.end(), item);
  if (it == d.items.end()) return NULLHANDLE;
  for (++it; it != d.items.end(); ++it) {
    Window* w = Find(*it);
    if (w && (w->style & WS_TABSTOP) && Usable(*it)) return *it;
  }
  return NULLHANDLE;
}

// The dialog's item whose text marks the character with '~'. An entry field's
// text is what was typed into it, not a label.
HWND ItemWithMnemonic(const Dialog& d, USHORT ch) {
  for (HWND item : d.items) {
    Window* w = Find(item);
    if (!w || IsEntryField(*w)) continue;
    if (Usable(item) && HasMnemonic(w->text, ch)) return item;
  }
  return NULLHANDLE;
}

HWND DefaultButton(const Dialog& d) {
  for (HWND item : d.items) {
    Window* w = Find(item);
    if (w && IsPushButton(*w) && (w->style & BS_DEFAULT) && Usable(item)) return item;
  }
  return NULLHANDLE;
}

bool HandleKey(HWND hwndDlg, const Dialog& d, MPARAM mp1, MPARAM mp2) {
  const USHORT flags = SHORT1FROMMP(mp1);
  if (flags & KC_KEYUP) return false;
  const USHORT vk = (flags & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
  switch (vk) {
    case VK_ENTER:
    case VK_NEWLINE: {
      const HWND focus = FocusWindow();
      Window* f = Find(focus);
      const HWND button = f && IsPushButton(*f) && IsWithin(*f, hwndDlg) ? focus : DefaultButton(d);
      if (button) PressButton(button, false);
      return true;
    }
    case VK_ESC:
      WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
      return true;
    case VK_TAB:
      MoveFocus(d, true);
      return true;
    case VK_BACKTAB:
      MoveFocus(d, false);
      return true;
    default:
      break;
  }
  if ((flags & KC_ALT) && (flags & KC_CHAR)) {
    const HWND item = ItemWithMnemonic(d, SHORT1FROMMP(mp2));
    Window* w = Find(item);
    if (!w) return false;
    if (IsPushButton(*w)) {
      PressButton(item, false);
    } else if (w->style & WS_TABSTOP) {
      WinSetFocus(HWND_DESKTOP, item);
    } else if (const HWND next = TabStopAfter(d, item)) {
      // A label's letter goes to the control it names, the next in order.
      WinSetFocus(HWND_DESKTOP, next);
    }
    return true;
  }
  return false;
}

HWND CreateDialog(HWND parent, HWND owner, PFNWP proc, const Template& t, HWND* focusOut) {
  Window* desktop = Find(parent);
  if (!desktop) return NULLHANDLE;
  const TemplateItem& top = t.items.front();
  if (top.className != "#frame") return NULLHANDLE;

  FRAMECDATA fcd{};
  fcd.cb = sizeof fcd;
  if (top.ctlData.size() >= sizeof(ULONG)) std::memcpy(&fcd.flCreateFlags, top.ctlData.data(), 4);
  const LONG border = FrameBorderFor(top.style, fcd.flCreateFlags);
  const LONG title = (fcd.flCreateFlags & FCF_TITLEBAR) ? kTitleBarHeight : 0;
  const LONG cx = DialogX(top.cx) + 2 * border;
  const LONG cy = DialogY(top.cy) + 2 * border + title;
  LONG x = DialogX(top.x), y = DialogY(top.y);
  // A dialog never opens partly off its parent.
  x = std::max<LONG>(0, std::min(x, desktop->cx - cx));
  y = std::max<LONG>(0, std::min(y, desktop->cy - cy));
  // Made hidden; shown once initialised.
  const HWND dlg = CreateWindowWithProc(parent, WC_FRAME, top.text.c_str(), top.style & ~WS_VISIBLE,
                                        x, y, cx, cy, owner, HWND_TOP, top.id, &fcd, proc);
  if (!dlg) return NULLHANDLE;
  // A dialog from here on: WinDefDlgProc and WinDismissDlg know it.
  S().dialogs.try_emplace(dlg);

  std::vector<HWND> made{dlg};
  for (size_t i = 1; i < t.items.size(); ++i) {
    const TemplateItem& item = t.items[i];
    const HWND itemParent = made[item.parent];
    const LONG inset = item.parent == 0 ? border : 0;
    const AlignedData data(item.ctlData);
    const HWND control = WinCreateWindow(
        itemParent, item.className.c_str(), item.text.c_str(), item.style, inset + DialogX(item.x),
        inset + DialogY(item.y), DialogX(item.x + item.cx) - DialogX(item.x),
        DialogY(item.y + item.cy) - DialogY(item.y), dlg, HWND_BOTTOM, item.id,
        const_cast<void*>(data.get()), nullptr);
    if (!control || !Find(dlg)) {
      WinDestroyWindow(dlg);
      return NULLHANDLE;
    }
    made.push_back(control);
    S().dialogs[dlg].items.push_back(control);
  }
  const Dialog& built = S().dialogs[dlg];
  *focusOut = t.focus != PM_DLG_NO_ITEM && t.focus > 0 ? made[t.focus] : FirstTabStop(built);
  return dlg;
}

}  // namespace

extern "C" {

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
  return Guarded<ULONG>(DID_ERROR, [&]() -> ULONG {
    const auto resource = pm::FindResource(hmod, RT_DIALOG, idDlg);
    if (!resource) return DID_ERROR;
    return DialogBoxFromTemplate(hwndParent, hwndOwner, pfnDlgProc, *resource, pCreateParams);
  });
}

BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
  return Guarded<BOOL>(FALSE, [&] {
    Dialog* d = DialogOf(hwndDlg);
    if (!d || !Find(hwndDlg)) return FALSE;
    d->dismissed = true;
    d->result = usResult;
    // Hidden at once; it is destroyed only when the dialog procedure returns.
    WinShowWindow(hwndDlg, FALSE);
    if (Window* f = Find(FocusWindow()); f && IsWithin(*f, hwndDlg))
      WinSetFocus(HWND_DESKTOP, NULLHANDLE);
    return TRUE;
  });
}

MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return Guarded<MRESULT>(0, [&]() -> MRESULT {
    Dialog* d = DialogOf(hwndDlg);
    if (!d) return WinDefWindowProc(hwndDlg, msg, mp1, mp2);
    switch (msg) {
      case WM_INITDLG:
        return MRFROMLONG(FALSE);
      case WM_CHAR:
        return MRFROMLONG(HandleKey(hwndDlg, *d, mp1, mp2) ? TRUE : FALSE);
      case WM_CLOSE:
        WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return 0;
      case WM_COMMAND:
        WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1));
        return 0;
      default:
        // A dialog is a frame below its dialog procedure.
        return BuiltinFrameClass()->proc(hwndDlg, msg, mp1, mp2);
    }
  });
}

}  // extern "C"

namespace pm::detail {

ULONG DialogBoxFromTemplate(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc,
                            std::span<const uint8_t> bytes, PVOID pCreateParams) {
  return Guarded<ULONG>(DID_ERROR, [&]() -> ULONG {
    if (!pfnDlgProc || !Find(hwndParent)) return DID_ERROR;
    if (hwndOwner && !Find(hwndOwner)) return DID_ERROR;
    const auto parsed = ParseTemplate(bytes);
    if (!parsed) return DID_ERROR;
    HWND focus = NULLHANDLE;
    const HWND dlg = CreateDialog(hwndParent, hwndOwner, pfnDlgProc, *parsed, &focus);
    if (!dlg) return DID_ERROR;

    // Modal: the owner takes no input while the dialog runs.
    const bool disableOwner =
        hwndOwner && hwndOwner != HWND_DESKTOP && WinIsWindowEnabled(hwndOwner);
    if (disableOwner) WinEnableWindow(hwndOwner, FALSE);
    const HWND previousFocus = WinQueryFocus(HWND_DESKTOP);
    // Without a control to take it, the dialog takes the keys itself, so that
    // Esc and Enter still reach it.
    WinSetFocus(HWND_DESKTOP, focus ? focus : dlg);
    WinSendMsg(dlg, WM_INITDLG, MPFROMLONG(focus), MPFROMP(pCreateParams));

    if (const Dialog* d = DialogOf(dlg); d && !d->dismissed) {
      WinShowWindow(dlg, TRUE);
      WinSetActiveWindow(HWND_DESKTOP, dlg);
    }
    const ULONG result = RunModalLoop(dlg, DID_ERROR);
    WinDestroyWindow(dlg);
    if (disableOwner && Find(hwndOwner)) WinEnableWindow(hwndOwner, TRUE);
    if (hwndOwner && hwndOwner != HWND_DESKTOP && Find(hwndOwner))
      WinSetActiveWindow(HWND_DESKTOP, hwndOwner);
    if (Find(previousFocus)) WinSetFocus(HWND_DESKTOP, previousFocus);
    return result;
  });
}

ULONG RunModalLoop(HWND dialog, ULONG failure) {
  const HAB hab = S().anchors.empty() ? NULLHANDLE : *S().anchors.begin();
  QMSG msg{};
  while (DialogOf(dialog) && !DialogOf(dialog)->dismissed) {
    if (!WinGetMsg(hab, &msg, NULLHANDLE, 0, 0)) {
      // A quit posted by someone is kept for the loop outside.
      if (!S().quitFromInputEnd) WinPostMsg(HWND_DESKTOP, WM_QUIT, msg.mp1, msg.mp2);
      break;
    }
    WinDispatchMsg(hab, &msg);
  }
  const Dialog* d = DialogOf(dialog);
  return d && d->dismissed ? d->result : failure;
}

}  // namespace pm::detail
