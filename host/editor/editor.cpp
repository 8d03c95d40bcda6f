#include "editor/editor.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "editor/edit_history.h"
#include "editor/editor_ids.h"
#include "editor/editor_question.h"
#include "picture_view.h"
#include "editor/recent_files.h"
#include "editor/recovery.h"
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

// A menu text as a name: as it shows, without the "..." of a command that
// asks more.
std::string MenuTextAsName(std::string_view menuText) {
  std::string text = pm::ShownText(menuText);
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// A name inside a menu item's text: its own '~' shown as it is, and no tab
// to split a shortcut off.
std::string InMenuText(std::string_view name) {
  std::string text;
  for (char c : name) {
    if (c == '~') text += '~';
    text += c == '\t' ? ' ' : c;
  }
  return text;
}

// An Edit item that names what it would do: "~Undo Quvo Render Bars\tCtrl+Z".
std::string NamingItem(const char* command, const std::string& name, const char* keys) {
  return std::string(command) + (name.empty() ? "" : " " + InMenuText(name)) + "\t" + keys;
}

// Repeat follows the command line's script: the dialog opens on the
// settings the effect keeps, and ~Apply is pressed at once, with Enter.
DialogScript RepeatScript() {
  DialogScript script;
  script.last = DialogScript::Last::Apply;
  script.applyByEnter = true;
  return script;
}

// The picture in the window: as the session opened it (the sample is never
// saved to a file). Each state of its pixels has a number of its own, which
// Undo and Redo carry with it: the picture is changed while the state shown
// is not the one last saved or opened.
struct Document : SessionPicture {
  Document() = default;
  Document(SessionPicture opened, uint64_t state)
      : SessionPicture(std::move(opened)), state(state), savedState(state) {}
  bool changed() const { return state != savedState; }
  uint64_t state = 0;
  uint64_t savedState = 0;
};

// What an effect takes beside the editor's pictures while it runs: its copy
// of the picture in the plug-in's layout, and the pattern it draws, each of
// three bytes a pixel.
uint64_t EffectBytesFor(const image::Image& p) {
  return 2 * uint64_t{static_cast<uint32_t>(p.width)} * static_cast<uint32_t>(p.height) * 3;
}

// What reading the picture dropped, for the status line.
std::string ReadWarnings(const image::Image& picture) {
  std::string text;
  for (const std::string& warning : picture.warnings) text += (text.empty() ? "" : "; ") + warning;
  return text;
}

std::string Steps(size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? " step" : " steps");
}

// "dropped 2 redo steps and the oldest undo step", for the status line.
std::string DroppedText(EditHistory::Dropped dropped) {
  std::string text = dropped.redo ? Steps(dropped.redo, "redo") : "";
  if (dropped.redo && dropped.undo) text += " and ";
  if (dropped.undo == 1) text += "the oldest undo step";
  if (dropped.undo > 1) text += "the " + Steps(dropped.undo, "oldest undo");
  return "dropped " + text;
}

// A file there to be replaced (a folder is no file to replace: writing to
// it fails and says so).
bool FileIsThere(const fs::path& file) {
  std::error_code error;
  return fs::exists(file, error) && !fs::is_directory(file, error);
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

class Editor {
 public:
  Editor(const EditorOptions& options, HAB anchor)
      : options_(options), anchor_(anchor), session_(options, anchor), writing_(options.writing) {
    current = this;
  }
  ~Editor() {
    if (frame_) WinDestroyWindow(frame_);
    current = nullptr;
  }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // What the window opens with; a problem here is told before any window.
  void Prepare() {
    try {
      plugins_ = session_.LoadPlugins();
      document_ = Document(session_.OpenPicture(options_.input), NewState());
      notice_ = ReadWarnings(document_.picture);
    } catch (const SessionError& e) {
      throw EditorError(e.what());
    }
    UseStateFolder();
  }

  void Run() {
    MakeWindow();
    OfferRecovery();
    pm::RunMessageLoop(anchor_);
    AfterTheLoop();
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
    AfterTheLoop();
    const bool kept = recovery_ && document_.changed() && copiedState_ == document_.state;
    std::fprintf(stderr, "quvo-host: the display went away%s\n",
                 kept ? "; the picture's changes are kept and offered at the next start" : "");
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

  void MakeMenus() {
    menuBar_ = WinCreateWindow(frame_, WC_MENU, "", WS_VISIBLE, 0, 0, 0, 0, frame_, HWND_TOP,
                               FID_MENU, nullptr, nullptr);
    const HWND file = AddPullDown(menuBar_, IDM_FILE, "~File");
    AddItem(file, IDM_OPEN, "~Open...\tCtrl+O");
    AddItem(file, IDM_SAVE, "~Save\tCtrl+S");
    AddItem(file, IDM_SAVEAS, "Save ~As...\tCtrl+Shift+S");
    fileMenu_ = file;
    recentAt_ = static_cast<SHORT>(AddItem(file, 0, "", MIS_SEPARATOR) + 1);
    ShowRecent();
    AddItem(file, 0, "", MIS_SEPARATOR);
    AddItem(file, IDM_QUIT, "~Quit\tCtrl+Q");
    const HWND edit = AddPullDown(menuBar_, IDM_EDIT, "~Edit");
    AddItem(edit, IDM_UNDO, "~Undo\tCtrl+Z");
    AddItem(edit, IDM_REDO, "~Redo\tCtrl+Y");
    AddItem(edit, 0, "", MIS_SEPARATOR);
    AddItem(edit, IDM_REPEAT, "Re~peat\tCtrl+F");
    AddItem(edit, IDM_RESHOW, "Re-~show\tCtrl+Shift+F");
    AddViewMenu();
    const HWND effects = AddPullDown(menuBar_, IDM_EFFECTS, "Effe~cts");
    for (size_t i = 0; i < plugins_.size(); ++i)
      AddItem(effects, static_cast<USHORT>(IDM_EFFECT + i), plugins_[i].menuText.c_str());
    if (plugins_.empty()) {
      AddItem(effects, IDM_NOEFFECTS, "(no plug-in found)");
      Enable(IDM_NOEFFECTS, false);
    }
    // The frame places its menu bar when it is next formatted.
    SWP swp{};
    WinQueryWindowPos(frame_, &swp);
    WinSetWindowPos(frame_, NULLHANDLE, swp.x, swp.y, swp.cx, swp.cy, SWP_SIZE | SWP_MOVE);
  }

  void Enable(USHORT id, bool enabled) {
    WinSendMsg(menuBar_, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),
               MPFROM2SHORT(MIA_DISABLED, enabled ? 0 : MIA_DISABLED));
  }

  // The Edit items name the step each would take, and are enabled when there
  // is one: Undo and Redo the step next in their history, Repeat and Re-show
  // the last effect applied.
  void ShowStepItems() {
    const auto item = [this](USHORT id, const std::string& text, bool enabled) {
      WinSendMsg(menuBar_, MM_SETITEMTEXT, MPFROMSHORT(id), MPFROMP(text.c_str()));
      Enable(id, enabled);
    };
    item(IDM_UNDO, NamingItem("~Undo", history_.UndoName(), "Ctrl+Z"), history_.CanUndo());
    item(IDM_REDO, NamingItem("~Redo", history_.RedoName(), "Ctrl+Y"), history_.CanRedo());
    const std::string last =
        lastEffect_ ? "\"" + MenuTextAsName(plugins_[*lastEffect_].menuText) + "\"" : "";
    item(IDM_REPEAT, NamingItem("Re~peat", last, "Ctrl+F"), lastEffect_.has_value());
    item(IDM_RESHOW, NamingItem("Re-~show", last, "Ctrl+Shift+F"), lastEffect_.has_value());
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
    pictureView_.SetPictureSize(document_.picture.width, document_.picture.height);
    Enable(IDM_COMPARE, PictureBefore().picture != nullptr);
    if (!PictureBefore().picture) {
      pictureView_.SetHoldingBefore(false);
      if (pictureView_.Comparing()) SetComparing(false);
    }
    ViewChanged();
  }

  void ShowStatus(const std::string& text) { WinSetWindowText(status_, text.c_str()); }

  void ShowDocument() {
    const Document& d = document_;
    std::string text = d.file ? d.file->filename().string() : std::string("sample picture");
    text += "  —  " + SizeInPixels(d.picture);
    if (d.changed()) text += "  (changed)";
    if (!lastStep_.empty()) text += "  —  " + lastStep_;
    if (d.everyColour) text += "  —  " + EveryColourWarning(d);
    if (!notice_.empty()) text += "  —  " + notice_;
    ShowStatus(text);
    ShowStepItems();
    DrawPicture();
  }

  // ---- Talking to the person -----------------------------------------------

  void Tell(const std::string& text, const char* caption) {
    WinMessageBox(HWND_DESKTOP, frame_, text.c_str(), caption, 0, MB_OK | MB_ERROR | MB_MOVEABLE);
  }

  USHORT Ask(ULONG dialogId, const Question& question) {
    return host::Ask(frame_, dialogId, question);
  }

  // Before the picture is let go: true when nothing unsaved would be lost,
  // when the person saved it (Save As for the sample), or chose not to.
  bool SettleChanges(const char* caption) {
    if (!document_.changed()) return true;
    const std::string name =
        document_.file ? document_.file->filename().string() : std::string("the sample picture");
    switch (Ask(DLG_UNSAVED, {caption, "Save the changes to " + name + " first?", {}, ID_SAVE})) {
      case ID_SAVE:
        return Save();
      case ID_DONTSAVE:
        return true;
      default:
        return false;
    }
  }

  // The standard file dialog over the window: a folder beside the
  // picture's, or the last one used.
  std::optional<pm::FileDialogResult> ChooseFile(pm::FileDialogOptions options) {
    if (options.folder.empty() && document_.file) options.folder = document_.file->parent_path();
    return pm::FileDialog(frame_, options);
  }

  // ---- Commands ------------------------------------------------------------

  void Command(USHORT id) {
    if (busy_ || ViewCommand(id)) return;
    notice_.clear();
    switch (id) {
      case IDM_OPEN:
        return Open();
      case IDM_SAVE:
        Save();
        return;
      case IDM_SAVEAS:
        SaveAs();
        return;
      case IDM_QUIT:
        return Quit();
      case IDM_UNDO:
        return ShowStep("Undid ", history_.Undo({document_.picture, document_.state}));
      case IDM_REDO:
        return ShowStep("Redid ", history_.Redo({document_.picture, document_.state}));
      case IDM_REPEAT:
        if (lastEffect_) RunEffectOf(*lastEffect_, true);
        return;
      case IDM_RESHOW:
        if (lastEffect_) RunEffectOf(*lastEffect_);
        return;
      default:
        if (id >= IDM_EFFECT && id < IDM_EFFECT + plugins_.size())
          return RunEffectOf(id - IDM_EFFECT);
        if (id >= IDM_RECENT && id < IDM_RECENT + recent_.paths().size())
          return OpenRecent(recent_.paths()[id - IDM_RECENT]);
    }
  }

  // Ctrl with a letter, and Shift where the menu shows it: each shortcut
  // takes exactly the modifiers it names, so Ctrl+Shift+S is never Save.
  bool Shortcut(USHORT flags, USHORT ch) {
    if ((flags & (KC_CTRL | KC_ALT | KC_KEYUP)) != KC_CTRL || !(flags & KC_CHAR)) return false;
    struct Key {
      char letter;
      bool shift;
      USHORT command;
    };
    static constexpr Key kShortcuts[] = {
        {'o', false, IDM_OPEN}, {'s', false, IDM_SAVE},   {'s', true, IDM_SAVEAS},
        {'q', false, IDM_QUIT}, {'z', false, IDM_UNDO},   {'z', true, IDM_REDO},
        {'y', false, IDM_REDO}, {'f', false, IDM_REPEAT}, {'f', true, IDM_RESHOW}};
    const bool shift = (flags & KC_SHIFT) != 0;
    for (const Key& key : kShortcuts) {
      if (ch < 0x80 && std::tolower(ch) == key.letter && shift == key.shift) {
        Command(key.command);
        return true;
      }
    }
    return false;
  }

  void Open() {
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
      document_ = Document(
          session_.OpenPicture(file, FileProgress("Opening " + file.filename().string() + "...")),
          NewState());
      notice_ = ReadWarnings(document_.picture);
      history_.Clear();
      lastStep_.clear();
    } catch (const SessionError& e) {
      ShowDocument();
      return Tell(e.what(), "Open");
    }
    OnDisk(file);
    ShowDocument();
  }

  // Each true when the picture was written.
  bool Save() {
    if (!document_.file) return SaveAs();
    const auto format = FormatOf(*document_.file, "Save");
    return format && WriteTo(*document_.file, *format, "Save");
  }

  // A file that is there is written over only when the person says so;
  // otherwise the name is asked again. The type chosen is the format, and
  // a JPEG's quality is kept for the saves after it.
  bool SaveAs() {
    const std::vector<OfferedType> offered = WrittenTypes(writing_.jpegQuality);
    pm::FileDialogOptions dialog;
    dialog.mode = pm::FileDialogMode::SaveAs;
    for (const OfferedType& o : offered) dialog.types.push_back(o.type);
    dialog.name = document_.file ? document_.file->filename().string() : "picture.png";
    const auto current =
        document_.file ? image::FormatFromExtension(*document_.file) : std::nullopt;
    for (size_t i = 0; i < offered.size(); ++i)
      if (current == offered[i].format) dialog.type = i;
    for (;;) {
      const std::optional<pm::FileDialogResult> chosen = ChooseFile(dialog);
      if (!chosen) return false;
      const fs::path& file = chosen->path;
      const image::Format format = offered.at(chosen->type).format;
      if (chosen->quality) writing_.jpegQuality = *chosen->quality;
      if (FileIsThere(file) &&
          Ask(DLG_REPLACE, {"Save As", "Replace " + file.filename().string() + "?",
                            "It is already in " + FolderOf(file) + ".", DID_CANCEL}) !=
              ID_REPLACE) {
        dialog.folder = file.parent_path();
        dialog.name = file.filename().string();
        dialog.type = chosen->type;
        continue;
      }
      return WriteTo(file, format, "Save As");
    }
  }

  static std::string FolderOf(const fs::path& file) {
    std::error_code error;
    const fs::path folder = fs::absolute(file, error).lexically_normal().parent_path();
    return error ? file.parent_path().string() : folder.string();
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
      notice_ = session_
                    .WritePicture(document_.picture, file, format, writing_,
                                  FileProgress("Saving " + file.filename().string() + "..."))
                    .value_or("");
    } catch (const SessionError& e) {
      ShowDocument();
      Tell(e.what(), caption);
      return false;
    }
    document_.file = file;
    document_.savedState = document_.state;
    OnDisk(file);
    ShowDocument();
    return true;
  }

  void Quit() {
    if (!SettleChanges("Quit")) return;
    quitting_ = true;
    WinPostMsg(frame_, WM_QUIT, 0, 0);
  }

  // After Undo or Redo: the status line names the step taken, if one was.
  void ShowStep(const char* done, const std::optional<std::string>& name) {
    if (!name) return;
    ShowStepDone(done, *name);
    ShowDocument();
  }

  uint64_t NewState() { return ++lastState_; }

  // Steps are let go until the effect's pictures fit beside what the editor
  // holds, within its budget, and the status line tells what went. With no
  // history left the effect runs all the same: the budget is the history's,
  // never a reason for the apply to fail.
  void MakeRoomForEffect() {
    const EditHistory::Dropped dropped = history_.MakeRoom(
        EffectBytesFor(document_.picture), document_.picture, options_.historyMemory);
    if (!dropped.redo && !dropped.undo) return;
    notice_ = DroppedText(dropped) + " to make room for the effect";
    ShowDocument();
  }

  // The status line's word for the step just taken.
  void ShowStepDone(const char* done, const std::string& name) {
    lastStep_ = name.empty() ? "" : done + name;
  }

  // The effect's dialog over the window; or, repeating, the dialog used at
  // once where it does not show, as the command line uses it.
  void RunEffectOf(size_t effect, bool repeat = false) {
    const Plugin& plugin = plugins_[effect];
    const std::string caption = MenuTextAsName(plugin.menuText);
    KeepCopy();
    MakeRoomForEffect();
    std::optional<EffectPicture> effectPicture;
    try {
      effectPicture.emplace(document_);
    } catch (const std::bad_alloc&) {
      return Tell("Not enough memory for a picture of " + SizeInPixels(document_.picture) + ".",
                  caption.c_str());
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
      return Tell(outcome.problem, caption.c_str());
    }
    if (outcome.kind == RunOutcome::Kind::Applied) {
      try {
        // Kept for undo before anything changes: a copy that cannot be made
        // leaves the picture as it was.
        history_.Keep(document_.picture, document_.state, caption);
        effectPicture->PutDelivered(document_.picture);
        document_.state = NewState();
        lastEffect_ = effect;
        ShowStepDone("Applied ", caption);
      } catch (const std::bad_alloc&) {
        Tell("Not enough memory to keep the picture before the effect; it is left as it was.",
             caption.c_str());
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

  // ---- What outlives the editor: recovery copies, recent pictures ----------

  void UseStateFolder() {
    const std::optional<fs::path> state = UserStateFolder();
    if (!state) {
      AddNotice("no recovery copies: no home folder");
      return;
    }
    recent_ = RecentFiles(*state / "recent");
    if (document_.file) Remember(*document_.file);
    try {
      recovery_.emplace(RecoverySlot::Make(RecoveryFolder(*state)));
      recoveryFolder_ = RecoveryFolder(*state);
    } catch (const RecoveryError& e) {
      AddNotice(std::string("no recovery copies: ") + e.what());
    }
  }

  void AddNotice(const std::string& text) { notice_ += (notice_.empty() ? "" : "; ") + text; }

  // Before an effect runs: a picture with changes is kept whole, so that a
  // plug-in that crashes the editor loses none of them; one without needs
  // no copy, and an old one would offer changes since undone.
  void KeepCopy() {
    if (!recovery_) return;
    if (!document_.changed()) return LetGoOfCopy();
    if (copiedState_ == document_.state) return;  // kept for an effect before
    try {
      recovery_->Keep(document_);
      copiedState_ = document_.state;
    } catch (const RecoveryError& e) {
      AddNotice(std::string("no recovery copy kept: ") + e.what());
    } catch (const std::bad_alloc&) {
      AddNotice("no recovery copy kept: not enough memory");
    }
  }

  // The picture was saved, or let go of.
  void LetGoOfCopy() {
    if (recovery_) recovery_->Remove();
    copiedState_ = 0;
  }

  // The picture shown is the one in `file` now, opened or saved: it needs
  // no copy, and goes first on the Recent list.
  void OnDisk(const fs::path& file) {
    LetGoOfCopy();
    Remember(file);
  }

  // Quit lets the picture go as the person chose; with the loop ended any
  // other way (the screen's input gone), the picture as it is now is kept
  // for the next start.
  void AfterTheLoop() {
    if (quitting_ || !document_.changed()) return LetGoOfCopy();
    KeepCopy();
  }

  // The copies other editors left, one question each, newest first, until
  // one is opened; those answered Later are asked of again next time.
  void OfferRecovery() {
    if (!recoveryFolder_) return;
    for (RecoverySlot& slot : RecoverySlot::FindLeft(*recoveryFolder_)) {
      const std::string name =
          slot.file() ? slot.file()->filename().string() : std::string("the sample picture");
      char kept[64] = "";
      std::tm local{};
      const std::time_t when = slot.kept();
      if (localtime_r(&when, &local)) std::strftime(kept, sizeof kept, "%Y-%m-%d %H:%M", &local);
      const USHORT answer =
          Ask(DLG_RECOVER,
              {"Recover", "Open the copy of " + name + " that was not saved?",
               std::string("The editor ended with its changes (kept ") + kept + ").", ID_OPENCOPY});
      if (answer == ID_DISCARD) slot.Remove();
      if (answer == ID_OPENCOPY && OpenCopy(slot)) return;
    }
  }

  // The copy in place of the picture shown, under the name of the file it
  // came from, changed (no state is the one saved); the slot becomes this
  // editor's, so the copy stays until the picture is saved or let go.
  bool OpenCopy(RecoverySlot& slot) {
    const std::string name = slot.file() ? slot.file()->string() : std::string("the sample");
    try {
      document_ = Document(slot.Read(image::ReadOptions{options_.maxPixels}), NewState());
    } catch (const RecoveryError& e) {
      Tell("The copy of " + name + " cannot be opened: " + e.what() + ".", "Recover");
      return false;
    }
    document_.savedState = 0;  // states are numbered from 1
    history_.Clear();
    recovery_ = std::move(slot);
    copiedState_ = document_.state;
    notice_ = "recovered, not saved yet";
    ShowDocument();
    return true;
  }

  // A picture opened or saved goes first on the Recent list.
  void Remember(const fs::path& file) {
    if (const auto problem = recent_.Add(file)) Warn(*problem);
    ShowRecent();
  }

  // A menu text shows "~" marks as "~~".
  static std::string MenuLiteral(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '~' ? std::string("~~") : std::string(1, c);
    return out;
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
    const std::vector<fs::path>& paths = recent_.paths();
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
    std::error_code error;
    if (!fs::exists(file, error)) {
      Tell(file.string() + " is not there any more; it is taken off the Recent list.", "Open");
      if (const auto problem = recent_.Remove(file)) Warn(*problem);
      return ShowRecent();
    }
    if (SettleChanges("Open")) OpenFile(file);
  }

  // Only while nothing else is under way: a drop while a box asks or an
  // effect runs is let go.
  void OpenDropped() {
    const std::optional<fs::path> file = std::exchange(dropped_, std::nullopt);
    if (!file || busy_ || !WinIsWindowEnabled(frame_)) return;
    notice_.clear();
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

  void AddViewMenu() {
    const HWND view = AddPullDown(menuBar_, IDM_VIEW, "~View");
    AddItem(view, IDM_ZOOMIN, "Zoom ~In\tCtrl++");
    AddItem(view, IDM_ZOOMOUT, "Zoom ~Out\tCtrl+-");
    AddItem(view, 0, "", MIS_SEPARATOR);
    AddItem(view, IDM_ZOOMFIT, "~Fit in Window\tCtrl+0");
    AddItem(view, IDM_ZOOM100, "~Actual Pixels, 100 %\tCtrl+1");
    AddItem(view, 0, "", MIS_SEPARATOR);
    AddItem(view, IDM_COMPARE, kCompareText);
  }

  static constexpr const char* kCompareText = "~Compare with Original";
  static constexpr const char* kEndCompareText = "End ~Compare";

  // The picture before the last effect: the one Undo brings back.
  ShownPicture PictureBefore() const {
    if (!history_.CanUndo()) return {};
    return {history_.BeforeLastStep(), history_.StateBeforeLastStep()};
  }

  bool ViewCommand(USHORT id) {
    switch (id) {
      case IDM_ZOOMIN:
        pictureView_.ZoomIn();
        break;
      case IDM_ZOOMOUT:
        pictureView_.ZoomOut();
        break;
      case IDM_ZOOMFIT:
        pictureView_.ZoomToFit();
        break;
      case IDM_ZOOM100:
        pictureView_.ZoomTo(1);
        break;
      case IDM_COMPARE:
        SetComparing(!pictureView_.Comparing());
        break;
      default:
        return false;
    }
    ViewChanged();
    return true;
  }

  void SetComparing(bool comparing) {
    comparing = comparing && PictureBefore().picture;
    pictureView_.SetComparing(comparing);
    WinSendMsg(menuBar_, MM_SETITEMTEXT, MPFROMSHORT(IDM_COMPARE),
               MPFROMP(comparing ? kEndCompareText : kCompareText));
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
    pictureView_.Draw(target, {&document_.picture, document_.state}, PictureBefore());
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

  // The view's keys, with the client's focus: the zoom's shortcuts, + and -,
  // the arrows and the page keys to scroll, Space held to drag the picture,
  // Backslash held for the picture before.
  bool ViewKey(USHORT flags, USHORT ch, USHORT vk) {
    if (busy_) return false;
    const bool up = (flags & KC_KEYUP) != 0, ctrl = (flags & KC_CTRL) != 0;
    const bool shift = (flags & KC_SHIFT) != 0;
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
    if ((flags & KC_CHAR) && ctrl) {
      // Ctrl++ is Ctrl with Shift and = on many keyboards.
      if (ch == '+' || ch == '=') return ViewCommand(IDM_ZOOMIN);
      if (shift) return false;
      if (ch == '-') return ViewCommand(IDM_ZOOMOUT);
      if (ch == '0') return ViewCommand(IDM_ZOOMFIT);
      if (ch == '1') return ViewCommand(IDM_ZOOM100);
      return false;
    }
    if ((flags & KC_CHAR) && !(flags & KC_VIRTUALKEY)) {
      if (ch == '+') return ViewCommand(IDM_ZOOMIN);
      if (ch == '-') return ViewCommand(IDM_ZOOMOUT);
      return false;
    }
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
    Editor* e = current;
    if (e && hwnd == e->client_) {
      try {
        switch (msg) {
          case WM_SIZE:
            e->Layout();
            return 0;
          case WM_COMMAND:
            e->Command(SHORT1FROMMP(mp1));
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
            if (e->Shortcut(SHORT1FROMMP(mp1), SHORT1FROMMP(mp2))) return MRFROMLONG(TRUE);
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
    Editor* e = current;
    if (e && (msg == WM_COMMAND || msg == WM_CLOSE) && e->client_)
      return WinSendMsg(e->client_, msg, mp1, mp2);
    return e && e->frameProc_ ? e->frameProc_(hwnd, msg, mp1, mp2)
                              : WinDefWindowProc(hwnd, msg, mp1, mp2);
  }

  // The view draws the picture when it is painted, and takes the mouse.
  static MRESULT ViewProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Editor* e = current;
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

  static inline Editor* current = nullptr;

  const EditorOptions& options_;
  HAB anchor_;
  Session session_;
  image::WriteOptions writing_;  // the session's, with the last JPEG quality chosen
  std::vector<Plugin> plugins_;
  Document document_;
  EditHistory history_;
  uint64_t lastState_ = 0;
  // This editor's recovery copy, and where copies are kept; none when they
  // cannot be.
  std::optional<RecoverySlot> recovery_;
  std::optional<fs::path> recoveryFolder_;
  uint64_t copiedState_ = 0;  // the state the copy holds; 0: none
  RecentFiles recent_;
  std::optional<fs::path> dropped_;   // to be opened
  bool quitting_ = false;             // by Quit, the picture's changes settled
  std::optional<size_t> lastEffect_;  // in plugins_: what Repeat and Re-show run
  std::string lastStep_;              // "Applied Quvo Render Bars", in the status line
  // Told in the status line after the picture's name until the next command.
  std::string notice_;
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
