// The screen backend: one SDL window showing the whole desktop, drawn by the
// same code as pm::DrawWindow. The mouse and keyboard become the raw input
// the automation calls queue, so a person at the screen and a test reach
// windows the same way. Message boxes are made of the window system's own
// windows and run modally on the desktop.
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>
#include <utility>

#include "font.h"
#include "frame.h"
#include "metrics.h"
#include "state.h"
#include "text.h"

namespace pm {

namespace {

using namespace detail;

// ---- SDL objects, released in the right order ----

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
struct CursorDeleter {
  void operator()(SDL_Cursor* c) const { SDL_FreeCursor(c); }
};

// SDL's video, started for one backend and ended with it.
struct SdlSession {
  SdlSession() = default;
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;
  ~SdlSession() {
    if (started) SDL_Quit();
  }
  bool started = false;
};

// ---- Message boxes made of windows ----

constexpr ULONG kButtonMask = 0x000F;
constexpr LONG kBoxMargin = 10;
constexpr LONG kBoxButtonHeight = 24;
constexpr LONG kBoxButtonMinWidth = 64;
constexpr LONG kBoxButtonGap = 8;

struct BoxButton {
  ULONG id;
  const char* text;
};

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
  const auto escape = [hwnd] {
    const ULONG result = WinQueryWindowULong(hwnd, QWL_USER);
    WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(static_cast<USHORT>(result)),
               MPFROM2SHORT(CMDSRC_OTHER, FALSE));
  };
  switch (msg) {
    case WM_CHAR: {
      const USHORT flags = SHORT1FROMMP(mp1);
      if (!(flags & KC_KEYUP) && (flags & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_ESC) {
        escape();
        return MRFROMLONG(TRUE);
      }
      break;
    }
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
  const bool titled = box.caption.has_value();

  Font* font = Font::System();
  const LONG ascent = font ? font->Ascent() : 12, descent = font ? font->Descent() : 4;
  const LONG lineHeight = font ? font->LineHeight() : 16;
  const LONG widest = std::max<LONG>(desktop->cx * 3 / 4 - 2 * kBoxMargin, 100);
  const std::u32string text = Wrap(DecodeUtf8(box.text), widest);

  LONG textWidth = 0, lines = 0;
  for (size_t start = 0;; ++lines) {
    const size_t end = std::min(text.find(U'\n', start), text.size());
    textWidth =
        std::max(textWidth, TextWidth(std::u32string_view(text).substr(start, end - start)));
    if (end >= text.size()) {
      ++lines;
      break;
    }
    start = end + 1;
  }
  const LONG textHeight = ascent + descent + (lines - 1) * lineHeight;

  std::vector<LONG> widths;
  LONG buttonsWidth = 0;
  for (const BoxButton& b : buttons) {
    widths.push_back(std::max(kBoxButtonMinWidth, TextWidth(LabelOf(b.text).text) + 20));
    buttonsWidth += widths.back() + (widths.size() > 1 ? kBoxButtonGap : 0);
  }
  const LONG captionWidth = titled ? TextWidth(DecodeUtf8(*box.caption)) + kCloseBoxSize + 16 : 0;
  const LONG insideWidth = std::max({textWidth, buttonsWidth, captionWidth}) + 2 * kBoxMargin;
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
  WinSetWindowULong(frame, QWL_USER, EscapeResultOf(box.style));
  S().dialogs.try_emplace(frame);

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

// ---- The backend ----

SDL_SystemCursor CursorFor(LONG shape) {
  switch (shape) {
    case SPTR_TEXT:
      return SDL_SYSTEM_CURSOR_IBEAM;
    case SPTR_WAIT:
      return SDL_SYSTEM_CURSOR_WAIT;
    case SPTR_SIZE:
      return SDL_SYSTEM_CURSOR_SIZENWSE;
    case SPTR_MOVE:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case SPTR_ILLEGAL:
      return SDL_SYSTEM_CURSOR_NO;
    default:
      return SDL_SYSTEM_CURSOR_ARROW;
  }
}

// Input or messages queued, or a showing window to paint.
bool HasWork() {
  const State& s = S();
  return !s.input.empty() || !s.queue.empty() || FindInvalid(NULLHANDLE) != NULLHANDLE;
}

class ScreenBackend final : public Backend {
 public:
  explicit ScreenBackend(const ScreenOptions& options) : options_(options) {}

  // Opens the window; false with the reason when SDL cannot.
  bool Open(std::string* error) {
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    auto fail = [&](const char* what) {
      if (error) *error = std::string(what) + ": " + SDL_GetError();
      return false;
    };
    session_.started = true;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("cannot start SDL video");
    // Without a display SDL falls back to drivers that show nothing; a
    // window nobody can see would wait for its person for ever. They are
    // used only when asked for by name (tests ask for "offscreen").
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
      if (error) *error = "no display to show a window on (is DISPLAY or WAYLAND_DISPLAY set?)";
      return false;
    }
    const Window* desktop = Find(HWND_DESKTOP);
    window_.reset(SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, desktop->cx, desktop->cy,
                                   SDL_WINDOW_RESIZABLE));
    if (!window_) return fail("cannot open a window");
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    if (!renderer_) return fail("cannot draw in the window");
    shownSize_ = {desktop->cx, desktop->cy};
    SDL_StartTextInput();
    PointerChanged(CurrentPointerShape());
    return true;
  }

  ULONG ShowMessageBox(const MessageBoxRecord& box) override {
    if (S().anchors.empty()) return MBID_ERROR;
    const HWND frame = MakeBox(box);
    if (!frame) return MBID_ERROR;

    const HWND owner = box.owner;
    const bool disableOwner = owner && owner != HWND_DESKTOP && WinIsWindowEnabled(owner);
    if (disableOwner) WinEnableWindow(owner, FALSE);
    const HWND previousActive = WinQueryActiveWindow(HWND_DESKTOP);
    const HWND previousFocus = WinQueryFocus(HWND_DESKTOP);
    WinShowWindow(frame, TRUE);
    WinSetActiveWindow(HWND_DESKTOP, frame);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(frame, ButtonsOf(box.style).front().id));

    const ULONG result = RunModalLoop(frame, MBID_ERROR);
    WinDestroyWindow(frame);
    if (disableOwner && Find(owner)) WinEnableWindow(owner, TRUE);
    if (Find(previousActive)) WinSetActiveWindow(HWND_DESKTOP, previousActive);
    if (Find(previousFocus)) WinSetFocus(HWND_DESKTOP, previousFocus);
    return result;
  }

  void PointerChanged(LONG shape) override {
    if (shape == 0) {
      SDL_ShowCursor(SDL_DISABLE);
      return;
    }
    SDL_ShowCursor(SDL_ENABLE);
    auto& cursor = cursors_[shape];
    if (!cursor) cursor.reset(SDL_CreateSystemCursor(CursorFor(shape)));
    // Drivers without system cursors keep the one they have.
    if (cursor) SDL_SetCursor(cursor.get());
  }

  bool AwaitInput() override {
    while (true) {
      Present();
      // What came while the loop was busy is taken before waiting.
      Taken taken = TakePending(true);
      if (taken.gave) return true;
      if (taken.endInput) return false;
      if (options_.beforeWait && !options_.beforeWait()) return false;
      // Automation acting for a person (pm::Click and the like) is input too.
      if (HasWork()) return true;
      SDL_Event event;
      if (!SDL_WaitEvent(&event)) return false;
      taken = Take(event, true);
      taken += TakePending(true);
      if (taken.gave) return true;
      if (taken.endInput) return false;
    }
  }

  void Refresh() override {
    Present();
    if (TakePending(false).gave) Present();
  }

 private:
  struct Taken {
    bool gave = false;      // input queued, a message posted or windows to paint
    bool endInput = false;  // closed with no window to tell
    Taken& operator+=(const Taken& o) {
      gave |= o.gave;
      endInput |= o.endInput;
      return *this;
    }
  };

  Taken TakePending(bool input) {
    Taken taken;
    SDL_Event event;
    while (SDL_PollEvent(&event)) taken += Take(event, input);
    return taken;
  }

  // One event; mouse and keys are dropped unless `input`.
  Taken Take(const SDL_Event& e, bool input) {
    Taken taken;
    // A mnemonic's key comes with the text it types, right after it.
    const char mnemonic = std::exchange(mnemonic_, '\0');
    switch (e.type) {
      case SDL_QUIT:
        return Close();
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            return Close();
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            SetDesktopSize(e.window.data1, e.window.data2);
            shownSize_ = DesktopSize();
            taken.gave = true;
            return taken;
          default:
            return taken;  // exposed and the like: drawn again before the next wait
        }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (!input || e.button.button != SDL_BUTTON_LEFT) return taken;
        (e.type == SDL_MOUSEBUTTONDOWN ? MouseDown : MouseUp)(ToDesktop(e.button.x, e.button.y));
        taken.gave = true;
        return taken;
      case SDL_MOUSEMOTION:
        if (!input) return taken;
        MouseMove(ToDesktop(e.motion.x, e.motion.y));
        taken.gave = true;
        return taken;
      case SDL_KEYDOWN:
        taken.gave = input && TakeKey(e.key.keysym);
        return taken;
      case SDL_TEXTINPUT:
        if (mnemonic && std::tolower(static_cast<unsigned char>(e.text.text[0])) == mnemonic &&
            e.text.text[1] == '\0')
          return taken;
        taken.gave = input && TakeText(e.text.text);
        return taken;
      default:
        return taken;
    }
  }

  // The window's close: the active window is asked to close as its close
  // box would; with none there is nothing more to wait for.
  Taken Close() {
    Taken taken;
    const HWND active = WinQueryActiveWindow(HWND_DESKTOP);
    if (active && WinPostMsg(active, WM_CLOSE, 0, 0))
      taken.gave = true;
    else
      taken.endInput = true;
    return taken;
  }

  bool TakeKey(const SDL_Keysym& key) {
    const bool alt = (key.mod & KMOD_ALT) != 0, ctrl = (key.mod & KMOD_CTRL) != 0;
    const SDL_Keycode sym = key.sym;
    if (alt && !ctrl && ((sym >= SDLK_a && sym <= SDLK_z) || (sym >= SDLK_0 && sym <= SDLK_9))) {
      mnemonic_ = static_cast<char>(sym);
      PressMnemonic(mnemonic_);
      return true;
    }
    if (ctrl && !alt && sym >= SDLK_a && sym <= SDLK_z) {
      mnemonic_ = static_cast<char>(sym);  // any text it types is not typed
      PressControl(mnemonic_);
      return true;
    }
    if (alt || ctrl) return false;
    switch (sym) {
      case SDLK_RETURN:
      case SDLK_KP_ENTER:
        PressKey(Key::Enter);
        return true;
      case SDLK_ESCAPE:
        PressKey(Key::Esc);
        return true;
      case SDLK_TAB:
        PressKey((key.mod & KMOD_SHIFT) ? Key::BackTab : Key::Tab);
        return true;
      case SDLK_SPACE:
        // Its text input is dropped: this is the one delivery.
        PressKey(Key::Space);
        return true;
      case SDLK_LEFT:
        PressKey(Key::Left);
        return true;
      case SDLK_RIGHT:
        PressKey(Key::Right);
        return true;
      case SDLK_UP:
        PressKey(Key::Up);
        return true;
      case SDLK_DOWN:
        PressKey(Key::Down);
        return true;
      case SDLK_HOME:
        PressKey(Key::Home);
        return true;
      case SDLK_END:
        PressKey(Key::End);
        return true;
      case SDLK_BACKSPACE:
        PressKey(Key::Backspace);
        return true;
      case SDLK_DELETE:
        PressKey(Key::Delete);
        return true;
      default:
        return false;
    }
  }

  // Typed characters, one KC_CHAR key each.
  static bool TakeText(const char* utf8) {
    bool gave = false;
    for (char32_t c : DecodeUtf8(utf8)) {
      if (c < 0x20 || c == U' ' || c == 0x7F || c > 0xFFFF) continue;
      QueueKeyInput(KC_CHAR, static_cast<USHORT>(c), 0);
      gave = true;
    }
    return gave;
  }

  // Window coordinates (y down from the top) to the desktop's (y up from
  // the bottom), scaled when the window is not the desktop's size.
  POINTL ToDesktop(int x, int y) const {
    const SIZEL desktop = DesktopSize();
    int cx = 0, cy = 0;
    SDL_GetWindowSize(window_.get(), &cx, &cy);
    const int64_t dx = cx > 0 ? int64_t{x} * desktop.cx / cx : x;
    const int64_t dy = cy > 0 ? int64_t{y} * desktop.cy / cy : y;
    return POINTL{static_cast<LONG>(dx), desktop.cy - 1 - static_cast<LONG>(dy)};
  }

  void Present() {
    const SIZEL desktop = DesktopSize();
    // The desktop resized by the program: the window follows.
    if (desktop.cx != shownSize_.cx || desktop.cy != shownSize_.cy) {
      shownSize_ = desktop;
      SDL_SetWindowSize(window_.get(), desktop.cx, desktop.cy);
    }
    const Picture picture = DrawWindow(HWND_DESKTOP);
    if (!texture_ || textureSize_.cx != picture.width || textureSize_.cy != picture.height) {
      texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB24,
                                       SDL_TEXTUREACCESS_STREAMING, picture.width, picture.height));
      textureSize_ = {picture.width, picture.height};
    }
    if (!texture_) return;
    SDL_UpdateTexture(texture_.get(), nullptr, picture.rgb.data(), picture.width * 3);
    SDL_RenderClear(renderer_.get());
    SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
    SDL_RenderPresent(renderer_.get());
  }

  ScreenOptions options_;
  SdlSession session_;  // first made, last ended
  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;
  std::unique_ptr<SDL_Texture, TextureDeleter> texture_;
  std::map<LONG, std::unique_ptr<SDL_Cursor, CursorDeleter>> cursors_;
  char mnemonic_ = '\0';  // the letter of the key just taken as a mnemonic
  SIZEL textureSize_{};
  SIZEL shownSize_{};  // the desktop's size the window was last given
};

}  // namespace

std::unique_ptr<Backend> MakeScreenBackend(const ScreenOptions& options, std::string* error) {
  return detail::Guarded<std::unique_ptr<Backend>>(nullptr, [&]() -> std::unique_ptr<Backend> {
    auto backend = std::make_unique<ScreenBackend>(options);
    if (!backend->Open(error)) return nullptr;
    return backend;
  });
}

}  // namespace pm
