// A recovery copy is the editor's picture as it held it, in records that
// are quick to write and to check: the bytes "QUVOREC" and 1 (the layout's
// version), then records of a four-letter tag, a length (32 bits, little
// end first) and that many bytes:
//
//   FILE  the absolute path of the file the picture came from; none for
//         the sample
//   IDNT  that file as it was opened or saved: device, inode, size, and
//         when it was written (seconds, nanoseconds), 64 bits each; none
//         when not known
//   SIZE  width and height, 32 bits each
//   TRAN  the transparent colour's red, green, blue, and flags: 1 when the
//         picture left no colour free for it, 2 when it was searched for
//         (neither asked for nor the sample's)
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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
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

constexpr Tag kFile{'F', 'I', 'L', 'E'}, kIdentity{'I', 'D', 'N', 'T'}, kSize{'S', 'I', 'Z', 'E'},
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

CopyRecords RecordsOf(const SessionPicture& p, const std::optional<posix::FileIdentity>& id) {
  CopyRecords r;
  const image::Image& picture = p.picture;
  const image::Metadata& m = picture.metadata;
  if (p.file) r.AddOwned(kFile, Bytes(p.file->native().begin(), p.file->native().end()));
  if (p.file && id) {
    Bytes identity;
    for (uint64_t v : {id->device, id->inode, id->size, static_cast<uint64_t>(id->modifiedSeconds),
                       static_cast<uint64_t>(id->modifiedNanoseconds)})
      PutLe(identity, v, 8);
    r.AddOwned(kIdentity, std::move(identity));
  }
  Bytes size;
  PutLe(size, static_cast<uint32_t>(picture.width), 4);
  PutLe(size, static_cast<uint32_t>(picture.height), 4);
  r.AddOwned(kSize, std::move(size));
  r.AddOwned(kTransparent,
             {p.transparent.red, p.transparent.green, p.transparent.blue,
              static_cast<uint8_t>((p.everyColour ? 1 : 0) | (p.transparentSearched ? 2 : 0))});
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
  std::optional<posix::FileIdentity> identity;
  uint64_t bytes = 0;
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
  c.bytes = in.left();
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
    } else if (tag == kIdentity && !pixels && c.picture.file && !c.identity) {
      const Bytes b = fixed(length, 40);
      c.identity = posix::FileIdentity{GetLe(b, 0, 8), GetLe(b, 8, 8), GetLe(b, 16, 8),
                                       static_cast<int64_t>(GetLe(b, 24, 8)),
                                       static_cast<int64_t>(GetLe(b, 32, 8))};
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
      c.picture.everyColour = (b[3] & 1) != 0;
      c.picture.transparentSearched = (b[3] & 2) != 0;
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

// The lock on a slot's lock file, made if it is not there (only if it is
// not, for a new slot); see posix::FileLock for errno when it cannot be had.
std::optional<posix::FileLock> TryLock(const fs::path& lockFile, bool mustBeNew) {
  return posix::FileLock::Take(
      lockFile, mustBeNew ? posix::FileLock::Make::MustBeNew : posix::FileLock::Make::IfAbsent);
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
    if (auto lock = TryLock(WithExtension(stem, kLockExtension), true))
      return RecoverySlot(stem, std::move(*lock));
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
    auto lock = TryLock(WithExtension(stem, kLockExtension), false);
    if (!lock) continue;  // its editor is running
    RecoverySlot slot(stem, std::move(*lock));
    try {
      const Contents header = ReadCopy(copy, false, std::numeric_limits<uint64_t>::max());
      slot.file_ = header.picture.file;
      slot.identity_ = header.identity;
      slot.width_ = header.picture.picture.width;
      slot.height_ = header.picture.picture.height;
      slot.bytes_ = header.bytes;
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
    if (auto taken = TryLock(lock, false)) RecoverySlot(stem, std::move(*taken)).Release();
  }
  std::stable_sort(left.begin(), left.end(),
                   [](const RecoverySlot& a, const RecoverySlot& b) { return a.kept_ > b.kept_; });
  return left;
}

// The copies of one slot, written one at a time on a thread of their own
// that lives as long as the slot: writing a large picture takes longer than
// a person waits for the window. Only the newest picture waits its turn.
class RecoverySlot::Writer {
 public:
  struct Copy {
    SessionPicture picture;
    std::optional<posix::FileIdentity> identity;
  };

  Writer(fs::path copy, fs::path partial) : copy_(std::move(copy)), partial_(std::move(partial)) {}
  ~Writer() {
    {
      const std::lock_guard guard(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Post(std::shared_ptr<const Copy> copy) {
    std::unique_lock lock(mutex_);
    next_ = std::move(copy);
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        // No thread to be had: written here, as the window waits.
        std::shared_ptr<const Copy> now = std::exchange(next_, nullptr);
        lock.unlock();
        std::optional<std::string> problem = Write(*now);
        lock.lock();
        problem_ = std::move(problem);
        return;
      }
    }
    changed_.notify_all();
  }

  // Once nothing is waiting or being written.
  std::optional<std::string> Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !next_ && !writing_; });
    return std::exchange(problem_, std::nullopt);
  }

  // The picture waiting given up, and the one being written too.
  void Drop() {
    std::unique_lock lock(mutex_);
    next_.reset();
    dropping_ = true;
    changed_.wait(lock, [this] { return !writing_; });
    dropping_ = false;
    problem_.reset();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return next_ || stopping_; });
      if (!next_) return;
      std::shared_ptr<const Copy> copy = std::exchange(next_, nullptr);
      writing_ = true;
      lock.unlock();
      std::optional<std::string> problem = Write(*copy);
      copy.reset();  // its memory back before the next one is taken
      lock.lock();
      writing_ = false;
      problem_ = std::move(problem);
      changed_.notify_all();
    }
  }

  // A copy given up for a newer picture waiting.
  struct Superseded {};

  // In parts, so that a newer picture waiting stops a copy it would replace
  // at once: a large one takes seconds.
  int WriteUnlessSuperseded(int fd, const CopyRecords& records) {
    constexpr size_t kPart = size_t{8} << 20;
    for (std::span<const uint8_t> piece : records.pieces()) {
      for (size_t at = 0; at < piece.size(); at += kPart) {
        if (Waiting()) throw Superseded{};
        if (const int error =
                posix::WriteAll(fd, piece.subspan(at, std::min(kPart, piece.size() - at))))
          return error;
      }
    }
    return 0;
  }

  bool Waiting() {
    const std::lock_guard guard(mutex_);
    return next_ != nullptr || dropping_;
  }

  std::optional<std::string> Write(const Copy& copy) {
    try {
      const CopyRecords records = RecordsOf(copy.picture, copy.identity);
      // The copy replaced is held open while the new one takes its name, and
      // let go after: the file system frees a large file's space as the last
      // hold on it goes, which would take as long as writing it.
      const posix::Descriptor previous(::open(copy_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      WriteStateFile(copy_, partial_, [&](int fd) { return WriteUnlessSuperseded(fd, records); });
      return std::nullopt;
    } catch (const Superseded&) {
      return std::nullopt;  // the newer one is written next
    } catch (const StateError& e) {
      return e.what();
    } catch (const std::bad_alloc&) {
      return "not enough memory";
    }
  }

  const fs::path copy_;
  const fs::path partial_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<const Copy> next_;
  bool writing_ = false;
  bool stopping_ = false;
  bool dropping_ = false;
  std::optional<std::string> problem_;
  std::thread thread_;  // last: started once the rest is there
};

RecoverySlot::RecoverySlot(fs::path stem, posix::FileLock lock)
    : stem_(std::move(stem)), lock_(std::move(lock)) {}

RecoverySlot::RecoverySlot(RecoverySlot&& other) noexcept
    : stem_(std::move(other.stem_)),
      lock_(std::move(other.lock_)),
      writer_(std::move(other.writer_)),
      file_(std::move(other.file_)),
      identity_(other.identity_),
      width_(other.width_),
      height_(other.height_),
      bytes_(other.bytes_),
      kept_(other.kept_) {}

RecoverySlot& RecoverySlot::operator=(RecoverySlot&& other) noexcept {
  if (this != &other) {
    Release();
    stem_ = std::move(other.stem_);
    lock_ = std::move(other.lock_);
    writer_ = std::move(other.writer_);
    file_ = std::move(other.file_);
    identity_ = other.identity_;
    width_ = other.width_;
    height_ = other.height_;
    bytes_ = other.bytes_;
    kept_ = other.kept_;
  }
  return *this;
}

RecoverySlot::~RecoverySlot() { Release(); }

void RecoverySlot::Release() {
  writer_.reset();  // the copy being written finished first
  if (!lock_) return;
  // Removed while the lock is held, so that no other editor takes the slot
  // in between; one that opened the lock file before finds it gone.
  ::unlink(partialPath().c_str());
  if (::access(copyPath().c_str(), F_OK) != 0)
    ::unlink(WithExtension(stem_, kLockExtension).c_str());
  lock_.Drop();
}

fs::path RecoverySlot::copyPath() const { return WithExtension(stem_, kCopyExtension); }

fs::path RecoverySlot::partialPath() const {
  return stem_.parent_path() / ("." + stem_.filename().string() + ".partial");
}

void RecoverySlot::KeepLater(const SessionPicture& picture,
                             const std::optional<posix::FileIdentity>& identity) {
  // The copy being written stopped first, its snapshot let go: one picture's
  // snapshot at a time beside the editor's, however fast the changes come.
  if (writer_) writer_->Drop();
  auto copy = std::make_shared<Writer::Copy>(Writer::Copy{picture, identity});
  // Found again from anywhere: an editor started in another folder reads it.
  if (copy->picture.file) {
    std::error_code error;
    fs::path absolute = fs::absolute(*copy->picture.file, error);
    if (!error) copy->picture.file = absolute.lexically_normal();
  }
  if (!writer_) writer_ = std::make_unique<Writer>(copyPath(), partialPath());
  writer_->Post(std::move(copy));
}

std::optional<std::string> RecoverySlot::Wait() { return writer_ ? writer_->Wait() : std::nullopt; }

void RecoverySlot::Keep(const SessionPicture& picture,
                        const std::optional<posix::FileIdentity>& identity) {
  try {
    KeepLater(picture, identity);
  } catch (const std::bad_alloc&) {
    throw RecoveryError("not enough memory");
  }
  if (const std::optional<std::string> problem = Wait()) throw RecoveryError(*problem);
}

SessionPicture RecoverySlot::Read(const image::ReadOptions& options) const {
  try {
    return ReadCopy(copyPath(), true, options.maxPixels).picture;
  } catch (const std::bad_alloc&) {
    throw RecoveryError("not enough memory to read it");
  }
}

void RecoverySlot::Remove() {
  if (writer_) writer_->Drop();
  ::unlink(copyPath().c_str());
}

}  // namespace quvo::host
