#include "posix/posix_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <utility>
#include <vector>

#include "posix/descriptor.h"
#include "posix/signals.h"

namespace quvo::posix {

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                      static_cast<uint64_t>(status.st_size),
                      static_cast<int64_t>(status.st_mtim.tv_sec),
                      static_cast<int64_t>(status.st_mtim.tv_nsec)};
}

std::string SystemText(int error) {
  char buffer[128];
  return strerror_r(error, buffer, sizeof buffer);  // the GNU one: returns the text
}

FileError::FileError(int error) : std::runtime_error(SystemText(error)), error_(error) {}

namespace {

[[noreturn]] void Fail(int error) { throw FileError(error); }

// Linux writes at most about 2 GiB a call, and writev refuses pieces that
// add up to more than a 32-bit ssize_t holds; ask for less.
constexpr size_t kMostInOneCall = size_t{1} << 30;

}  // namespace

int WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), std::min(bytes.size(), kMostInOneCall));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (wrote == 0) return ENOSPC;
    bytes = bytes.subspan(static_cast<size_t>(wrote));
  }
  return 0;
}

int WriteAll(int fd, std::string_view text) {
  return WriteAll(fd, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

int WriteAllToPipe(int fd, std::span<const uint8_t> bytes) {
  sigset_t pipe, before;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &before);
  const int error = WriteAll(fd, bytes);
  // Taken back only where it was not blocked before: a caller that blocks
  // it keeps what comes.
  if (error == EPIPE && !sigismember(&before, SIGPIPE)) {
    const timespec now{};
    while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return error;
}

int WriteAll(int fd, std::span<const std::span<const uint8_t>> pieces) {
  std::vector<iovec> left;
  for (std::span<const uint8_t> piece : pieces)
    if (!piece.empty()) left.push_back({const_cast<uint8_t*>(piece.data()), piece.size()});
  size_t next = 0;
  while (next < left.size()) {
    size_t count = 0;
    size_t asked = 0;
    while (next + count < left.size() && count < IOV_MAX &&
           asked + left[next + count].iov_len <= kMostInOneCall)
      asked += left[next + count++].iov_len;
    // A piece larger than one call takes goes in parts.
    const ssize_t wrote = count > 0 ? ::writev(fd, &left[next], static_cast<int>(count))
                                    : ::write(fd, left[next].iov_base, kMostInOneCall);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (wrote == 0) return ENOSPC;
    // Past the pieces written whole, into the one written in part.
    size_t done = static_cast<size_t>(wrote);
    while (next < left.size() && done >= left[next].iov_len) done -= left[next++].iov_len;
    if (done > 0) {
      left[next].iov_base = static_cast<uint8_t*>(left[next].iov_base) + done;
      left[next].iov_len -= done;
    }
  }
  return 0;
}

namespace {

// Flushed to the disk. Some file systems cannot sync; that is no reason to
// fail the write.
void Sync(int fd) {
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) Fail(errno);
}

// A hidden, random name beside the target: .<name>.XXXXXX.
std::filesystem::path HiddenName(const std::filesystem::path& folder, const std::string& name) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kLetters[pick(random)];
  // Room for the prefix and suffix within the usual 255-byte name limit.
  return folder / ("." + name.substr(0, 240) + "." + suffix);
}

constexpr int kNameAttempts = 100;

// ---- A hidden temporary under signals ---------------------------------------
//
// SIGINT, SIGTERM and SIGHUP would end the program with the hidden temporary
// left behind. While one exists, a handler removes it and raises the signal
// again with its default action, so that whoever sent it sees the program
// end by it. The handler does only what is safe in one: it unlinks a path
// kept ready in a static buffer. A signal the program ignores, or handles
// itself (the editor's window library turns SIGINT into a request to quit),
// is left as it is.

char removedOnSignal[PATH_MAX];
volatile sig_atomic_t removalArmed = 0;
// One hidden temporary at a time has the handler; a second one written at
// the same time (another thread's) is left as before.
std::atomic<bool> removalTaken{false};

extern "C" void RemoveTemporaryAndEnd(int signal) {
  if (removalArmed) ::unlink(removedOnSignal);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // Blocked while this handler runs: delivered, with its default action,
  // as it returns.
  ::raise(signal);
}

// The handler installed for a hidden temporary's life, where the signals
// have their default action. Construct and destroy it with SignalsHeld.
class RemovalOnSignal {
 public:
  RemovalOnSignal() = default;
  RemovalOnSignal(const RemovalOnSignal&) = delete;
  RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;
  ~RemovalOnSignal() { Disarm(); }

  void Arm(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.size() >= sizeof removedOnSignal || removalTaken.exchange(true)) return;
    std::memcpy(removedOnSignal, text.c_str(), text.size() + 1);
    removalArmed = 1;
    armed_ = true;
    struct sigaction handler {};
    handler.sa_handler = RemoveTemporaryAndEnd;
    sigemptyset(&handler.sa_mask);
    for (int signal : kEndingSignals) sigaddset(&handler.sa_mask, signal);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      struct sigaction& before = saved_[i];
      installed_[i] = ::sigaction(kEndingSignals[i], nullptr, &before) == 0 &&
                      !(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_DFL &&
                      ::sigaction(kEndingSignals[i], &handler, nullptr) == 0;
    }
  }

  // Once the path is renamed or removed.
  void Disarm() {
    if (!armed_) return;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
      if (installed_[i]) ::sigaction(kEndingSignals[i], &saved_[i], nullptr);
    removalArmed = 0;
    removalTaken = false;
    armed_ = false;
  }

 private:
  bool armed_ = false;
  bool installed_[std::size(kEndingSignals)] = {};
  struct sigaction saved_[std::size(kEndingSignals)] = {};
};

// A file being written beside its target: removed unless renamed over it.
// A hidden one is removed also by the signals that end a program (not by
// SIGKILL or a crash, after which it stays behind).
class TemporaryFile {
 public:
  // Under a hidden, random name in `folder`, made new.
  TemporaryFile(const std::filesystem::path& folder, const std::string& name, mode_t mode) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::filesystem::path candidate = HiddenName(folder, name);
      const SignalsHeld held;
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) {
        // Nothing here allocates: once the file exists, its descriptor and
        // name are held, and the destructor removes it whatever comes next.
        file_ = Descriptor(fd);
        path_ = std::move(candidate);
        removal_.Arm(path_);
        return;
      }
      if (errno != EEXIST) Fail(errno);
    }
    Fail(EEXIST);
  }

  // At the writer's own `path`, created or emptied.
  TemporaryFile(const std::filesystem::path& path, mode_t mode)
      : file_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode)) {
    if (file_.get() < 0) Fail(errno);
    path_ = path;
  }

  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    const SignalsHeld held;
    file_.Close();
    if (!path_.empty()) ::unlink(path_.c_str());
    removal_.Disarm();
  }

  int fd() const { return file_.get(); }

  // Closed, then renamed over the target.
  void Commit(const std::filesystem::path& target, bool sync) {
    if (sync) Sync(fd());
    if (file_.Close() != 0 && errno != EINTR) Fail(errno);
    const SignalsHeld held;
    if (::rename(path_.c_str(), target.c_str()) != 0) Fail(errno);
    path_.clear();
    removal_.Disarm();
  }

 private:
  std::filesystem::path path_;
  Descriptor file_;
  RemovalOnSignal removal_;
};

// A file without a name in the target's folder (O_TMPFILE): a process killed
// while it writes leaves nothing at all. It is named only once complete.
class UnnamedFile {
 public:
  // Invalid where the file system (or the kernel) has no unnamed files;
  // any other failure is the folder's and is thrown.
  // QUVO_NO_TMPFILE set to anything but empty takes the way of file systems
  // without them (FUSE, NFS, CIFS), on any file system.
  UnnamedFile(const std::filesystem::path& folder, mode_t mode) {
    const char* without = std::getenv("QUVO_NO_TMPFILE");
    if (without && *without) return;
    file_ = Descriptor(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (file_.get() < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(errno);
  }

  bool valid() const { return file_.get() >= 0; }
  int fd() const { return file_.get(); }

  // Named: straight under the target's name when there is none yet (a link
  // never replaces a file), else under a hidden name then renamed over the
  // target, with the ending signals held between the two calls so that
  // none leaves the hidden name behind: only SIGKILL or a crash there can.
  // False when the file cannot be given a name at all (no privilege for
  // AT_EMPTY_PATH and no /proc); nothing is left then.
  bool Commit(const std::filesystem::path& folder, const std::string& name,
              const std::filesystem::path& target, bool sync) {
    if (sync) Sync(fd());
    if (Link(target)) return Close();
    if (errno != EEXIST) return Unnameable();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::filesystem::path hidden = HiddenName(folder, name);
      const SignalsHeld held;
      if (!Link(hidden)) {
        if (errno == EEXIST) continue;
        return Unnameable();
      }
      if (::rename(hidden.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(hidden.c_str());
        Fail(error);
      }
      return Close();
    }
    Fail(EEXIST);
  }

 private:
  // AT_EMPTY_PATH needs a privilege most processes lack; the descriptor's
  // entry in /proc does the same for anyone.
  bool Link(const std::filesystem::path& to) {
    if (::linkat(fd(), "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd());
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }

  bool Close() {
    if (file_.Close() != 0 && errno != EINTR) Fail(errno);
    return true;
  }

  // /proc missing gives ENOENT; the folder itself gone or unwritable gives
  // the same error to the hidden temporary, which reports it.
  bool Unnameable() {
    const int error = errno;
    if (error == ENOENT || error == EPERM || error == EOPNOTSUPP) return false;
    Fail(error);
  }

  Descriptor file_;
};

// What WriteWhole writes into the new file's descriptor: 0 or an errno value.
using Writer = std::function<int(int fd)>;

void Written(int fd, const WholeFile& how, const Writer& write) {
  if (how.prepare) how.prepare(fd);
  if (const int error = write(fd)) Fail(error);
}

void WriteWholeBy(const std::filesystem::path& target, const WholeFile& how, const Writer& write) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::string name = target.filename().string();
  if (!how.temporary.empty()) {
    TemporaryFile temporary(how.temporary, how.mode);
    Written(temporary.fd(), how, write);
    temporary.Commit(target, how.sync);
    return;
  }
  {
    UnnamedFile unnamed(folder, how.mode);
    if (unnamed.valid()) {
      Written(unnamed.fd(), how, write);
      if (unnamed.Commit(folder, name, target, how.sync)) return;
    }
  }
  TemporaryFile temporary(folder, name, how.mode);
  Written(temporary.fd(), how, write);
  temporary.Commit(target, how.sync);
}

}  // namespace

void WriteWhole(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                const WholeFile& how) {
  WriteWholeBy(target, how, [bytes](int fd) { return WriteAll(fd, bytes); });
}

void WriteWhole(const std::filesystem::path& target,
                std::span<const std::span<const uint8_t>> pieces, const WholeFile& how) {
  WriteWholeBy(target, how, [pieces](int fd) { return WriteAll(fd, pieces); });
}

void WriteWhole(const std::filesystem::path& target, const std::function<int(int fd)>& write,
                const WholeFile& how) {
  WriteWholeBy(target, how, write);
}

}  // namespace quvo::posix
