// The editor's recovery copies: before an effect runs on a picture with
// changes not saved, the picture is kept in the user's state folder, so that
// a plug-in crashing the editor loses nothing. Each running editor has a
// slot there of its own, locked (flock) for as long as it runs: a copy whose
// lock nobody holds was left by an editor that ended without letting its
// picture go, and is offered when the next one starts.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/image.h"
#include "session.h"

namespace quvo::host {

// Why a copy cannot be kept or read, in words for the person.
class RecoveryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The recovery folder inside the state folder.
std::filesystem::path RecoveryFolder(const std::filesystem::path& stateFolder);

// One editor's place for its copy: NAME.lock, locked while the slot lives,
// beside NAME.picture, the copy, written through .NAME.partial.
class RecoverySlot {
 public:
  // A new slot in `folder` (made if need be). RecoveryError when the folder
  // cannot be made or the lock not had.
  static RecoverySlot Make(const std::filesystem::path& folder);
  // The slots in `folder` that hold a copy no running editor holds, each
  // locked now, newest first. A copy that is not whole is removed with a
  // warning; so are lock files with no copy that nobody holds.
  static std::vector<RecoverySlot> FindLeft(const std::filesystem::path& folder);

  RecoverySlot(RecoverySlot&& other) noexcept;
  RecoverySlot& operator=(RecoverySlot&& other) noexcept;
  // Unlocked; without a copy, its lock file goes too.
  ~RecoverySlot();

  // The picture as the copy, whole or not at all (the copy before stays
  // until the new one is complete). RecoveryError when it cannot be written.
  void Keep(const SessionPicture& picture);
  // The copy read whole. RecoveryError when it is not whole or too large.
  SessionPicture Read(const image::ReadOptions& options) const;
  // The copy gone: its picture was saved or let go.
  void Remove();

  // Of a slot found left: the file the picture came from (none: the
  // sample), and when it was kept.
  const std::optional<std::filesystem::path>& file() const { return file_; }
  std::time_t kept() const { return kept_; }
  std::filesystem::path copyPath() const;

 private:
  RecoverySlot(std::filesystem::path stem, int lock) : stem_(std::move(stem)), lock_(lock) {}
  void Release();
  std::filesystem::path partialPath() const;

  std::filesystem::path stem_;  // the folder and NAME
  int lock_ = -1;
  std::optional<std::filesystem::path> file_;
  std::time_t kept_ = 0;
};

}  // namespace quvo::host
