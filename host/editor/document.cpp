#include "editor/document.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <new>
#include <system_error>
#include <utility>

#include "editor/address_space.h"
#include "editor/saving.h"

namespace quvo::host {

namespace fs = std::filesystem;

namespace {

// What reading the picture dropped, for the status line.
std::string ReadWarnings(const image::Image& picture) {
  std::string text;
  for (const std::string& warning : picture.warnings) text += (text.empty() ? "" : "; ") + warning;
  return text;
}

std::string Steps(size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? " step" : " steps");
}

// A file there to be replaced (a folder is no file to replace: writing to
// it fails and says so).
bool FileIsThere(const fs::path& file) {
  std::error_code error;
  return fs::exists(file, error) && !fs::is_directory(file, error);
}

std::string FolderOf(const fs::path& file) {
  std::error_code error;
  const fs::path folder = fs::absolute(file, error).lexically_normal().parent_path();
  return error ? file.parent_path().string() : folder.string();
}

// The copy's file for a line of its own: a path too long for it keeps its
// start and its end, the file's name.
std::string CopyFile(const RecoverySlot& slot) {
  constexpr size_t kLongest = 100, kStart = 40;
  if (!slot.file()) return "The sample picture";
  const std::string path = slot.file()->string();
  if (path.size() <= kLongest) return path;
  // Cut between characters, not inside one.
  const auto inside = [&](size_t at) { return (static_cast<uint8_t>(path[at]) & 0xC0) == 0x80; };
  size_t start = kStart, end = path.size() - (kLongest - kStart - 1);
  while (start > 0 && inside(start)) --start;
  while (end < path.size() && inside(end)) ++end;
  return path.substr(0, start) + "…" + path.substr(end);
}

// "640 × 480 pixels, 1.2 MB, kept 2027-01-04 15:48": what tells a person
// which work it is and what keeping it takes.
std::string CopyDetail(const RecoverySlot& slot) {
  std::string text =
      std::to_string(slot.width()) + " × " + std::to_string(slot.height()) + " pixels";
  const double megabytes = static_cast<double>(slot.bytes()) / (1024 * 1024);
  char size[32];
  if (megabytes >= 0.1)
    std::snprintf(size, sizeof size, "%.1f MB", megabytes);
  else
    std::snprintf(size, sizeof size, "%llu KB",
                  static_cast<unsigned long long>((slot.bytes() + 1023) / 1024));
  text += std::string(", ") + size;
  char kept[64] = "";
  std::tm local{};
  const std::time_t when = slot.kept();
  if (localtime_r(&when, &local)) std::strftime(kept, sizeof kept, "%Y-%m-%d %H:%M", &local);
  return text + ", kept " + kept;
}

}  // namespace

// What the process takes beside the picture, the history and the effect's
// pictures while an effect runs: the plug-in's own, the view's copies of
// the new picture, the screen.
constexpr uint64_t kOtherNeeds = uint64_t{256} << 20;

uint64_t EffectBytesFor(const image::Image& p) {
  return 2 * uint64_t{static_cast<uint32_t>(p.width)} * static_cast<uint32_t>(p.height) * 3;
}

std::string DroppedText(EditHistory::Dropped dropped) {
  std::string text = dropped.redo ? Steps(dropped.redo, "redo") : "";
  if (dropped.redo && dropped.undo) text += " and ";
  if (dropped.undo == 1) text += "the oldest undo step";
  if (dropped.undo > 1) text += "the " + Steps(dropped.undo, "oldest undo");
  return "dropped " + text;
}

std::string Document::Name() const {
  return shown_.file ? shown_.file->filename().string() : std::string("sample picture");
}

std::string Document::Title(std::string_view program) const {
  return Name() + (changed() ? " (changed)" : "") + " — " + std::string(program);
}

std::string Document::StatusText() const {
  std::string text = Name();
  text += "  —  " + SizeInPixels(shown_.picture);
  if (changed()) text += "  (changed)";
  if (!lastStep_.empty()) text += "  —  " + lastStep_;
  if (shown_.everyColour) text += "  —  " + EveryColourWarning(shown_);
  if (!notice_.empty()) text += "  —  " + notice_;
  return text;
}

void Document::AddNotice(const std::string& text) {
  notice_ += (notice_.empty() ? "" : "; ") + text;
}

// ---- Opening and saving ------------------------------------------------------

void Document::Open(SessionPicture opened) {
  shown_ = std::move(opened);
  identity_ = shown_.file ? posix::IdentityOf(*shown_.file) : std::nullopt;
  recovered_ = false;
  state_ = savedState_ = NewState();
  fileCoding_ = shown_.picture.jpegCoding;
  notice_ = ReadWarnings(shown_.picture);
  history_.Clear();
  lastStep_.clear();
}

void Document::OnDisk(const fs::path& file) {
  LetGoOfCopy();
  Remember(file);
}

void Document::Saved(const fs::path& file, const std::optional<image::JpegCoding>& coding) {
  shown_.file = file;
  identity_ = posix::IdentityOf(file);
  recovered_ = false;
  savedState_ = state_;
  fileCoding_ = coding;
  OnDisk(file);
}

std::optional<Document::Writing> Document::HowToWrite(image::Format format, Asker& asker) const {
  if (!image::LosesTransparency(shown_.picture, format)) return Writing::AsItIs;
  if (asker.AskFlatten(FlattenQuestion(format))) return Writing::Flattened;
  return std::nullopt;
}

void Document::Exported(const fs::path& file) {
  AddNotice("flattened into " + file.filename().string());
}

bool Document::MaySaveInPlace() const {
  if (!shown_.file) return false;
  return !recovered_ || (identity_ && posix::IdentityOf(*shown_.file) == identity_);
}

bool Document::MayLetGo(const std::string& caption, Asker& asker,
                        const std::function<bool()>& save) {
  if (!changed()) return true;
  const std::string name =
      shown_.file ? shown_.file->filename().string() : std::string("the sample picture");
  switch (asker.AskUnsaved(caption, "Save the changes to " + name + " first?")) {
    case Asker::Unsaved::Save:
      return save();
    case Asker::Unsaved::DontSave:
      return true;
    case Asker::Unsaved::Cancel:
      break;
  }
  return false;
}

bool Document::Quit(Asker& asker, const std::function<bool()>& save) {
  if (!MayLetGo("Quit", asker, save)) return false;
  quitting_ = true;
  return true;
}

bool Document::MayWrite(const fs::path& file, Asker& asker) {
  return !FileIsThere(file) || asker.AskReplace("Replace " + file.filename().string() + "?",
                                                "It is already in " + FolderOf(file) + ".");
}

bool Document::StillThere(const fs::path& file, Asker& asker) {
  std::error_code error;
  if (fs::exists(file, error)) return true;
  asker.Tell(file.string() + " is not there any more; it is taken off the Recent list.", "Open");
  if (const auto problem = recent_.Remove(file)) Warn(*problem);
  return false;
}

// A picture opened or saved goes first on the Recent list.
void Document::Remember(const fs::path& file) {
  if (const auto problem = recent_.Add(file)) Warn(*problem);
}

// ---- Steps -------------------------------------------------------------------

bool Document::TookStep(const char* done, const std::optional<std::string>& name) {
  if (!name) return false;
  lastStep_ = name->empty() ? "" : done + *name;
  KeepCopy(false);
  return true;
}

bool Document::Undo(const EditHistory::Progress& progress) { return Step(true, progress); }

bool Document::Redo(const EditHistory::Progress& progress) { return Step(false, progress); }

bool Document::Step(bool undo, const EditHistory::Progress& progress) {
  std::optional<std::string> name;
  try {
    name = undo ? history_.Undo({shown_.picture, state_}, progress)
                : history_.Redo({shown_.picture, state_}, progress);
  } catch (const StepCacheError& e) {
    notice_ = std::string(undo ? "no more to undo: " : "no more to redo: ") + e.what();
    return true;  // the steps beyond it are gone
  } catch (const std::bad_alloc&) {
    notice_ = std::string(undo ? "cannot undo" : "cannot redo") + ": not enough memory";
    return true;  // nothing changed but the words
  }
  const bool took = TookStep(undo ? "Undid " : "Redid ", name);
  if (const auto lost = history_.TakeLost()) notice_ = "older steps let go: " + *lost;
  // Room left in the address space for the next step's two pictures, should
  // they come from the disk, as for an effect's.
  history_.Settle(shown_.picture, HistoryBudget(EffectBytesFor(shown_.picture)));
  return took;
}

uint64_t Document::HistoryBudget(uint64_t room) {
  // The effect's pictures and the steps are buffers of the picture's size:
  // a gap counts for as many as it holds.
  const std::optional<uint64_t> unmapped = UnmappedBytes(shown_.picture.rgb.size());
  if (!unmapped) return historyMemory_;
  // What the history and the picture hold could be mapped again; the effect
  // needs the copy kept for Undo and the rest beside its own pictures.
  const uint64_t held = BytesOf(shown_.picture) + history_.BytesInMemory();
  const uint64_t besides = BytesOf(shown_.picture) + kOtherNeeds + room;
  const uint64_t mappable = held + *unmapped > besides ? held + *unmapped - besides : 0;
  return std::min(historyMemory_, mappable);
}

bool Document::BeforeEffect() {
  // The colour the last effect was given may be one it drew.
  SearchTransparentAgain(shown_);
  KeepCopy(true);
  const uint64_t budget = HistoryBudget();
  const EditHistory::Dropped dropped =
      history_.MakeRoom(EffectBytesFor(shown_.picture), shown_.picture, budget);
  const bool tell = budget < historyMemory_ && !toldCapped_;
  if (tell) {
    toldCapped_ = true;
    notice_ = "Undo's memory is " + std::to_string(budget >> 20) + " MB, not " +
              std::to_string(historyMemory_ >> 20);
  }
  if (!dropped.redo && !dropped.undo) return tell;
  const std::string text =
      DroppedText(dropped) + " to make room for the effect" +
      (dropped.cacheProblem.empty() ? ""
                                    : " (cannot keep them on disk: " + dropped.cacheProblem + ")");
  notice_ = notice_.empty() ? text : notice_ + "; " + text;
  return true;
}

void Document::Apply(size_t effect, const std::string& name,
                     const std::function<void(image::Image&)>& deliver) {
  // Kept for undo before anything changes: a copy that cannot be made
  // leaves the picture as it was.
  history_.Keep(shown_.picture, state_, name);
  deliver(shown_.picture);
  state_ = NewState();
  lastEffect_ = effect;
  lastEffectName_ = name;
  lastStep_ = name.empty() ? "" : "Applied " + name;
  fadedState_ = state_;
  KeepCopy(false);
}

void Document::Fade(
    const std::function<void(const image::Image& before, image::Image& picture)>& fade) {
  if (!CanFade()) return;
  // The step kept stays where it is in the history's deque as the new one
  // goes in behind it.
  const image::Image& before = *history_.BeforeLastStep();
  const std::string name = "Fade " + lastEffectName_;
  history_.Keep(shown_.picture, state_, name);
  fade(before, shown_.picture);
  state_ = NewState();  // the effect's result again, by Undo, may be faded anew
  lastStep_ = "Faded " + lastEffectName_;
  KeepCopy(false);
}

// ---- What outlives the editor --------------------------------------------------

void Document::UseCacheFolder(const std::optional<fs::path>& cache) {
  if (!cache) return AddNotice("Undo keeps its steps in memory only: no home folder");
  try {
    history_.UseCache(std::make_unique<StepCache>(*cache));
  } catch (const StepCacheError& e) {
    AddNotice(std::string("Undo keeps its steps in memory only: ") + e.what());
  }
}

void Document::UseStateFolder(const std::optional<fs::path>& state) {
  if (!state) {
    AddNotice("no recovery copies: no home folder");
    stateProblem_ = "There is no home folder to keep the editor's state in.";
    return;
  }
  recent_ = RecentFiles(*state / "recent");
  if (shown_.file) Remember(*shown_.file);
  try {
    recovery_.emplace(RecoverySlot::Make(RecoveryFolder(*state)));
    recoveryFolder_ = RecoveryFolder(*state);
  } catch (const RecoveryError& e) {
    AddNotice(std::string("no recovery copies: ") + e.what());
    stateProblem_ =
        "The state folder " + state->string() + " cannot be written (" + e.what() + ").";
  }
}

void Document::TellWhatIsNotKept(Asker& asker) const {
  if (!stateProblem_) return;
  asker.Tell(*stateProblem_ +
                 " No recovery copies of changes not saved will be kept, so they are lost if "
                 "the editor ends unexpectedly, and there is no Recent list.",
             "State folder");
}

void Document::KeepCopy(bool whole) {
  if (!recovery_) return;
  if (!changed()) return LetGoOfCopy();
  if (copiedState_ != state_) {  // else kept after the change, or for an effect before
    try {
      recovery_->KeepLater(shown_, identity_);
      copiedState_ = state_;
    } catch (const std::bad_alloc&) {
      AddNotice("no recovery copy kept: not enough memory");
    }
  }
  // A copy written in the background may have failed: told when it is
  // waited for, and kept again at the next change.
  const std::optional<std::string> problem = whole ? recovery_->Wait() : std::nullopt;
  if (problem) {
    copiedState_ = 0;
    AddNotice("no recovery copy kept: " + *problem);
  }
}

// The picture was saved, or let go of.
void Document::LetGoOfCopy() {
  if (recovery_) recovery_->Remove();
  copiedState_ = 0;
}

void Document::AfterTheLoop() {
  if (quitting_ || !changed()) return LetGoOfCopy();
  KeepCopy(true);
}

bool Document::OfferRecovery(Asker& asker) {
  if (!recoveryFolder_) return false;
  for (RecoverySlot& slot : RecoverySlot::FindLeft(*recoveryFolder_)) {
    const std::string name =
        slot.file() ? slot.file()->filename().string() : std::string("the sample picture");
    const bool stale = std::time(nullptr) - slot.kept() > std::time_t{kStaleDays} * 24 * 60 * 60;
    const Asker::Recover answer =
        asker.AskRecover("Open the copy of " + name + " that was not saved?", CopyFile(slot),
                         CopyDetail(slot), stale ? Asker::Recover::Discard : Asker::Recover::Open);
    if (answer == Asker::Recover::Discard) slot.Remove();
    if (answer == Asker::Recover::Open && OpenCopy(slot, asker)) return true;
  }
  return false;
}

// The copy in place of the picture shown, under the name of the file it
// came from, changed (no state is the one saved); the slot becomes this
// editor's, so the copy stays until the picture is saved or let go.
bool Document::OpenCopy(RecoverySlot& slot, Asker& asker) {
  const std::string name = slot.file() ? slot.file()->string() : std::string("the sample");
  try {
    shown_ = slot.Read(image::ReadOptions{maxPixels_});
  } catch (const RecoveryError& e) {
    asker.Tell("The copy of " + name + " cannot be opened: " + e.what() + ".", "Recover");
    return false;
  }
  state_ = NewState();
  savedState_ = 0;  // states are numbered from 1
  identity_ = slot.identity();
  recovered_ = true;
  history_.Clear();
  fileCoding_.reset();
  recovery_ = std::move(slot);
  copiedState_ = state_;
  notice_ = "recovered, not saved yet";
  return true;
}

}  // namespace quvo::host
