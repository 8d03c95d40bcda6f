// Entry fields: one line of text to edit. Printable characters go in at the
// caret, Backspace and Delete take one out, Left, Right, Home and End move
// the caret; a click gives the field the focus and puts the caret where it
// was made. The text scrolls sideways so that the caret stays in view. Each
// change of the text is told to the owner (EN_CHANGE); keys the field does
// not use (Enter, Esc, Tab, mnemonics) go on to it as well.
#include "entry_field.h"

#include <algorithm>

#include "draw.h"
#include "font.h"

using namespace pm::detail;

namespace {

// The sunken edge and a pixel of margin inside it.
constexpr LONG kEntryInset = 3;

struct EntryState : ControlState {
  size_t caret = 0;  // in characters
  LONG scroll = 0;   // pixels
};

std::unique_ptr<ControlState> MakeEntryState(const void*) { return std::make_unique<EntryState>(); }

EntryState* StateOf(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? dynamic_cast<EntryState*>(w->control.get()) : nullptr;
}

LONG VisibleWidth(const Window& w) { return std::max<LONG>(w.cx - 2 * kEntryInset, 1); }

// Scrolls just enough to keep the caret in view, and no further than the
// text needs.
void KeepCaretInView(const Window& w, EntryState& s, std::u32string_view text) {
  const LONG caretX = TextWidth(text.substr(0, s.caret));
  const LONG visible = VisibleWidth(w);
  if (caretX < s.scroll) s.scroll = caretX;
  if (caretX >= s.scroll + visible) s.scroll = caretX - visible + 1;
  const LONG most = std::max<LONG>(TextWidth(text) + 1 - visible, 0);
  s.scroll = std::clamp<LONG>(s.scroll, 0, most);
}

void Notify(const Window& w) {
  const HWND target = w.owner ? w.owner : w.parent;
  WinSendMsg(target, WM_CONTROL, MPFROM2SHORT(static_cast<USHORT>(w.id), EN_CHANGE),
             MPFROMLONG(w.handle));
}

// Puts the edited text back into the window, and tells the owner.
void Store(HWND hwnd, EntryState& s, const std::u32string& text, bool changed) {
  Window* w = Find(hwnd);
  if (!w) return;
  if (changed) w->text = EncodeUtf8(text);
  KeepCaretInView(*w, s, text);
  WinInvalidateRect(hwnd, nullptr, FALSE);
  if (changed) Notify(*w);
}

// The character boundary nearest to x pixels into the text. Widths add up
// character by character, so each is measured once.
size_t CaretAt(std::u32string_view text, LONG x) {
  LONG left = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const LONG right = left + TextWidth(text.substr(i, 1));
    if (x < (left + right + 1) / 2) return i;
    left = right;
  }
  return text.size();
}

bool Edit(HWND hwnd, EntryState& s, MPARAM mp1, MPARAM mp2) {
  Window* w = Find(hwnd);
  if (!w) return false;
  const USHORT flags = SHORT1FROMMP(mp1);
  if (flags & KC_KEYUP) return false;
  std::u32string text = DecodeUtf8(w->text);
  s.caret = std::min(s.caret, text.size());
  if (flags & KC_VIRTUALKEY) {
    switch (SHORT2FROMMP(mp2)) {
      case VK_BACKSPACE:
        if (s.caret == 0) return true;
        text.erase(--s.caret, 1);
        Store(hwnd, s, text, true);
        return true;
      case VK_DELETE:
        if (s.caret == text.size()) return true;
        text.erase(s.caret, 1);
        Store(hwnd, s, text, true);
        return true;
      case VK_LEFT:
        if (s.caret > 0) --s.caret;
        Store(hwnd, s, text, false);
        return true;
      case VK_RIGHT:
        if (s.caret < text.size()) ++s.caret;
        Store(hwnd, s, text, false);
        return true;
      case VK_HOME:
        s.caret = 0;
        Store(hwnd, s, text, false);
        return true;
      case VK_END:
        s.caret = text.size();
        Store(hwnd, s, text, false);
        return true;
      default:
        break;
    }
  }
  const USHORT ch = SHORT1FROMMP(mp2);
  const bool printable = ch >= 0x20 && ch != 0x7F;
  if ((flags & KC_CHAR) && !(flags & (KC_ALT | KC_CTRL)) && printable) {
    text.insert(s.caret++, 1, static_cast<char32_t>(ch));
    Store(hwnd, s, text, true);
    return true;
  }
  return false;
}

// A program set the text: the caret goes to its end, and the owner is told.
void TextSet(HWND hwnd) {
  Window* w = Find(hwnd);
  EntryState* s = StateOf(hwnd);
  if (!w || !s) return;
  const std::u32string text = DecodeUtf8(w->text);
  s->caret = text.size();
  s->scroll = 0;
  Store(hwnd, *s, text, false);
  Notify(*w);
}

void PaintEntryField(const Painter& p, const Window& w) {
  const RECTL all = LocalRect(w);
  p.Sunken(all, kFieldFill);
  const auto* s = dynamic_cast<const EntryState*>(w.control.get());
  // Without the font neither the text nor the caret shows.
  if (!s || !Font::System()) return;
  const RECTL inside = Inset(all, kEntryInset);
  const Painter in = p.Within(Inset(all, 2));
  Label label;
  label.text = DecodeUtf8(w.text);
  // Drawn from where the scrolled text starts, wide enough for all of it.
  const LONG x = inside.xLeft - s->scroll;
  const RECTL box{x, inside.yBottom, x + TextWidth(label.text) + 1, inside.yTop};
  in.Text(box, label, DT_LEFT | DT_VCENTER, Disabled(w) ? kDisabledText : kText);
  if (FocusWindow() == w.handle) {
    const size_t caret = std::min(s->caret, label.text.size());
    const LONG caretX = x + TextWidth(std::u32string_view(label.text).substr(0, caret));
    in.VLine(caretX, inside.yBottom, inside.yTop, kText);
  }
}

MRESULT EntryProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Find(hwnd);
  EntryState* s = StateOf(hwnd);
  if (!w || !s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_CREATE: {
      const std::u32string text = DecodeUtf8(w->text);
      s->caret = text.size();
      KeepCaretInView(*w, *s, text);
      return 0;
    }
    case WM_SIZE:
      KeepCaretInView(*w, *s, DecodeUtf8(w->text));
      return 0;
    case WM_BUTTON1DOWN: {
      WinSetFocus(HWND_DESKTOP, hwnd);
      const std::u32string text = DecodeUtf8(w->text);
      s->caret = CaretAt(text, SHORT1FROMMPS(mp1) - kEntryInset + s->scroll);
      Store(hwnd, *s, text, false);
      return MRFROMLONG(TRUE);
    }
    case WM_BUTTON1UP:
    case WM_MOUSEMOVE:
      return MRFROMLONG(TRUE);
    case WM_CHAR:
      if (Edit(hwnd, *s, mp1, mp2)) return MRFROMLONG(TRUE);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

namespace pm::detail {

const WindowClass* BuiltinEntryFieldClass() {
  static const WindowClass cls{.name = "#entryfield",
                               .proc = EntryProc,
                               .cbWindowData = 4,
                               .makeState = MakeEntryState,
                               .paint = PaintEntryField,
                               .textSet = TextSet};
  return &cls;
}

bool IsEntryField(const Window& w) { return dynamic_cast<const EntryState*>(w.control.get()); }

}  // namespace pm::detail
