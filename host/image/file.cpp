// Image files: read header first, so that a file claiming a picture too
// large is refused before the rest of it is read, then whole, in pieces
// that move the progress, and decoded from memory; encoded whole, then
// written into a file without a name in the target's folder and named once
// complete, or, where the file system has no such files, into a hidden one
// beside the target and renamed over it. The target is what open() would
// reach through symbolic links, and only ever a regular file.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <utility>

#include "image/codecs.h"
#include "image/formats.h"
#include "image/image.h"

namespace quvo::image {

namespace {

std::string SystemMessage(int error) {
  char buffer[128];
  return strerror_r(error, buffer, sizeof buffer);  // the GNU one: returns the text
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, for the caller to see the result; the descriptor is gone
  // either way.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Nothing larger is read: the bytes and the picture decoded from them must
// both fit in a 32-bit address space.
constexpr size_t kLargest = PTRDIFF_MAX / 2;

// The first read: enough for any header but a JPEG's behind large metadata.
constexpr size_t kFirstRead = size_t{1} << 16;

// A header not complete in this many bytes is left to the decoder, which
// reads the whole file: metadata segments before a JPEG's frame header may
// add up to megabytes, but no more than a few.
constexpr size_t kLongestHeader = size_t{16} << 20;

// A regular file is read this much at a time, its progress told after each.
constexpr size_t kReadPiece = size_t{4} << 20;

// Reading the bytes counts for this part of ReadImage's progress, decoding
// them for the rest: from the disk's cache a file is read far faster than
// it is decoded, from a slow disk or over the network perhaps as fast.
constexpr double kReadingShare = 0.2;

// A file read from its start in growing pieces; a regular file's progress
// told as the part of its size read, within kReadingShare.
class Reader {
 public:
  Reader(const std::filesystem::path& path, detail::Progress& progress)
      : file_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), progress_(progress) {
    if (file_.get() < 0) throw ImageError(SystemMessage(errno));
    struct stat status;
    if (::fstat(file_.get(), &status) != 0) throw ImageError(SystemMessage(errno));
    if (S_ISDIR(status.st_mode)) throw ImageError(SystemMessage(EISDIR));
    regular_ = S_ISREG(status.st_mode);
    if (regular_ && static_cast<uint64_t>(status.st_size) >= kLargest)
      throw ImageError("the file is too large");
    size_ = regular_ ? static_cast<size_t>(status.st_size) : 0;
  }

  // Reads on until `limit` bytes are held or the file ends.
  void ReadUpTo(size_t limit) {
    while (!atEnd_ && filled_ < limit) {
      if (filled_ == bytes_.size()) {
        if (bytes_.size() >= kLargest) throw ImageError("the file is too large");
        // One byte more than a regular file's size, so that its end is seen
        // without growing; a pipe or a file that grows meanwhile grows the
        // buffer.
        const size_t next =
            regular_ && filled_ <= size_ ? size_ + 1 : std::max(bytes_.size() * 2, kFirstRead);
        bytes_.resize(std::min({next, limit, kLargest}));
      }
      const ssize_t got = ::read(file_.get(), bytes_.data() + filled_,
                                 std::min(bytes_.size() - filled_, kReadPiece));
      if (got < 0) {
        if (errno == EINTR) continue;
        throw ImageError(SystemMessage(errno));
      }
      if (got == 0) atEnd_ = true;
      filled_ += static_cast<size_t>(got);
      if (regular_ && size_ > 0)
        progress_.Part(kReadingShare * static_cast<double>(std::min(filled_, size_)) /
                       static_cast<double>(size_));
    }
  }

  bool atEnd() const { return atEnd_; }
  std::span<const uint8_t> bytes() const { return std::span(bytes_).first(filled_); }

 private:
  FileDescriptor file_;
  detail::Progress& progress_;
  bool regular_ = false;
  size_t size_ = 0;  // a regular file's, when opened
  std::vector<uint8_t> bytes_;
  size_t filled_ = 0;
  bool atEnd_ = false;
};

[[noreturn]] void CannotWrite(int error) {
  throw ImageError("cannot write: " + SystemMessage(error));
}

void WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    // Linux writes at most about 2 GiB a call; ask for less.
    const size_t chunk = std::min<size_t>(bytes.size(), size_t{1} << 30);
    const ssize_t wrote = ::write(fd, bytes.data(), chunk);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      CannotWrite(errno);
    }
    if (wrote == 0) CannotWrite(ENOSPC);
    bytes = bytes.subspan(static_cast<size_t>(wrote));
  }
}

// Flushed to the disk, so that a crash once it has its name cannot leave an
// empty file under the target's name. Some file systems cannot sync; that is
// no reason to fail the write.
void Sync(int fd) {
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) CannotWrite(errno);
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

// ---- A named temporary under signals ----------------------------------------
//
// SIGINT, SIGTERM and SIGHUP would end the program with the named temporary
// left behind. While one exists, a handler removes it and raises the signal
// again with its default action, so that whoever sent it sees the program
// end by it. The handler does only what is safe in one: it unlinks a path
// kept ready in a static buffer. A signal the program ignores, or handles
// itself (the editor's window library turns SIGINT into a request to quit),
// is left as it is.

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

char removedOnSignal[PATH_MAX];
volatile sig_atomic_t removalArmed = 0;
// One named temporary at a time has the handler; a second one written at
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

// The three signals held back on this thread for a scope, so that the file's
// creation and its path's being kept, or its renaming and the handler's
// removal, happen as one step.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kEndingSignals) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &saved_);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

// The handler installed for a named temporary's life, where the signals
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

// A file being written beside its target: removed unless renamed over it,
// also by the signals that end a program (not by SIGKILL or a crash, after
// which it stays behind where the file system has no unnamed files).
class TemporaryFile {
 public:
  // Created with mode 0666 under the umask, as any new file is.
  TemporaryFile(const std::filesystem::path& folder, const std::string& name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::filesystem::path candidate = HiddenName(folder, name);
      const SignalsHeld held;
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        // Nothing here allocates: once the file exists, its descriptor and
        // name are held, and the destructor removes it whatever comes next.
        file_ = FileDescriptor(fd);
        path_ = std::move(candidate);
        removal_.Arm(path_);
        return;
      }
      if (errno != EEXIST) CannotWrite(errno);
    }
    CannotWrite(EEXIST);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    const SignalsHeld held;
    if (file_.get() >= 0) file_.Close();
    if (!path_.empty()) ::unlink(path_.c_str());
    removal_.Disarm();
  }

  int fd() const { return file_.get(); }

  // Flushed and closed, then renamed over the target.
  void Commit(const std::filesystem::path& target) {
    Sync(fd());
    if (file_.Close() != 0 && errno != EINTR) CannotWrite(errno);
    const SignalsHeld held;
    if (::rename(path_.c_str(), target.c_str()) != 0) CannotWrite(errno);
    path_.clear();
    removal_.Disarm();
  }

 private:
  std::filesystem::path path_;
  FileDescriptor file_;
  RemovalOnSignal removal_;
};

// A file without a name in the target's folder (O_TMPFILE): a process killed
// while it writes leaves nothing at all. It is named only once complete.
class UnnamedFile {
 public:
  // Invalid where the file system (or the kernel) has no unnamed files;
  // any other failure is the folder's and is thrown.
  explicit UnnamedFile(const std::filesystem::path& folder)
      : file_(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)) {
    if (file_.get() < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      CannotWrite(errno);
  }

  bool valid() const { return file_.get() >= 0; }
  int fd() const { return file_.get(); }

  // Flushed, then named: straight under the target's name when there is
  // none yet (a link never replaces a file), else under a hidden name then
  // renamed over the target: a kill between those two calls is all that can
  // still leave a file behind. False when the file cannot be given a name at
  // all (no privilege for AT_EMPTY_PATH and no /proc); nothing is left then.
  bool Commit(const std::filesystem::path& folder, const std::string& name,
              const std::filesystem::path& target) {
    Sync(fd());
    if (Link(target)) return Close();
    if (errno != EEXIST) return Unnameable();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::filesystem::path hidden = HiddenName(folder, name);
      if (!Link(hidden)) {
        if (errno == EEXIST) continue;
        return Unnameable();
      }
      if (::rename(hidden.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(hidden.c_str());
        CannotWrite(error);
      }
      return Close();
    }
    CannotWrite(EEXIST);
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
    if (file_.Close() != 0 && errno != EINTR) CannotWrite(errno);
    return true;
  }

  // /proc missing gives ENOENT; the folder itself gone or unwritable gives
  // the same error to the named temporary, which reports it.
  bool Unnameable() {
    const int error = errno;
    if (error == ENOENT || error == EPERM || error == EOPNOTSUPP) return false;
    CannotWrite(error);
  }

  FileDescriptor file_;
};

// ---- Where the output goes --------------------------------------------------

[[noreturn]] void NotARegularFile(mode_t mode) {
  const char* kind = S_ISFIFO(mode)                   ? "a FIFO"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISSOCK(mode)                 ? "a socket"
                                                      : "neither a file nor a folder";
  throw ImageError(std::string("cannot write: not a regular file (") + kind + ")");
}

// The kernel's own limit on the links followed in one path.
constexpr int kMostLinks = 40;

std::string LinkText(const std::filesystem::path& link) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t got = ::readlink(link.c_str(), text.data(), text.size());
    if (got < 0) CannotWrite(errno);
    if (static_cast<size_t>(got) < text.size()) {
      text.resize(static_cast<size_t>(got));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

// Whether the system protects links in sticky, world-writable folders; where
// it cannot be told (no /proc), it is taken to, as most systems are set.
bool LinksProtected() {
  const FileDescriptor file(::open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return true;
  char value = '1';
  ssize_t got;
  do {
    got = ::read(file.get(), &value, 1);
  } while (got < 0 && errno == EINTR);
  return got != 1 || value != '0';
}

// Whether open() would follow the link: in a sticky, world-writable folder
// (/tmp), where the system protects links, only a link this process or the
// folder's owner owns is followed, so that nobody's link there can send a
// write to a file of its choosing.
bool Follows(const std::filesystem::path& folder, const struct stat& link) {
  struct stat status;
  if (::stat(folder.c_str(), &status) != 0) CannotWrite(errno);
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  if ((status.st_mode & kShared) != kShared) return true;
  if (link.st_uid == status.st_uid || link.st_uid == ::geteuid()) return true;
  return !LinksProtected();
}

struct Output {
  std::filesystem::path path;    // no link: a regular file, or none yet
  std::filesystem::path folder;  // where it is, or goes
  std::string name;              // its name there
};

// Where writing `path` would put a file, as a shell's `>` would: through
// links, dangling ones included, to a regular file or to a name in a folder
// that is there.
Output WhereOutputGoes(const std::filesystem::path& path) {
  Output output{path, {}, {}};
  for (int links = 0;; ++links) {
    output.name = output.path.filename().string();
    if (output.name.empty() || output.name == "." || output.name == "..") CannotWrite(EISDIR);
    output.folder = output.path.has_parent_path() ? output.path.parent_path() : ".";
    struct stat status;
    if (::lstat(output.path.c_str(), &status) != 0) {
      if (errno != ENOENT) CannotWrite(errno);
      break;
    }
    if (!S_ISLNK(status.st_mode)) {
      if (S_ISDIR(status.st_mode)) CannotWrite(EISDIR);
      if (!S_ISREG(status.st_mode)) NotARegularFile(status.st_mode);
      return output;
    }
    if (links == kMostLinks) CannotWrite(ELOOP);
    if (!Follows(output.folder, status)) CannotWrite(EACCES);
    // Relative to the link's own folder; an absolute one stands alone.
    output.path = output.folder / LinkText(output.path);
  }
  // A new file: its folder must be there.
  struct stat folder;
  if (::stat(output.folder.c_str(), &folder) != 0) CannotWrite(errno);
  if (!S_ISDIR(folder.st_mode)) CannotWrite(ENOTDIR);
  return output;
}

// A file written over keeps its permissions, as it would if it were
// rewritten in place, and its owner and group where this process may give
// them: as root, or as its owner (then only a group it is in). Checked
// again after encoding: a FIFO put there meanwhile is still refused.
void KeepAttributes(int fd, const std::filesystem::path& target) {
  struct stat old;
  if (::lstat(target.c_str(), &old) != 0 || S_ISLNK(old.st_mode)) return;
  if (S_ISDIR(old.st_mode)) CannotWrite(EISDIR);
  if (!S_ISREG(old.st_mode)) NotARegularFile(old.st_mode);
  const uid_t self = ::geteuid();
  if (self == 0 || self == old.st_uid)
    (void)::fchown(fd, self == 0 ? old.st_uid : static_cast<uid_t>(-1), old.st_gid);
  // After the owner: a change of owner clears the set-ID bits.
  if (::fchmod(fd, old.st_mode & 0777) != 0) CannotWrite(errno);
}

}  // namespace

Image ReadImage(const std::filesystem::path& path, const ReadOptions& options) {
  const ProgressCallback progress = detail::Guarded(options.progress);
  detail::Progress reading(progress);
  Reader file(path, reading);
  file.ReadUpTo(kFirstRead);
  if (!file.bytes().empty()) {
    const std::optional<Format> format = SniffFormat(file.bytes());
    if (!format) {
      if (const std::optional<Format> named = FormatKnownBy(path))
        throw ImageError(std::string("not a ") + FormatName(*named) + " file");
      return DecodeImage(file.bytes(), options);  // says what it is not
    }
    // The header is judged before the rest is read: a file claiming too
    // many pixels, or damaged from its start, is refused however large.
    while (!detail::CheckHeader(*format, file.bytes(), options) && !file.atEnd() &&
           file.bytes().size() < kLongestHeader)
      file.ReadUpTo(std::min(file.bytes().size() * 2, kLongestHeader));
  }
  file.ReadUpTo(SIZE_MAX);
  ReadOptions decoding = options;
  if (progress)
    decoding.progress = [&progress](double done) {
      progress(kReadingShare + (1 - kReadingShare) * done);
    };
  return DecodeImage(file.bytes(), decoding);
}

void CheckOutput(const std::filesystem::path& path) { WhereOutputGoes(path); }

namespace {

void WriteWhole(const Output& output, std::span<const uint8_t> bytes) {
  const auto& [target, folder, name] = output;

  {
    UnnamedFile unnamed(folder);
    if (unnamed.valid()) {
      KeepAttributes(unnamed.fd(), target);
      WriteAll(unnamed.fd(), bytes);
      if (unnamed.Commit(folder, name, target)) return;
    }
  }
  TemporaryFile temporary(folder, name);
  KeepAttributes(temporary.fd(), target);
  WriteAll(temporary.fd(), bytes);
  temporary.Commit(target);
}

}  // namespace

void WriteImage(const std::filesystem::path& path, const ImageView& image, Format format,
                const WriteOptions& options) {
  // Through a symbolic link, the file it names is written and the link kept.
  const Output output = WhereOutputGoes(path);
  WriteWhole(output, EncodeImage(image, format, options));
}

void WriteEncoded(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  WriteWhole(WhereOutputGoes(path), bytes);
}

}  // namespace quvo::image
