// Message boxes: kept in a list a host or test can read, and shown by the
// backend: the headless one says them on standard error, the screen one
// shows them as windows, laid out and run here.
#include "message_box.h"

#include <algorithm>
#include <string>
#include <vector>

#include "font.h"
#include "frame.h"
#include "metrics.h"
#include "text.h"

namespace pm::detail {

namespace {

// Only these bits of the style choose the button set. ButtonsOf and EscapeResultOf both switch on
// them and both fall back to a lone OK, so a set added to one must be added to the other.
constexpr ULONG kButtonMask = 0x000F;
inline constexpr Scaled kBoxMargin{10};
inline constexpr Scaled kBoxButtonHeight{24};
inline constexpr Scaled kBoxButtonMinWidth{64};
inline constexpr Scaled kBoxButtonGap{8};

struct BoxButton {
  ULONG id;
  const char* text;
};

// The order is left to right on screen, and the first entry also becomes the default button and
// takes the focus. The list must never be empty, since FirstButtonOf takes its front.
std::vector<BoxButton> ButtonsOf(ULONG style) {
  switch (style & kButtonMask) {
    case MB_OKCANCEL:
      return {{MBID_OK, "OK"}, {MBID_CANCEL, "Cancel"}};
    case MB_YESNO:
      return {{MBID_YES, "~Yes"}, {MBID_NO, "~No"}};
    default:
      return {{MBID_OK, "OK"}};
  }
}

// What Esc and the close box answer: the box's way of saying no.
ULONG EscapeResultOf(ULONG style) {
  switch (style & kButtonMask) {
    case MB_OKCANCEL:
      return MBID_CANCEL;
    case MB_YESNO:
      return MBID_NO;
    default:
      return MBID_OK;
  }
}

// The text broken at spaces so that no line is wider than `width` (a word
// wider than that keeps a line of its own).
std::u32string Wrap(const std::u32string& text, LONG width) {
  std::u32string out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(U'\n', start), text.size());
    std::u32string line;
    size_t word = start;
    while (word < end) {
      const size_t space = std::min(text.find(U' ', word), end);
      const std::u32string piece = text.substr(word, space - word);
      // The joining space is measured too. An empty line skips the test, so an overlong word does
      // not push out a blank line before itself.
      if (!line.empty() && TextWidth(line + U' ' + piece) > width) {
        out += line + U'\n';
        line = piece;
      } else {
        line += (line.empty() ? U"" : U" ") + piece;
      }
      word = space + 1;
    }
    out += line;
    if (end >= text.size()) break;
    out += U'\n';
    start = end + 1;
  }
  return out;
}

// The box's frame keeps its Esc answer in its user word; everything else is
// a dialog's default processing (Enter, Tab, mnemonics, the buttons).
MRESULT BoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Posted, not sent, so the key or close message is finished before the command is handled. It
  // carries the same kind of id a button has.
  const auto escape = [hwnd] {
    const ULONG result = WinQueryWindowULong(hwnd, QWL_USER);
    WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(static_cast<USHORT>(result)),
               MPFROM2SHORT(CMDSRC_OTHER, FALSE));
  };
  switch (msg) {
    case WM_CHAR: {
      const USHORT flags = SHORT1FROMMP(mp1);
      // The release is passed over so that one press answers once, and the second half of mp2 is
      // compared only when the flags say it holds a virtual key.
      if (!(flags & KC_KEYUP) && (flags & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_ESC) {
        escape();
        return MRFROMLONG(TRUE);
      }
      break;
    }
    // This does not reach WinDefDlgProc; the frame stays until RunBoxWindows destroys it after its
    // loop.
    case WM_CLOSE:
      escape();
      return 0;
    default:
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Makes the box's windows, hidden, centred on the desktop; NULLHANDLE when
// they cannot be made.
HWND MakeBox(const MessageBoxRecord& box) {
  const Window* desktop = Find(HWND_DESKTOP);
  const std::vector<BoxButton> buttons = ButtonsOf(box.style);
  // A caption that is present but empty still gives a title bar; only an absent one leaves it out.
  const bool titled = box.caption.has_value();

  Font* font = Font::System();
  const LONG ascent = font ? font->Ascent() : 12, descent = font ? font->Descent() : 4;
  const LONG lineHeight = font ? font->LineHeight() : 16;
  // At a scale of 1, a desktop 640 wide gives 480 - 20 = 460; a very narrow one still gets 100.
  const LONG widest = std::max<LONG>(desktop->cx * 3 / 4 - 2 * kBoxMargin, 100);
  const std::u32string text = Wrap(DecodeUtf8(box.text), widest);

  LONG textWidth = 0, lines = 0;
  for (size_t start = 0;; ++lines) {
    const size_t end = std::min(text.find(U'\n', start), text.size());
    textWidth =
        std::max(textWidth, TextWidth(std::u32string_view(text).substr(start, end - start)));
    // The last line has no '\n' after it and is counted here, so even empty text makes one line.
    if (end >= text.size()) {
      ++lines;
      break;
    }
    start = end + 1;
  }
  // The first line takes ascent and descent, each further one a line height: three lines without a
  // font give 16 + 2 * 16 = 48.
  const LONG textHeight = ascent + descent + (lines - 1) * lineHeight;

  std::vector<LONG> widths;
  LONG buttonsWidth = 0;
  for (const BoxButton& b : buttons) {
    widths.push_back(std::max<LONG>(kBoxButtonMinWidth, TextWidth(LabelOf(b.text).text) + 20));
    // The gap is added before every button but the first: two of 64 take 64 + 8 + 64 = 136 at a
    // scale of 1.
    buttonsWidth += widths.back() + (widths.size() > 1 ? kBoxButtonGap : 0);
  }
  const LONG captionWidth = titled ? TextWidth(DecodeUtf8(*box.caption)) + kCloseBoxSize + 16 : 0;
  const LONG insideWidth = std::max({textWidth, buttonsWidth, captionWidth}) + 2 * kBoxMargin;
  // The three margins lie under the buttons, between buttons and text, and above the text.
  const LONG insideHeight = 3 * kBoxMargin + textHeight + kBoxButtonHeight;

  FRAMECDATA fcd{};
  fcd.cb = sizeof fcd;
  fcd.flCreateFlags = FCF_DLGBORDER | (titled ? FCF_TITLEBAR | FCF_SYSMENU : 0);
  const LONG border = FrameBorderFor(FS_DLGBORDER, fcd.flCreateFlags);
  const LONG cx = insideWidth + 2 * border;
  const LONG cy = insideHeight + 2 * border + (titled ? kTitleBarHeight : 0);
  const HWND owner = Find(box.owner) ? box.owner : NULLHANDLE;
  const HWND frame = CreateWindowWithProc(
      HWND_DESKTOP, WC_FRAME, titled ? box.caption->c_str() : "", FS_DLGBORDER,
      std::max<LONG>((desktop->cx - cx) / 2, 0), std::max<LONG>((desktop->cy - cy) / 2, 0), cx, cy,
      owner, HWND_TOP, box.id, &fcd, BoxProc);
  if (!frame) return NULLHANDLE;
  // BoxProc reads this word for Esc and the close box, so it is set before the frame is shown.
  WinSetWindowULong(frame, QWL_USER, EscapeResultOf(box.style));
  S().dialogs.try_emplace(frame);

  // Heights count from the bottom edge, so the label stands above the button row. A box without
  // its label still runs; one lacking a button is given up.
  const HWND label = WinCreateWindow(
      frame, WC_STATIC, Literal(EncodeUtf8(text)).c_str(), SS_TEXT | DT_CENTER | WS_VISIBLE,
      border + kBoxMargin, border + 2 * kBoxMargin + kBoxButtonHeight, insideWidth - 2 * kBoxMargin,
      textHeight, frame, HWND_BOTTOM, 0, nullptr, nullptr);
  if (label) S().dialogs[frame].items.push_back(label);
  LONG x = border + (insideWidth - buttonsWidth) / 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const ULONG style =
        BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE | (i == 0 ? BS_DEFAULT | WS_GROUP : 0u);
    const HWND button =
        WinCreateWindow(frame, WC_BUTTON, buttons[i].text, style, x, border + kBoxMargin, widths[i],
                        kBoxButtonHeight, frame, HWND_BOTTOM, buttons[i].id, nullptr, nullptr);
    if (!button) {
      WinDestroyWindow(frame);
      return NULLHANDLE;
    }
    S().dialogs[frame].items.push_back(button);
    x += widths[i] + kBoxButtonGap;
  }
  return frame;
}

}  // namespace

ULONG FirstButtonOf(ULONG style) { return ButtonsOf(style).front().id; }

ULONG RunBoxWindows(const MessageBoxRecord& box) {
  if (S().anchors.empty()) return MBID_ERROR;
  const HWND frame = MakeBox(box);
  if (!frame) return MBID_ERROR;

  const HWND owner = box.owner;
  // An owner that was already disabled is left alone, and so is not wrongly enabled afterwards.
  const bool disableOwner = owner && owner != HWND_DESKTOP && WinIsWindowEnabled(owner);
  if (disableOwner) WinEnableWindow(owner, FALSE);
  // Both are read before the box takes activation and focus, or they would name the box itself.
  const HWND previousActive = WinQueryActiveWindow(HWND_DESKTOP);
  const HWND previousFocus = WinQueryFocus(HWND_DESKTOP);
  WinShowWindow(frame, TRUE);
  WinSetActiveWindow(HWND_DESKTOP, frame);
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(frame, FirstButtonOf(box.style)));

  const ULONG result = RunModalLoop(frame, MBID_ERROR);
  WinDestroyWindow(frame);
  // Window procedures run during the loop and may destroy these windows, so each is looked up
  // again before it is restored.
  if (disableOwner && Find(owner)) WinEnableWindow(owner, TRUE);
  if (Find(previousActive)) WinSetActiveWindow(HWND_DESKTOP, previousActive);
  if (Find(previousFocus)) WinSetFocus(HWND_DESKTOP, previousFocus);
  return result;
}

}  // namespace pm::detail

using namespace pm::detail;

extern "C" {

ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle) {
  return Guarded<ULONG>(MBID_ERROR, [&]() -> ULONG {
    if (!Find(hwndParent)) return MBID_ERROR;
    if (hwndOwner != NULLHANDLE && !Find(hwndOwner)) return MBID_ERROR;
    pm::MessageBoxRecord box;
    box.parent = hwndParent;
    box.owner = hwndOwner;
    box.text = pszText ? pszText : "";
    // A null caption stays absent, which makes an untitled box; null text becomes empty.
    if (pszCaption) box.caption = pszCaption;
    box.id = idWindow;
    box.style = flStyle;
    State& s = S();
    box.result = s.backend->ShowMessageBox(box);
    // Recorded only once answered, so a box opened while this one is up comes earlier in the list.
    // Calls refused for a bad parent or owner are not recorded.
    s.messageBoxes.push_back(box);
    return box.result;
  });
}

}  // extern "C"

namespace pm {

std::vector<MessageBoxRecord> MessageBoxesShown() { return detail::S().messageBoxes; }

void ClearMessageBoxes() { detail::S().messageBoxes.clear(); }

}  // namespace pm
