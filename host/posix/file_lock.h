// A lock file's lock: a classic record lock on the whole file, held while
// its owner lives, by which other processes see that this one is alive and
// holds what the file stands for (a recovery copy, a cache folder). Such a
// lock belongs to the process: a child it forks does not inherit it, it is
// never in the way of its own process, and closing any descriptor of the
// file in this process drops it. So the files this process holds locked are
// known here, and never opened again while they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "posix/descriptor.h"

namespace quvo::posix {

class FileLock {
 public:
  // Whether the file is made when it is not there (mode 0600).
  enum class Make { No, IfAbsent, MustBeNew };

  // The lock on `file`; none, with errno: EWOULDBLOCK when a process holds
  // it (this one too), ESTALE when the file went while it was taken (a lock
  // on a removed file locks nothing), else why it cannot be opened (ENOENT,
  // EEXIST for MustBeNew, ...). A link in the file's place is not followed.
  static std::optional<FileLock> Take(const std::filesystem::path& file, Make make);

  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock() { Drop(); }

  explicit operator bool() const { return fd_.get() >= 0; }
  // Let go of now: the lock and the descriptor that holds it.
  void Drop();

 private:
  FileLock(Descriptor fd, uint64_t device, uint64_t inode)
      : fd_(std::move(fd)), device_(device), inode_(inode) {}
  Descriptor fd_;
  // Fixed widths: the library is built with 64-bit file offsets, its users
  // perhaps not, and the record must be the same for both.
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
};

}  // namespace quvo::posix
