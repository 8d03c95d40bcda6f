// The screen backend: one SDL window showing the whole desktop, drawn by the
// same code as pm::DrawWindow. The mouse (its wheel and double clicks too)
// and keyboard (Alt pressed and released alone too) become the raw input the
// automation calls queue, so a person at the screen and a test reach windows
// the same way; entry fields use the screen's clipboard. A wait for input
// ends by the time a control is to act by itself (a held slider's repeat). Message boxes are the
// window system's own windows (message_box.cpp), shown and waited for like any others.
#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "frame.h"
#include "message_box.h"
#include "metrics.h"
#include "screen_scale.h"
#include "state.h"
#include "text.h"
#include "x11_name.h"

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

// ---- The display going away ----

// What the open screen was told to do then.
const std::function<void()>* displayLost = nullptr;

// Xlib's own handler ends the program with exit(), whose handlers would
// close the window and wait for ever on the display that is gone.
int OnDisplayLost(void* /*display*/) {
  if (displayLost && *displayLost) {
    try {
      (*displayLost)();
    } catch (...) {
      // Ending all the same.
    }
  }
  std::fflush(stderr);
  _exit(1);
}

// SDL loads Xlib for itself; its handler for a lost connection is set there.
void HandleDisplayLost() {
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return;
  using Handler = int (*)(void*);
  using SetHandler = Handler (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetIOErrorHandler")))
    set(OnDisplayLost);
  dlclose(xlib);  // SDL keeps it loaded
}

class ScreenBackend final : public Backend {
 public:
  explicit ScreenBackend(const ScreenOptions& options) : options_(options) {}
  ~ScreenBackend() override {
    if (displayLost == &options_.displayLost) displayLost = nullptr;
    if (window_ && options_.closing) options_.closing(PlaceNow());
    SetScale(1.0);
  }
  ScreenBackend(const ScreenBackend&) = delete;
  ScreenBackend& operator=(const ScreenBackend&) = delete;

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
    if (driver == "x11") {
      displayLost = &options_.displayLost;
      HandleDisplayLost();
    }
    // Drawn at the screen's scale from here on; the desktop at its default
    // size grows with it.
    SetScale(ChosenScale(options_.scale, driver == "x11"));
    if (!options_.place && Scale() != 1.0) {
      const Window* base = Find(HWND_DESKTOP);
      const ScreenPlace within = Clamped(ScreenPlace{0, 0, Px(base->cx), Px(base->cy), false});
      SetDesktopSize(within.width, within.height);
    }
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (options_.place) {
      const ScreenPlace within = Clamped(*options_.place);
      SetDesktopSize(within.width, within.height);
      x = within.x;
      y = within.y;
    }
    const Window* desktop = Find(HWND_DESKTOP);
    window_.reset(SDL_CreateWindow(options_.title.c_str(), x, y, desktop->cx, desktop->cy,
                                   SDL_WINDOW_RESIZABLE));
    if (!window_) return fail("cannot open a window");
    normal_ = PlaceNow();
    if (options_.place && options_.place->maximized) SDL_MaximizeWindow(window_.get());
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    if (!renderer_) return fail("cannot draw in the window");
    shownSize_ = {desktop->cx, desktop->cy};
    SDL_StartTextInput();
    PointerChanged(CurrentPointerShape());
    return true;
  }

  // The box is made of windows on the desktop, shown and waited for like
  // any others.
  ULONG ShowMessageBox(const MessageBoxRecord& box) override { return RunBoxWindows(box); }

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

  bool AwaitInput() override { return Await(std::nullopt); }

  bool AwaitInputUntil(std::chrono::steady_clock::time_point deadline) override {
    return Await(deadline);
  }

  // The windows that need it are painted first: the desktop resized while
  // the work goes on shows its windows drawn anew, not as they were left.
  void Refresh() override {
    PaintInvalid();
    Present();
    if (TakePending(false).gave) {
      PaintInvalid();
      Present();
    }
  }

  void RefreshTakingStops() override {
    takingStops_ = true;
    Refresh();
    takingStops_ = false;
  }

  // The screen's clipboard, shared with the other programs on it.
  void SetClipboardText(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }

  std::string ClipboardText() override {
    char* text = SDL_GetClipboardText();
    if (!text) return {};
    std::string copy = text;
    SDL_free(text);
    return copy;
  }

 private:
  // Input, or false when none will come; by the deadline, if there is one,
  // with or without it.
  bool Await(std::optional<std::chrono::steady_clock::time_point> deadline) {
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
      if (!deadline) {
        if (!SDL_WaitEvent(&event)) return false;
      } else {
        // The deadline passed with no event: the loop acts on it.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Now()).count();
        if (left <= 0) return true;
        const int wait = static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
        if (!SDL_WaitEventTimeout(&event, wait)) return true;
      }
      taken = Take(event, true);
      taken += TakePending(true);
      if (taken.gave) return true;
      if (taken.endInput) return false;
    }
  }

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
    // Alt counts as alone until anything else is pressed before its release.
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEWHEEL ||
        (e.type == SDL_KEYDOWN && !IsAlt(e.key.keysym.sym)))
      altAlone_ = false;
    switch (e.type) {
      case SDL_QUIT:
        return Close();
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            return Close();
          case SDL_WINDOWEVENT_LEAVE:
            if (options_.pointerLeft) options_.pointerLeft();
            taken.gave = true;
            return taken;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            altAlone_ = false;  // its release may never come here
            return taken;
          case SDL_WINDOWEVENT_MOVED:
            KeepNormalPlace();
            return taken;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            KeepNormalPlace();
            SetDesktopSize(e.window.data1, e.window.data2);
            shownSize_ = DesktopSize();
            taken.gave = true;
            return taken;
          default:
            return taken;  // exposed and the like: drawn again before the next wait
        }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (input && e.button.button == SDL_BUTTON_MIDDLE) {
          const POINTL at = ToDesktop(e.button.x, e.button.y);
          (e.type == SDL_MOUSEBUTTONDOWN ? MiddleDown : MiddleUp)(at);
          taken.gave = true;
          return taken;
        }
        if (!input && takingStops_ && e.type == SDL_MOUSEBUTTONDOWN &&
            e.button.button == SDL_BUTTON_LEFT) {
          MouseDown(ToDesktop(e.button.x, e.button.y));
          taken.gave = true;
          return taken;
        }
        if (!input || e.button.button != SDL_BUTTON_LEFT) return taken;
        const POINTL at = ToDesktop(e.button.x, e.button.y);
        (e.type == SDL_MOUSEBUTTONDOWN ? MouseDown : MouseUp)(at);
        if (e.type == SDL_MOUSEBUTTONDOWN && e.button.clicks == 2) {
          RawInput second;
          second.kind = RawInput::Kind::MouseDoubleClick;
          second.point = at;
          QueueRawInput(second);
        }
        taken.gave = true;
        return taken;
      }
      case SDL_MOUSEWHEEL: {
        if (!input) return taken;
        const int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (notches == 0) return taken;  // sideways only
        TurnWheel(ToDesktop(e.wheel.mouseX, e.wheel.mouseY),
                  static_cast<SHORT>(std::clamp(notches, -100, 100)), Modifiers(SDL_GetModState()));
        taken.gave = true;
        return taken;
      }
      case SDL_MOUSEMOTION:
        if (!input) return taken;
        MouseMove(ToDesktop(e.motion.x, e.motion.y));
        taken.gave = true;
        return taken;
      case SDL_KEYDOWN:
        if (IsAlt(e.key.keysym.sym)) {
          altAlone_ = input && !(e.key.keysym.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_GUI));
          return taken;
        }
        if (!input && takingStops_ && e.key.keysym.sym == SDLK_ESCAPE) {
          PressKey(Key::Esc);
          taken.gave = true;
          return taken;
        }
        taken.gave = input && TakeKey(e.key.keysym);
        return taken;
      case SDL_KEYUP:
        if (IsAlt(e.key.keysym.sym)) {
          if (std::exchange(altAlone_, false) && input) {
            PressKey(Key::Alt);
            taken.gave = true;
          }
          return taken;
        }
        taken.gave = input && TakeKeyUp(e.key.keysym);
        return taken;
      case SDL_TEXTINPUT:
        if (mnemonic && std::tolower(static_cast<unsigned char>(e.text.text[0])) == mnemonic &&
            e.text.text[1] == '\0')
          return taken;
        taken.gave = input && TakeText(e.text.text);
        return taken;
      case SDL_DROPFILE:
      case SDL_DROPTEXT:
        if (e.type == SDL_DROPFILE && e.drop.file && input && options_.dropped) {
          options_.dropped(e.drop.file);
          taken.gave = true;
        }
        SDL_free(e.drop.file);  // the event's, ours to free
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
    // Ctrl with a letter, and Shift and Alt if they are held: a shortcut
    // names every modifier it takes. With the logo key besides, it is no
    // shortcut.
    if (ctrl && !(key.mod & KMOD_GUI) && ControlKeyChar(sym)) {
      mnemonic_ = ControlKeyChar(sym);  // any text it types is not typed
      PressControl(mnemonic_, (key.mod & KMOD_SHIFT) != 0, alt);
      return true;
    }
    if (alt || ctrl) return false;
    if ((key.mod & KMOD_SHIFT) && ShiftedKey(sym)) {
      PressKeyWithShift(*ShiftedKey(sym));
      return true;
    }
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
      case SDLK_PAGEUP:
        PressKey(Key::PageUp);
        return true;
      case SDLK_PAGEDOWN:
        PressKey(Key::PageDown);
        return true;
      case SDLK_F10:
        PressKey(Key::F10);
        return true;
      default:
        return false;
    }
  }

  static bool IsAlt(SDL_Keycode sym) { return sym == SDLK_LALT || sym == SDLK_RALT; }

  // The keys Ctrl makes shortcuts of: the letters, the digits and the
  // zoom keys (+, = and -, on the keypad too), as the character they give;
  // 0 for any other.
  static char ControlKeyChar(SDL_Keycode sym) {
    if ((sym >= SDLK_a && sym <= SDLK_z) || (sym >= SDLK_0 && sym <= SDLK_9))
      return static_cast<char>(sym);
    switch (sym) {
      case SDLK_PLUS:
      case SDLK_EQUALS:
      case SDLK_MINUS:
        return static_cast<char>(sym);
      case SDLK_KP_PLUS:
        return '+';
      case SDLK_KP_MINUS:
        return '-';
      default:
        return '\0';
    }
  }

  // The modifier keys held, as KC_* flags.
  static USHORT Modifiers(Uint16 mod) {
    return static_cast<USHORT>(((mod & KMOD_SHIFT) ? KC_SHIFT : 0) |
                               ((mod & KMOD_CTRL) ? KC_CTRL : 0) | ((mod & KMOD_ALT) ? KC_ALT : 0));
  }

  // The release of Space, or of a key that types a character, for a
  // window that acts while it is held: let go whatever else is held then,
  // which its flags tell.
  static bool TakeKeyUp(const SDL_Keysym& key) {
    const USHORT held = Modifiers(key.mod);
    if (key.sym == SDLK_SPACE) {
      QueueKeyInput(KC_VIRTUALKEY | KC_CHAR | KC_KEYUP | held, ' ', VK_SPACE);
      return true;
    }
    if (key.sym <= ' ' || key.sym >= 0x7F) return false;
    QueueKeyInput(KC_CHAR | KC_KEYUP | held, static_cast<USHORT>(key.sym), 0);
    return true;
  }

  // The keys that mean something else with Shift (selecting, in an entry
  // field; F10 is no menu key then); Shift+Tab is BackTab, taken with Tab.
  static std::optional<Key> ShiftedKey(SDL_Keycode sym) {
    switch (sym) {
      case SDLK_LEFT:
        return Key::Left;
      case SDLK_RIGHT:
        return Key::Right;
      case SDLK_UP:
        return Key::Up;
      case SDLK_DOWN:
        return Key::Down;
      case SDLK_HOME:
        return Key::Home;
      case SDLK_END:
        return Key::End;
      case SDLK_PAGEUP:
        return Key::PageUp;
      case SDLK_PAGEDOWN:
        return Key::PageDown;
      case SDLK_F10:
        return Key::F10;
      default:
        return std::nullopt;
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

  // A frame filling the desktop has no title bar of its own: the screen's
  // window carries its text, or the title the screen opened with.
  void ShowTitle() {
    std::string title = options_.title;
    if (const Window* desktop = Find(HWND_DESKTOP)) {
      for (HWND child : desktop->children) {
        const Window* w = Find(child);
        if (w && IsFrame(*w) && (w->style & WS_VISIBLE) && (w->style & WS_MAXIMIZED) &&
            !w->text.empty()) {
          title = w->text;
          break;
        }
      }
    }
    if (title == shownTitle_) return;
    shownTitle_ = title;
    // Xlib converts the title by the C library's locale, which a program
    // that never sets one has as "C": there the UTF-8 title never reaches
    // the desktop's _NET_WM_NAME. It is set in a UTF-8 locale, and the
    // locale put back at once.
    const char* was = std::setlocale(LC_CTYPE, nullptr);
    const std::string before = was ? was : "C";
    const bool switched = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    SDL_SetWindowTitle(window_.get(), title.c_str());
    if (switched) detail::SetLegacyWindowName(window_.get(), title.c_str());
    if (switched) std::setlocale(LC_CTYPE, before.c_str());
  }

  void Present() {
    ShowTitle();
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
  std::string shownTitle_;
  SdlSession session_;  // first made, last ended
  // The window's place as it stands now; a maximised window's is the
  // normal place it had last.
  ScreenPlace PlaceNow() const {
    ScreenPlace place = normal_;
    if (!window_) return place;
    if (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_MAXIMIZED) {
      place.maximized = true;
      return place;
    }
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_.get(), &x, &y);
    SDL_GetWindowSize(window_.get(), &w, &h);
    return ScreenPlace{x, y, w, h, false};
  }
  void KeepNormalPlace() {
    if (window_ && !(SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_MAXIMIZED))
      normal_ = PlaceNow();
  }

  // The place moved and shrunk into the usable area of the display it is
  // mostly on (else the first display's).
  static ScreenPlace Clamped(ScreenPlace place) {
    constexpr LONG kSmallest = 320;
    SDL_Rect area{0, 0, 0, 0};
    const SDL_Point centre{static_cast<int>(place.x + place.width / 2),
                           static_cast<int>(place.y + place.height / 2)};
    bool found = false;
    for (int i = 0; i < SDL_GetNumVideoDisplays() && !found; ++i) {
      SDL_Rect bounds;
      if (SDL_GetDisplayUsableBounds(i, &bounds) == 0 && SDL_PointInRect(&centre, &bounds)) {
        area = bounds;
        found = true;
      }
    }
    if (!found && SDL_GetDisplayUsableBounds(0, &area) != 0) area = SDL_Rect{0, 0, 1024, 768};
    place.width = std::clamp<LONG>(place.width, std::min<LONG>(kSmallest, area.w), area.w);
    place.height = std::clamp<LONG>(place.height, std::min<LONG>(kSmallest, area.h), area.h);
    place.x = std::clamp<LONG>(place.x, area.x, area.x + area.w - place.width);
    place.y = std::clamp<LONG>(place.y, area.y, area.y + area.h - place.height);
    return place;
  }

  ScreenPlace normal_;
  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;
  std::unique_ptr<SDL_Texture, TextureDeleter> texture_;
  std::map<LONG, std::unique_ptr<SDL_Cursor, CursorDeleter>> cursors_;
  char mnemonic_ = '\0';      // the letter of the key just taken as a mnemonic
  bool altAlone_ = false;     // Alt is down, and nothing else was pressed since
  bool takingStops_ = false;  // Esc and the left button are taken while refreshing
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
