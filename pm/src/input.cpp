// Input: the mouse and keyboard events a person (or the automation acting
// for one) gives, routed to windows the way real input is: the mouse to the
// window holding the capture, else to the frontmost showing window under the
// pointer (static controls let it through); keys to the focus window, else
// to the active window. While a menu is open its bar takes the keys (but
// for keys let go, which go to the focus as their presses did), and
// Alt with one of the active frame's menu letters, Alt alone and F10 go to
// its bar. Input that meets a disabled window (one under a modal dialog) is
// dropped.
#include "frame.h"
#include "menu.h"
#include "state.h"
#include "text.h"

using namespace pm::detail;

namespace {

// The frontmost showing window under a desktop point, deepest first, passing
// through the windows of classes the mouse goes through (static controls).
HWND HitTest(HWND parent, POINTL point) {
  Window* p = Find(parent);
  if (!p) return NULLHANDLE;
  for (HWND child : p->children) {
    Window* c = Find(child);
    if (!c || c->destroying || !(c->style & WS_VISIBLE)) continue;
    if (c->cls && c->cls->mouseTransparent) continue;
    if (!Contains(DesktopRect(*c), point)) continue;
    HWND inner = HitTest(child, point);
    return inner ? inner : child;
  }
  return NULLHANDLE;
}

bool Enabled(const Window& w) {
  for (const Window* p = &w; p && p->handle != HWND_DESKTOP; p = Find(p->parent)) {
    if (p->style & WS_DISABLED) return false;
  }
  return true;
}

HWND TopLevelOf(const Window& w) {
  const Window* p = &w;
  while (p->parent && p->parent != HWND_DESKTOP) {
    const Window* up = Find(p->parent);
    if (!up) break;
    p = up;
  }
  return p->handle;
}

// Alt with a letter that the active frame's menu bar marks goes to the bar
// (with Ctrl too it is a shortcut, Ctrl+Alt+F),
// ahead of the focus: the menu's letters win over the window's own. So do
// the keys that activate the bar.
HWND MenuBarForKey(const RawInput& in) {
  const bool activates = IsMenuBarKey(in.flags, in.vk);
  const bool letter =
      (in.flags & (KC_ALT | KC_CTRL | KC_CHAR | KC_KEYUP)) == (KC_ALT | KC_CHAR) && in.ch <= 0x7F;
  if (!activates && !letter) return NULLHANDLE;
  Window* active = Find(WinQueryActiveWindow(HWND_DESKTOP));
  if (!active) return NULLHANDLE;
  const HWND bar = FrameMenuOf(*active);
  Window* b = Find(bar);
  if (!b || !IsShowing(*b)) return NULLHANDLE;
  if (letter && !MenuBarHasMnemonic(*b, static_cast<char>(in.ch))) return NULLHANDLE;
  return bar;
}

ULONG MouseMessage(RawInput::Kind kind) {
  switch (kind) {
    case RawInput::Kind::MouseDown:
      return WM_BUTTON1DOWN;
    case RawInput::Kind::MouseUp:
      return WM_BUTTON1UP;
    case RawInput::Kind::MouseDoubleClick:
      return WM_BUTTON1DBLCLK;
    case RawInput::Kind::Wheel:
      return WM_MOUSEWHEEL;
    case RawInput::Kind::MiddleDown:
      return WM_BUTTON3DOWN;
    case RawInput::Kind::MiddleUp:
      return WM_BUTTON3UP;
    default:
      return WM_MOUSEMOVE;
  }
}

void Queue(RawInput input) { S().input.push_back(input); }

void QueueKey(USHORT flags, USHORT ch, USHORT vk) {
  RawInput key;
  key.kind = RawInput::Kind::Char;
  key.flags = flags;
  key.ch = ch;
  key.vk = vk;
  Queue(key);
}

void QueueMouse(RawInput::Kind kind, POINTL point) {
  RawInput mouse;
  mouse.kind = kind;
  mouse.point = point;
  Queue(mouse);
}

std::optional<POINTL> CentreOf(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w || !IsShowing(*w)) return std::nullopt;
  const RECTL r = DesktopRect(*w);
  return POINTL{(r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2};
}

}  // namespace

namespace pm::detail {

void QueueKeyInput(USHORT flags, USHORT ch, USHORT vk) { QueueKey(flags, ch, vk); }

void QueueRawInput(const RawInput& input) { Queue(input); }

bool RouteInput(QMSG& msg) {
  State& s = S();
  if (s.input.empty()) return false;
  const RawInput in = s.input.front();
  s.input.pop_front();
  msg = QMSG{};
  const HWND menuBar = OpenMenuBar();
  if (in.kind == RawInput::Kind::Char) {
    // A key let go goes where it went pressed, to the focus, even while a
    // menu is open: a window that acts while a key is held sees it end.
    const bool release = (in.flags & KC_KEYUP) && !IsMenuBarKey(in.flags, in.vk);
    HWND target = menuBar && !release ? menuBar : MenuBarForKey(in);
    if (!target) target = FocusWindow();
    if (!target) target = WinQueryActiveWindow(HWND_DESKTOP);
    Window* w = Find(target);
    if (!w || !Enabled(*w)) return false;
    msg.hwnd = target;
    msg.msg = WM_CHAR;
    msg.mp1 = MPFROM2SHORT(in.flags, 1);
    msg.mp2 = MPFROM2SHORT(in.ch, in.vk);
    return true;
  }
  HWND target = WinQueryCapture(HWND_DESKTOP);
  if (!target) target = HitTest(HWND_DESKTOP, in.point);
  Window* w = Find(target);
  if (!w || !Enabled(*w)) return false;
  if (in.kind == RawInput::Kind::MouseDown && !menuBar) {
    // A press brings its window forward as the active one (while a menu is
    // open, the menu takes it whole).
    const HWND top = TopLevelOf(*w);
    if (WinQueryActiveWindow(HWND_DESKTOP) != top) WinSetActiveWindow(HWND_DESKTOP, top);
    if (Find(top) && WinQueryWindow(HWND_DESKTOP, QW_TOP) != top)
      WinSetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
    if (!(w = Find(target))) return false;
  }
  const POINTL origin = DesktopOrigin(*w);
  msg.hwnd = target;
  msg.msg = MouseMessage(in.kind);
  msg.mp1 = MPFROM2SHORT(static_cast<SHORT>(in.point.x - origin.x),
                         static_cast<SHORT>(in.point.y - origin.y));
  if (in.kind == RawInput::Kind::Wheel) msg.mp2 = MPFROM2SHORT(in.notches, in.flags);
  msg.ptl = in.point;
  return true;
}

}  // namespace pm::detail

namespace pm {

void SetInputSource(InputSource source) { S().inputSource = std::move(source); }

void PressKey(Key key) {
  switch (key) {
    case Key::Enter:
      return QueueKey(KC_VIRTUALKEY | KC_CHAR, '\r', VK_NEWLINE);
    case Key::Esc:
      return QueueKey(KC_VIRTUALKEY, 0, VK_ESC);
    case Key::Tab:
      return QueueKey(KC_VIRTUALKEY, 0, VK_TAB);
    case Key::BackTab:
      return QueueKey(KC_VIRTUALKEY | KC_SHIFT, 0, VK_BACKTAB);
    case Key::Space:
      return QueueKey(KC_VIRTUALKEY | KC_CHAR, ' ', VK_SPACE);
    case Key::Left:
      return QueueKey(KC_VIRTUALKEY, 0, VK_LEFT);
    case Key::Right:
      return QueueKey(KC_VIRTUALKEY, 0, VK_RIGHT);
    case Key::Up:
      return QueueKey(KC_VIRTUALKEY, 0, VK_UP);
    case Key::Down:
      return QueueKey(KC_VIRTUALKEY, 0, VK_DOWN);
    case Key::Home:
      return QueueKey(KC_VIRTUALKEY, 0, VK_HOME);
    case Key::End:
      return QueueKey(KC_VIRTUALKEY, 0, VK_END);
    case Key::Backspace:
      return QueueKey(KC_VIRTUALKEY, 0, VK_BACKSPACE);
    case Key::Delete:
      return QueueKey(KC_VIRTUALKEY, 0, VK_DELETE);
    case Key::PageUp:
      return QueueKey(KC_VIRTUALKEY, 0, VK_PAGEUP);
    case Key::PageDown:
      return QueueKey(KC_VIRTUALKEY, 0, VK_PAGEDOWN);
    case Key::Alt:
      // What reaches a window is the release, which tells it came alone.
      return QueueKey(KC_VIRTUALKEY | KC_KEYUP | KC_LONEKEY, 0, VK_ALT);
    case Key::F10:
      return QueueKey(KC_VIRTUALKEY, 0, VK_F10);
  }
}

void PressKeyWithShift(Key key) {
  // The keys that move a caret or a selection carry Shift; Tab with it is
  // BackTab; the rest come as they are.
  const auto shifted = [](USHORT vk) { QueueKey(KC_VIRTUALKEY | KC_SHIFT, 0, vk); };
  switch (key) {
    case Key::Tab:
      return PressKey(Key::BackTab);
    case Key::Left:
      return shifted(VK_LEFT);
    case Key::Right:
      return shifted(VK_RIGHT);
    case Key::Up:
      return shifted(VK_UP);
    case Key::Down:
      return shifted(VK_DOWN);
    case Key::Home:
      return shifted(VK_HOME);
    case Key::End:
      return shifted(VK_END);
    case Key::PageUp:
      return shifted(VK_PAGEUP);
    case Key::PageDown:
      return shifted(VK_PAGEDOWN);
    case Key::F10:
      return shifted(VK_F10);  // no menu key then
    default:
      return PressKey(key);
  }
}

void TypeText(const std::string& text) {
  // Characters beyond 16 bits cannot be carried by WM_CHAR and are left out.
  for (char32_t c : DecodeUtf8(text))
    if (c <= 0xFFFF) QueueKey(KC_CHAR, static_cast<USHORT>(c), 0);
}

void PressMnemonic(char letter) {
  QueueKey(KC_CHAR | KC_ALT, static_cast<unsigned char>(letter), 0);
}

void PressControl(char letter, bool shift, bool alt) {
  QueueKey(KC_CHAR | KC_CTRL | (shift ? KC_SHIFT : 0) | (alt ? KC_ALT : 0),
           static_cast<unsigned char>(letter), 0);
}

void MouseDown(POINTL point) { QueueMouse(RawInput::Kind::MouseDown, point); }
void MouseMove(POINTL point) { QueueMouse(RawInput::Kind::MouseMove, point); }
void MouseUp(POINTL point) { QueueMouse(RawInput::Kind::MouseUp, point); }

void ClickAt(POINTL point) {
  MouseDown(point);
  MouseUp(point);
}

void DoubleClickAt(POINTL point) {
  ClickAt(point);
  MouseDown(point);
  QueueMouse(RawInput::Kind::MouseDoubleClick, point);
  MouseUp(point);
}

void TurnWheel(POINTL point, SHORT notches, USHORT modifiers) {
  RawInput wheel;
  wheel.kind = RawInput::Kind::Wheel;
  wheel.point = point;
  wheel.notches = notches;
  wheel.flags = modifiers & (KC_SHIFT | KC_CTRL | KC_ALT);
  Queue(wheel);
}

void MiddleDown(POINTL point) { QueueMouse(RawInput::Kind::MiddleDown, point); }
void MiddleUp(POINTL point) { QueueMouse(RawInput::Kind::MiddleUp, point); }

bool Click(HWND hwnd) {
  const auto centre = CentreOf(hwnd);
  if (!centre) return false;
  ClickAt(*centre);
  return true;
}

bool DragSliderTo(HWND slider, LONG increment) {
  const auto from = SliderArmPoint(slider);
  const auto to = SliderIncrementPoint(slider, increment);
  if (!from || !to) return false;
  MouseDown(*from);
  MouseMove(POINTL{(from->x + to->x) / 2, from->y});
  MouseMove(*to);
  MouseUp(*to);
  return true;
}

bool CloseByTitleBar(HWND frame) {
  const auto centre = CloseBoxCentre(frame);
  if (!centre) return false;
  ClickAt(*centre);
  return true;
}

RECTL DesktopRectOf(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? DesktopRect(*w) : RECTL{};
}

std::string TextOf(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? w->text : std::string();
}

LONG CurrentPointerShape() { return SystemPointerOf(WinQueryPointer(HWND_DESKTOP)); }

}  // namespace pm
