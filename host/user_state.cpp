#include "user_state.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace quvo::host {

namespace fs = std::filesystem;

std::string SystemText(int error) {
  char buffer[128];
  return strerror_r(error, buffer, sizeof buffer);  // the GNU one: returns the text
}

namespace {

std::optional<fs::path> HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

[[noreturn]] void CannotWrite(const fs::path& target, int error) {
  throw StateError("cannot write " + target.string() + ": " + SystemText(error));
}

void WriteAll(int fd, std::span<const std::span<const uint8_t>> pieces, const fs::path& target) {
  std::vector<iovec> left;
  for (std::span<const uint8_t> piece : pieces)
    if (!piece.empty()) left.push_back({const_cast<uint8_t*>(piece.data()), piece.size()});
  size_t next = 0;
  while (next < left.size()) {
    const int count = static_cast<int>(std::min<size_t>(left.size() - next, IOV_MAX));
    const ssize_t wrote = ::writev(fd, &left[next], count);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      CannotWrite(target, errno);
    }
    if (wrote == 0) CannotWrite(target, ENOSPC);
    // Past the pieces written whole, into the one written in part.
    size_t done = static_cast<size_t>(wrote);
    while (next < left.size() && done >= left[next].iov_len) done -= left[next++].iov_len;
    if (done > 0) {
      left[next].iov_base = static_cast<uint8_t*>(left[next].iov_base) + done;
      left[next].iov_len -= done;
    }
  }
}

}  // namespace

std::optional<fs::path> UserStateFolder() {
  // XDG: a relative path in the variable is not to be used.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
    return fs::path(state) / "quvo-host";
  const std::optional<fs::path> home = HomeFolder();
  if (!home) return std::nullopt;
  return *home / ".local" / "state" / "quvo-host";
}

void MakePrivateFolder(const fs::path& folder) {
  fs::path made;
  for (const fs::path& part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) == 0 || errno == EEXIST) continue;
    throw StateError("cannot make the folder " + made.string() + ": " + SystemText(errno));
  }
  struct stat status;
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    throw StateError("cannot make the folder " + folder.string() + ": " + SystemText(ENOTDIR));
}

void WriteWhole(const fs::path& target, const fs::path& temporary,
                std::span<const std::span<const uint8_t>> pieces) {
  // A link put in the temporary's place is not followed.
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) CannotWrite(target, errno);
  try {
    WriteAll(fd, pieces, target);
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  // No sync: what this keeps is there for a program that ends, which the
  // rename alone makes safe; readers check that a file is whole.
  const bool closed = ::close(fd) == 0 || errno == EINTR;
  if (!closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    CannotWrite(target, error);
  }
}

}  // namespace quvo::host
