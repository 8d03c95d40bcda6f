// The editor's window: its procedures, the layout of the view and the status
// line, the menus made from the commands' records, the keys and the mouse.
// The picture and its decisions are the document's.
#include "editor/editor.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "editor/commands.h"
#include "editor/document.h"
#include "editor/editor_ids.h"
#include "editor/editor_question.h"
#include "picture_view.h"
#include "session.h"
#include "user_state.h"

namespace quvo::host {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "quvo-host";
constexpr LONG kStatusHeight = 24;
constexpr LONG kProgressWidth = 220;
constexpr LONG kMargin = 4;

constexpr ULONG kViewId = 1;
constexpr ULONG kStatusId = 2;
constexpr ULONG kProgressId = 3;
constexpr ULONG kHorizontalBarId = 4;
constexpr ULONG kVerticalBarId = 5;
constexpr ULONG kZoomId = 6;
constexpr LONG kZoomWidth = 240;  // the zoom's part of the status line

// Posted to the client when a file has been dropped on the window.
constexpr ULONG WM_OPENDROPPED = WM_USER + 1;

// Repeat follows the command line's script: the dialog opens on the
// settings the effect keeps, and ~Apply is pressed at once, with Enter.
DialogScript RepeatScript() {
  DialogScript script;
  script.last = DialogScript::Last::Apply;
  script.applyByEnter = true;
  return script;
}

// The picture library's formats as the file dialog offers them: those
// written for Save As, and every one read for Open.
struct OfferedType {
  image::Format format;
  pm::FileType type;
};

std::vector<OfferedType> WrittenTypes(int jpegQuality) {
  return {{image::Format::Png, {"PNG", {"png"}}},
          {image::Format::Jpeg, {"JPEG", {"jpg", "jpeg"}, jpegQuality}},
          {image::Format::Tiff, {"TIFF", {"tif", "tiff"}}},
          {image::Format::Webp, {"WebP", {"webp"}}},
          {image::Format::Bmp, {"BMP", {"bmp"}}},
          {image::Format::Ppm, {"PPM", {"ppm", "pnm"}}}};
}

std::vector<pm::FileType> ReadTypes() {
  std::vector<pm::FileType> types;
  for (OfferedType& offered : WrittenTypes(90)) {
    offered.type.quality.reset();
    types.push_back(std::move(offered.type));
  }
  types.push_back({"Netpbm", {"pbm", "pgm", "pam"}});
  types.push_back({"GIF", {"gif"}});
  return types;
}

// A menu text shows "~" marks as "~~".
std::string MenuLiteral(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '~' ? std::string("~~") : std::string(1, c);
  return out;
}

// The window finds its editor in the client's user word; the frame and the
// view through the client.
class Editor;
Editor* EditorOf(HWND client) { return static_cast<Editor*>(WinQueryWindowPtr(client, QWL_USER)); }

class Editor : public CommandTarget, public Asker {
 public:
  Editor(const EditorOptions& options, HAB anchor)
      : options_(options),
        anchor_(anchor),
        session_(options, anchor),
        writing_(options.writing),
        document_(options.historyMemory, options.maxPixels) {}
  ~Editor() override {
    if (frame_) WinDestroyWindow(frame_);
  }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // What the window opens with; a problem here is told before any window.
  void Prepare() {
    try {
      plugins_ = session_.LoadPlugins();
      document_.Open(session_.OpenPicture(options_.input));
    } catch (const SessionError& e) {
      throw EditorError(e.what());
    }
    document_.UseStateFolder(UserStateFolder());
  }

  void Run() {
    MakeWindow();
    if (document_.OfferRecovery(*this)) ShowDocument();
    pm::RunMessageLoop(anchor_);
    document_.AfterTheLoop();
  }

  // A file dropped on the screen's window, as the screen takes it: opened
  // once the editor is idle again.
  void Dropped(const std::string& path) {
    if (dropped_ || !client_) return;  // one file of those dropped together
    dropped_ = fs::path(path);
    WinPostMsg(client_, WM_OPENDROPPED, 0, 0);
  }

  // The display went away: nothing can be shown or asked any more, and the
  // program ends at once. Changes are kept as when the loop ends without
  // Quit, and the person is told where they went.
  void DisplayLost() {
    document_.AfterTheLoop();
    std::fprintf(stderr, "quvo-host: the display went away%s\n",
                 document_.KeptForNextStart()
                     ? "; the picture's changes are kept and offered at the next start"
                     : "");
  }

 private:
  // ---- Starting ------------------------------------------------------------

  void MakeWindow() {
    WinRegisterClass(anchor_, kEditorClientClass, ClientProc, CS_SIZEREDRAW, 0);
    WinRegisterClass(anchor_, kEditorViewClass, ViewProc, 0, 0);
    // The frame fills the screen: the screen's own window carries the title.
    ULONG flags = 0;
    HWND client = NULLHANDLE;
    frame_ = WinCreateStdWindow(HWND_DESKTOP, WS_MAXIMIZED, &flags, kEditorClientClass, kProgram,
                                WS_VISIBLE, NULLHANDLE, 0, &client);
    if (!frame_ || !client) throw EditorError("cannot make the editor's window");
    client_ = client;
    WinSetWindowPtr(client_, QWL_USER, this);
    frameProc_ = WinSubclassWindow(frame_, FrameProc);

    MakeMenus();
    view_ = WinCreateWindow(client_, kEditorViewClass, "", WS_VISIBLE, 0, 0, 0, 0, client_,
                            HWND_TOP, kViewId, nullptr, nullptr);
    pm::CreateSurface(view_);
    MakeViewControls();
    status_ = WinCreateWindow(client_, WC_STATIC, "", WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER,
                              0, 0, 0, 0, client_, HWND_TOP, kStatusId, nullptr, nullptr);
    progress_ = WinCreateWindow(client_, WC_PROGRESSBAR, "", 0, 0, 0, 0, 0, client_, HWND_TOP,
                                kProgressId, nullptr, nullptr);
    WinShowWindow(frame_, TRUE);
    WinSetWindowPos(frame_, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER);
    WinSetFocus(HWND_DESKTOP, client_);
    Layout();
    ShowDocument();
  }

  HWND AddPullDown(HWND bar, USHORT id, const char* text) {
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

  // Returns the item's place in the menu.
  static SHORT AddItem(HWND menu, USHORT id, const char* text, USHORT style = MIS_TEXT,
                       SHORT at = MIT_END) {
    MENUITEM item{};
    item.iPosition = at;
    item.afStyle = style;
    item.id = id;
    return SHORT1FROMMR(WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&item), MPFROMP(text)));
  }

  // Each pull-down with its commands' items, the File menu's recent
  // pictures after Save As, and an item for each plug-in found.
  void MakeMenus() {
    menuBar_ = WinCreateWindow(frame_, WC_MENU, "", WS_VISIBLE, 0, 0, 0, 0, frame_, HWND_TOP,
                               FID_MENU, nullptr, nullptr);
    for (const PullDown& pullDown : PullDowns()) {
      const HWND menu = AddPullDown(menuBar_, pullDown.id, pullDown.text);
      for (const Command& command : Commands()) {
        if (command.menu != pullDown.menu) continue;
        if (command.separatorBefore) AddItem(menu, 0, "", MIS_SEPARATOR);
        AddItem(menu, command.id, ItemText(command, document_).c_str());
        if (command.id != kRecentAfter) continue;
        fileMenu_ = menu;
        recentAt_ = static_cast<SHORT>(AddItem(menu, 0, "", MIS_SEPARATOR) + 1);
        ShowRecent();
      }
      if (pullDown.menu == Menu::Effects) AddEffects(menu);
    }
    // The frame places its menu bar when it is next formatted.
    SWP swp{};
    WinQueryWindowPos(frame_, &swp);
    WinSetWindowPos(frame_, NULLHANDLE, swp.x, swp.y, swp.cx, swp.cy, SWP_SIZE | SWP_MOVE);
  }

  void AddEffects(HWND effects) {
    for (size_t i = 0; i < plugins_.size(); ++i)
      AddItem(effects, static_cast<USHORT>(IDM_EFFECT + i), plugins_[i].menuText.c_str());
    if (plugins_.empty()) {
      AddItem(effects, IDM_NOEFFECTS, "(no plug-in found)");
      Enable(IDM_NOEFFECTS, false);
    }
  }

  void Enable(USHORT id, bool enabled) {
    WinSendMsg(menuBar_, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),
               MPFROM2SHORT(MIA_DISABLED, enabled ? 0 : MIA_DISABLED));
  }

  // The items that name the step each would take (Undo and Redo the step
  // next in their history, Repeat and Re-show the last effect applied), and
  // each enabled when it can be used.
  void ShowItems() {
    for (const Command& command : Commands()) {
      if (command.names)
        WinSendMsg(menuBar_, MM_SETITEMTEXT, MPFROMSHORT(command.id),
                   MPFROMP(ItemText(command, document_).c_str()));
      if (command.enabled) Enable(command.id, command.enabled(document_));
    }
  }

  // ---- Showing -------------------------------------------------------------

  void Layout() {
    SWP swp{};
    if (!WinQueryWindowPos(client_, &swp)) return;
    const LONG cx = std::max<LONG>(swp.cx, 0);
    const LONG cy = std::max<LONG>(swp.cy, 0);
    const LONG viewHeight = std::max<LONG>(cy - kStatusHeight, 0);
    pictureView_.SetArea(cx, viewHeight);
    const LONG zoomWidth = std::min<LONG>(kZoomWidth, cx / 4);
    WinSetWindowPos(zoom_, NULLHANDLE, cx - zoomWidth - kMargin, 0, zoomWidth, kStatusHeight,
                    SWP_MOVE | SWP_SIZE);
    const LONG right = cx - zoomWidth - kMargin;  // where the zoom's part begins
    const LONG barWidth = std::min<LONG>(kProgressWidth, right / 2);
    WinSetWindowPos(status_, NULLHANDLE, kMargin, 0,
                    std::max<LONG>(right - barWidth - 3 * kMargin, 0), kStatusHeight,
                    SWP_MOVE | SWP_SIZE);
    WinSetWindowPos(progress_, NULLHANDLE, right - barWidth - kMargin, kMargin, barWidth,
                    kStatusHeight - 2 * kMargin, SWP_MOVE | SWP_SIZE);
    DrawPicture();
  }

  // The picture shown anew (opened, changed, or the window resized): a
  // picture of another size shows whole; Compare goes with the picture
  // before.
  void DrawPicture() {
    if (!view_) return;
    pictureView_.SetPictureSize(document_.picture().width, document_.picture().height);
    ShowItems();
    if (!PictureBefore().picture) {
      pictureView_.SetHoldingBefore(false);
      if (pictureView_.Comparing()) SetComparing(false);
    }
    ViewChanged();
  }

  void ShowStatus(const std::string& text) { WinSetWindowText(status_, text.c_str()); }

  void ShowDocument() {
    ShowStatus(document_.StatusText());
    ShowItems();
    DrawPicture();
  }

  // ---- Talking to the person -----------------------------------------------

  void Tell(const std::string& text, const std::string& caption) override {
    WinMessageBox(HWND_DESKTOP, frame_, text.c_str(), caption.c_str(), 0,
                  MB_OK | MB_ERROR | MB_MOVEABLE);
  }

  Unsaved AskUnsaved(const std::string& caption, const std::string& question) override {
    switch (Ask(frame_, DLG_UNSAVED, {caption, question, {}, ID_SAVE})) {
      case ID_SAVE:
        return Unsaved::Save;
      case ID_DONTSAVE:
        return Unsaved::DontSave;
      default:
        return Unsaved::Cancel;
    }
  }

  bool AskReplace(const std::string& question, const std::string& detail) override {
    return Ask(frame_, DLG_REPLACE, {"Save As", question, detail, DID_CANCEL}) == ID_REPLACE;
  }

  Recover AskRecover(const std::string& question, const std::string& detail) override {
    switch (Ask(frame_, DLG_RECOVER, {"Recover", question, detail, ID_OPENCOPY})) {
      case ID_OPENCOPY:
        return Recover::Open;
      case ID_DISCARD:
        return Recover::Discard;
      default:
        return Recover::Later;
    }
  }

  // Before the picture is let go: true when nothing unsaved would be lost,
  // when the person saved it (Save As for the sample), or chose not to.
  bool SettleChanges(const char* caption) {
    return document_.MayLetGo(caption, *this, [this] { return SaveWhole(); });
  }

  // The standard file dialog over the window: a folder beside the
  // picture's, or the last one used.
  std::optional<pm::FileDialogResult> ChooseFile(pm::FileDialogOptions options) {
    if (options.folder.empty() && document_.file())
      options.folder = document_.file()->parent_path();
    return pm::FileDialog(frame_, options);
  }

  // ---- Commands ------------------------------------------------------------

  void RunCommand(USHORT id) {
    if (busy_) return;
    const Command* command = CommandWithId(id);
    if (command && command->onView) {
      command->run(*this);
      return ViewChanged();
    }
    document_.SetNotice("");
    if (command) return command->run(*this);
    if (id >= IDM_EFFECT && id < IDM_EFFECT + plugins_.size()) return RunEffectOf(id - IDM_EFFECT);
    if (id >= IDM_RECENT && id < IDM_RECENT + document_.recent().paths().size())
      return OpenRecent(document_.recent().paths()[id - IDM_RECENT]);
  }

  // The key's command, if it gives one; the view's keys are left to others
  // while long work is under way.
  bool CommandKey(USHORT flags, USHORT ch) {
    const Command* command = CommandForKey(flags, ch);
    if (!command || (command->onView && busy_)) return false;
    RunCommand(command->id);
    return true;
  }

  void Open() override {
    if (!SettleChanges("Open")) return;
    pm::FileDialogOptions dialog;
    dialog.mode = pm::FileDialogMode::Open;
    dialog.types = ReadTypes();
    const std::optional<pm::FileDialogResult> chosen = ChooseFile(dialog);
    if (!chosen) return;
    OpenFile(chosen->path);
  }

  // The picture in `file` in place of the one shown, whose changes have
  // been settled.
  void OpenFile(const fs::path& file) {
    try {
      const Busy busy(*this);
      document_.Open(
          session_.OpenPicture(file, FileProgress("Opening " + file.filename().string() + "...")));
    } catch (const SessionError& e) {
      ShowDocument();
      return Tell(e.what(), "Open");
    }
    OnDisk(file);
    ShowDocument();
  }

  void Save() override { SaveWhole(); }
  void SaveAs() override { SaveAsChosen(); }

  // Each true when the picture was written.
  bool SaveWhole() {
    if (!document_.file()) return SaveAsChosen();
    const auto format = FormatOf(*document_.file(), "Save");
    return format && WriteTo(*document_.file(), *format, "Save");
  }

  // A file that is there is written over only when the person says so;
  // otherwise the name is asked again. The type chosen is the format, and
  // a JPEG's quality is kept for the saves after it.
  bool SaveAsChosen() {
    const std::vector<OfferedType> offered = WrittenTypes(writing_.jpegQuality);
    pm::FileDialogOptions dialog;
    dialog.mode = pm::FileDialogMode::SaveAs;
    for (const OfferedType& o : offered) dialog.types.push_back(o.type);
    dialog.name = document_.file() ? document_.file()->filename().string() : "picture.png";
    const auto current =
        document_.file() ? image::FormatFromExtension(*document_.file()) : std::nullopt;
    for (size_t i = 0; i < offered.size(); ++i)
      if (current == offered[i].format) dialog.type = i;
    for (;;) {
      const std::optional<pm::FileDialogResult> chosen = ChooseFile(dialog);
      if (!chosen) return false;
      const fs::path& file = chosen->path;
      const image::Format format = offered.at(chosen->type).format;
      if (chosen->quality) writing_.jpegQuality = *chosen->quality;
      if (!Document::MayWrite(file, *this)) {
        dialog.folder = file.parent_path();
        dialog.name = file.filename().string();
        dialog.type = chosen->type;
        continue;
      }
      return WriteTo(file, format, "Save As");
    }
  }

  std::optional<image::Format> FormatOf(const fs::path& file, const char* caption) {
    const auto format = image::FormatFromExtension(file);
    if (!format)
      Tell("Cannot tell the format of " + file.string() + " from its name: use " +
               image::WritableExtensions() + ".",
           caption);
    return format;
  }

  bool WriteTo(const fs::path& file, image::Format format, const char* caption) {
    try {
      const Busy busy(*this);
      document_.SetNotice(
          session_
              .WritePicture(document_.picture(), file, format, writing_,
                            FileProgress("Saving " + file.filename().string() + "..."))
              .value_or(""));
    } catch (const SessionError& e) {
      ShowDocument();
      Tell(e.what(), caption);
      return false;
    }
    document_.Saved(file);
    ShowRecent();
    ShowDocument();
    return true;
  }

  void Quit() override {
    if (!document_.Quit(*this, [this] { return SaveWhole(); })) return;
    WinPostMsg(frame_, WM_QUIT, 0, 0);
  }

  // After Undo or Redo: the status line names the step taken, if one was.
  void Undo() override {
    if (document_.Undo()) ShowDocument();
  }
  void Redo() override {
    if (document_.Redo()) ShowDocument();
  }
  void Repeat() override {
    if (document_.lastEffect()) RunEffectOf(*document_.lastEffect(), true);
  }
  void Reshow() override {
    if (document_.lastEffect()) RunEffectOf(*document_.lastEffect());
  }

  // The effect's dialog over the window; or, repeating, the dialog used at
  // once where it does not show, as the command line uses it.
  void RunEffectOf(size_t effect, bool repeat = false) {
    const Plugin& plugin = plugins_[effect];
    const std::string caption = MenuTextAsName(plugin.menuText);
    if (document_.BeforeEffect()) ShowDocument();
    std::optional<EffectPicture> effectPicture;
    try {
      effectPicture.emplace(document_.shown());
    } catch (const std::bad_alloc&) {
      return Tell("Not enough memory for a picture of " + SizeInPixels(document_.picture()) + ".",
                  caption);
    }
    const std::string doing = "Applying " + caption + "...";
    ScreenRun screen;
    screen.owner = frame_;
    screen.progress = [this, doing](LONG percent) { ShowProgress(doing, percent); };
    if (repeat) screen.script = RepeatScript();
    const RunOutcome outcome = [&] {
      const Busy busy(*this);
      return session_.RunEffectOnScreen(plugin, *effectPicture, screen);
    }();
    if (outcome.kind == RunOutcome::Kind::Failed) {
      ShowDocument();
      return Tell(outcome.problem, caption);
    }
    if (outcome.kind == RunOutcome::Kind::Applied) {
      try {
        document_.Apply(effect, caption,
                        [&](image::Image& picture) { effectPicture->PutDelivered(picture); });
      } catch (const std::bad_alloc&) {
        Tell("Not enough memory to keep the picture before the effect; it is left as it was.",
             caption);
      }
    }
    ShowDocument();
  }

  // Long work on the editor's own thread (an effect, a read, a write): no
  // command is taken while it lasts, and its bar goes when it ends.
  class Busy {
   public:
    explicit Busy(Editor& editor) : editor_(editor) {
      editor_.busy_ = true;
      editor_.progressShown_ = -1;
    }
    ~Busy() {
      editor_.busy_ = false;
      WinShowWindow(editor_.progress_, FALSE);
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    Editor& editor_;
  };

  // A read's or a write's progress, shown as an apply's.
  image::ProgressCallback FileProgress(std::string doing) {
    return [this, doing = std::move(doing)](double done) {
      ShowProgress(doing, static_cast<LONG>(done * 100));
    };
  }

  // Called from inside long work as it goes: the status line says what is
  // being done, `percent` of it (-1 when done) shows in the bar, and the
  // screen is redrawn (following the window's size), but nothing the person
  // does is taken until the work returns. Drawing the screen takes far
  // longer than a step of the work, so the screen is shown again only when
  // the bar has moved and refreshEvery has passed since the last time, and
  // when the bar is first shown and full.
  void ShowProgress(const std::string& doing, LONG percent) {
    const LONG shown = percent < 0 ? 100 : std::clamp<LONG>(percent, 0, 100);
    const auto now = std::chrono::steady_clock::now();
    bool refresh = false;
    if (!WinIsWindowVisible(progress_)) {
      ShowStatus(doing);
      WinShowWindow(progress_, TRUE);
      refresh = true;
    }
    if (shown != progressShown_) {
      progressShown_ = shown;
      WinSendMsg(progress_, PBM_SETPOS, MPFROMLONG(shown), MPFROMLONG(100));
      refresh = refresh || shown == 100 || now - lastRefresh_ >= options_.refreshEvery;
    }
    if (!refresh) return;
    pm::RefreshScreen();
    lastRefresh_ = now;
  }

  // ---- Recent pictures -----------------------------------------------------

  // The picture shown is the one in `file` now: first on the Recent list.
  void OnDisk(const fs::path& file) {
    document_.OnDisk(file);
    ShowRecent();
  }

  // The File menu's recent pictures, after Save As: "1 photo.jpg" with its
  // folder at the right, the home folder as "~", a long one cut at its
  // start.
  void ShowRecent() {
    if (!fileMenu_) return;
    WinSendMsg(fileMenu_, MM_DELETEITEM, MPFROM2SHORT(IDM_NORECENT, FALSE), 0);
    for (USHORT i = 0; i < kRecentPictures; ++i)
      WinSendMsg(fileMenu_, MM_DELETEITEM, MPFROM2SHORT(IDM_RECENT + i, FALSE), 0);
    const char* home = std::getenv("HOME");
    const std::string homeFolder = home && *home ? fs::path(home).lexically_normal().string() : "";
    const std::vector<fs::path>& paths = document_.recent().paths();
    for (size_t i = 0; i < paths.size(); ++i) {
      std::string folder = paths[i].parent_path().string();
      if (!homeFolder.empty() && (folder == homeFolder || folder.starts_with(homeFolder + "/")))
        folder = "~" + folder.substr(homeFolder.size());
      constexpr size_t kFolderShown = 40;
      if (folder.size() > kFolderShown)
        folder = "..." + folder.substr(folder.size() - kFolderShown);
      const std::string text = "~" + std::to_string(i + 1) + " " +
                               MenuLiteral(paths[i].filename().string()) + "\t" +
                               MenuLiteral(folder);
      AddItem(fileMenu_, static_cast<USHORT>(IDM_RECENT + i), text.c_str(), MIS_TEXT,
              static_cast<SHORT>(recentAt_ + i));
    }
    if (paths.empty()) {
      AddItem(fileMenu_, IDM_NORECENT, "(no recent pictures)", MIS_TEXT, recentAt_);
      Enable(IDM_NORECENT, false);
    }
  }

  // A picture that is gone is told of and taken off the list before
  // anything is asked.
  void OpenRecent(fs::path file) {
    if (!document_.StillThere(file, *this)) return ShowRecent();
    if (SettleChanges("Open")) OpenFile(file);
  }

  // Only while nothing else is under way: a drop while a box asks or an
  // effect runs is let go.
  void OpenDropped() {
    const std::optional<fs::path> file = std::exchange(dropped_, std::nullopt);
    if (!file || busy_ || !WinIsWindowEnabled(frame_)) return;
    document_.SetNotice("");
    if (SettleChanges("Open")) OpenFile(*file);
  }

  // ---- Viewing -------------------------------------------------------------

  void MakeViewControls() {
    horizontalBar_ = WinCreateWindow(client_, WC_SCROLLBAR, "", SBS_HORZ, 0, 0, 0, 0, client_,
                                     HWND_TOP, kHorizontalBarId, nullptr, nullptr);
    verticalBar_ = WinCreateWindow(client_, WC_SCROLLBAR, "", SBS_VERT, 0, 0, 0, 0, client_,
                                   HWND_TOP, kVerticalBarId, nullptr, nullptr);
    zoom_ = WinCreateWindow(client_, WC_STATIC, "", WS_VISIBLE | SS_TEXT | DT_RIGHT | DT_VCENTER, 0,
                            0, 0, 0, client_, HWND_TOP, kZoomId, nullptr, nullptr);
  }

  // The picture before the last effect: the one Undo brings back.
  ShownPicture PictureBefore() const {
    const EditHistory& history = document_.history();
    if (!history.CanUndo()) return {};
    return {history.BeforeLastStep(), history.StateBeforeLastStep()};
  }

  void ZoomIn() override { pictureView_.ZoomIn(); }
  void ZoomOut() override { pictureView_.ZoomOut(); }
  void ZoomToFit() override { pictureView_.ZoomToFit(); }
  void ZoomToActual() override { pictureView_.ZoomTo(1); }
  void ToggleCompare() override { SetComparing(!pictureView_.Comparing()); }

  void SetComparing(bool comparing) {
    comparing = comparing && PictureBefore().picture;
    pictureView_.SetComparing(comparing);
    const Command& compare = *CommandWithId(IDM_COMPARE);
    WinSendMsg(menuBar_, MM_SETITEMTEXT, MPFROMSHORT(IDM_COMPARE),
               MPFROMP(comparing ? compare.onText : compare.text));
  }

  // The view's windows placed for the view's zoom and scroll (the scroll
  // bars shown where the picture is larger than the view), its zoom told,
  // and the picture drawn again.
  void ViewChanged() {
    const LONG bar = PictureView::kBarThickness;
    const ScrollBarSettings across = pictureView_.HorizontalBar();
    const ScrollBarSettings down = pictureView_.VerticalBar();
    const LONG width = pictureView_.ViewWidth(), height = pictureView_.ViewHeight();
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
    WinInvalidateRect(view_, nullptr, FALSE);
  }

  static void Place(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy) {
    SWP swp{};
    if (WinQueryWindowPos(hwnd, &swp) && swp.x == x && swp.y == y && swp.cx == cx && swp.cy == cy)
      return;
    WinSetWindowPos(hwnd, NULLHANDLE, x, y, cx, cy, SWP_MOVE | SWP_SIZE);
  }

  static void ShowBar(HWND bar, const ScrollBarSettings& s, LONG x, LONG y, LONG cx, LONG cy) {
    if (s.shown) {
      Place(bar, x, y, cx, cy);
      WinSendMsg(bar, SBM_SETSCROLLBAR, MPFROMSHORT(s.pos), MPFROM2SHORT(s.first, s.last));
      WinSendMsg(bar, SBM_SETTHUMBSIZE, MPFROM2SHORT(s.visible, s.total), 0);
    }
    if ((WinIsWindowVisible(bar) != 0) != s.shown) WinShowWindow(bar, s.shown);
  }

  void PaintView() {
    SWP swp{};
    if (!WinQueryWindowPos(view_, &swp)) return;
    const Surface target{swp.cx, swp.cy, [this](LONG row) { return pm::SurfaceRow(view_, row); }};
    pictureView_.Draw(target, {&document_.picture(), document_.state()}, PictureBefore());
  }

  void Scrolled(bool horizontal, USHORT command, SHORT pos) {
    if (!busy_ && pictureView_.ScrollByBar(horizontal, command, pos)) ViewChanged();
  }

  void ScrollView(LONG dx, LONG dy) {
    if (pictureView_.ScrollBy(dx, dy)) ViewChanged();
  }

  // Holding Backslash shows the picture before the last effect whole.
  void HoldBefore(bool hold) {
    hold = hold && PictureBefore().picture;
    if (hold == pictureView_.HoldingBefore()) return;
    pictureView_.SetHoldingBefore(hold);
    ViewChanged();
  }

  // The view's keys that are no command, with the client's focus: the
  // arrows and the page keys to scroll, Space held to drag the picture,
  // Backslash held for the picture before.
  bool ViewKey(USHORT flags, USHORT ch, USHORT vk) {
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
    if (up || (flags & KC_ALT)) return false;
    if (!(flags & KC_VIRTUALKEY) || ctrl) return false;
    const LONG line = PictureView::kLine;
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

  // The mouse over the view: the wheel scrolls (Shift: across) or with Ctrl
  // zooms about the pointer; the middle button, or the left with Space
  // held, drags the picture; the left drags the compare divider.
  std::optional<MRESULT> ViewMouse(ULONG msg, MPARAM mp1, MPARAM mp2) {
    const POINTL at{SHORT1FROMMPS(mp1), SHORT2FROMMPS(mp1)};
    switch (msg) {
      case WM_MOUSEWHEEL: {
        if (busy_) return MRFROMLONG(TRUE);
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
        WinSetCapture(HWND_DESKTOP, view_);
        return MRFROMLONG(TRUE);
      case WM_MOUSEMOVE:
        if (drag_ == Drag::Picture) {
          // The picture follows the pointer; y grows upward.
          ScrollView(dragAt_.x - at.x, at.y - dragAt_.y);
          dragAt_ = at;
        } else if (drag_ == Drag::Divider) {
          pictureView_.MoveDividerTo(at.x);
          ViewChanged();
        }
        return std::nullopt;
      case WM_BUTTON3UP:
      case WM_BUTTON1UP:
        if (drag_ == Drag::None || msg != dragButton_) return MRFROMLONG(TRUE);
        ViewMouse(WM_MOUSEMOVE, mp1, mp2);
        if (drag_ == Drag::Picture)
          WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
        drag_ = Drag::None;
        if (WinQueryCapture(HWND_DESKTOP) == view_) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
        return MRFROMLONG(TRUE);
      default:
        return std::nullopt;
    }
  }

  // ---- Window procedures ---------------------------------------------------

  static MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Editor* e = EditorOf(hwnd);
    if (e) {
      try {
        switch (msg) {
          case WM_SIZE:
            e->Layout();
            return 0;
          case WM_COMMAND:
            e->RunCommand(SHORT1FROMMP(mp1));
            return 0;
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
            if (e->ViewKey(SHORT1FROMMP(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2)))
              return MRFROMLONG(TRUE);
            if (e->CommandKey(SHORT1FROMMP(mp1), SHORT1FROMMP(mp2))) return MRFROMLONG(TRUE);
            break;
          case WM_HSCROLL:
          case WM_VSCROLL:
            e->Scrolled(msg == WM_HSCROLL, SHORT2FROMMP(mp2),
                        static_cast<SHORT>(SHORT1FROMMP(mp2)));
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

  // Commands from the menu bar and the screen's close reach the frame; the
  // client handles them.
  static MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Editor* e = EditorOf(WinWindowFromID(hwnd, FID_CLIENT));
    if (e && (msg == WM_COMMAND || msg == WM_CLOSE) && e->client_)
      return WinSendMsg(e->client_, msg, mp1, mp2);
    return e && e->frameProc_ ? e->frameProc_(hwnd, msg, mp1, mp2)
                              : WinDefWindowProc(hwnd, msg, mp1, mp2);
  }

  // The view draws the picture when it is painted, and takes the mouse.
  static MRESULT ViewProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Editor* e = EditorOf(WinQueryWindow(hwnd, QW_PARENT));
    if (e && hwnd == e->view_) {
      try {
        if (msg == WM_PAINT) e->PaintView();
        if (const std::optional<MRESULT> done = e->ViewMouse(msg, mp1, mp2)) return *done;
      } catch (const std::exception&) {
        // Not drawn (no memory for it): the view shows what it showed.
      }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }

  const EditorOptions& options_;
  HAB anchor_;
  Session session_;
  image::WriteOptions writing_;  // the session's, with the last JPEG quality chosen
  std::vector<Plugin> plugins_;
  Document document_;
  std::optional<fs::path> dropped_;  // to be opened
  bool busy_ = false;
  LONG progressShown_ = -1;
  std::chrono::steady_clock::time_point lastRefresh_;
  HWND frame_ = NULLHANDLE;
  HWND client_ = NULLHANDLE;
  PFNWP frameProc_ = nullptr;
  HWND menuBar_ = NULLHANDLE;
  HWND fileMenu_ = NULLHANDLE;
  SHORT recentAt_ = 0;  // the place of the first recent picture in the File menu
  HWND view_ = NULLHANDLE;
  HWND status_ = NULLHANDLE;
  HWND progress_ = NULLHANDLE;
  // The view's zoom, scroll and drawing, its scroll bars and its part of
  // the status line; what the mouse is dragging in it.
  PictureView pictureView_;
  HWND horizontalBar_ = NULLHANDLE;
  HWND verticalBar_ = NULLHANDLE;
  HWND zoom_ = NULLHANDLE;
  enum class Drag { None, Picture, Divider } drag_ = Drag::None;
  POINTL dragAt_{};
  ULONG dragButton_ = 0;  // the release that ends the drag
  bool spaceHeld_ = false;
};

// The screen for as long as the editor runs; the headless presentation
// comes back after.
class ScreenInUse {
 public:
  explicit ScreenInUse(const pm::ScreenOptions& options) {
    std::string error;
    auto screen = pm::MakeScreenBackend(options, &error);
    if (!screen) throw EditorError("cannot open a window: " + error);
    previous_ = pm::SetBackend(std::move(screen));
  }
  ~ScreenInUse() { pm::SetBackend(std::move(previous_)); }
  ScreenInUse(const ScreenInUse&) = delete;
  ScreenInUse& operator=(const ScreenInUse&) = delete;

 private:
  std::unique_ptr<pm::Backend> previous_;
};

}  // namespace

void RunEditor(const EditorOptions& options, HAB anchor) {
  Editor editor(options, anchor);
  editor.Prepare();
  pm::ScreenOptions screenOptions = options.screen;
  screenOptions.dropped = [&editor](const std::string& path) { editor.Dropped(path); };
  screenOptions.displayLost = [&editor] { editor.DisplayLost(); };
  ScreenInUse screen(screenOptions);
  editor.Run();
}

}  // namespace quvo::host
