// Image files: read whole, then decoded from memory; encoded whole, then
// written beside the target and renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>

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

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw ImageError(SystemMessage(errno));
  struct stat status;
  if (::fstat(file.get(), &status) != 0) throw ImageError(SystemMessage(errno));
  if (S_ISDIR(status.st_mode)) throw ImageError(SystemMessage(EISDIR));

  constexpr size_t kLargest = PTRDIFF_MAX / 2;
  if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) >= kLargest)
    throw ImageError("the file is too large");
  // One byte more than the file's size, so that its end is seen without
  // growing; a pipe or a file that grows meanwhile grows the buffer.
  std::vector<uint8_t> bytes(S_ISREG(status.st_mode) ? static_cast<size_t>(status.st_size) + 1
                                                     : size_t{1} << 16);
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() >= kLargest) throw ImageError("the file is too large");
      bytes.resize(bytes.size() * 2);
    }
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ImageError(SystemMessage(errno));
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

[[noreturn]] void CannotWrite(int error) {
  throw ImageError("cannot write: " + SystemMessage(error));
}

// A file being written beside its target: removed unless renamed over it.
class TemporaryFile {
 public:
  // Created with mode 0666 under the umask, as any new file is. Its name
  // is hidden and random: .<name>.XXXXXX.
  TemporaryFile(const std::filesystem::path& folder, const std::string& name) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
    // Room for the prefix and suffix within the usual 255-byte name limit.
    const std::string stem = "." + name.substr(0, 240) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string suffix(6, ' ');
      for (char& c : suffix) c = kLetters[pick(random)];
      std::filesystem::path candidate = folder / (stem + suffix);
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        path_ = std::move(candidate);
        file_ = std::make_unique<FileDescriptor>(fd);
        return;
      }
      if (errno != EEXIST) CannotWrite(errno);
    }
    CannotWrite(EEXIST);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    file_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  int fd() const { return file_->get(); }

  void Write(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      // Linux writes at most about 2 GiB a call; ask for less.
      const size_t chunk = std::min<size_t>(bytes.size(), size_t{1} << 30);
      const ssize_t wrote = ::write(fd(), bytes.data(), chunk);
      if (wrote < 0) {
        if (errno == EINTR) continue;
        CannotWrite(errno);
      }
      if (wrote == 0) CannotWrite(ENOSPC);
      bytes = bytes.subspan(static_cast<size_t>(wrote));
    }
  }

  // Flushed to the disk and closed, so that a crash after the rename cannot
  // leave an empty file under the target's name; then renamed over it.
  void Commit(const std::filesystem::path& target) {
    // Some file systems cannot sync; that is no reason to fail the write.
    if (::fsync(fd()) != 0 && errno != EINVAL && errno != EROFS) CannotWrite(errno);
    if (file_->Close() != 0 && errno != EINTR) CannotWrite(errno);
    if (::rename(path_.c_str(), target.c_str()) != 0) CannotWrite(errno);
    path_.clear();
  }

 private:
  std::filesystem::path path_;
  std::unique_ptr<FileDescriptor> file_;
};

}  // namespace

Image ReadImage(const std::filesystem::path& path, const ReadOptions& options) {
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  if (!bytes.empty() && !SniffFormat(bytes)) {
    if (const std::optional<Format> named = FormatFromExtension(path))
      throw ImageError(std::string("not a ") + FormatName(*named) + " file");
  }
  return DecodeImage(bytes, options);
}

void WriteImage(const std::filesystem::path& path, const Image& image, Format format,
                const WriteOptions& options) {
  const std::vector<uint8_t> bytes = EncodeImage(image, format, options);

  // Through a symbolic link, the file it names is replaced and the link kept.
  std::filesystem::path target = path;
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (!error) target = std::move(resolved);
  }
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") CannotWrite(EISDIR);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";

  TemporaryFile temporary(folder, name);
  // A file written over keeps its permissions, as it would if it were
  // rewritten in place.
  struct stat old;
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(temporary.fd(), old.st_mode & 0777) != 0)
    CannotWrite(errno);
  temporary.Write(bytes);
  temporary.Commit(target);
}

}  // namespace quvo::image
