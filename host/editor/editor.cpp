// What the editor's commands and questions do: opening, saving and writing
// over, Undo and Redo, the effects, the recent pictures and the files
// dropped, each on the document and told in the window.
#include "editor/editor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "compose/compose.h"
#include "editor/editor_ids.h"
#include "editor/editor_question.h"
#include "editor/hung_effect.h"
#include "editor/saving.h"
#include "editor/window.h"
#include "editor/window_place.h"
#include "image/formats.h"
#include "posix/posix_file.h"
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
  // Carried beside the dialog's own row so that the index the dialog hands back can be turned into
  // a format again; SaveAsChosen depends on both lists having the same order.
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
    // Thrown before SetBackend is reached, and a constructor that throws gets no destructor call,
    // so the presentation in use stays as it was.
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

// RunEditor calls this before the screen is opened, so a picture that cannot be opened ends the
// start with an EditorError and no window. What went into leftOut_ waits until Run has a window to
// tell it in.
void Editor::Prepare() {
  try {
    plugins_ = session_.LoadPlugins(leftOut_);
    document_.Open(session_.OpenPicture(options_.input));
  } catch (const SessionError& e) {
    throw EditorError(e.what());
  }
}

void Editor::Run() {
  // Only an editor that shows its window puts its picture on the recent
  // list, keeps recovery copies and a cache of its history.
  document_.UseStateFolder(UserStateFolder());
  document_.UseCacheFolder(UserCacheFolder());
  // The messages and the recovery question below are owned by frame_, so the window has to be made
  // before them.
  MakeWindow();
  document_.TellWhatIsNotKept(*this);
  for (const Session::LeftOut& module : leftOut_)
    Tell(module.file.string() + " is left out of the Effects menu: " + module.why + ".", "Effects");
  if (document_.OfferRecovery(*this)) ShowDocument();
  pm::RunMessageLoop(anchor_);
  document_.AfterTheLoop();
}

void Editor::Dropped(const std::string& path) {
  // The path is held until OpenDropped takes it. Of three files dropped together the first is kept
  // and the other two return here.
  if (dropped_ || !client_) return;  // one file of those dropped together
  dropped_ = fs::path(path);
  // Posting only queues the message: opening, with its questions and its progress, runs later from
  // the message loop and not inside the drop callback.
  WinPostMsg(client_, WM_OPENDROPPED, 0, 0);
}

void Editor::DisplayLost() {
  // Run first, so that KeptForNextStart below is asked after the document has finished. The result
  // goes to stderr because a message box would need the display that is gone.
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
    // Whatever else Ask returns counts as Cancel, the answer that lets go of nothing. AskRecover
    // treats its default the same way with Later.
    default:
      return Unsaved::Cancel;
  }
}

bool Editor::AskFlatten(const std::string& question) {
  return Ask(frame_, DLG_FLATTEN, {"Save", question, {}, ID_FLATTEN}) == ID_FLATTEN;
}

bool Editor::AskReplace(const std::string& question, const std::string& detail) {
  // The last value is the button that has the focus first: Cancel, so that pressing Enter without
  // reading does not replace a file.
  return Ask(frame_, DLG_REPLACE, {"Save As", question, detail, DID_CANCEL}) == ID_REPLACE;
}

Asker::Recover Editor::AskRecover(const std::string& question, const std::string& file,
                                  const std::string& detail, Recover preferred) {
  const USHORT focus = preferred == Recover::Discard ? ID_DISCARD : ID_OPENCOPY;
  switch (Ask(frame_, DLG_RECOVER, {"Recover", question, file, focus, detail})) {
    case ID_OPENCOPY:
      return Recover::Open;
    case ID_DISCARD:
      return Recover::Discard;
    default:
      return Recover::Later;
  }
}

// False means the caller must not replace the document. SaveWhole is handed over as the way to
// save, and its own false, for a save given up or only a flattened copy written, keeps the changes
// from being counted as saved.
bool Editor::SettleChanges(const char* caption) {
  return document_.MayLetGo(caption, *this, [this] { return SaveWhole(); });
}

std::optional<pm::FileDialogResult> Editor::ChooseFile(pm::FileDialogOptions options) {
  // Only an empty folder is filled in: the one SaveAsChosen sets after a declined replacement
  // stands.
  if (options.folder.empty() && document_.file()) options.folder = document_.file()->parent_path();
  return pm::FileDialog(frame_, options);
}

void Editor::RunCommand(USHORT id) {
  if (busy_) return;
  const Command* command = CommandWithId(id);
  // Commands on the view return before the notice is cleared, so the last message stays readable
  // while the person changes how the picture is shown.
  if (command && command->onView) {
    command->run(*this);
    return ViewChanged();
  }
  document_.SetNotice("");
  if (command) return command->run(*this);
  // Menu ids are a base plus an index. With three effects, IDM_EFFECT to IDM_EFFECT + 2 run
  // effects 0 to 2, and IDM_EFFECT + 3 falls through. The upper bound is what keeps the index
  // valid for plugins_ in RunEffectOf.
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

// Callers settle unsaved changes first; nothing is asked here. The document is replaced only once
// OpenPicture has returned, so a read that fails or is stopped leaves the picture shown in place.
void Editor::OpenFile(const fs::path& file) {
  try {
    // Busy lives inside the try block, so it has ended before a handler or the lines after the
    // block show the document.
    const Busy busy(*this, true);
    document_.Open(
        session_.OpenPicture(file, FileProgress("Opening " + file.filename().string() + "...")));
  } catch (const image::Stopped&) {
    document_.SetNotice("opening " + file.filename().string() + " stopped");
    return ShowDocument();
  } catch (const SessionError& e) {
    // The message box waits for an answer, so the window behind it is brought up to date first.
    ShowDocument();
    return Tell(e.what(), "Open");
  }
  OnDisk(file);
  ShowDocument();
}

image::WriteOptions Editor::WritingOverFile() const {
  return WritingOver(writing_, {options_.jpegQualityGiven, options_.jpegSubsamplingGiven},
                     document_.fileCoding());
}

// Save in place where possible, otherwise Save As with the reason shown in its dialog. True only
// when the whole picture, with its changes, is in a file; the questions about unsaved changes rely
// on this.
bool Editor::SaveWhole() {
  if (!document_.file()) return SaveAsChosen();
  if (!document_.MaySaveInPlace())
    return SaveAsChosen("The file this copy came from has changed since: choose where to save.");
  const fs::path& file = *document_.file();
  const auto format = FormatOf(file, "Save");
  // FormatOf has already told the person why, so there is nothing to add.
  if (!format) return false;
  // What cannot be written there is chosen again, the reason in the
  // dialog's line.
  if (!image::CanWrite(*format))
    return SaveAsChosen(std::string(image::FormatName(*format)) +
                        " files are read, not written: choose a type to save in.");
  // Looked at before WriteTo, which may first ask about flattening and then encode the picture,
  // all for a folder that takes no file.
  if (const auto why = FolderNotWritable(file))
    return SaveAsChosen("Its folder cannot be written: " + *why + ".");
  std::string refused;
  if (WriteTo(file, *format, "Save", WritingOverFile(), &refused)) return true;
  // Only a failed write fills `refused`. After a stop, a declined question or a shortage of memory
  // it is empty, and no second dialog opens.
  return !refused.empty() && SaveAsChosen(refused);
}

std::optional<std::string> Editor::FolderNotWritable(const fs::path& file) {
  std::error_code error;
  // Made absolute because the parent of a bare name such as a.png is an empty path, which access
  // would report as missing.
  fs::path folder = fs::absolute(file, error).parent_path();
  if (error) return std::nullopt;  // writing says what is wrong
  // Making a file in a folder needs both write and search permission. A missing folder is passed
  // over here and left for the write to report.
  if (::access(folder.c_str(), W_OK | X_OK) == 0 || errno == ENOENT) return std::nullopt;
  return posix::SystemText(errno);
}

bool Editor::SaveAsChosen(const std::string& reason) {
  // A copy of the settings: the format and quality chosen below apply to this save, and only the
  // quality is also put in writing_ for later ones.
  image::WriteOptions writing = WritingOverFile();
  const std::vector<OfferedType> offered = WrittenTypes(writing.jpegQuality);
  pm::FileDialogOptions dialog;
  dialog.mode = pm::FileDialogMode::SaveAs;
  dialog.reason = reason;
  // Same order as `offered`, so that chosen->type indexes both.
  for (const OfferedType& o : offered) dialog.types.push_back(o.type);
  dialog.name = document_.file() ? document_.file()->filename().string() : "picture.png";
  const auto current =
      document_.file() ? image::FormatFromExtension(*document_.file()) : std::nullopt;
  // Without a file, or with a name whose format is not known, `current` is empty and equals no
  // format, so the dialog keeps its default type.
  for (size_t i = 0; i < offered.size(); ++i)
    if (current == offered[i].format) dialog.type = i;
  // A name of a format that is not written is offered in the first type
  // that is, so that Enter does not write it under the old extension.
  if (current && !image::CanWrite(*current) && !offered.empty())
    dialog.name = document_.file()->stem().string() + "." + offered[0].type.extensions.at(0);
  // Goes round again only when MayWrite says no, for example when the person will not replace a
  // file. The dialog then reopens on the same folder, name and type; closing it without a choice
  // ends the loop.
  for (;;) {
    const std::optional<pm::FileDialogResult> chosen = ChooseFile(dialog);
    if (!chosen) return false;
    const fs::path& file = chosen->path;
    const image::Format format = offered.at(chosen->type).format;
    // Remembered even when the replacement is declined next, since the quality was chosen all the
    // same.
    if (chosen->quality) writing_.jpegQuality = writing.jpegQuality = *chosen->quality;
    if (!Document::MayWrite(file, *this)) {
      dialog.folder = file.parent_path();
      dialog.name = file.filename().string();
      dialog.type = chosen->type;
      // The reason explained why the dialog first opened; it does not fit a second round.
      dialog.reason.clear();
      continue;
    }
    return WriteTo(file, format, "Save As", writing);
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

// True only when the picture went to the file unflattened. With `refused`, a failed write is
// described there for the caller to show; without it, a message box tells it. A stop and a
// shortage of memory are told here in either case and leave `refused` untouched.
bool Editor::WriteTo(const fs::path& file, image::Format format, const char* caption,
                     const image::WriteOptions& writing, std::string* refused) {
  // Asked before Busy begins and before anything is written; no answer to go on with leaves both
  // the file and the document alone.
  const std::optional<Document::Writing> how = document_.HowToWrite(format, *this);
  if (!how) return false;
  const bool flattened = *how == Document::Writing::Flattened;
  try {
    const Busy busy(*this, true);
    std::optional<image::Image> flat;
    // Flattening works on a copy, so the document keeps its alpha. The copy is made only when
    // needed, as it takes the memory of another picture.
    if (flattened) flat.emplace(FlattenedOntoWhite(document_.picture()));
    document_.SetNotice(
        session_
            .WritePicture(flat ? *flat : document_.picture(), file, format, writing,
                          FileProgress("Saving " + file.filename().string() + "..."))
            .value_or(""));
  } catch (const image::Stopped&) {
    document_.SetNotice("saving " + file.filename().string() + " stopped: nothing was written");
    ShowDocument();
    return false;
  } catch (const SessionError& e) {
    ShowDocument();
    if (!refused) {
      Tell(e.what(), caption);
      return false;
    }
    // For the dialog's line: the name alone before the reason.
    std::string why = e.what();
    // With /a/b.png, a reason of "/a/b.png: disk full" is cut to "disk full" and told as "b.png
    // could not be saved: disk full."
    if (const std::string named = file.string() + ": "; why.starts_with(named))
      why.erase(0, named.size());
    *refused = file.filename().string() + " could not be saved: " + why + ".";
    return false;
  } catch (const std::bad_alloc&) {
    ShowDocument();
    Tell("Not enough memory for a flattened copy of " + SizeInPixels(document_.picture()) + ".",
         caption);
    return false;
  }
  // Comes after SetNotice above, which would replace it; AddNotice puts it beside what the write
  // had to say.
  if (const auto left = MetadataLeftOut(document_.picture().metadata, format))
    document_.AddNotice(*left);
  // Exported, not Saved: through SaveWhole the false returned here reaches MayLetGo and Quit, so
  // the alpha is not given up as if it had been saved.
  if (flattened) {
    document_.Exported(file);
    ShowDocument();
    return false;  // the changes are not in the file
  }
  document_.Saved(
      file, format == image::Format::Jpeg
                ? std::optional(image::JpegCoding{writing.jpegQuality, writing.jpegSubsampling})
                : std::nullopt);
  ShowRecent();
  ShowDocument();
  return true;
}

void Editor::ShowKeys() {
  const KeysTable keys = KeysList(ViewKeys());
  Ask(frame_, DLG_KEYS, {"Keys", keys.what, keys.keys, DID_OK});
}

void Editor::Quit() {
  // WM_QUIT is posted only after the document agrees; it ends the message loop, and Run then goes
  // on to AfterTheLoop.
  if (!document_.Quit(*this, [this] { return SaveWhole(); })) return;
  WinPostMsg(frame_, WM_QUIT, 0, 0);
}

void Editor::Undo() {
  // The lambda bounds Busy, which has ended by the time the document is shown. The step's name is
  // read before the call, while it is still the next one to undo.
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
  // Without `repeat` the effect's dialog waits for the person, and applying it drops the fade that
  // Repeat would put on.
  if (document_.lastEffect()) RunEffectOf(*document_.lastEffect());
}

namespace {

// The Fade dialog's state: the blending shown, and whom to tell of each
// change.
struct FadeChoice {
  // Starts as the choice last accepted, follows the controls while the dialog is open, and is read
  // back by Fade once it closes.
  compose::Blending blending;
  std::function<void(const compose::Blending&)> changed;
};

void ShowPercent(HWND dialog, int opacity) {
  WinSetWindowText(WinWindowFromID(dialog, ID_FADE_PERCENT),
                   (std::to_string(opacity) + " %").c_str());
}

// The FadeChoice belongs to Fade, whose WinDlgBox call does not return until the dialog is
// dismissed, so the pointer kept in the window's user word stays valid for each message.
MRESULT FadeDialogProc(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* choice = reinterpret_cast<FadeChoice*>(WinQueryWindowULong(dialog, QWL_USER));
  if (msg == WM_INITDLG) {
    choice = static_cast<FadeChoice*>(PVOIDFROMMP(mp2));
    // Stored before the controls are set: a notification they send meanwhile finds the blending
    // unchanged and tells nobody.
    WinSetWindowULong(dialog, QWL_USER, reinterpret_cast<ULONG>(choice));
    const HWND modes = WinWindowFromID(dialog, ID_FADE_MODES);
    for (const compose::BlendModeName& named : compose::BlendModes())
      WinSendMsg(modes, LM_INSERTITEM, MPFROMSHORT(LIT_END),
                 MPFROMP(std::string(named.shown).c_str()));
    // Uses the mode's value as the row number, which holds only while BlendModes lists the modes
    // in the order of their values.
    WinSendMsg(modes, LM_SELECTITEM, MPFROMSHORT(static_cast<SHORT>(choice->blending.mode)),
               MPFROMLONG(TRUE));
    WinSendDlgItemMsg(dialog, ID_FADE_OPACITY, SLM_SETSLIDERINFO,
                      MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                      MPFROMLONG(choice->blending.opacity));
    ShowPercent(dialog, choice->blending.opacity);
    // Over the owner's top right, off the middle of the picture.
    SWP box{}, owner{};
    // Heights count from the bottom, so y + cy is the owner's top edge. An owner at 100, 50 of 800
    // by 600 and a box of 300 by 200 give x = 100 + 800 - 300 - 24 = 576 and y = 50 + 600 - 200 -
    // 64 = 386. The lower limit of 0 matters when the owner is smaller than the box.
    if (WinQueryWindowPos(dialog, &box) &&
        WinQueryWindowPos(WinQueryWindow(dialog, QW_OWNER), &owner))
      WinSetWindowPos(dialog, NULLHANDLE, std::max<LONG>(owner.x + owner.cx - box.cx - 24, 0),
                      std::max<LONG>(owner.y + owner.cy - box.cy - 64, 0), 0, 0, SWP_MOVE);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dialog, ID_FADE_OPACITY));
    // TRUE says the focus has been set here; otherwise the dialog manager would give it to a
    // control of its own choice.
    return MRFROMLONG(TRUE);
  }
  // Messages can arrive before WM_INITDLG has stored the choice, when the pointer is still null.
  if (msg == WM_CONTROL && choice) {
    const USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
    compose::Blending blending = choice->blending;
    // SLN_SLIDERTRACK comes while the arm is dragged and SLN_CHANGE when it settles, so the
    // picture follows the drag.
    if (id == ID_FADE_OPACITY && (code == SLN_CHANGE || code == SLN_SLIDERTRACK)) {
      blending.opacity = std::clamp<int>(static_cast<int>(LONGFROMMP(mp2)), 0, 100);
      ShowPercent(dialog, blending.opacity);
    } else if (id == ID_FADE_MODES && code == LN_SELECT) {
      const LONG at = LONGFROMMR(WinSendDlgItemMsg(dialog, ID_FADE_MODES, LM_QUERYSELECTION, 0, 0));
      // No selection comes back as a negative number and leaves the mode as it was.
      if (at >= 0 && at < static_cast<LONG>(compose::BlendModes().size()))
        blending.mode = compose::BlendModes()[static_cast<size_t>(at)].mode;
    } else if (id == ID_FADE_MODES && code == LN_ENTER) {
      WinDismissDlg(dialog, DID_OK);
      return 0;
    }
    // Repeated notifications with the same values stop here, which spares a repaint of the view.
    if (blending != choice->blending) {
      choice->blending = blending;
      choice->changed(blending);
    }
    return 0;
  }
  // The buttons are handled here: the default procedure dismisses the dialog with the button's id,
  // which WinDlgBox returns to Fade.
  return WinDefDlgProc(dialog, msg, mp1, mp2);
}

// The colours an effect in the editor leaves alone besides the fully
// transparent pixels: a transparent colour the picture came with (the
// sample's sun), not one searched for.
std::vector<compose::KeptColour> KeptBy(const SessionPicture& picture) {
  if (picture.transparentSearched) return {};
  return {{picture.transparent, 0}};
}

}  // namespace

void Editor::Fade() {
  if (!document_.CanFade()) return;
  // While the dialog is open only the view blends; the document's picture is not touched until OK.
  FadeChoice choice{fadeChoice_, [this](const compose::Blending& blending) {
                      pictureView_.SetFading(blending);
                      WinInvalidateRect(view_, nullptr, FALSE);
                    }};
  // The view shows the fade from the first: the dialog opens on it.
  pictureView_.SetFading(choice.blending);
  ViewChanged();
  const ULONG result =
      WinDlgBox(HWND_DESKTOP, frame_, FadeDialogProc, NULLHANDLE, DLG_FADE, &choice);
  // Taken off before the fade is made real, or the view would blend a picture that is already
  // faded.
  pictureView_.SetFading(std::nullopt);
  if (result == DID_OK) {
    // Two memories: fadeChoice_ is where the dialog opens next time, while repeatFade_ is what
    // Repeat puts on and is dropped when the effect is applied from its menu.
    fadeChoice_ = choice.blending;
    repeatFade_ = choice.blending;
    FadeLastEffect(choice.blending);
  }
  ShowDocument();
}

void Editor::FadeLastEffect(const compose::Blending& blending) {
  const std::vector<compose::KeptColour> keep = KeptBy(document_.shown());
  try {
    const Busy busy(*this);
    document_.Fade([&](const image::Image& before, image::Image& picture) {
      // Built from the picture before the effect, so the pixels to leave alone are found there
      // even if the effect has changed their colour. Blend then reads the effect's result and
      // writes over it in place.
      const compose::Placement placement(before, std::nullopt, keep);
      placement.Blend(before.rgb.data(), picture.rgb.data(), picture.rgb.data(), blending);
    });
  } catch (const std::bad_alloc&) {
    Tell("Not enough memory to keep the picture before the fade; it is left as it was.",
         "Fade " + document_.lastEffectName());
  }
}

// `effect` must be a valid index into plugins_. The effect works on an EffectPicture, and the
// document changes only in Apply, so a run that fails or is cancelled leaves the picture as it
// was.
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
  // The module offers no way to stop it.
  const std::string doing = "Applying " + caption + "... (it cannot be stopped)";
  ScreenRun screen;
  screen.owner = frame_;
  screen.progress = [this, doing](LONG percent) { ShowProgress(doing, percent); };
  if (repeat) screen.script = RepeatScript();
  // Busy and EndableWhileRunning last just for the run and are gone before a message box or the
  // document is shown.
  const RunOutcome outcome = [&] {
    const Busy busy(*this);
    const EndableWhileRunning endable;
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
    // Repeat fades as the effect was faded last; run from its menu, the
    // effect starts unfaded.
    if (!repeat) repeatFade_.reset();
    // The fade is a second pass over the result just applied, so that Repeat gives the same look
    // as the faded effect did.
    if (repeat && repeatFade_ && document_.CanFade()) FadeLastEffect(*repeatFade_);
  }
  ShowDocument();
}

image::ProgressCallback Editor::FileProgress(std::string doing) {
  // Stopping works by throwing out of the callback, through the reader or writer, to the handlers
  // for image::Stopped. The flag is read after ShowProgress, so a stop asked for during that call
  // takes effect at once. A `done` of 0.5 shows as 50.
  return [this, doing = std::move(doing) + " (Esc stops it)"](double done) {
    ShowProgress(doing, static_cast<LONG>(done * 100));
    if (stopAsked_) throw image::Stopped();
  };
}

void Editor::OnDisk(const fs::path& file) {
  document_.OnDisk(file);
  ShowRecent();
}

// The path is taken by value: the caller passes an element of the recent list, and that list may
// change while the file is being opened.
void Editor::OpenRecent(fs::path file) {
  if (!document_.StillThere(file, *this)) return ShowRecent();
  if (SettleChanges("Open")) OpenFile(file);
}

void Editor::OpenDropped() {
  // Emptied before any check, so a file refused below does not block later drops.
  const std::optional<fs::path> file = std::exchange(dropped_, std::nullopt);
  // A disabled frame means a dialog is open over it. The file is then forgotten, not opened later.
  if (!file || busy_ || !WinIsWindowEnabled(frame_)) return;
  document_.SetNotice("");
  if (SettleChanges("Open")) OpenFile(*file);
}
void RunEditor(const EditorOptions& options, HAB anchor) {
  Editor editor(options, anchor);
  editor.Prepare();
  pm::ScreenOptions screenOptions = options.screen;
  // These callbacks hold the editor by reference. It is declared before `screen`, so it is
  // destroyed after the screen has been taken down.
  screenOptions.dropped = [&editor](const std::string& path) { editor.Dropped(path); };
  screenOptions.displayLost = [&editor] { editor.DisplayLost(); };
  screenOptions.pointerLeft = [&editor] { editor.PointerLeft(); };
  // The window opens where it closed last time; a test's own place stands.
  const std::optional<fs::path> state = UserStateFolder();
  if (state && !screenOptions.place) screenOptions.place = ReadWindowPlace(*state / "window");
  // The path is captured by value, so the callback does not depend on `state`.
  if (state && !screenOptions.closing)
    screenOptions.closing = [file = *state / "window"](const pm::ScreenPlace& place) {
      KeepWindowPlace(file, place);
    };
  ScreenInUse screen(screenOptions);
  editor.Run();
}

}  // namespace quvo::host
