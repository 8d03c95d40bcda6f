// Image files: read header first, so that a file claiming a picture too
// large is refused before the rest of it is read, then whole, in pieces
// that move the progress, and decoded from memory (a raw Netpbm raster is
// read straight into the picture instead); encoded whole, then
// written into a file without a name in the target's folder and named once
// complete, or, where the file system has no such files, into a hidden one
// beside the target and renamed over it. The target is what open() would
// reach through symbolic links, and only ever a regular file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "image/codecs.h"
#include "image/formats.h"
#include "image/image.h"
#include "posix/attributes.h"
#include "posix/descriptor.h"
#include "posix/posix_file.h"

namespace quvo::image {

namespace {

// Nothing larger is read: the bytes and the picture decoded from them must
// both fit in a 32-bit address space.
constexpr size_t kLargest = PTRDIFF_MAX / 2;

// The first read: enough for any header but a JPEG's behind large metadata.
constexpr size_t kFirstRead = size_t{1} << 16;

// A header not complete in this many bytes is left to the decoder, which
// reads the whole file: metadata segments before a JPEG's frame header may
// add up to megabytes, but no more than a few.
constexpr size_t kLongestHeader = size_t{16} << 20;

// What a picture's file may hold beside its pixels (metadata, thumbnails,
// a TIFF's other pages) before an input that goes on is refused; a header
// not found within this much of an input of unknown size is refused too.
constexpr uint64_t kMetadataAllowance = 64'000'000;

// A regular file is read this much at a time, its progress told after each.
constexpr size_t kReadPiece = size_t{4} << 20;

// Reading the bytes counts for this part of ReadImage's progress, decoding
// them for the rest: from the disk's cache a file is read far faster than
// it is decoded, from a slow disk or over the network perhaps as fast.
constexpr double kReadingShare = 0.2;

// A file read from where it stands in growing pieces; a regular file's
// progress told as the part of its size read, within kReadingShare. A
// regular file can be read anywhere besides, for a header that is not at
// its start.
class Reader {
 public:
  Reader(const std::filesystem::path& path, detail::Progress& progress)
      : owned_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), fd_(owned_.get()), progress_(progress) {
    if (fd_ < 0) throw ImageError(posix::SystemText(errno));
    Judge();
  }
  // From a descriptor open already, which stays open.
  Reader(int fd, detail::Progress& progress) : fd_(fd), progress_(progress) { Judge(); }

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
      const ssize_t got =
          ::read(fd_, bytes_.data() + filled_, std::min(bytes_.size() - filled_, kReadPiece));
      if (got < 0) {
        if (errno == EINTR) continue;
        throw ImageError(posix::SystemText(errno));
      }
      if (got == 0) atEnd_ = true;
      filled_ += static_cast<size_t>(got);
      if (regular_ && size_ > 0)
        progress_.Part(kReadingShare * static_cast<double>(std::min(filled_, size_)) /
                       static_cast<double>(size_));
    }
  }

  bool atEnd() const { return atEnd_; }
  // A regular file's size when opened; none for a pipe, a device, ...
  std::optional<size_t> size() const {
    return regular_ ? std::optional<size_t>(size_) : std::nullopt;
  }
  std::span<const uint8_t> bytes() const { return std::span(bytes_).first(filled_); }

  // Up to `count` bytes of a regular file from `offset`, wherever the
  // reading from its start has got to.
  std::vector<uint8_t> ReadAt(uint64_t offset, size_t count) const {
    if (offset >= size_) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(count, size_ - offset)));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t read = ::pread(fd_, bytes.data() + got, bytes.size() - got,
                                   static_cast<off_t>(base_ + offset + got));
      if (read < 0) {
        if (errno == EINTR) continue;
        throw ImageError(posix::SystemText(errno));
      }
      if (read == 0) break;
      got += static_cast<size_t>(read);
    }
    bytes.resize(got);
    return bytes;
  }

  // Past the bytes held: straight from the file into `into`, 0 at its end.
  size_t ReadInto(uint8_t* into, size_t size) {
    if (atEnd_) return 0;
    for (;;) {
      const ssize_t got = ::read(fd_, into, std::min(size, kReadPiece));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw ImageError(posix::SystemText(errno));
      if (got == 0) atEnd_ = true;
      return static_cast<size_t>(got);
    }
  }

 private:
  // What the descriptor reads: a folder is refused; a regular file's size
  // is known, counted from where it stands (standard input may stand
  // anywhere in its file).
  void Judge() {
    struct stat status;
    if (::fstat(fd_, &status) != 0) throw ImageError(posix::SystemText(errno));
    if (S_ISDIR(status.st_mode)) throw ImageError(posix::SystemText(EISDIR));
    regular_ = S_ISREG(status.st_mode);
    if (regular_ && static_cast<uint64_t>(status.st_size) >= kLargest)
      throw ImageError("the file is too large");
    size_ = regular_ ? static_cast<size_t>(status.st_size) : 0;
    if (regular_) {
      const off_t at = ::lseek(fd_, 0, SEEK_CUR);
      if (at > 0) {
        base_ = at;
        size_ -= std::min(size_, static_cast<size_t>(at));
      }
    }
  }

  posix::Descriptor owned_;  // none for a descriptor given
  int fd_;
  off_t base_ = 0;  // where a regular file was first read from
  detail::Progress& progress_;
  bool regular_ = false;
  size_t size_ = 0;  // a regular file's, when opened
  std::vector<uint8_t> bytes_;
  size_t filled_ = 0;
  bool atEnd_ = false;
};

// A regular file being read, read where a header says besides.
class ReadAnywhere final : public RandomAccess {
 public:
  explicit ReadAnywhere(const Reader& file) : file_(file) {}
  uint64_t size() const override { return file_.size().value_or(0); }
  std::vector<uint8_t> Read(uint64_t offset, size_t count) const override {
    return file_.ReadAt(offset, count);
  }

 private:
  const Reader& file_;
};

[[noreturn]] void CannotWrite(int error) {
  throw ImageError("cannot write: " + posix::SystemText(error));
}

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
  const posix::Descriptor file(::open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC));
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
    // What the whole chain reaches, asked of the system: a link's text alone
    // cannot say where /proc's links go (/dev/stdout, /proc/self/fd/1 on a
    // pipe read "pipe:[...]"), and those are refused as what they are.
    struct stat reached;
    if (::stat(output.path.c_str(), &reached) == 0 && !S_ISREG(reached.st_mode)) {
      if (S_ISDIR(reached.st_mode)) CannotWrite(EISDIR);
      NotARegularFile(reached.st_mode);
    }
    // Relative to the link's own folder; an absolute one stands alone.
    output.path = output.folder / LinkText(output.path);
  }
  // A new file: its folder must be there.
  struct stat folder;
  if (::stat(output.folder.c_str(), &folder) != 0) CannotWrite(errno);
  if (!S_ISDIR(folder.st_mode)) CannotWrite(ENOTDIR);
  return output;
}

// A file written over keeps what it was (posix/attributes.h). Checked
// again after encoding: a FIFO put there meanwhile is still refused.
void KeepAttributes(int fd, const std::filesystem::path& target) {
  struct stat old;
  if (::lstat(target.c_str(), &old) != 0 || S_ISLNK(old.st_mode)) return;
  if (S_ISDIR(old.st_mode)) CannotWrite(EISDIR);
  if (!S_ISREG(old.st_mode)) NotARegularFile(old.st_mode);
  posix::KeepAttributes(fd, target, old);
}

// ---- How much is read ---------------------------------------------------------

// "84 MB", rounded up.
std::string Megabytes(uint64_t bytes) {
  return std::to_string((bytes + 999'999) / 1'000'000) + " MB";
}

// The most an input of this picture is read to: what its pixels can take in
// the format, with the metadata's allowance, and for a file of known size
// no less than that size (a TIFF's other pages, an animation's frames).
uint64_t MostBytes(Format format, const HeaderSize& size, std::optional<size_t> fileSize) {
  const uint64_t perPixel = FindFormat(format)->mostBytesPerPixel;
  const uint64_t pixels = size.width * size.height;  // both checked to fit
  const uint64_t most = pixels > (kLargest - kMetadataAllowance) / perPixel
                            ? kLargest
                            : pixels * perPixel + kMetadataAllowance;
  return std::max<uint64_t>(most, fileSize.value_or(0));
}

[[noreturn]] void MoreThanThePicture(Format format, const HeaderSize& size, uint64_t most) {
  throw ImageError("more data than a " + std::string(FormatName(format)) + " of " +
                   std::to_string(size.width) + " × " + std::to_string(size.height) +
                   " pixels can hold (" + Megabytes(most) + ")");
}

}  // namespace

namespace {

// The bytes `file` gives, its header judged first; `path` names the file,
// where there is one, for a file of unrecognised content.
Image ReadFrom(Reader& file, const std::filesystem::path* path, const ProgressCallback& progress,
               const ReadOptions& options) {
  ReadOptions decoding = options;
  if (progress)
    decoding.progress = [&progress](double done) {
      progress(kReadingShare + (1 - kReadingShare) * done);
    };
  file.ReadUpTo(kFirstRead);
  if (!file.bytes().empty()) {
    const std::optional<Format> format = SniffFormat(file.bytes());
    if (!format) {
      // Named by the format that reads such files: "not a PPM file" for a .pgm.
      if (const std::optional<Format> named = path ? FormatKnownBy(*path) : std::nullopt)
        throw ImageError(std::string("not a ") +
                         FormatName(FindFormat(*named)->readBy.value_or(*named)) + " file");
      return DecodeImage(file.bytes(), options);  // says what it is not
    }
    // The header is judged before the rest is read: a file claiming too
    // many pixels, or damaged from its start, is refused however large.
    // From a pipe it is looked for a little longer: nothing else bounds
    // what would be read. A header that may lie anywhere is read where it
    // is, in a regular file.
    const size_t longest = file.size() ? kLongestHeader : kMetadataAllowance;
    std::optional<HeaderSize> header;
    if (file.size() && FindFormat(*format)->probeAt)
      header = detail::CheckHeaderAt(*format, ReadAnywhere(file), options);
    else
      while (!(header = detail::CheckHeader(*format, file.bytes(), options)) && !file.atEnd() &&
             file.bytes().size() < longest)
        file.ReadUpTo(std::min(file.bytes().size() * 2, longest));
    // A raw Netpbm raster goes straight into the picture, never held whole,
    // and nothing past it is read; reading it is its decoding's progress.
    if (header && *format == Format::Ppm) {
      const detail::ReadMore more = [&file](uint8_t* into, size_t n) {
        return file.ReadInto(into, n);
      };
      const std::optional<uint64_t> size =
          file.size() ? std::optional<uint64_t>(*file.size()) : std::nullopt;
      try {
        if (std::optional<Image> image = detail::StreamPpm(file.bytes(), more, size, decoding)) {
          detail::Progress(progress).Finish();
          return std::move(*image);
        }
      } catch (const std::bad_alloc&) {
        throw ImageError("not enough memory");
      }
    }
    // Then no more is read than the picture can take: endless data after a
    // good header costs no more than the picture would.
    if (header) {
      const uint64_t most = MostBytes(*format, *header, file.size());
      file.ReadUpTo(static_cast<size_t>(std::min<uint64_t>(most + 1, kLargest)));
      if (file.bytes().size() > most) MoreThanThePicture(*format, *header, most);
    } else if (!file.size() && !file.atEnd()) {
      throw ImageError(std::string("no ") + FormatName(*format) + " header in the first " +
                       Megabytes(kMetadataAllowance));
    }
  }
  file.ReadUpTo(SIZE_MAX);
  return DecodeImage(file.bytes(), decoding);
}

}  // namespace

Image ReadImage(const std::filesystem::path& path, const ReadOptions& options) {
  const ProgressCallback progress = detail::Guarded(options.progress);
  detail::Progress reading(progress);
  Reader file(path, reading);
  return ReadFrom(file, &path, progress, options);
}

Image ReadImageFrom(int fd, const ReadOptions& options) {
  const ProgressCallback progress = detail::Guarded(options.progress);
  detail::Progress reading(progress);
  Reader file(fd, reading);
  return ReadFrom(file, nullptr, progress, options);
}

void CheckOutput(const std::filesystem::path& path) { WhereOutputGoes(path); }

namespace {

void WriteOutput(const Output& output, std::span<const uint8_t> bytes) {
  const std::filesystem::path& target = output.path;
  try {
    posix::WriteWhole(target, bytes,
                      {.prepare = [&target](int fd) { KeepAttributes(fd, target); }});
  } catch (const posix::FileError& e) {
    CannotWrite(e.error());
  }
}

}  // namespace

void WriteImage(const std::filesystem::path& path, const ImageView& image, Format format,
                const WriteOptions& options) {
  // Through a symbolic link, the file it names is written and the link kept.
  const Output output = WhereOutputGoes(path);
  WriteOutput(output, EncodeImage(image, format, options));
}

void WriteEncoded(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  WriteOutput(WhereOutputGoes(path), bytes);
}

}  // namespace quvo::image
