// A recovery copy is the editor's picture as it held it, in records that
// are quick to write and to check: the bytes "QUVOREC" and 1 (the layout's
// version), then records of a four-letter tag, a length (32 bits, little
// end first) and that many bytes:
//
//   FILE  the path of the file the picture came from; none for the sample
//   SIZE  width and height, 32 bits each
//   TRAN  the transparent colour's red, green, blue, and 1 when the picture
//         left no colour free for it (else 0)
//   RGB_  the pixels as image::Image holds them
//   ALPH  its alpha, when it has one
//   ICCP, EXIF, XMP_, IPTC  the metadata blocks, as held
//   COMM  one comment;  TEXT  one text entry: keyword, a zero byte, text
//   RESO  resolution: x and y as the bits of doubles (64 bits each), the
//         unit (0 none, 1 inch, 2 centimetre)
//   SRGB, GAMA  32 bits each;  CHRM  eight values of 32 bits
//   END_  nothing: the last record, at the file's end
//
// The pixels go to the file as they are, without being copied or packed:
// writing the copy takes no more than a small part of an effect's time.
#include "editor/recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <random>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "posix/descriptor.h"
#include "posix/posix_file.h"
#include "user_state.h"

namespace quvo::host {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'Q', 'U', 'V', 'O', 'R', 'E', 'C', 1};
constexpr const char* kCopyExtension = ".picture";
constexpr const char* kLockExtension = ".lock";

using Bytes = std::vector<uint8_t>;
using Tag = std::array<char, 4>;

constexpr Tag kFile{'F', 'I', 'L', 'E'}, kSize{'S', 'I', 'Z', 'E'},
    kTransparent{'T', 'R', 'A', 'N'}, kRgb{'R', 'G', 'B', '_'}, kAlpha{'A', 'L', 'P', 'H'},
    kIcc{'I', 'C', 'C', 'P'}, kExif{'E', 'X', 'I', 'F'}, kXmp{'X', 'M', 'P', '_'},
    kIptc{'I', 'P', 'T', 'C'}, kComment{'C', 'O', 'M', 'M'}, kText{'T', 'E', 'X', 'T'},
    kResolution{'R', 'E', 'S', 'O'}, kSrgb{'S', 'R', 'G', 'B'}, kGamma{'G', 'A', 'M', 'A'},
    kChromaticities{'C', 'H', 'R', 'M'}, kEnd{'E', 'N', 'D', '_'};

void PutLe(Bytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t GetLe(std::span<const uint8_t> in, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | in[at + i];
  return value;
}

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The records of one copy, as pieces to write: small ones held here, the
// pixels and metadata where the picture holds them.
class CopyRecords {
 public:
  CopyRecords() { pieces_.push_back({reinterpret_cast<const uint8_t*>(kMagic), sizeof kMagic}); }
  void Add(Tag tag, std::span<const uint8_t> data) {
    Bytes& header = owned_.emplace_back(tag.begin(), tag.end());
    PutLe(header, data.size(), 4);
    pieces_.push_back(header);
    pieces_.push_back(data);
  }
  void AddOwned(Tag tag, Bytes data) { Add(tag, owned_.emplace_back(std::move(data))); }
  std::span<const std::span<const uint8_t>> pieces() const { return pieces_; }

 private:
  std::deque<Bytes> owned_;  // never moves what it holds
  std::vector<std::span<const uint8_t>> pieces_;
};

CopyRecords RecordsOf(const SessionPicture& p) {
  CopyRecords r;
  const image::Image& picture = p.picture;
  const image::Metadata& m = picture.metadata;
  if (p.file) r.AddOwned(kFile, Bytes(p.file->native().begin(), p.file->native().end()));
  Bytes size;
  PutLe(size, static_cast<uint32_t>(picture.width), 4);
  PutLe(size, static_cast<uint32_t>(picture.height), 4);
  r.AddOwned(kSize, std::move(size));
  r.AddOwned(kTransparent,
             {p.transparent.red, p.transparent.green, p.transparent.blue, p.everyColour});
  r.Add(kRgb, picture.rgb);
  if (!picture.alpha.empty()) r.Add(kAlpha, picture.alpha);
  if (!m.icc.empty()) r.Add(kIcc, m.icc);
  if (!m.exif.empty()) r.Add(kExif, m.exif);
  if (!m.xmp.empty()) r.Add(kXmp, AsBytes(m.xmp));
  if (!m.iptc.empty()) r.Add(kIptc, m.iptc);
  for (const std::string& comment : m.comments) r.Add(kComment, AsBytes(comment));
  for (const image::TextEntry& entry : m.text) {
    Bytes text(entry.keyword.begin(), entry.keyword.end());
    text.push_back(0);
    text.insert(text.end(), entry.text.begin(), entry.text.end());
    r.AddOwned(kText, std::move(text));
  }
  if (m.resolution) {
    Bytes reso;
    PutLe(reso, std::bit_cast<uint64_t>(m.resolution->x), 8);
    PutLe(reso, std::bit_cast<uint64_t>(m.resolution->y), 8);
    reso.push_back(static_cast<uint8_t>(m.resolution->unit));
    r.AddOwned(kResolution, std::move(reso));
  }
  if (m.srgbIntent) {
    Bytes intent;
    PutLe(intent, static_cast<uint32_t>(*m.srgbIntent), 4);
    r.AddOwned(kSrgb, std::move(intent));
  }
  if (m.gamma) {
    Bytes gamma;
    PutLe(gamma, *m.gamma, 4);
    r.AddOwned(kGamma, std::move(gamma));
  }
  if (m.chromaticities) {
    Bytes values;
    for (uint32_t v : *m.chromaticities) PutLe(values, v, 4);
    r.AddOwned(kChromaticities, std::move(values));
  }
  r.Add(kEnd, {});
  return r;
}

[[noreturn]] void Damaged(const char* what) {
  throw RecoveryError(std::string("damaged: ") + what);
}

// A copy read from its start, never past the size it had when opened.
class CopyReader {
 public:
  explicit CopyReader(const fs::path& path)
      : file_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) {
    struct stat status;
    if (file_.get() < 0 || ::fstat(file_.get(), &status) != 0)
      throw RecoveryError(posix::SystemText(errno));
    if (!S_ISREG(status.st_mode)) throw RecoveryError("not a regular file");
    left_ = static_cast<uint64_t>(status.st_size);
    modified_ = status.st_mtime;
  }

  uint64_t left() const { return left_; }
  std::time_t modified() const { return modified_; }

  void Read(void* into, size_t size) {
    if (size > left_) Damaged("cut short");
    auto* at = static_cast<uint8_t*>(into);
    while (size > 0) {
      const ssize_t got = ::read(file_.get(), at, size);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw RecoveryError(posix::SystemText(errno));
      if (got == 0) Damaged("cut short");
      at += got;
      size -= static_cast<size_t>(got);
      left_ -= static_cast<uint64_t>(got);
    }
  }

  void Skip(size_t size) {
    if (size > left_) Damaged("cut short");
    if (::lseek(file_.get(), static_cast<off_t>(size), SEEK_CUR) < 0)
      throw RecoveryError(posix::SystemText(errno));
    left_ -= size;
  }

  // The next record's tag and length, its length checked against the file.
  std::pair<Tag, size_t> Next() {
    uint8_t header[8];
    Read(header, sizeof header);
    Tag tag;
    std::memcpy(tag.data(), header, 4);
    const uint64_t length = GetLe(header, 4, 4);
    if (length > left_) Damaged("cut short");
    return {tag, static_cast<size_t>(length)};
  }

  template <typename Container>
  Container ReadAs(size_t size) {
    Container out(size, typename Container::value_type{});
    Read(out.data(), size);
    return out;
  }

 private:
  posix::Descriptor file_;
  uint64_t left_ = 0;
  std::time_t modified_ = 0;
};

// What a copy holds; read whole, or only up to its pixels.
struct Contents {
  SessionPicture picture;
  std::time_t kept = 0;
};

void ReadMetadataRecord(CopyReader& in, Tag tag, size_t length, image::Metadata& m) {
  const auto fixed = [&](size_t size) {
    if (length != size) Damaged("a record of the wrong length");
    return in.ReadAs<Bytes>(size);
  };
  if (tag == kIcc) {
    m.icc = in.ReadAs<Bytes>(length);
  } else if (tag == kExif) {
    m.exif = in.ReadAs<Bytes>(length);
  } else if (tag == kXmp) {
    m.xmp = in.ReadAs<std::string>(length);
  } else if (tag == kIptc) {
    m.iptc = in.ReadAs<Bytes>(length);
  } else if (tag == kComment) {
    m.comments.push_back(in.ReadAs<std::string>(length));
  } else if (tag == kText) {
    const std::string text = in.ReadAs<std::string>(length);
    const size_t zero = text.find('\0');
    if (zero == std::string::npos) Damaged("a text entry without its keyword");
    m.text.push_back({text.substr(0, zero), text.substr(zero + 1)});
  } else if (tag == kResolution) {
    const Bytes b = fixed(17);
    if (b[16] > static_cast<uint8_t>(image::Resolution::Unit::Centimetre))
      Damaged("an unknown unit");
    m.resolution = image::Resolution{std::bit_cast<double>(GetLe(b, 0, 8)),
                                     std::bit_cast<double>(GetLe(b, 8, 8)),
                                     static_cast<image::Resolution::Unit>(b[16])};
  } else if (tag == kSrgb) {
    m.srgbIntent = static_cast<int>(GetLe(fixed(4), 0, 4));
  } else if (tag == kGamma) {
    m.gamma = static_cast<uint32_t>(GetLe(fixed(4), 0, 4));
  } else if (tag == kChromaticities) {
    const Bytes b = fixed(32);
    std::array<uint32_t, 8> values;
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = static_cast<uint32_t>(GetLe(b, 4 * i, 4));
    m.chromaticities = values;
  } else {
    Damaged("an unknown record");
  }
}

// Read whole, or with the pixels and metadata skipped: the records' order
// and lengths are checked to the end either way.
Contents ReadCopy(const fs::path& path, bool whole, uint64_t maxPixels) {
  CopyReader in(path);
  Contents c;
  c.kept = in.modified();
  char magic[sizeof kMagic];
  if (in.left() < sizeof magic) Damaged("cut short");
  in.Read(magic, sizeof magic);
  if (std::memcmp(magic, kMagic, sizeof magic) != 0) Damaged("not a recovery copy");
  image::Image& p = c.picture.picture;
  bool sized = false, coloured = false, pixels = false;
  const auto fixed = [&](size_t length, size_t size) {
    if (length != size) Damaged("a record of the wrong length");
    return in.ReadAs<Bytes>(size);
  };
  for (;;) {
    const auto [tag, length] = in.Next();
    const uint64_t count =
        uint64_t{static_cast<uint32_t>(p.width)} * static_cast<uint32_t>(p.height);
    if (tag == kFile && !pixels) {
      c.picture.file = fs::path(in.ReadAs<std::string>(length));
    } else if (tag == kSize && !pixels) {
      const Bytes b = fixed(length, 8);
      const uint64_t w = GetLe(b, 0, 4), h = GetLe(b, 4, 4);
      if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) Damaged("no picture size");
      if (w * h > maxPixels) throw RecoveryError("too large to open");
      p.width = static_cast<int>(w);
      p.height = static_cast<int>(h);
      sized = true;
    } else if (tag == kTransparent && !pixels) {
      const Bytes b = fixed(length, 4);
      c.picture.transparent = {b[0], b[1], b[2]};
      c.picture.everyColour = b[3] != 0;
      coloured = true;
    } else if (tag == kRgb) {
      if (!sized || !coloured || pixels || length != count * 3) Damaged("pixels out of place");
      pixels = true;
      if (whole) p.rgb = in.ReadAs<Bytes>(length);
      if (!whole) in.Skip(length);
    } else if (tag == kAlpha) {
      if (!pixels || !p.alpha.empty() || length != count) Damaged("alpha out of place");
      if (whole) p.alpha = in.ReadAs<Bytes>(length);
      if (!whole) in.Skip(length);
    } else if (tag == kEnd) {
      if (length != 0 || in.left() != 0 || !pixels) Damaged("an end out of place");
      return c;
    } else if (pixels) {
      ReadMetadataRecord(in, tag, length, p.metadata);  // a metadata record, or damage
    } else {
      Damaged("records out of place");
    }
  }
}

std::string RandomName() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
  std::string name = "copy-" + std::to_string(::getpid()) + "-";
  for (int i = 0; i < 8; ++i) name += kLetters[pick(random)];
  return name;
}

fs::path WithExtension(const fs::path& stem, const char* extension) {
  return fs::path(stem.native() + extension);
}

// The lock on a slot's lock file, made if it is not there; -1 when it
// cannot be had, with errno EWOULDBLOCK when another holds it and ESTALE
// when the file went while this took it (a lock on a removed file locks
// nothing), else the reason the file cannot be opened.
int TryLock(const fs::path& lockFile, bool mustBeNew) {
  const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (mustBeNew ? O_EXCL : 0);
  const int fd = ::open(lockFile.c_str(), flags, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  struct stat held, there;
  if (::fstat(fd, &held) == 0 && ::stat(lockFile.c_str(), &there) == 0 &&
      held.st_dev == there.st_dev && held.st_ino == there.st_ino)
    return fd;
  ::close(fd);
  errno = ESTALE;
  return -1;
}

}  // namespace

fs::path RecoveryFolder(const fs::path& stateFolder) { return stateFolder / "recovery"; }

RecoverySlot RecoverySlot::Make(const fs::path& folder) {
  try {
    MakePrivateFolder(folder);
  } catch (const StateError& e) {
    throw RecoveryError(e.what());
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path stem = folder / RandomName();
    const int lock = TryLock(WithExtension(stem, kLockExtension), true);
    if (lock >= 0) return RecoverySlot(stem, lock);
    if (errno != EEXIST && errno != EWOULDBLOCK && errno != ESTALE) break;
  }
  throw RecoveryError("cannot lock a recovery copy in " + folder.string() + ": " +
                      posix::SystemText(errno));
}

std::vector<RecoverySlot> RecoverySlot::FindLeft(const fs::path& folder) {
  std::vector<fs::path> copies, locks;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const fs::path& path = entry.path();
    if (path.extension() == kCopyExtension && entry.is_regular_file(error) &&
        !entry.is_symlink(error))
      copies.push_back(path);
    if (path.extension() == kLockExtension) locks.push_back(path);
  }
  std::vector<RecoverySlot> left;
  for (const fs::path& copy : copies) {
    fs::path stem = copy;
    stem.replace_extension();
    const int lock = TryLock(WithExtension(stem, kLockExtension), false);
    if (lock < 0) continue;  // its editor is running
    RecoverySlot slot(stem, lock);
    try {
      const Contents header = ReadCopy(copy, false, std::numeric_limits<uint64_t>::max());
      slot.file_ = header.picture.file;
      slot.kept_ = header.kept;
      left.push_back(std::move(slot));
    } catch (const RecoveryError& e) {
      if (fs::exists(copy, error)) {
        Warn(copy.string() + ": " + e.what() + "; removed");
        slot.Remove();
      }
    }
  }
  // Lock files of editors that ended before they kept a copy.
  for (const fs::path& lock : locks) {
    fs::path stem = lock;
    stem.replace_extension();
    if (fs::exists(WithExtension(stem, kCopyExtension), error)) continue;
    if (const int fd = TryLock(lock, false); fd >= 0) RecoverySlot(stem, fd).Release();
  }
  std::stable_sort(left.begin(), left.end(),
                   [](const RecoverySlot& a, const RecoverySlot& b) { return a.kept_ > b.kept_; });
  return left;
}

RecoverySlot::RecoverySlot(RecoverySlot&& other) noexcept
    : stem_(std::move(other.stem_)),
      lock_(std::exchange(other.lock_, -1)),
      file_(std::move(other.file_)),
      kept_(other.kept_) {}

RecoverySlot& RecoverySlot::operator=(RecoverySlot&& other) noexcept {
  if (this != &other) {
    Release();
    stem_ = std::move(other.stem_);
    lock_ = std::exchange(other.lock_, -1);
    file_ = std::move(other.file_);
    kept_ = other.kept_;
  }
  return *this;
}

RecoverySlot::~RecoverySlot() { Release(); }

void RecoverySlot::Release() {
  if (lock_ < 0) return;
  // Removed while the lock is held, so that no other editor takes the slot
  // in between; one that opened the lock file before finds it gone.
  ::unlink(partialPath().c_str());
  if (::access(copyPath().c_str(), F_OK) != 0)
    ::unlink(WithExtension(stem_, kLockExtension).c_str());
  ::close(std::exchange(lock_, -1));
}

fs::path RecoverySlot::copyPath() const { return WithExtension(stem_, kCopyExtension); }

fs::path RecoverySlot::partialPath() const {
  return stem_.parent_path() / ("." + stem_.filename().string() + ".partial");
}

void RecoverySlot::Keep(const SessionPicture& picture) {
  const CopyRecords records = RecordsOf(picture);
  // The copy replaced is held open while the new one takes its name, and let
  // go on a thread of its own: the file system frees a large file's space
  // as the last hold on it goes, which would take longer than writing it.
  const int previous = ::open(copyPath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  try {
    WriteStateFile(copyPath(), partialPath(), records.pieces());
  } catch (const StateError& e) {
    if (previous >= 0) ::close(previous);
    throw RecoveryError(e.what());
  }
  if (previous < 0) return;
  try {
    std::thread([previous] { ::close(previous); }).detach();
  } catch (const std::system_error&) {
    ::close(previous);
  }
}

SessionPicture RecoverySlot::Read(const image::ReadOptions& options) const {
  try {
    return ReadCopy(copyPath(), true, options.maxPixels).picture;
  } catch (const std::bad_alloc&) {
    throw RecoveryError("not enough memory to read it");
  }
}

void RecoverySlot::Remove() { ::unlink(copyPath().c_str()); }

}  // namespace quvo::host
