// The editor's recovery copies: a picture with changes not saved is kept in
// the user's state folder after each change, written by a thread of the
// slot's own while the window goes on, and whole before an effect runs, so
// that a crash loses at most the change being written. Each running editor
// has a slot there of its own, locked for as long as it runs with a classic
// fcntl record lock: one a process holds, and no child it forks (a plug-in
// may fork one that outlives the editor); a copy whose lock nobody holds
// was left by an editor that ended without letting its picture go, and is
// offered when the next one starts.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/image.h"
#include "posix/file_lock.h"
#include "posix/posix_file.h"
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
  // locked now, newest first; those this process holds are passed over
  // unopened (closing a descriptor of a lock file drops the process's lock
  // on it). A copy that is not whole is removed with a warning; so are lock
  // files with no copy that nobody holds.
  static std::vector<RecoverySlot> FindLeft(const std::filesystem::path& folder);

  RecoverySlot(RecoverySlot&& other) noexcept;
  RecoverySlot& operator=(RecoverySlot&& other) noexcept;
  // Unlocked once a copy being written is whole; without a copy, its lock
  // file goes too.
  ~RecoverySlot();

  // The picture as the copy, written on the slot's thread, whole or not at
  // all (the copy before stays until the new one is complete); one still
  // being written gives way to it. The file is kept by its absolute path,
  // with `identity`, the file as it was opened or saved. std::bad_alloc
  // when there is no room for the picture's snapshot.
  void KeepLater(const SessionPicture& picture, const std::optional<posix::FileIdentity>& identity);
  // Once the copies asked for are written: the reason the last of them
  // could not be, if it could not (told once).
  std::optional<std::string> Wait();
  // KeepLater, then Wait: RecoveryError when it cannot be written.
  void Keep(const SessionPicture& picture,
            const std::optional<posix::FileIdentity>& identity = std::nullopt);
  // The copy read whole. RecoveryError when it is not whole or too large.
  SessionPicture Read(const image::ReadOptions& options) const;
  // The copy gone, and any not yet written: its picture was saved or let go.
  void Remove();

  // Of a slot found left: the file the picture came from (none: the
  // sample), as it was then (none: not known), the picture's size, the
  // copy's bytes, and when it was kept.
  const std::optional<std::filesystem::path>& file() const { return file_; }
  const std::optional<posix::FileIdentity>& identity() const { return identity_; }
  int width() const { return width_; }
  int height() const { return height_; }
  uint64_t bytes() const { return bytes_; }
  std::time_t kept() const { return kept_; }
  std::filesystem::path copyPath() const;

 private:
  class Writer;
  RecoverySlot(std::filesystem::path stem, posix::FileLock lock);
  void Release();
  std::filesystem::path partialPath() const;

  std::filesystem::path stem_;      // the folder and NAME
  posix::FileLock lock_;            // held while the slot is this editor's
  std::unique_ptr<Writer> writer_;  // made with the first copy kept
  std::optional<std::filesystem::path> file_;
  std::optional<posix::FileIdentity> identity_;
  int width_ = 0;
  int height_ = 0;
  uint64_t bytes_ = 0;
  std::time_t kept_ = 0;
};

}  // namespace quvo::host
