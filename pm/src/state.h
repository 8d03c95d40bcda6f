// The window system's own state: the window table, classes, the posted-message
// queue, anchor blocks, modules and pointers. One instance per process, used
// from the one thread that runs the message loop.
#pragma once

#include <pmhost.h>
#include <pmres.h>
#include <pmwin.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace pm::detail {

// System pointers have fixed handles; copies get handles of their own.
constexpr HPOINTER kSystemPointerBase = 0xFFFE0000u;

// Per-class state a built-in control keeps beside the window (slider arm,
// frame flags, ...).
struct ControlState {
  virtual ~ControlState() = default;
};

struct Window;
class Painter;

struct WindowClass {
  std::string name;
  PFNWP proc = nullptr;
  ULONG style = 0;
  ULONG cbWindowData = 0;
  // Built-in classes make their control state from the creation data before
  // WM_CREATE is sent.
  std::unique_ptr<ControlState> (*makeState)(const void* ctlData) = nullptr;
  // How a window of the class looks, drawn in its own coordinates; without
  // it the window shows a plain face (a program's own classes).
  void (*paint)(const Painter& painter, const Window& w) = nullptr;
  // The mouse passes through its windows to what lies beneath them.
  bool mouseTransparent = false;
  // Told after a program has set a window's text.
  void (*textSet)(HWND hwnd) = nullptr;
};

struct Window {
  HWND handle = NULLHANDLE;
  HWND parent = NULLHANDLE;
  HWND owner = NULLHANDLE;
  ULONG id = 0;
  LONG x = 0, y = 0, cx = 0, cy = 0;
  ULONG style = 0;
  std::string text;
  PFNWP proc = nullptr;
  const WindowClass* cls = nullptr;
  std::vector<uint8_t> words;  // window words; QWL_USER is the first four bytes
  std::vector<HWND> children;  // front (top of the z-order) first
  bool invalid = false;
  bool destroying = false;
  std::unique_ptr<ControlState> control;
  // A host-drawn client's pixels: cx x cy, 3 bytes each (blue, green, red),
  // row 0 at the bottom. Empty unless the host asked for a surface.
  bool hasSurface = false;
  std::vector<uint8_t> surface;
};

// A window made by WinDlgBox, while its modal loop runs.
struct Dialog {
  std::vector<HWND> items;  // template order, which is also the tab order
  bool dismissed = false;
  ULONG result = 0;
};

// Sent by a waiting loop to the window that armed a repeat (ArmRepeat), once
// its time has come and nothing else is to be done.
inline constexpr ULONG kRepeatDue = 0x0024;

// A control that acts by itself while the mouse is held on it.
struct Repeat {
  HWND hwnd = NULLHANDLE;
  std::chrono::steady_clock::time_point due;
};

// Input as a person gives it, before it is routed to a window.
struct RawInput {
  enum class Kind {
    MouseMove,
    MouseDown,
    MouseUp,
    Char,
    MouseDoubleClick,
    Wheel,
    MiddleDown,
    MiddleUp
  } kind = Kind::Char;
  POINTL point{};    // desktop coordinates, for the mouse
  USHORT flags = 0;  // KC_* for a key; for the wheel, the modifiers held
  USHORT ch = 0;
  USHORT vk = 0;
  SHORT notches = 0;  // for the wheel
};

struct Module {
  HMODULE handle = NULLHANDLE;
  void* dl = nullptr;
  std::string path;
  int uses = 0;
  const PmResourceTable* resources = nullptr;
};

struct State {
  State();

  std::unordered_map<HWND, std::unique_ptr<Window>> windows;
  HWND nextWindow = 0x00010001u;
  std::map<std::string, std::unique_ptr<WindowClass>, std::less<>> classes;
  std::deque<QMSG> queue;
  HWND active = NULLHANDLE;
  HWND focus = NULLHANDLE;
  HWND capture = NULLHANDLE;
  // The menu bar whose pull-down is open: it takes the keys and, through the
  // capture, the mouse until the pull-down closes.
  HWND menuBar = NULLHANDLE;
  std::map<HWND, Dialog> dialogs;
  // Called when a loop waits and nothing is queued or needs painting; false
  // means no input will ever come (see pm::SetInputSource).
  InputSource inputSource;
  std::deque<RawInput> input;
  // The last WM_QUIT was made because the input source ran dry, not posted.
  bool quitFromInputEnd = false;
  // At most one: only the window holding the mouse repeats.
  std::optional<Repeat> repeat;
  pm::Clock clock;  // none: the steady clock

  std::set<HAB> anchors;
  HAB nextAnchor = 0x00000101u;
  std::set<HMQ> queues;
  HMQ nextQueue = 0x00000201u;

  std::map<HMODULE, Module> modules;
  HMODULE nextModule = 0x00001001u;

  std::map<HPOINTER, LONG> pointerCopies;  // copied pointer handle -> system pointer id
  HPOINTER nextPointerCopy = 0x00E00001u;
  HPOINTER currentPointer = kSystemPointerBase + SPTR_ARROW;
  PointerObserver pointerObserver;
  MessageObserver messageObserver;

  std::vector<MessageBoxRecord> messageBoxes;
  std::unique_ptr<Backend> backend;
};

State& S();
Window* Find(HWND hwnd);
bool IsAnchor(HAB hab);

// Rectangles have their right and top edges exclusive.
inline bool IsEmpty(const RECTL& r) { return r.xLeft >= r.xRight || r.yBottom >= r.yTop; }
inline bool Contains(const RECTL& r, POINTL p) {
  return p.x >= r.xLeft && p.x < r.xRight && p.y >= r.yBottom && p.y < r.yTop;
}
// The window's lower-left corner in desktop coordinates, and its rectangle
// there.
POINTL DesktopOrigin(const Window& w);
RECTL DesktopRect(const Window& w);

// The window with the keyboard focus, or none.
HWND FocusWindow();

// True when the window is `ancestor` or lies inside it.
bool IsWithin(const Window& w, HWND ancestor);
// True when the window and all its ancestors are visible.
bool IsShowing(const Window& w);
void InvalidateTree(Window& w);
// The oldest showing window that needs painting (within `filter` and its
// descendants, unless NULLHANDLE), or none.
HWND FindInvalid(HWND filter);
// WM_PAINT sent at once to every showing window that needs painting, for a
// refresh from inside long work, where no loop takes messages.
void PaintInvalid();

// The class of a host's client windows (window.cpp); each is given its
// procedure when it is made.
const WindowClass* BuiltinClientClass();

// Places a top-level WS_MAXIMIZED window over the whole desktop.
void FillDesktop(HWND hwnd);

// Keeps a surface the size of its window.
void FitSurface(Window& w);

// Creates a window whose procedure is `proc` from WM_CREATE on, instead of
// its class's.
HWND CreateWindowWithProc(HWND parent, PCSZ cls, PCSZ text, ULONG style, LONG x, LONG y, LONG cx,
                          LONG cy, HWND owner, HWND insertBehind, ULONG id, const void* ctlData,
                          PFNWP proc);

// Queues a key as PressKey does, for keys that have no pm::Key.
void QueueKeyInput(USHORT flags, USHORT ch, USHORT vk);
// Queues input of any kind, as a backend gives it (a double click's second
// press after its WM_BUTTON1DOWN, say).
void QueueRawInput(const RawInput& input);

// Gets and dispatches messages until the dialog is dismissed (its result)
// or destroyed, or the input ends (`failure`). A WM_QUIT it meets is posted
// again for the loop outside.
ULONG RunModalLoop(HWND dialog, ULONG failure);

// WinDlgBox with the template's bytes at hand (the window system's own
// dialogs, whose templates are not a module's).
ULONG DialogBoxFromTemplate(HWND parent, HWND owner, PFNWP proc, std::span<const uint8_t> bytes,
                            PVOID createParams);

// The window gets kRepeatDue when a loop waits `after` from now (the
// window's earlier repeat, or another window's, is replaced); Disarm drops
// the window's repeat, if it has one.
void ArmRepeat(HWND hwnd, std::chrono::milliseconds after);
void DisarmRepeat(HWND hwnd);

// Takes the oldest raw input and turns it into a message for the window it
// reaches; false when there is none left (input that reaches no window is
// dropped).
bool RouteInput(QMSG& msg);

// Runs f, turning any exception into the call's failure value: nothing may
// escape through the C interface into a caller's window procedure.
template <class R, class F>
R Guarded(R failure, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return failure;
  }
}

}  // namespace pm::detail
