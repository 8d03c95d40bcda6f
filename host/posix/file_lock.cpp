/*
 * Takes a write lock on a whole file and remembers its device and inode in a list shared by the
 * process. Take looks there first, since fcntl would grant a process a lock it already has; a
 * successful Take adds the entry and Drop erases it. The mutex guards each use of the list.
 */
#include "posix/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

namespace quvo::posix {

namespace {

using Identity = std::pair<uint64_t, uint64_t>;

// The lock files this process holds locked, by device and inode.
std::mutex heldMutex;
// Returns a reference, so callers must hold heldMutex for as long as they use it.
std::vector<Identity>& Held() {
  static std::vector<Identity> held;
  return held;
}

bool Holds(const Identity& identity) {
  const std::lock_guard guard(heldMutex);
  return std::find(Held().begin(), Held().end(), identity) != Held().end();
}

}  // namespace

std::optional<FileLock> FileLock::Take(const std::filesystem::path& file, Make make) {
  struct stat there {};
  // stat opens no descriptor, so asking cannot drop a held lock. MustBeNew needs no check: O_EXCL
  // refuses an existing file before there is a descriptor to close.
  if (make != Make::MustBeNew && ::stat(file.c_str(), &there) == 0 &&
      Holds({there.st_dev, there.st_ino})) {
    errno = EWOULDBLOCK;
    return std::nullopt;
  }
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  if (make != Make::No) flags |= O_CREAT;
  if (make == Make::MustBeNew) flags |= O_EXCL;
  Descriptor fd(::open(file.c_str(), flags, 0600));
  if (fd.get() < 0) return std::nullopt;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd.get(), F_SETLK, &whole) != 0) {
    // Kept because closing may change errno; a lock held elsewhere may be reported as either
    // EACCES or EAGAIN.
    const int error = errno;
    fd.Close();
    errno = error == EACCES || error == EAGAIN ? EWOULDBLOCK : error;
    return std::nullopt;
  }
  // The path may have changed between open and lock: with inode 7 locked but the path now at inode
  // 8, the result is ESTALE.
  struct stat held {};
  if (::fstat(fd.get(), &held) != 0 || ::stat(file.c_str(), &there) != 0 ||
      held.st_dev != there.st_dev || held.st_ino != there.st_ino) {
    fd.Close();
    errno = ESTALE;
    return std::nullopt;
  }
  {
    const std::lock_guard guard(heldMutex);
    Held().emplace_back(held.st_dev, held.st_ino);
  }
  return FileLock(std::move(fd), held.st_dev, held.st_ino);
}

// The moved-from lock keeps its numbers, but its descriptor is -1, so its Drop does nothing.
FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::move(other.fd_)), device_(other.device_), inode_(other.inode_) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Drop();
    fd_ = std::move(other.fd_);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

void FileLock::Drop() {
  if (fd_.get() < 0) return;
  {
    const std::lock_guard guard(heldMutex);
    std::vector<Identity>& held = Held();
    if (const auto at = std::find(held.begin(), held.end(), Identity{device_, inode_});
        at != held.end())
      held.erase(at);
  }
  fd_.Close();
}

}  // namespace quvo::posix
