// Entry fields: one line of text to edit. Printable characters go in at the
// caret, Backspace and Delete take one out, Left, Right, Home and End move
// the caret; with Shift they carry a selection from where the caret was,
// as a drag of the mouse does, and Ctrl+A selects everything. Typing,
// Backspace and Delete replace or take out what is selected; Ctrl+C and
// Ctrl+X copy and cut it to the backend's clipboard, Ctrl+V pastes (the
// first line of) what that holds. A click gives the field the focus and
// puts the caret where it was made. The text scrolls sideways so that the
// caret stays in view. Each change of the text is told to the owner
// (EN_CHANGE); keys the field does not use (Enter, Esc, Tab, mnemonics,
// other Ctrl letters) go on to it as well.
#include "entry_field.h"

#include <algorithm>

#include "draw.h"
#include "font.h"
#include "metrics.h"

using namespace pm::detail;

namespace {

// The sunken edge and a pixel of margin inside it.
inline constexpr Scaled kEntryInset{3};

struct EntryState : ControlState {
  size_t caret = 0;   // in characters
  size_t anchor = 0;  // where the selection started; the caret's place when none
  LONG scroll = 0;    // pixels
  bool dragging = false;

  bool HasSelection() const { return anchor != caret; }
  size_t First() const { return std::min(anchor, caret); }
  size_t End() const { return std::max(anchor, caret); }
  // The caret moved without Shift: nothing is selected.
  void Collapse() { anchor = caret; }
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

// Takes out what is selected; true when there was something.
bool EraseSelection(EntryState& s, std::u32string& text) {
  if (!s.HasSelection()) return false;
  text.erase(s.First(), s.End() - s.First());
  s.caret = s.First();
  s.Collapse();
  return true;
}

void Insert(EntryState& s, std::u32string& text, std::u32string_view what) {
  EraseSelection(s, text);
  text.insert(s.caret, what);
  s.caret += what.size();
  s.Collapse();
}

// What a paste puts in: the clipboard's first line, without control
// characters.
std::u32string Pasted(std::string_view clipboard) {
  std::u32string out;
  for (char32_t c : DecodeUtf8(clipboard)) {
    if (c == U'\n' || c == U'\r') break;
    if (c >= 0x20 && c != 0x7F) out += c;
  }
  return out;
}

// Ctrl with a letter: the selection and the clipboard. False for letters
// the field leaves to its owner.
bool ControlKey(HWND hwnd, EntryState& s, std::u32string& text, USHORT ch) {
  switch (ch | 0x20) {  // either case
    case 'a':
      s.anchor = 0;
      s.caret = text.size();
      Store(hwnd, s, text, false);
      return true;
    case 'c':
      if (s.HasSelection())
        pm::SetClipboardText(EncodeUtf8(text.substr(s.First(), s.End() - s.First())));
      return true;
    case 'x':
      if (!s.HasSelection()) return true;
      pm::SetClipboardText(EncodeUtf8(text.substr(s.First(), s.End() - s.First())));
      EraseSelection(s, text);
      Store(hwnd, s, text, true);
      return true;
    case 'v': {
      const std::u32string pasted = Pasted(pm::ClipboardText());
      if (pasted.empty() && !s.HasSelection()) return true;
      Insert(s, text, pasted);
      Store(hwnd, s, text, true);
      return true;
    }
    default:
      return false;
  }
}

// Moves the caret; with Shift the selection follows it, without Shift a
// selection collapses (Left and Right to its own ends).
void MoveCaret(EntryState& s, size_t to, bool shift) {
  s.caret = to;
  if (!shift) s.Collapse();
}

bool Edit(HWND hwnd, EntryState& s, MPARAM mp1, MPARAM mp2) {
  Window* w = Find(hwnd);
  if (!w) return false;
  const USHORT flags = SHORT1FROMMP(mp1);
  if (flags & KC_KEYUP) return false;
  std::u32string text = DecodeUtf8(w->text);
  s.caret = std::min(s.caret, text.size());
  s.anchor = std::min(s.anchor, text.size());
  const bool shift = (flags & KC_SHIFT) != 0;
  if (flags & KC_VIRTUALKEY) {
    switch (SHORT2FROMMP(mp2)) {
      case VK_BACKSPACE:
        if (EraseSelection(s, text)) {
          Store(hwnd, s, text, true);
          return true;
        }
        if (s.caret == 0) return true;
        text.erase(--s.caret, 1);
        s.Collapse();
        Store(hwnd, s, text, true);
        return true;
      case VK_DELETE:
        if (EraseSelection(s, text)) {
          Store(hwnd, s, text, true);
          return true;
        }
        if (s.caret == text.size()) return true;
        text.erase(s.caret, 1);
        Store(hwnd, s, text, true);
        return true;
      case VK_LEFT:
        if (!shift && s.HasSelection())
          MoveCaret(s, s.First(), false);
        else
          MoveCaret(s, s.caret > 0 ? s.caret - 1 : 0, shift);
        Store(hwnd, s, text, false);
        return true;
      case VK_RIGHT:
        if (!shift && s.HasSelection())
          MoveCaret(s, s.End(), false);
        else
          MoveCaret(s, std::min(s.caret + 1, text.size()), shift);
        Store(hwnd, s, text, false);
        return true;
      case VK_HOME:
        MoveCaret(s, 0, shift);
        Store(hwnd, s, text, false);
        return true;
      case VK_END:
        MoveCaret(s, text.size(), shift);
        Store(hwnd, s, text, false);
        return true;
      default:
        break;
    }
  }
  const USHORT ch = SHORT1FROMMP(mp2);
  if ((flags & KC_CHAR) && (flags & KC_CTRL) && !(flags & KC_ALT))
    return ControlKey(hwnd, s, text, ch);
  const bool printable = ch >= 0x20 && ch != 0x7F;
  if ((flags & KC_CHAR) && !(flags & (KC_ALT | KC_CTRL)) && printable) {
    Insert(s, text, std::u32string(1, static_cast<char32_t>(ch)));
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
  s->Collapse();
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
  const std::u32string_view text = label.text;
  // Drawn from where the scrolled text starts, wide enough for all of it.
  const LONG x = inside.xLeft - s->scroll;
  const RECTL box{x, inside.yBottom, x + TextWidth(label.text) + 1, inside.yTop};
  const Rgb colour = Disabled(w) ? kDisabledText : kText;
  const bool focused = FocusWindow() == w.handle;
  const size_t first = std::min(s->First(), text.size()), end = std::min(s->End(), text.size());
  if (focused && first < end) {
    // The selection shows while the field has the focus: light text on the
    // highlight, the rest as ever.
    const LONG from = x + TextWidth(text.substr(0, first));
    const LONG to = x + TextWidth(text.substr(0, end));
    const RECTL selected{from, inside.yBottom, to, inside.yTop};
    in.Fill(selected, kHighlight);
    in.Within(RECTL{all.xLeft, all.yBottom, from, all.yTop})
        .Text(box, label, DT_LEFT | DT_VCENTER, colour);
    in.Within(RECTL{to, all.yBottom, all.xRight, all.yTop})
        .Text(box, label, DT_LEFT | DT_VCENTER, colour);
    in.Within(selected).Text(box, label, DT_LEFT | DT_VCENTER, kHighlightText);
  } else {
    in.Text(box, label, DT_LEFT | DT_VCENTER, colour);
  }
  if (focused) {
    const size_t caret = std::min(s->caret, text.size());
    const LONG caretX = x + TextWidth(text.substr(0, caret));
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
      s->Collapse();
      KeepCaretInView(*w, *s, text);
      return 0;
    }
    case WM_SIZE:
      KeepCaretInView(*w, *s, DecodeUtf8(w->text));
      return 0;
    case EM_SETSEL: {
      const size_t size = DecodeUtf8(w->text).size();
      s->anchor = std::min<size_t>(SHORT1FROMMP(mp1), size);
      s->caret = std::min<size_t>(SHORT2FROMMP(mp1), size);
      Store(hwnd, *s, DecodeUtf8(w->text), false);
      return MRFROMLONG(TRUE);
    }
    case EM_QUERYSEL:
      return MRFROM2SHORT(std::min<size_t>(s->First(), 0xFFFF), std::min<size_t>(s->End(), 0xFFFF));
    case WM_BUTTON1DOWN: {
      WinSetFocus(HWND_DESKTOP, hwnd);
      if (!(w = Find(hwnd)) || !(s = StateOf(hwnd))) return MRFROMLONG(TRUE);
      const std::u32string text = DecodeUtf8(w->text);
      s->caret = CaretAt(text, SHORT1FROMMPS(mp1) - kEntryInset + s->scroll);
      s->Collapse();
      s->dragging = true;
      WinSetCapture(HWND_DESKTOP, hwnd);
      Store(hwnd, *s, text, false);
      return MRFROMLONG(TRUE);
    }
    case WM_MOUSEMOVE:
      if (s->dragging) {
        // The caret follows the pointer; the selection runs from the press.
        const std::u32string text = DecodeUtf8(w->text);
        s->caret = CaretAt(text, SHORT1FROMMPS(mp1) - kEntryInset + s->scroll);
        Store(hwnd, *s, text, false);
      }
      return MRFROMLONG(TRUE);
    case WM_BUTTON1UP:
      if (s->dragging) {
        s->dragging = false;
        if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
      }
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
