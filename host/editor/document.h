// The picture the editor holds, with what goes with it and no window: the
// numbers of its states and the one last saved, Undo and Redo, the recovery
// copy, the recent pictures, the last effect and the words for the status
// line; and the decisions taken before something is let go or written over,
// on the person's answers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "editor/edit_history.h"
#include "editor/recent_files.h"
#include "editor/recovery.h"
#include "session.h"

namespace quvo::host {

// Where the document's questions go, and what goes wrong is told.
class Asker {
 public:
  enum class Unsaved { Save, DontSave, Cancel };
  enum class Recover { Open, Discard, Later };

  virtual ~Asker() = default;
  // "Save the changes to photo.png first?", for `caption` (Open, Quit).
  virtual Unsaved AskUnsaved(const std::string& caption, const std::string& question) = 0;
  // "Replace photo.png?" and where it is: true to write over it.
  virtual bool AskReplace(const std::string& question, const std::string& detail) = 0;
  // A copy another editor left: the question, its file, its size and when
  // it was kept, and the answer Enter gives.
  virtual Recover AskRecover(const std::string& question, const std::string& file,
                             const std::string& detail, Recover preferred) = 0;
  // "JPEG files have no transparency: ...": true to flatten and save.
  virtual bool AskFlatten(const std::string& question) = 0;
  virtual void Tell(const std::string& text, const std::string& caption) = 0;
};

// What an effect takes beside the editor's pictures while it runs: its copy
// of the picture in the plug-in's layout, and the pattern it draws, each of
// three bytes a pixel.
uint64_t EffectBytesFor(const image::Image& picture);

// "dropped 2 redo steps and the oldest undo step", for the status line.
std::string DroppedText(EditHistory::Dropped dropped);

class Document {
 public:
  // `historyMemory`: what Undo and Redo may hold with the picture shown;
  // `maxPixels`: the largest recovery copy read back.
  Document(uint64_t historyMemory, uint64_t maxPixels)
      : historyMemory_(historyMemory), maxPixels_(maxPixels) {}

  // ---- The picture shown ---------------------------------------------------

  const SessionPicture& shown() const { return shown_; }
  const image::Image& picture() const { return shown_.picture; }
  const std::optional<std::filesystem::path>& file() const { return shown_.file; }
  // How the file was coded, when it is a JPEG this editor read or wrote.
  const std::optional<image::JpegCoding>& fileCoding() const { return fileCoding_; }
  // Each state of the pixels has a number of its own, which Undo and Redo
  // carry with it: the picture is changed while the state shown is not the
  // one last saved or opened.
  uint64_t state() const { return state_; }
  bool changed() const { return state_ != savedState_; }
  const EditHistory& history() const { return history_; }
  const RecentFiles& recent() const { return recent_; }
  // In the plug-ins offered: what Repeat and Re-show run; and its name.
  const std::optional<size_t>& lastEffect() const { return lastEffect_; }
  const std::string& lastEffectName() const { return lastEffectName_; }

  // What the status line says of the picture when nothing is under way:
  // "photo.png  —  640 × 480 pixels  (changed)  —  Applied ..." and the
  // notice.
  std::string StatusText() const;
  // The file's name, or "sample picture".
  std::string Name() const;
  // The screen's title for it: "photo.png (changed) — quvo-host".
  std::string Title(std::string_view program) const;

  // Told after the picture's name until the next command.
  const std::string& notice() const { return notice_; }
  void SetNotice(std::string text) { notice_ = std::move(text); }
  void AddNotice(const std::string& text);

  // ---- Opening and saving --------------------------------------------------

  // `opened` in place of the picture shown, unchanged, with no steps to
  // undo; what reading it dropped becomes the notice.
  void Open(SessionPicture opened);
  // The picture shown is the one in `file` now, opened or saved: it needs no
  // recovery copy, and goes first on the recent list.
  void OnDisk(const std::filesystem::path& file);
  // The picture was written whole to `file`: unchanged, under that name,
  // coded as `coding` says (a JPEG's; none for other formats).
  void Saved(const std::filesystem::path& file,
             const std::optional<image::JpegCoding>& coding = std::nullopt);
  // How the picture is to be written in `format`: as it is, or flattened
  // onto white where the format has no alpha for its transparent pixels,
  // when the person says so; none: not written.
  enum class Writing { AsItIs, Flattened };
  std::optional<Writing> HowToWrite(image::Format format, Asker& asker) const;
  // The picture flattened into `file`: an export, since the picture still
  // holds more than the file, so it stays changed, under its own name, with
  // its recovery copy.
  void Exported(const std::filesystem::path& file);
  // Save may write the picture to its file: it has one, and a recovered
  // picture's is still the file it came from (else another took its name,
  // or the copy does not say which it was), which Save As asks of.
  bool MaySaveInPlace() const;

  // Before the picture is let go (for `caption`: Open, Quit): true when
  // nothing unsaved would be lost, or the person chose Save and `save`
  // wrote it, or chose Don't Save.
  bool MayLetGo(const std::string& caption, Asker& asker, const std::function<bool()>& save);
  // Quit, once the changes are settled: the picture is let go of when the
  // editor ends, its copy with it.
  bool Quit(Asker& asker, const std::function<bool()>& save);
  // Before writing to `file`: a file there (a folder is none) is written
  // over only when the person says so.
  static bool MayWrite(const std::filesystem::path& file, Asker& asker);
  // A recent picture that is gone is told of and taken off the list:
  // false then.
  bool StillThere(const std::filesystem::path& file, Asker& asker);

  // ---- Steps -----------------------------------------------------------------

  // Each true when there was a step to take; the recovery copy follows. A
  // step read back from the disk cache tells `progress` (0 to 1) on the way.
  bool Undo(const EditHistory::Progress& progress = {});
  bool Redo(const EditHistory::Progress& progress = {});

  // Before an effect runs: the picture's changes kept whole in the
  // recovery copy, and steps moved to the disk cache (or, where it cannot
  // take them, let go) until the effect's pictures fit beside the history
  // within its budget, which is never more than this process can still map
  // beside them. True when steps went (the notice tells which). With no
  // history left the effect runs all the same: the budget is the
  // history's, never a reason for the apply to fail.
  bool BeforeEffect();
  // The effect `name` applied: the picture kept for Undo, then `deliver`
  // changes it, and the recovery copy follows. std::bad_alloc (no room for the copy) leaves
  // everything as it was.
  void Apply(size_t effect, const std::string& name,
             const std::function<void(image::Image&)>& deliver);

  // While the picture shows the last effect's result as it made it (right
  // after it, or brought back by Undo or Redo) and the picture before it is
  // in memory: Fade may blend the two.
  bool CanFade() const {
    return lastEffect_ && fadedState_ == state_ && history_.BeforeLastStep() != nullptr;
  }
  // The last effect faded, a step of its own ("Fade Quvo Render Bars"):
  // `fade` makes the picture shown (the effect's result) from itself and the
  // picture before the effect. std::bad_alloc leaves everything as it was.
  void Fade(const std::function<void(const image::Image& before, image::Image& picture)>& fade);

  // ---- What outlives the editor ---------------------------------------------

  // Older steps kept on disk in a folder of this editor's own in
  // `cacheFolder`; none (no home folder) or one that cannot be used: they
  // are let go, which the notice tells.
  void UseCacheFolder(const std::optional<std::filesystem::path>& cacheFolder);

  // Recent pictures and recovery copies in `stateFolder`; none (no home
  // folder), or one that cannot be written: neither, which the notice tells
  // and TellWhatIsNotKept says in a box.
  void UseStateFolder(const std::optional<std::filesystem::path>& stateFolder);
  // At the start, where the state folder cannot be used: a box naming it
  // and why, and what that means, no recovery copies and no Recent list,
  // since a notice in the status line is gone with the next one.
  void TellWhatIsNotKept(Asker& asker) const;
  // The copies other editors left, one question each naming its file, size
  // and time, newest first, until one is opened (true); those answered
  // Later are asked of again next time. One older than kStaleDays is
  // offered with Discard first.
  static constexpr int kStaleDays = 30;
  bool OfferRecovery(Asker& asker);
  // When the editor's loop has ended: Quit lets the picture go as the
  // person chose; ended any other way (the screen's input gone), the
  // picture as it is now is kept for the next start, whole before this
  // returns.
  void AfterTheLoop();
  // The picture's changes are in the recovery copy for the next start.
  bool KeptForNextStart() const { return recovery_ && changed() && copiedState_ == state_; }

 private:
  bool TookStep(const char* done, const std::optional<std::string>& name);
  // Undo or Redo through the history, with what the disk cache could not
  // give back told.
  bool Step(bool undo, const EditHistory::Progress& progress);
  // What the history may hold in memory now: the person's budget, or less
  // where this process cannot map that beside an effect's pictures and
  // `room` bytes more.
  uint64_t HistoryBudget(uint64_t room = 0);
  uint64_t NewState() { return ++lastState_; }
  // A picture with changes is kept, so that a crash loses none of them:
  // `whole`, before this returns (before an effect runs, a plug-in may
  // crash the editor), else in the background. One without needs no copy,
  // and an old one would offer changes since undone.
  void KeepCopy(bool whole);
  void LetGoOfCopy();
  bool OpenCopy(RecoverySlot& slot, Asker& asker);
  void Remember(const std::filesystem::path& file);

  uint64_t historyMemory_;
  bool toldCapped_ = false;  // that the budget is less than asked
  uint64_t maxPixels_;
  SessionPicture shown_;
  // Its file as it was opened or saved, and whether the picture came from a
  // recovery copy since.
  std::optional<posix::FileIdentity> identity_;
  bool recovered_ = false;
  uint64_t state_ = 0;
  uint64_t savedState_ = 0;
  uint64_t lastState_ = 0;
  std::optional<image::JpegCoding> fileCoding_;
  EditHistory history_;
  // This editor's recovery copy, and where copies are kept; none when they
  // cannot be.
  std::optional<RecoverySlot> recovery_;
  std::optional<std::filesystem::path> recoveryFolder_;
  // Why the state folder cannot be used, for TellWhatIsNotKept.
  std::optional<std::string> stateProblem_;
  uint64_t copiedState_ = 0;  // the state the copy holds; 0: none
  RecentFiles recent_;
  bool quitting_ = false;  // by Quit, the picture's changes settled
  std::optional<size_t> lastEffect_;
  uint64_t fadedState_ = 0;  // the state the last effect left; 0: none
  std::string lastEffectName_;
  std::string lastStep_;  // "Applied Quvo Render Bars"
  std::string notice_;
};

}  // namespace quvo::host
