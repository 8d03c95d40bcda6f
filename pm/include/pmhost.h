// The host side of the window system: what a host program (and a test) needs
// beyond the window-system calls a plug-in makes: loading modules, reading
// their resources, choosing how boxes and pointers are presented, and
// observing what a user would see.
#pragma once

#include <pmres.h>
#include <pmwin.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

// ---- Modules ---------------------------------------------------------------

// Loads a shared library as a module and gives it a 32-bit module handle.
// Loading the same file again gives the same handle and counts one more use.
// On failure returns NULLHANDLE and, if `error` is given, says why.
PMAPI HMODULE LoadModule(const std::string& path, std::string* error = nullptr);

// The address of an exported function or object, or nullptr.
PMAPI void* QueryProcAddr(HMODULE hmod, const char* name);

// Drops one use; the library is unloaded when the last use goes.
PMAPI bool FreeModule(HMODULE hmod);

// One resource of a module, or nothing when the module has no such resource.
// Module NULLHANDLE means the program itself.
PMAPI std::optional<std::span<const uint8_t>> FindResource(HMODULE hmod, ULONG type, ULONG id);

// ---- Presentation ----------------------------------------------------------

struct MessageBoxRecord {
  HWND parent = NULLHANDLE;
  HWND owner = NULLHANDLE;
  std::string text;
  std::optional<std::string> caption;  // none when shown without a title
  ULONG id = 0;
  ULONG style = 0;
  ULONG result = 0;
};

// How windows, boxes and the pointer reach a person. The headless backend (the
// default) writes message boxes to standard error and answers them at once.
class PMAPI Backend {
 public:
  virtual ~Backend();
  // Shows a modal message box; returns the button pressed (MBID_*).
  virtual ULONG ShowMessageBox(const MessageBoxRecord& box) = 0;
  // The desktop pointer now has this shape (SPTR_*, or 0 for none).
  virtual void PointerChanged(LONG systemPointer) = 0;
  // Called by a waiting loop when nothing is queued, nothing needs painting
  // and no input source is set: gives input (queues it as the automation
  // calls below do) and returns true, or returns false when none will come.
  // The headless backend has none.
  virtual bool AwaitInput();
  // The same while a control waits to act by itself at `deadline` (a
  // slider's shaft held down repeats its step): returns true by then even
  // when no input has come, so that the loop can act. By default the
  // deadline is not waited for: AwaitInput().
  virtual bool AwaitInputUntil(std::chrono::steady_clock::time_point deadline);
  // Shows the desktop as it is now and keeps the screen responsive, taking
  // no input (for a long computation between messages).
  virtual void Refresh();
  // The same, but the Esc key's presses and the left button's are queued as
  // input, for RefreshScreenForStop to look at. By default Refresh().
  virtual void RefreshTakingStops();
  // The clipboard that entry fields cut, copy and paste with: the screen's
  // own on a screen; by default one kept in the backend (headless).
  virtual void SetClipboardText(const std::string& text);
  virtual std::string ClipboardText();

 private:
  std::string clipboard_;
};

PMAPI std::unique_ptr<Backend> MakeHeadlessBackend();
// Replaces the backend; returns the previous one.
PMAPI std::unique_ptr<Backend> SetBackend(std::unique_ptr<Backend> backend);

// The backend's Refresh().
PMAPI void RefreshScreen();

// For long work a person may stop, in place of RefreshScreen: true when,
// since the last refresh, the person pressed Esc or clicked `stop` (a push
// button, showing and enabled; NULLHANDLE for Esc alone). Everything else
// the person did meanwhile is dropped, as RefreshScreen drops it, and input
// queued before stays queued.
PMAPI bool RefreshScreenForStop(HWND stop);

// The backend's clipboard, as entry fields use it.
PMAPI void SetClipboardText(const std::string& text);
PMAPI std::string ClipboardText();

// Where the screen's window stands on the display and how large it is, and
// whether it is maximised (then the place and size are those it goes back
// to).
struct ScreenPlace {
  LONG x = 0, y = 0;
  LONG width = 0, height = 0;
  bool maximized = false;
};

// The screen's scale: 1 headless; 1.25, 1.5 or 2 on a high-density screen,
// as the screen backend opened with it. Every size of the window system's
// own (fonts, controls, dialog units) is drawn at it.
PMAPI double ScreenScale();
// A length given at a scale of 1, in whole pixels at the screen's scale;
// never below one pixel for a length that has one.
PMAPI LONG ScaledPixels(LONG base);

// A length given at a scale of 1 and read at the screen's.
class Scaled {
 public:
  constexpr explicit Scaled(LONG base) : base_(base) {}
  operator LONG() const { return ScaledPixels(base_); }
  constexpr LONG base() const { return base_; }

 private:
  LONG base_;
};

struct ScreenOptions {
  std::string title = "quvo-host";
  // Where the window opens, moved and shrunk to lie within the display's
  // usable area; none: the desktop's size, centred.
  std::optional<ScreenPlace> place;
  // Called as the window goes, with its place then, to be kept for the
  // next start.
  std::function<void(const ScreenPlace&)> closing;
  // Called when the pointer leaves the window (for what tells of the point
  // under it); the window system itself has no such message.
  std::function<void()> pointerLeft;
  // The screen's scale (1, 1.25, 1.5 or 2); none: GDK_SCALE where it is
  // set, else the X resource Xft.dpi over 96, else 1.
  std::optional<double> scale;
  // Called each time the screen is about to wait for events; automation
  // (tests) pushes SDL events here with SDL_PushEvent. Returning false means
  // no more input: AwaitInput returns false.
  std::function<bool()> beforeWait;
  // Called with the path of a file dropped on the window, as the screen
  // takes the drop while a loop waits for input (never during Refresh). It
  // should post a message to act on it: a loop may be inside a modal box.
  std::function<void(const std::string& path)> dropped;
  // Called if the display goes away (its X server ends) while the window is
  // open. The program then ends at once with status 1: no window-system call
  // works any more, so it should only keep what must not be lost and say so.
  std::function<void()> displayLost;
};

// A backend on a real screen: one SDL window the desktop's size showing the
// desktop with all its showing children (drawn as DrawWindow draws them),
// the mouse and keyboard given as the automation calls give input, message
// boxes shown and answered there. Resizing the window resizes the desktop;
// closing it posts WM_CLOSE to the active window. Nullptr, and the reason in
// `error`, when no window can be opened.
PMAPI std::unique_ptr<Backend> MakeScreenBackend(const ScreenOptions& options,
                                                 std::string* error = nullptr);

// ---- Observing -------------------------------------------------------------

// Every message box shown since the last clear, oldest first.
PMAPI std::vector<MessageBoxRecord> MessageBoxesShown();
PMAPI void ClearMessageBoxes();

// Which system pointer (SPTR_*) a pointer handle shows; 0 when the handle is
// not a pointer.
PMAPI LONG SystemPointerOf(HPOINTER hptr);

// Called after every change of the desktop pointer with the new shape.
using PointerObserver = std::function<void(LONG systemPointer)>;
PMAPI void SetPointerObserver(PointerObserver observer);

// Called after a window procedure has answered a message (sent, or
// dispatched from the queue), with the procedure's result.
using MessageObserver =
    std::function<void(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT result)>;
PMAPI void SetMessageObserver(MessageObserver observer);

// Every window that exists, in creation order (the desktop first).
PMAPI std::vector<HWND> AllWindows();

// The class name a window was created with, or "" for an invalid handle.
PMAPI std::string ClassOf(HWND hwnd);

// Number of posted messages waiting in the queue.
PMAPI size_t PendingMessages();

// ---- Host side: frames over dialog controls, surfaces, the loop -----------

// Makes a frame without border or title bar, parent and owner `dialog`, with
// the id `frameId`, standing just inside the outline of the dialog's control
// `controlId`, with a client (id FID_CLIENT, parent and owner the frame) that
// runs `clientProc`. The frame stays hidden until shown. NULLHANDLE when the
// dialog or the control does not exist.
PMAPI HWND CreateFrameOverControl(HWND dialog, ULONG controlId, ULONG frameId, PFNWP clientProc);

// Gives a window a pixel surface of its own size (it follows the window's
// size and starts black): 3 bytes a pixel, blue, green, red, row 0 at the
// bottom. The window is then drawn from its surface.
PMAPI bool CreateSurface(HWND hwnd);
// One row of a window's surface; empty when there is none or the row is out
// of range.
PMAPI std::span<uint8_t> SurfaceRow(HWND hwnd, LONG row);

// Gets and dispatches messages until WM_QUIT; returns WM_QUIT's first
// parameter. While nothing is queued the input source is asked, or without
// one the backend (see Backend::AwaitInput).
PMAPI ULONG RunMessageLoop(HAB hab);

// ---- Time ------------------------------------------------------------------

// The clock that what a control does by itself is timed by: a slider's shaft
// held down steps once at the press, again after kRepeatDelay and then every
// kRepeatInterval, each time a waiting loop finds the time has come.
using Clock = std::function<std::chrono::steady_clock::time_point()>;
// A clock of the caller's own (tests); nullptr: the steady clock again.
PMAPI void SetClock(Clock clock);
PMAPI std::chrono::steady_clock::time_point Now();
inline constexpr std::chrono::milliseconds kRepeatDelay{400};
inline constexpr std::chrono::milliseconds kRepeatInterval{50};

// ---- Input -----------------------------------------------------------------

// Called whenever a message loop waits with nothing queued and nothing to
// paint, as a person at the screen would be waited for. It gives input
// through the calls below and returns true, or returns false when no more
// input will come: the loop then gets WM_QUIT (a modal dialog ends with
// DID_ERROR). Without a source the backend is asked instead; the headless
// one has no input, so the loop ends at once in the same way.
using InputSource = std::function<bool()>;
PMAPI void SetInputSource(InputSource source);

// ---- Automation: acting as a person would ----------------------------------
//
// Each call queues input; it reaches windows in order, each event once the
// messages before it have been handled, through hit-testing, the mouse
// capture and the keyboard focus like real input.

enum class Key {
  Enter,
  Esc,
  Tab,
  BackTab,
  Space,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  Backspace,
  Delete,
  PageUp,
  PageDown,
  Alt,  // pressed and released alone, with nothing between: KC_LONEKEY
  F10
};

PMAPI void PressKey(Key key);
// The key with Shift held (Shift+Left extends an entry field's selection).
// Tab with Shift is BackTab; keys without a shifted meaning come as they are.
PMAPI void PressKeyWithShift(Key key);
// Alt with a letter: presses the control whose text marks it with '~'.
PMAPI void PressMnemonic(char letter);
// Ctrl with a letter, as programs take for their shortcuts; with Shift held
// too when `shift` is set, and Alt when `alt` is (the letter stays as given,
// KC_SHIFT and KC_ALT tell them).
PMAPI void PressControl(char letter, bool shift = false, bool alt = false);
PMAPI void MouseDown(POINTL desktopPoint);
PMAPI void MouseMove(POINTL desktopPoint);
PMAPI void MouseUp(POINTL desktopPoint);
// Press and release at one point.
PMAPI void ClickAt(POINTL desktopPoint);
// Two clicks at one point, the second a double click: press, release,
// press with WM_BUTTON1DBLCLK after it, release.
PMAPI void DoubleClickAt(POINTL desktopPoint);
// The wheel turned over a point: positive notches away from the person (up),
// with the modifier keys held (KC_SHIFT, KC_CTRL, KC_ALT).
PMAPI void TurnWheel(POINTL desktopPoint, SHORT notches, USHORT modifiers = 0);
// The middle button pressed and let go.
PMAPI void MiddleDown(POINTL desktopPoint);
PMAPI void MiddleUp(POINTL desktopPoint);
// At the centre of the window; false when it is not showing.
PMAPI bool Click(HWND hwnd);
// Presses the arm, moves to where the increment lies and lets go; false when
// the slider is not showing or the increment out of range.
PMAPI bool DragSliderTo(HWND slider, LONG increment);
// Clicks the close box of a frame's title bar; false when it has none.
PMAPI bool CloseByTitleBar(HWND frame);
// Types the text: one WM_CHAR with KC_CHAR for each character.
PMAPI void TypeText(const std::string& text);

// Where a person would put the mouse for the calls above, on the desktop:
// the arm of a showing slider, the place of one of its increments (at the
// arm's height), the middle of a frame's close box. None when there is no
// such place.
PMAPI std::optional<POINTL> SliderArmPoint(HWND slider);
PMAPI std::optional<POINTL> SliderIncrementPoint(HWND slider, LONG increment);
PMAPI std::optional<POINTL> CloseBoxCentre(HWND frame);
// A showing list box's item row on the desktop, clipped to what shows of
// it; all zero when the item is scrolled out of view or does not exist.
PMAPI RECTL ListBoxItemRect(HWND listBox, LONG index);
// A showing scroll bar's thumb on the desktop; all zero when it has none
// (nothing to scroll).
PMAPI RECTL ScrollBarThumbRect(HWND scrollBar);

// ---- What a person sees ----------------------------------------------------

// A window's rectangle on the desktop; all zero for an invalid handle.
PMAPI RECTL DesktopRectOf(HWND hwnd);
// The window's text, "~" mnemonic marks included.
PMAPI std::string TextOf(HWND hwnd);
// A window text as it shows: each "~" mark gone, "~~" one "~".
PMAPI std::string ShownText(std::string_view text);
// How wide a text (UTF-8, no marks) shows in the system font, in pixels.
PMAPI LONG TextWidth(std::string_view text);
// The text no wider than `width`: characters taken from its middle and one
// "…" put in their place, so that its start and its end still show.
PMAPI std::string ShortenedInMiddle(std::string_view text, LONG width);
// The system pointer the desktop shows now (SPTR_*).
PMAPI LONG CurrentPointerShape();
// A menu item's rectangle on the desktop as it shows, in a menu bar or an
// open pull-down; all zero when the menu is not showing or has no such item.
PMAPI RECTL MenuItemRect(HWND menu, USHORT id);

// ---- The desktop -----------------------------------------------------------

// Resizes the desktop (false for a size below 1 x 1 or beyond 32767): every
// top-level window with WS_MAXIMIZED is made to fill it (it gets WM_SIZE and
// a frame lays itself out again), an open menu closes, and everything is
// drawn anew.
PMAPI bool SetDesktopSize(LONG cx, LONG cy);
PMAPI SIZEL DesktopSize();

// ---- Drawing ---------------------------------------------------------------

// A drawn picture: 3 bytes a pixel, red, green, blue, top row first.
struct Picture {
  LONG width = 0;
  LONG height = 0;
  std::vector<uint8_t> rgb;
};

// The window with everything inside it, as it shows on the screen (hidden
// children are not drawn). Empty for an invalid handle.
PMAPI Picture DrawWindow(HWND hwnd);

// ---- The standard file dialog ---------------------------------------------

struct FileType {
  std::string label;  // "JPEG"
  // Without the dot, as written in names, matched in any case; the first is
  // the one a name without one gets.
  std::vector<std::string> extensions;
  // A type written at a quality (1 to 100) has a field for it, shown while
  // the type is chosen and starting at this value.
  std::optional<int> quality;
};

enum class FileDialogMode { Open, SaveAs };

struct FileDialogOptions {
  FileDialogMode mode = FileDialogMode::Open;
  std::string title;  // empty: "Open" or "Save As"
  // Where it opens; empty: the folder last used in this process, else the
  // current one. A folder that cannot be read gives way to the nearest one
  // above it that can, and says so in the dialog's line.
  std::filesystem::path folder;
  std::string name;  // suggested (Save As), selected so that typing replaces it
  // Open lists the files of every type, Save As those of the chosen type.
  std::vector<FileType> types;
  size_t type = 0;  // chosen at first
  // Why the dialog was opened ("GIF files are read, not written"), shown in
  // its line until something else is, in place of a folder that could not
  // be read.
  std::string reason;
};

struct FileDialogResult {
  std::filesystem::path path;  // absolute
  size_t type = 0;             // the chosen type (Open: the type of the file's name, if any)
  std::optional<int> quality;  // Save As, when the chosen type has a quality
};

// Runs the standard file dialog modally over `owner` (centred over it, or
// on the desktop without one): folders and the files of the types listed,
// a name field and, for Save As, the type and its quality. Nothing when
// cancelled, when the input ends first, or when it cannot be made (a type
// without extensions, an owner that is no window). The
// name chosen is checked: Open needs a file that can be read, Save As a
// name that can be written; what is wrong shows in the dialog's line and
// the dialog stays open.
PMAPI std::optional<FileDialogResult> FileDialog(HWND owner, const FileDialogOptions& options);

// The folder the last file chosen lies in; empty before the first.
PMAPI std::filesystem::path LastFileDialogFolder();

}  // namespace pm
