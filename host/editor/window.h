// The editor: the document shown in a window. What its commands and
// questions do is in editor.cpp; the window's procedures, its menus made
// from the commands' records, the layout, the status line, the keys and the
// mouse are in window.cpp. The window finds its editor in the client's user
// word.
#pragma once

#include <pmhost.h>
#include <pmwin.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/commands.h"
#include "editor/document.h"
#include "editor/editor.h"
#include "plugins.h"
#include "session.h"
#include "view/picture_view.h"

namespace quvo::host {

// The view's keys that are no command (ViewKey takes them), as Help > Keys
// names them.
std::span<const ViewKeyUse> ViewKeys();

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
  void Prepare();
  // The state folder taken (recent pictures, recovery copies), the window
  // shown, copies other editors left offered, and the person's
  // commands taken until Quit (or the screen's input ends).
  void Run();

  // A file dropped on the screen's window, as the screen takes it: opened
  // once the editor is idle again.
  void Dropped(const std::string& path);

  // The display went away: nothing can be shown or asked any more, and the
  // program ends at once. Changes are kept as when the loop ends without
  // Quit, and the person is told where they went.
  void DisplayLost();

  // The pointer left the screen's window: no pixel is under it.
  void PointerLeft() { ShowPointer(std::nullopt); }

 private:
  using path = std::filesystem::path;
  static constexpr const char* kProgram = "quvo-host";
  // Posted to the client when a file has been dropped on the window.
  static constexpr ULONG WM_OPENDROPPED = WM_USER + 1;

  // ---- The window (window.cpp) ---------------------------------------------

  void MakeWindow();
  HWND AddPullDown(HWND bar, USHORT id, const char* text);

  // Returns the item's place in the menu.
  static SHORT AddItem(HWND menu, USHORT id, const char* text, USHORT style = MIS_TEXT,
                       SHORT at = MIT_END);

  // Each pull-down with its commands' items, the File menu's recent
  // pictures after Save As, and an item for each plug-in found.
  void MakeMenus();

  void AddEffects(HWND effects);

  void Enable(USHORT id, bool enabled);

  // The items that name the step each would take (Undo and Redo the step
  // next in their history, Repeat and Re-show the last effect applied), and
  // each enabled when it can be used.
  void ShowItems();

  void Layout();
  // The bar in the status line, and Cancel beside it while the work can be
  // stopped.
  void PlaceProgress();

  // The picture shown anew (opened, changed, or the window resized): a
  // picture of another size shows whole; Compare goes with the picture
  // before.
  void DrawPicture();

  // The status line's text; where it is too long for the line, its first
  // `name` bytes (the file's name) give up their middle first, so that what
  // follows ("(changed)") stays in sight.
  void ShowStatus(const std::string& text, size_t name = 0);
  void FitStatus();
  // The pixel under the pointer, in its part of the status line, while the
  // pointer is over the picture (`at`, a view point; none: not over the
  // view); told again as the view or the picture changes under it.
  void ShowPointer(std::optional<POINTL> at);
  void PlaceStatus();
  // The status line, the title (the screen's, the frame filling it), the
  // items and the picture for the document as it is.
  void ShowDocument();

  // The key's command, if it gives one; the view's keys are left to others
  // while long work is under way.
  bool CommandKey(USHORT flags, USHORT ch);

  // Called from inside long work as it goes: the status line says what is
  // being done, `percent` of it (-1 when done) shows in the bar, and the
  // screen is redrawn (following the window's size), but nothing the person
  // does is taken until the work returns (nothing but Esc or a click on
  // Cancel, which stop work that can be stopped). Drawing the screen takes
  // far longer than a step of the work, so the screen is shown again only
  // when the bar has moved and refreshEvery has passed since the last time,
  // and when the bar is first shown and full.
  void ShowProgress(const std::string& doing, LONG percent);

  // The File menu's recent pictures, after Save As: "1 photo.jpg" with its
  // folder at the right, the home folder as "~", a long one cut at its
  // start.
  void ShowRecent();

  void MakeViewControls();

  // The picture before the last effect: the one Undo brings back.
  ShownPicture PictureBefore() const;

  void ZoomIn() override { pictureView_.ZoomIn(); }
  void ZoomOut() override { pictureView_.ZoomOut(); }
  void ZoomToFit() override { pictureView_.ZoomToFit(); }
  void ZoomToActual() override { pictureView_.ZoomTo(1); }
  void ToggleCompare() override { SetComparing(!pictureView_.Comparing()); }

  void SetComparing(bool comparing);

  // Help > Keys: every command's keys and the view's own.
  void ShowKeys() override;

  // The view's windows placed for the view's zoom and scroll (the scroll
  // bars shown where the picture is larger than the view), its zoom told,
  // and the picture drawn again.
  void ViewChanged();

  static void Place(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy);
  static void ShowBar(HWND bar, const ScrollBarSettings& s, LONG x, LONG y, LONG cx, LONG cy);
  void PaintView();
  void Scrolled(bool horizontal, USHORT command, SHORT pos);
  void ScrollView(LONG dx, LONG dy);

  // Holding Backslash shows the picture before the last effect whole.
  void HoldBefore(bool hold);

  // The view's keys that are no command, with the client's focus: the
  // arrows and the page keys to scroll, Space held to drag the picture,
  // Backslash held for the picture before.
  bool ViewKey(USHORT flags, USHORT ch, USHORT vk);

  // The mouse over the view: the wheel scrolls (Shift: across) or with Ctrl
  // zooms about the pointer; the middle button, or the left with Space
  // held, drags the picture; the left drags the compare divider.
  std::optional<MRESULT> ViewMouse(ULONG msg, MPARAM mp1, MPARAM mp2);

  // The client takes the commands, the keys, the scroll bars and the
  // window's size.
  static MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

  // Commands from the menu bar and the screen's close reach the frame; the
  // client handles them.
  static MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

  // The view draws the picture when it is painted, and takes the mouse.
  static MRESULT ViewProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

  // ---- What the commands and the questions do (editor.cpp) -----------------

  // The document's questions as the editor's dialogs, and what goes wrong
  // in a message box over the window.
  void Tell(const std::string& text, const std::string& caption) override;
  Unsaved AskUnsaved(const std::string& caption, const std::string& question) override;
  bool AskReplace(const std::string& question, const std::string& detail) override;
  Recover AskRecover(const std::string& question, const std::string& file,
                     const std::string& detail, Recover preferred) override;
  bool AskFlatten(const std::string& question) override;

  // Before the picture is let go: true when nothing unsaved would be lost,
  // when the person saved it (Save As for the sample), or chose not to.
  bool SettleChanges(const char* caption);

  // The standard file dialog over the window: a folder beside the
  // picture's, or the last one used.
  std::optional<pm::FileDialogResult> ChooseFile(pm::FileDialogOptions options);

  // A menu item's or a key's command; none while long work is under way.
  // The commands on the view alone leave the notice as it is.
  void RunCommand(USHORT id);

  void Open() override;

  // The picture in `file` in place of the one shown, whose changes have
  // been settled.
  void OpenFile(const path& file);

  // Nothing to do while nothing has changed since the picture was opened
  // or saved.
  void Save() override {
    if (document_.changed()) SaveWhole();
  }
  void SaveAs() override { SaveAsChosen(); }

  // Each true when the picture's changes were written. A file of a format
  // that is only read, or in a folder that cannot be written, is chosen
  // again with Save As.
  bool SaveWhole();

  // A file that is there is written over only when the person says so;
  // otherwise the name is asked again. The type chosen is the format, and
  // a JPEG's quality is kept for the saves after it. `reason`: why the
  // dialog opened, in its line.
  bool SaveAsChosen(const std::string& reason = {});

  // The session's writing, at the JPEG file's own quality and subsampling
  // where the command line gave none.
  image::WriteOptions WritingOverFile() const;
  // Why `file`'s folder cannot be written to, if it cannot.
  static std::optional<std::string> FolderNotWritable(const path& file);

  std::optional<image::Format> FormatOf(const path& file, const char* caption);
  // A picture with transparent pixels goes into a format without alpha
  // only flattened, when the person says so: an export (false), since the
  // file holds less than the picture. A write that fails is told, or with
  // `refused` given, its reason put there for Save As to show.
  bool WriteTo(const path& file, image::Format format, const char* caption,
               const image::WriteOptions& writing, std::string* refused = nullptr);
  void Quit() override;

  // After Undo or Redo: the status line names the step taken, if one was.
  void Undo() override;
  void Redo() override;
  // The last effect again: with its last settings, or its dialog shown.
  void Repeat() override;
  void Reshow() override;
  void Fade() override;
  // The last effect faded as `blending` says, a step of the history.
  void FadeLastEffect(const compose::Blending& blending);

  // The effect's dialog over the window; or, repeating, the dialog used at
  // once where it does not show, as the command line uses it.
  void RunEffectOf(size_t effect, bool repeat = false);

  // Long work on the editor's own thread (an effect, a read, a write): no
  // command is taken while it lasts, and its bar goes when it ends. A read
  // or a write can be stopped: Cancel shows beside the bar.
  class Busy {
   public:
    explicit Busy(Editor& editor, bool stoppable = false) : editor_(editor) {
      editor_.busy_ = true;
      editor_.progressShown_ = -1;
      editor_.stoppable_ = stoppable;
      editor_.stopAsked_ = false;
    }
    ~Busy() {
      editor_.busy_ = false;
      editor_.stoppable_ = false;
      WinShowWindow(editor_.progress_, FALSE);
      WinShowWindow(editor_.cancel_, FALSE);
      editor_.PlaceStatus();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    Editor& editor_;
  };

  // A read's or a write's progress, shown as an apply's; it stops the work
  // (throws image::Stopped) once the person asked.
  image::ProgressCallback FileProgress(std::string doing);

  // The picture shown is the one in `file` now: first on the Recent list.
  void OnDisk(const path& file);

  // A picture that is gone is told of and taken off the list before
  // anything is asked.
  void OpenRecent(path file);

  // Only while nothing else is under way: a drop while a box asks or an
  // effect runs is let go.
  void OpenDropped();

  const EditorOptions& options_;
  HAB anchor_;
  Session session_;
  image::WriteOptions writing_;  // the session's, with the last JPEG quality chosen
  std::vector<Plugin> plugins_;
  // Modules that failed to register apart, told once the window is there.
  std::vector<Session::LeftOut> leftOut_;
  Document document_;
  std::optional<path> dropped_;  // to be opened
  bool busy_ = false;
  bool stoppable_ = false;  // the work under way can be stopped
  bool stopAsked_ = false;  // and the person asked for it
  LONG progressShown_ = -1;
  std::chrono::steady_clock::time_point lastRefresh_;
  HWND frame_ = NULLHANDLE;
  HWND client_ = NULLHANDLE;
  PFNWP frameProc_ = nullptr;
  HWND menuBar_ = NULLHANDLE;
  HWND fileMenu_ = NULLHANDLE;
  SHORT recentAt_ = 0;  // the place of the first recent picture in the File menu
  HWND view_ = NULLHANDLE;
  // What Fade last kept, which Repeat applies again after its effect; none
  // when the last effect run from its menu was not faded.
  std::optional<compose::Blending> repeatFade_;
  compose::Blending fadeChoice_;  // what the Fade dialog opens on
  HWND status_ = NULLHANDLE;
  std::string statusText_;  // whole, as ShowStatus was given it
  size_t statusName_ = 0;
  HWND progress_ = NULLHANDLE;
  HWND cancel_ = NULLHANDLE;  // beside the bar, while a read or a write can be stopped
  // The view's zoom, scroll and drawing, its scroll bars and its part of
  // the status line; what the mouse is dragging in it.
  PictureView pictureView_;
  HWND horizontalBar_ = NULLHANDLE;
  HWND verticalBar_ = NULLHANDLE;
  HWND zoom_ = NULLHANDLE;
  HWND pointer_ = NULLHANDLE;        // the pixel under the pointer, before the zoom
  std::optional<POINTL> pointerAt_;  // where the pointer is over the view
  enum class Drag { None, Picture, Divider } drag_ = Drag::None;
  POINTL dragAt_{};
  ULONG dragButton_ = 0;  // the release that ends the drag
  bool spaceHeld_ = false;
};

}  // namespace quvo::host
