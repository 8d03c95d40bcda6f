// The editor's window: its procedures, the menus made from the commands'
// records, the layout of the view and the status line, the keys that are no
// command, and the mouse.
#include "editor/window.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/editor_ids.h"

namespace quvo::host {

namespace {

namespace fs = std::filesystem;

const pm::Scaled kStatusHeight{24};
const pm::Scaled kProgressWidth{220};
const pm::Scaled kMargin{4};

constexpr ULONG kViewId = 1;
constexpr ULONG kStatusId = 2;
constexpr ULONG kProgressId = 3;
constexpr ULONG kHorizontalBarId = 4;
constexpr ULONG kVerticalBarId = 5;
constexpr ULONG kZoomId = 6;
const pm::Scaled kZoomWidth{240};  // the zoom's part of the status line
constexpr ULONG kCancelId = 7;
constexpr ULONG kPointerId = 8;
const pm::Scaled kPointerWidth{250};  // the pixel's part of the status line, before the zoom's
const pm::Scaled kCancelWidth{72};    // taken from the bar's part while it shows

// A menu text shows "~" marks as "~~".
std::string MenuLiteral(const std::string& text) {
  // Menu text takes a single "~" as the mark of the next character's mnemonic, so "a~b.jpg" has to
  // go in as "a~~b.jpg" to be shown as written.
  std::string out;
  for (char c : text) out += c == '~' ? std::string("~~") : std::string(1, c);
  return out;
}

// The frame and the view find their editor through the client.
Editor* EditorOf(HWND client) { return static_cast<Editor*>(WinQueryWindowPtr(client, QWL_USER)); }

}  // namespace

void Editor::MakeWindow() {
  WinRegisterClass(anchor_, kEditorClientClass, ClientProc, CS_SIZEREDRAW, 0);
  WinRegisterClass(anchor_, kEditorViewClass, ViewProc, 0, 0);
  // The frame fills the screen: the screen's own window carries the title.
  ULONG flags = 0;
  HWND client = NULLHANDLE;
  frame_ = WinCreateStdWindow(HWND_DESKTOP, WS_MAXIMIZED, &flags, kEditorClientClass, kProgram,
                              WS_VISIBLE, NULLHANDLE, 0, &client);
  if (!frame_ || !client) throw EditorError("cannot make the editor's window");
  client_ = client;
  // Set only once the client exists: while the user word is null, EditorOf gives null and
  // ClientProc leaves every message to WinDefWindowProc.
  WinSetWindowPtr(client_, QWL_USER, this);
  // The procedure replaced is kept, because FrameProc hands it all that it does not send on to the
  // client.
  frameProc_ = WinSubclassWindow(frame_, FrameProc);

  MakeMenus();
  view_ = WinCreateWindow(client_, kEditorViewClass, "", WS_VISIBLE, 0, 0, 0, 0, client_, HWND_TOP,
                          kViewId, nullptr, nullptr);
  // PaintView writes the picture into this surface row by row, through pm::SurfaceRow.
  pm::CreateSurface(view_);
  MakeViewControls();
  status_ = WinCreateWindow(client_, WC_STATIC, "",
                            WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER | DT_WORDBREAK, 0, 0, 0, 0,
                            client_, HWND_TOP, kStatusId, nullptr, nullptr);
  // The bar and Cancel are made without WS_VISIBLE: ShowProgress shows them when work first
  // reports, and Busy's destructor hides them again.
  progress_ = WinCreateWindow(client_, WC_PROGRESSBAR, "", 0, 0, 0, 0, 0, client_, HWND_TOP,
                              kProgressId, nullptr, nullptr);
  cancel_ = WinCreateWindow(client_, WC_BUTTON, "Cancel", BS_PUSHBUTTON, 0, 0, 0, 0, client_,
                            HWND_TOP, kCancelId, nullptr, nullptr);
  WinShowWindow(frame_, TRUE);
  WinSetWindowPos(frame_, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER);
  // The client takes the focus, not the view, since ClientProc is where WM_CHAR is turned into
  // view keys and commands.
  WinSetFocus(HWND_DESKTOP, client_);
  // The children were made with no size; Layout places them first, so that ShowDocument fits its
  // text to the status line's real width.
  Layout();
  ShowDocument();
}

HWND Editor::AddPullDown(HWND bar, USHORT id, const char* text) {
  const HWND menu = WinCreateWindow(HWND_DESKTOP, WC_MENU, "", 0, 0, 0, 0, 0, bar, HWND_TOP, id,
                                    nullptr, nullptr);
  MENUITEM item{};
  item.iPosition = MIT_END;
  item.afStyle = MIS_TEXT | MIS_SUBMENU;
  item.id = id;
  item.hwndSubMenu = menu;
  WinSendMsg(bar, MM_INSERTITEM, MPFROMP(&item), MPFROMP(text));
  return menu;
}

SHORT Editor::AddItem(HWND menu, USHORT id, const char* text, USHORT style, SHORT at) {
  MENUITEM item{};
  item.iPosition = at;
  item.afStyle = style;
  item.id = id;
  return SHORT1FROMMR(WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&item), MPFROMP(text)));
}

void Editor::MakeMenus() {
  menuBar_ = WinCreateWindow(frame_, WC_MENU, "", WS_VISIBLE, 0, 0, 0, 0, frame_, HWND_TOP,
                             FID_MENU, nullptr, nullptr);
  for (const PullDown& pullDown : PullDowns()) {
    const HWND menu = AddPullDown(menuBar_, pullDown.id, pullDown.text);
    // The whole command table is gone through for each pull-down, so items stand in the table's
    // order within their menu.
    for (const Command& command : Commands()) {
      if (command.menu != pullDown.menu) continue;
      if (command.separatorBefore) AddItem(menu, 0, "", MIS_SEPARATOR);
      AddItem(menu, command.id, ItemText(command, document_).c_str());
      if (command.id != kRecentAfter) continue;
      fileMenu_ = menu;
      // The recent pictures start right after this separator: with the separator at place 5,
      // recentAt_ is 6. Commands added later go to the menu's end and so come after them.
      recentAt_ = static_cast<SHORT>(AddItem(menu, 0, "", MIS_SEPARATOR) + 1);
      // Needs fileMenu_ and recentAt_, both set just above.
      ShowRecent();
    }
    if (pullDown.menu == Menu::Effects) AddEffects(menu);
  }
  // The frame places its menu bar when it is next formatted.
  SWP swp{};
  WinQueryWindowPos(frame_, &swp);
  WinSetWindowPos(frame_, NULLHANDLE, swp.x, swp.y, swp.cx, swp.cy, SWP_SIZE | SWP_MOVE);
}

void Editor::AddEffects(HWND effects) {
  // An item's id is IDM_EFFECT plus the plug-in's index, so plugins_ must keep its order once the
  // menu is made.
  for (size_t i = 0; i < plugins_.size(); ++i)
    AddItem(effects, static_cast<USHORT>(IDM_EFFECT + i), plugins_[i].menuText.c_str());
  if (plugins_.empty()) {
    AddItem(effects, IDM_NOEFFECTS, "(no plug-in found)");
    Enable(IDM_NOEFFECTS, false);
  }
}

void Editor::Enable(USHORT id, bool enabled) {
  // TRUE makes the search go into the submenus, so the bar can be asked for an item of any
  // pull-down. The mask limits the change to MIA_DISABLED; a value of 0 clears it.
  WinSendMsg(menuBar_, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),
             MPFROM2SHORT(MIA_DISABLED, enabled ? 0 : MIA_DISABLED));
}

void Editor::ShowItems() {
  for (const Command& command : Commands()) {
    // The text is a temporary that lives to the end of the statement. That is long enough because
    // WinSendMsg returns only when the message has been handled; a posted message would be left
    // with a dangling pointer.
    if (command.names)
      WinSendMsg(menuBar_, MM_SETITEMTEXT, MPFROMSHORT(command.id),
                 MPFROMP(ItemText(command, document_).c_str()));
    if (command.enabled) Enable(command.id, command.enabled(document_));
  }
}

// Coordinates start at the bottom left, so the status line lies at y 0 with the view above it. The
// order matters: PlaceProgress reads where the pixel's part was put, and PlaceStatus reads the
// zoom's, the pixel's and the bar's places.
void Editor::Layout() {
  SWP swp{};
  if (!WinQueryWindowPos(client_, &swp)) return;
  const LONG cx = std::max<LONG>(swp.cx, 0);
  const LONG cy = std::max<LONG>(swp.cy, 0);
  const LONG viewHeight = std::max<LONG>(cy - kStatusHeight, 0);
  pictureView_.SetArea(cx, viewHeight);
  // A quarter of the width at most, so a narrow window keeps room for the rest. Unscaled, with cx
  // 1000: the zoom is 240 wide at x 756, the pixel's part 250 wide at x 506.
  const LONG zoomWidth = std::min<LONG>(kZoomWidth, cx / 4);
  WinSetWindowPos(zoom_, NULLHANDLE, cx - zoomWidth - kMargin, 0, zoomWidth, kStatusHeight,
                  SWP_MOVE | SWP_SIZE);
  const LONG pointerWidth = std::min<LONG>(kPointerWidth, cx / 4);
  WinSetWindowPos(pointer_, NULLHANDLE, cx - zoomWidth - pointerWidth - kMargin, 0, pointerWidth,
                  kStatusHeight, SWP_MOVE | SWP_SIZE);
  PlaceProgress();
  PlaceStatus();
  DrawPicture();
}

// The bar's part lies before the pixel's; while an open or a save can be
// stopped, its Cancel takes the right end of it.
void Editor::PlaceProgress() {
  SWP pixel{};
  if (!WinQueryWindowPos(pointer_, &pixel)) return;
  const LONG right = pixel.x;  // where the pixel's part begins
  // With the pixel's part at x 506, unscaled, the bar's part is 220 wide and starts at 282. When
  // stoppable, Cancel takes 72 of it, from 430 to 502, and the bar 144, from 282 to 426, which
  // leaves a margin between them.
  const LONG width = std::min<LONG>(kProgressWidth, right / 2);
  const LONG cancelWidth = stoppable_ ? std::min<LONG>(kCancelWidth, width / 2) : 0;
  WinSetWindowPos(progress_, NULLHANDLE, right - width - kMargin, kMargin,
                  stoppable_ ? std::max<LONG>(width - cancelWidth - kMargin, 0) : width,
                  kStatusHeight - 2 * kMargin, SWP_MOVE | SWP_SIZE);
  WinSetWindowPos(cancel_, NULLHANDLE, right - kMargin - cancelWidth, 1, cancelWidth,
                  kStatusHeight - 2, SWP_MOVE | SWP_SIZE);
}

// The status line reaches the zoom's part, the pixel's while a pixel is
// named, or the bar while there is one.
void Editor::PlaceStatus() {
  SWP zoom{}, pixel{}, bar{};
  if (!WinQueryWindowPos(zoom_, &zoom) || !WinQueryWindowPos(pointer_, &pixel) ||
      !WinQueryWindowPos(progress_, &bar))
    return;
  // The part furthest to the left wins: the bar lies before the pixel's part, which lies before
  // the zoom's. With the bar at x 282 and a margin of 4, the text gets 274.
  const LONG end = WinIsWindowVisible(progress_)            ? bar.x
                   : WinQueryWindowTextLength(pointer_) > 0 ? pixel.x
                                                            : zoom.x;
  WinSetWindowPos(status_, NULLHANDLE, kMargin, 0, std::max<LONG>(end - 2 * kMargin, 0),
                  kStatusHeight, SWP_MOVE | SWP_SIZE);
  // The text was shortened for the old width, so it is fitted again from the whole of statusText_.
  FitStatus();
}

void Editor::ShowStatus(const std::string& text, size_t name) {
  statusText_ = text;
  // Kept within the text, so that FitStatus can cut it at this byte without substr throwing.
  statusName_ = std::min(name, text.size());
  FitStatus();
}

void Editor::FitStatus() {
  SWP line{};
  WinQueryWindowPos(status_, &line);
  std::string shown = statusText_;
  if (statusName_ > 0 && pm::TextWidth(shown) > line.cx) {
    const std::string after = statusText_.substr(statusName_);
    // The name gets what the rest leaves, but at least a third of the line. On a line of 300, a
    // rest of 80 leaves the name 220; a rest of 250 would leave 50, so it gets 100.
    const LONG room = std::max(line.cx - pm::TextWidth(after), line.cx / 3);
    shown = pm::ShortenedInMiddle(statusText_.substr(0, statusName_), room) + after;
  }
  WinSetWindowText(status_, shown.c_str());
}

void Editor::DrawPicture() {
  // A WM_SIZE can bring Layout here before MakeWindow has made the view.
  if (!view_) return;
  pictureView_.SetPictureSize(document_.picture().width, document_.picture().height);
  ShowItems();
  // With no step to undo there is no earlier picture to show, so both ways of showing it are ended
  // before the view is redrawn.
  if (!PictureBefore().picture) {
    pictureView_.SetHoldingBefore(false);
    if (pictureView_.Comparing()) SetComparing(false);
  }
  ViewChanged();
}

void Editor::ShowDocument() {
  PlaceStatus();
  // The name's length is passed as the part that may be shortened, which counts on StatusText
  // beginning with that name.
  ShowStatus(document_.StatusText(), document_.Name().size());
  WinSetWindowText(frame_, document_.Title(kProgram).c_str());
  ShowItems();
  DrawPicture();
}

bool Editor::CommandKey(USHORT flags, USHORT ch) {
  const Command* command = CommandForKey(flags, ch);
  // False lets ClientProc pass the key on. Other commands go to RunCommand even while busy, and
  // their keys count as taken.
  if (!command || (command->onView && busy_)) return false;
  RunCommand(command->id);
  return true;
}

void Editor::ShowProgress(const std::string& doing, LONG percent) {
  // A negative percent means done and fills the bar.
  const LONG shown = percent < 0 ? 100 : std::clamp<LONG>(percent, 0, 100);
  const auto now = std::chrono::steady_clock::now();
  bool refresh = false;
  if (!WinIsWindowVisible(progress_)) {
    ShowStatus(doing);
    // Placed before it is shown, since Cancel's share depends on stoppable_; PlaceStatus comes
    // after, because it looks at whether the bar is visible.
    PlaceProgress();
    WinShowWindow(progress_, TRUE);
    if (stoppable_) WinShowWindow(cancel_, TRUE);
    PlaceStatus();
    refresh = true;
  }
  // Busy sets progressShown_ to -1, which no shown value equals, so the first report of each work
  // sets the bar. A step from 41 to 42 within refreshEvery moves the bar but leaves the redraw to
  // a later step.
  if (shown != progressShown_) {
    progressShown_ = shown;
    WinSendMsg(progress_, PBM_SETPOS, MPFROMLONG(shown), MPFROMLONG(100));
    refresh = refresh || shown == 100 || now - lastRefresh_ >= options_.refreshEvery;
  }
  if (!refresh) return;
  if (!stoppable_)
    pm::RefreshScreen();
  else if (pm::RefreshScreenForStop(cancel_))
    stopAsked_ = true;
  lastRefresh_ = now;
}

void Editor::ShowRecent() {
  if (!fileMenu_) return;
  // The placeholder and every possible recent id are removed first, whichever of them the last
  // call added, so the list can be built anew at recentAt_.
  WinSendMsg(fileMenu_, MM_DELETEITEM, MPFROM2SHORT(IDM_NORECENT, FALSE), 0);
  for (USHORT i = 0; i < kRecentPictures; ++i)
    WinSendMsg(fileMenu_, MM_DELETEITEM, MPFROM2SHORT(IDM_RECENT + i, FALSE), 0);
  const char* home = std::getenv("HOME");
  const std::string homeFolder = home && *home ? fs::path(home).lexically_normal().string() : "";
  const std::vector<fs::path>& paths = document_.recent().paths();
  for (size_t i = 0; i < paths.size(); ++i) {
    std::string folder = paths[i].parent_path().string();
    // The "/" keeps a home of /home/ann from matching /home/anna, while /home/ann/pics becomes
    // ~/pics.
    if (!homeFolder.empty() && (folder == homeFolder || folder.starts_with(homeFolder + "/")))
      folder = "~" + folder.substr(homeFolder.size());
    constexpr size_t kFolderShown = 40;
    if (folder.size() > kFolderShown) folder = "..." + folder.substr(folder.size() - kFolderShown);
    // The first "~" is a real mark and makes the digit the mnemonic; those in the name and folder
    // are doubled. The first item might read "~1 photo.jpg", a tab, then "~~/pics".
    const std::string text = "~" + std::to_string(i + 1) + " " +
                             MenuLiteral(paths[i].filename().string()) + "\t" + MenuLiteral(folder);
    AddItem(fileMenu_, static_cast<USHORT>(IDM_RECENT + i), text.c_str(), MIS_TEXT,
            static_cast<SHORT>(recentAt_ + i));
  }
  if (paths.empty()) {
    AddItem(fileMenu_, IDM_NORECENT, "(no recent pictures)", MIS_TEXT, recentAt_);
    Enable(IDM_NORECENT, false);
  }
}

void Editor::MakeViewControls() {
  // The scroll bars start hidden and ShowBar shows them when needed. The zoom's and the pixel's
  // parts stay visible, which is why PlaceStatus tests the pixel's text and not its visibility.
  horizontalBar_ = WinCreateWindow(client_, WC_SCROLLBAR, "", SBS_HORZ, 0, 0, 0, 0, client_,
                                   HWND_TOP, kHorizontalBarId, nullptr, nullptr);
  verticalBar_ = WinCreateWindow(client_, WC_SCROLLBAR, "", SBS_VERT, 0, 0, 0, 0, client_, HWND_TOP,
                                 kVerticalBarId, nullptr, nullptr);
  zoom_ = WinCreateWindow(client_, WC_STATIC, "", WS_VISIBLE | SS_TEXT | DT_RIGHT | DT_VCENTER, 0,
                          0, 0, 0, client_, HWND_TOP, kZoomId, nullptr, nullptr);
  pointer_ = WinCreateWindow(client_, WC_STATIC, "", WS_VISIBLE | SS_TEXT | DT_RIGHT | DT_VCENTER,
                             0, 0, 0, 0, client_, HWND_TOP, kPointerId, nullptr, nullptr);
}

ShownPicture Editor::PictureBefore() const {
  const EditHistory& history = document_.history();
  // The empty result has no picture, and that is what callers test before comparing or holding.
  if (!history.CanUndo()) return {};
  return {history.BeforeLastStep(), history.StateBeforeLastStep()};
}

void Editor::SetComparing(bool comparing) {
  // Asking to compare with nothing to undo leaves it off. Only the state and the menu text change
  // here; the caller redraws, as DrawPicture does through ViewChanged.
  comparing = comparing && PictureBefore().picture;
  pictureView_.SetComparing(comparing);
  const Command& compare = *CommandWithId(IDM_COMPARE);
  WinSendMsg(menuBar_, MM_SETITEMTEXT, MPFROMSHORT(IDM_COMPARE),
             MPFROMP(comparing ? compare.onText : compare.text));
}

void Editor::ViewChanged() {
  const LONG bar = PictureView::kBarThickness;
  const ScrollBarSettings across = pictureView_.HorizontalBar();
  const ScrollBarSettings down = pictureView_.VerticalBar();
  const LONG width = pictureView_.ViewWidth(), height = pictureView_.ViewHeight();
  // From the bottom up: the status line, the horizontal bar if shown, then the view, with the
  // vertical bar at its right.
  const LONG bottom = kStatusHeight + (across.shown ? bar : 0);
  Place(view_, 0, bottom, width, height);
  ShowBar(horizontalBar_, across, 0, kStatusHeight, width, bar);
  ShowBar(verticalBar_, down, width, bottom, bar, height);
  std::string zoom = pictureView_.ZoomText();
  if (pictureView_.HoldingBefore())
    zoom = "Before the effect  ·  " + zoom;
  else if (pictureView_.Comparing())
    zoom = "Before | now  ·  " + zoom;
  WinSetWindowText(zoom_, zoom.c_str());
  // The pointer has not moved, but after a zoom, a scroll or an effect another pixel or value may
  // lie under it.
  ShowPointer(pointerAt_);
  WinInvalidateRect(view_, nullptr, FALSE);
}

void Editor::ShowPointer(std::optional<POINTL> at) {
  pointerAt_ = at;
  const std::string text =
      at ? pictureView_.PixelText(*at, {&document_.picture(), document_.state()}, PictureBefore())
         : "";
  const bool wasNamed = WinQueryWindowTextLength(pointer_) > 0;
  WinSetWindowText(pointer_, text.c_str());
  // The status line is placed again only when the pixel's text appears or goes, not at each move
  // of the mouse.
  if (wasNamed != !text.empty()) PlaceStatus();
}

void Editor::Place(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy) {
  SWP swp{};
  // ViewChanged runs for each step of a scroll or a drag, mostly with the windows where they
  // already are.
  if (WinQueryWindowPos(hwnd, &swp) && swp.x == x && swp.y == y && swp.cx == cx && swp.cy == cy)
    return;
  WinSetWindowPos(hwnd, NULLHANDLE, x, y, cx, cy, SWP_MOVE | SWP_SIZE);
}

void Editor::ShowBar(HWND bar, const ScrollBarSettings& s, LONG x, LONG y, LONG cx, LONG cy) {
  if (s.shown) {
    Place(bar, x, y, cx, cy);
    WinSendMsg(bar, SBM_SETSCROLLBAR, MPFROMSHORT(s.pos), MPFROM2SHORT(s.first, s.last));
    WinSendMsg(bar, SBM_SETTHUMBSIZE, MPFROM2SHORT(s.visible, s.total), 0);
  }
  // Shown only after its place and thumb are set, and only when its visibility has to change.
  if ((WinIsWindowVisible(bar) != 0) != s.shown) WinShowWindow(bar, s.shown);
}

void Editor::PaintView() {
  SWP swp{};
  if (!WinQueryWindowPos(view_, &swp)) return;
  const Surface target{swp.cx, swp.cy, [this](LONG row) { return pm::SurfaceRow(view_, row); }};
  pictureView_.Draw(target, {&document_.picture(), document_.state()}, PictureBefore());
}

void Editor::Scrolled(bool horizontal, USHORT command, SHORT pos) {
  // ScrollByBar tells whether the view moved; at the end of its range nothing is redrawn.
  if (!busy_ && pictureView_.ScrollByBar(horizontal, command, pos)) ViewChanged();
}

void Editor::ScrollView(LONG dx, LONG dy) {
  if (pictureView_.ScrollBy(dx, dy)) ViewChanged();
}

void Editor::HoldBefore(bool hold) {
  hold = hold && PictureBefore().picture;
  // A held key repeats, and losing the focus also calls this, so a call that changes nothing must
  // not redraw.
  if (hold == pictureView_.HoldingBefore()) return;
  pictureView_.SetHoldingBefore(hold);
  ViewChanged();
}

namespace {
// Text for Help only: ViewKey does not read it, so a key changed there has to be changed here by
// hand.
const ViewKeyUse kViewKeys[] = {
    {"Scroll", "Arrows"},
    {"Scroll a page", "Page Up, Page Down"},
    {"Drag the picture", "Space held, with the left button"},
    {"Show the picture before", "Backslash held"},
};
}  // namespace

std::span<const ViewKeyUse> ViewKeys() { return kViewKeys; }

// The keys here are named in kViewKeys above, for Help > Keys.
bool Editor::ViewKey(USHORT flags, USHORT ch, USHORT vk) {
  // False offers the key to CommandKey next.
  if (busy_) return false;
  const bool up = (flags & KC_KEYUP) != 0, ctrl = (flags & KC_CTRL) != 0;
  // A held key let go is let go, whatever is held with it then.
  const bool plain = up || !(flags & (KC_CTRL | KC_ALT));
  if ((flags & KC_VIRTUALKEY) && vk == VK_SPACE && plain) {
    spaceHeld_ = !up;
    return true;
  }
  if ((flags & KC_CHAR) && ch == '\\' && plain) {
    HoldBefore(!up);
    return true;
  }
  // Beyond the releases of Space and Backslash, only presses matter here.
  if (up || (flags & KC_ALT)) return false;
  if (!(flags & KC_VIRTUALKEY) || ctrl) return false;
  const LONG line = PictureView::kLine;
  // A page leaves one line of the old view in sight, and is at least a line: if a line were 20, a
  // view of 600 would move 580 and a view of 30 would move 20.
  const LONG page = std::max<LONG>(pictureView_.ViewHeight() - line, line);
  switch (vk) {
    case VK_LEFT:
      ScrollView(-line, 0);
      return true;
    case VK_RIGHT:
      ScrollView(line, 0);
      return true;
    case VK_UP:
      ScrollView(0, -line);
      return true;
    case VK_DOWN:
      ScrollView(0, line);
      return true;
    case VK_PAGEUP:
      ScrollView(0, -page);
      return true;
    case VK_PAGEDOWN:
      ScrollView(0, page);
      return true;
    default:
      return false;
  }
}

std::optional<MRESULT> Editor::ViewMouse(ULONG msg, MPARAM mp1, MPARAM mp2) {
  const POINTL at{SHORT1FROMMPS(mp1), SHORT2FROMMPS(mp1)};
  switch (msg) {
    case WM_MOUSEWHEEL: {
      if (busy_) return MRFROMLONG(TRUE);
      // Read as signed: 0xFFFE is two notches back, -2, which scrolls down or zooms out twice.
      const auto notches = static_cast<SHORT>(SHORT1FROMMP(mp2));
      const USHORT keys = SHORT2FROMMP(mp2);
      if (keys & KC_CTRL) {
        for (int i = 0; i < std::abs(notches); ++i)
          notches > 0 ? pictureView_.ZoomIn(at) : pictureView_.ZoomOut(at);
        ViewChanged();
      } else if (keys & KC_SHIFT) {
        ScrollView(-notches * PictureView::kWheelNotch, 0);
      } else {
        ScrollView(0, -notches * PictureView::kWheelNotch);
      }
      return MRFROMLONG(TRUE);
    }
    case WM_BUTTON3DOWN:
    case WM_BUTTON1DOWN:
      // A second button pressed during a drag is swallowed, so the drag stays with the button that
      // began it.
      if (busy_ || drag_ != Drag::None) return MRFROMLONG(TRUE);
      if (msg == WM_BUTTON3DOWN || spaceHeld_) {
        drag_ = Drag::Picture;
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_MOVE, FALSE));
      } else if (pictureView_.Comparing()) {
        drag_ = Drag::Divider;
        pictureView_.MoveDividerTo(at.x);
        ViewChanged();
      } else {
        return MRFROMLONG(TRUE);
      }
      dragAt_ = at;
      dragButton_ = msg == WM_BUTTON3DOWN ? WM_BUTTON3UP : WM_BUTTON1UP;
      // With the capture, moves and the release still reach the view when the pointer leaves it.
      WinSetCapture(HWND_DESKTOP, view_);
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      ShowPointer(at);
      // A pointer going from (100, 50) to (110, 45) gives ScrollView(-10, -5): the view goes left
      // and up, so the picture goes right and down with the pointer.
      if (drag_ == Drag::Picture) {
        // The picture follows the pointer; y grows upward.
        ScrollView(dragAt_.x - at.x, at.y - dragAt_.y);
        // Each move is measured from the last one, so the steps add up to the whole drag.
        dragAt_ = at;
      } else if (drag_ == Drag::Divider) {
        pictureView_.MoveDividerTo(at.x);
        ViewChanged();
      }
      return std::nullopt;
    case WM_BUTTON3UP:
    case WM_BUTTON1UP:
      if (drag_ == Drag::None || msg != dragButton_) return MRFROMLONG(TRUE);
      // The release counts as a last move, so the drag ends exactly at its point; this must come
      // before drag_ is cleared.
      ViewMouse(WM_MOUSEMOVE, mp1, mp2);
      if (drag_ == Drag::Picture)
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
      drag_ = Drag::None;
      // Given back only if the view still holds it, so that another window's capture is not taken
      // away.
      if (WinQueryCapture(HWND_DESKTOP) == view_) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
      return MRFROMLONG(TRUE);
    default:
      return std::nullopt;
  }
}

MRESULT Editor::ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Editor* e = EditorOf(hwnd);
  if (e) {
    // An exception must not leave a window procedure, whose caller is the window system; it is
    // told in a box and the message counts as handled.
    try {
      switch (msg) {
        case WM_SIZE:
          e->Layout();
          return 0;
        case WM_MOUSEMOVE:
          e->ShowPointer(std::nullopt);  // off the view
          break;
        case WM_COMMAND:
          e->RunCommand(SHORT1FROMMP(mp1));
          return 0;
        // Not passed on, since the default handling of WM_CLOSE would end the message loop without
        // Quit.
        case WM_CLOSE:
          e->Quit();
          return 0;
        case WM_OPENDROPPED:
          e->OpenDropped();
          return 0;
        case WM_SETFOCUS:
          // A key let go while the keyboard is elsewhere (a dialog of the
          // editor's or an effect's) is never heard here.
          if (!SHORT1FROMMP(mp2)) {
            e->spaceHeld_ = false;
            e->HoldBefore(false);
          }
          break;
        case WM_CHAR:
          // The view's keys come first, so a key that ViewKey takes does not reach the commands.
          if (e->ViewKey(SHORT1FROMMP(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2)))
            return MRFROMLONG(TRUE);
          if (e->CommandKey(SHORT1FROMMP(mp1), SHORT1FROMMP(mp2))) return MRFROMLONG(TRUE);
          break;
        case WM_HSCROLL:
        case WM_VSCROLL:
          e->Scrolled(msg == WM_HSCROLL, SHORT2FROMMP(mp2), static_cast<SHORT>(SHORT1FROMMP(mp2)));
          return 0;
        default:
          break;
      }
    } catch (const std::exception& ex) {
      e->Tell(ex.what(), kProgram);
      return 0;
    }
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT Editor::FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Editor* e = EditorOf(WinWindowFromID(hwnd, FID_CLIENT));
  // Sent rather than posted, so the frame's caller gets the client's own result.
  if (e && (msg == WM_COMMAND || msg == WM_CLOSE) && e->client_)
    return WinSendMsg(e->client_, msg, mp1, mp2);
  return e && e->frameProc_ ? e->frameProc_(hwnd, msg, mp1, mp2)
                            : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT Editor::ViewProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Editor* e = EditorOf(WinQueryWindow(hwnd, QW_PARENT));
  // While WinCreateWindow runs, view_ is not yet set, so the view's first messages take the
  // default handling.
  if (e && hwnd == e->view_) {
    try {
      // WM_PAINT then goes on to WinDefWindowProc, as ViewMouse returns nothing for it; the
      // default handling validates the window, without which it would be asked to paint again and
      // again.
      if (msg == WM_PAINT) e->PaintView();
      if (const std::optional<MRESULT> done = e->ViewMouse(msg, mp1, mp2)) return *done;
    } catch (const std::exception&) {
      // Not drawn (no memory for it): the view shows what it showed.
    }
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
}  // namespace quvo::host
