// What the editor's commands and questions do: opening, saving and writing
// over, Undo and Redo, the effects, the recent pictures and the files
// dropped, each on the document and told in the window.
#include "editor/editor.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "editor/editor_ids.h"
#include "editor/editor_question.h"
#include "editor/window.h"
#include "image/formats.h"
#include "user_state.h"

namespace quvo::host {

namespace {

namespace fs = std::filesystem;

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
  std::vector<OfferedType> offered;
  for (const image::FileType& type : image::FileTypes())
    if (type.written)
      offered.push_back({type.format,
                         {type.label, type.extensions,
                          type.takesQuality ? std::optional(jpegQuality) : std::nullopt}});
  return offered;
}

std::vector<pm::FileType> ReadTypes() {
  std::vector<pm::FileType> types;
  for (const image::FileType& type : image::FileTypes())
    types.push_back({type.label, type.extensions});
  return types;
}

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

void Editor::Prepare() {
  try {
    plugins_ = session_.LoadPlugins();
    document_.Open(session_.OpenPicture(options_.input));
  } catch (const SessionError& e) {
    throw EditorError(e.what());
  }
  document_.UseStateFolder(UserStateFolder());
  document_.UseCacheFolder(UserCacheFolder());
}

void Editor::Run() {
  MakeWindow();
  if (document_.OfferRecovery(*this)) ShowDocument();
  pm::RunMessageLoop(anchor_);
  document_.AfterTheLoop();
}

void Editor::Dropped(const std::string& path) {
  if (dropped_ || !client_) return;  // one file of those dropped together
  dropped_ = fs::path(path);
  WinPostMsg(client_, WM_OPENDROPPED, 0, 0);
}

void Editor::DisplayLost() {
  document_.AfterTheLoop();
  std::fprintf(stderr, "quvo-host: the display went away%s\n",
               document_.KeptForNextStart()
                   ? "; the picture's changes are kept and offered at the next start"
                   : "");
}

void Editor::Tell(const std::string& text, const std::string& caption) {
  WinMessageBox(HWND_DESKTOP, frame_, text.c_str(), caption.c_str(), 0,
                MB_OK | MB_ERROR | MB_MOVEABLE);
}

Asker::Unsaved Editor::AskUnsaved(const std::string& caption, const std::string& question) {
  switch (Ask(frame_, DLG_UNSAVED, {caption, question, {}, ID_SAVE})) {
    case ID_SAVE:
      return Unsaved::Save;
    case ID_DONTSAVE:
      return Unsaved::DontSave;
    default:
      return Unsaved::Cancel;
  }
}

bool Editor::AskReplace(const std::string& question, const std::string& detail) {
  return Ask(frame_, DLG_REPLACE, {"Save As", question, detail, DID_CANCEL}) == ID_REPLACE;
}

Asker::Recover Editor::AskRecover(const std::string& question, const std::string& detail) {
  switch (Ask(frame_, DLG_RECOVER, {"Recover", question, detail, ID_OPENCOPY})) {
    case ID_OPENCOPY:
      return Recover::Open;
    case ID_DISCARD:
      return Recover::Discard;
    default:
      return Recover::Later;
  }
}

bool Editor::SettleChanges(const char* caption) {
  return document_.MayLetGo(caption, *this, [this] { return SaveWhole(); });
}

std::optional<pm::FileDialogResult> Editor::ChooseFile(pm::FileDialogOptions options) {
  if (options.folder.empty() && document_.file()) options.folder = document_.file()->parent_path();
  return pm::FileDialog(frame_, options);
}

void Editor::RunCommand(USHORT id) {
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

void Editor::Open() {
  if (!SettleChanges("Open")) return;
  pm::FileDialogOptions dialog;
  dialog.mode = pm::FileDialogMode::Open;
  dialog.types = ReadTypes();
  const std::optional<pm::FileDialogResult> chosen = ChooseFile(dialog);
  if (!chosen) return;
  OpenFile(chosen->path);
}

void Editor::OpenFile(const fs::path& file) {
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

bool Editor::SaveWhole() {
  if (!document_.file()) return SaveAsChosen();
  const auto format = FormatOf(*document_.file(), "Save");
  return format && WriteTo(*document_.file(), *format, "Save");
}

bool Editor::SaveAsChosen() {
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

std::optional<image::Format> Editor::FormatOf(const fs::path& file, const char* caption) {
  const auto format = image::FormatFromExtension(file);
  if (!format)
    Tell("Cannot tell the format of " + file.string() + " from its name: use " +
             image::WritableExtensions() + ".",
         caption);
  return format;
}

bool Editor::WriteTo(const fs::path& file, image::Format format, const char* caption) {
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

void Editor::Quit() {
  if (!document_.Quit(*this, [this] { return SaveWhole(); })) return;
  WinPostMsg(frame_, WM_QUIT, 0, 0);
}

void Editor::Undo() {
  const bool took = [&] {
    const Busy busy(*this);
    return document_.Undo(FileProgress("Undoing " + document_.history().UndoName() + "..."));
  }();
  if (took) ShowDocument();
}

void Editor::Redo() {
  const bool took = [&] {
    const Busy busy(*this);
    return document_.Redo(FileProgress("Redoing " + document_.history().RedoName() + "..."));
  }();
  if (took) ShowDocument();
}

void Editor::Repeat() {
  if (document_.lastEffect()) RunEffectOf(*document_.lastEffect(), true);
}

void Editor::Reshow() {
  if (document_.lastEffect()) RunEffectOf(*document_.lastEffect());
}

void Editor::RunEffectOf(size_t effect, bool repeat) {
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

image::ProgressCallback Editor::FileProgress(std::string doing) {
  return [this, doing = std::move(doing)](double done) {
    ShowProgress(doing, static_cast<LONG>(done * 100));
  };
}

void Editor::OnDisk(const fs::path& file) {
  document_.OnDisk(file);
  ShowRecent();
}

void Editor::OpenRecent(fs::path file) {
  if (!document_.StillThere(file, *this)) return ShowRecent();
  if (SettleChanges("Open")) OpenFile(file);
}

void Editor::OpenDropped() {
  const std::optional<fs::path> file = std::exchange(dropped_, std::nullopt);
  if (!file || busy_ || !WinIsWindowEnabled(frame_)) return;
  document_.SetNotice("");
  if (SettleChanges("Open")) OpenFile(*file);
}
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
