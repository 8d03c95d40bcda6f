// Files as POSIX has them, for the whole host: a descriptor written whole
// however the system cuts the writes, a file written whole or not at all,
// and the system's words for what went wrong. Its own failures are
// FileError, and it knows nothing of who writes: each caller words its own
// messages around the system's text.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quvo::posix {

// The system's text for an errno value: "No space left on device".
std::string SystemText(int error);

// A call on a file that failed: its errno value, and the system's text for
// it as what().
class FileError : public std::runtime_error {
 public:
  explicit FileError(int error);
  int error() const { return error_; }

 private:
  int error_;
};

// All of `bytes` into `fd`: again after a signal, on after a short write.
// 0, or the errno value of the write that failed (ENOSPC for one that wrote
// nothing). Safe in a forked child: it allocates nothing.
[[nodiscard]] int WriteAll(int fd, std::span<const uint8_t> bytes);

// A text's bytes, the same way.
[[nodiscard]] int WriteAll(int fd, std::string_view text);

// The pieces one after the other, as few calls as the system takes them in.
[[nodiscard]] int WriteAll(int fd, std::span<const std::span<const uint8_t>> pieces);

// As WriteAll, into a pipe whose reader may be gone: that is EPIPE, and
// the SIGPIPE it raises, which would end the program, is blocked on this
// thread for the write and taken back (left pending where the caller
// blocks it already).
[[nodiscard]] int WriteAllToPipe(int fd, std::span<const uint8_t> bytes);

// What tells a file from another that took its name since: where it is,
// its size and when it was last written.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` now, a link followed; none when there
// is none.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// How a file is written whole.
struct WholeFile {
  // Where the bytes wait for the target's name. None given: a file without
  // a name in the target's folder (O_TMPFILE), so that a process killed
  // while it writes leaves nothing, or where the file system has no such
  // files, one under a hidden, random name beside the target, removed also
  // when SIGINT, SIGTERM or SIGHUP ends the program. Given: the writer's own
  // beside the target, created or emptied, a link there not followed; one a
  // killed writer left is replaced by its next write.
  std::filesystem::path temporary;
  // A new file's permissions, under the umask.
  mode_t mode = 0666;
  // Flushed to the disk before it takes the target's name, so that a crash
  // then cannot leave an empty file under it.
  bool sync = true;
  // Called with the new file's descriptor before anything is written (to
  // give it the old one's attributes, say); what it throws is thrown, the
  // new file given up.
  std::function<void(int fd)> prepare;
};

// `bytes` into `target`, as `how` says: a reader finds the old file or the
// whole new one, never part of it. FileError when it cannot be written; the
// target is then as it was, and nothing is left beside it. The target is
// written as named: a link there is replaced, not followed.
void WriteWhole(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                const WholeFile& how = {});

// The pieces, one after the other, into `target` the same way.
void WriteWhole(const std::filesystem::path& target,
                std::span<const std::span<const uint8_t>> pieces, const WholeFile& how = {});

// What `write` puts into the new file's descriptor, into `target` the same
// way: for a writer that goes in parts and may give up. It returns 0, or the
// errno value of the write that failed; what it throws is thrown, the new
// file given up.
void WriteWhole(const std::filesystem::path& target, const std::function<int(int fd)>& write,
                const WholeFile& how = {});

}  // namespace quvo::posix
