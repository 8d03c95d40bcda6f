#include "editor/step_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "posix/file_lock.h"
#include "posix/posix_file.h"
#include "threads/thread_pool.h"

namespace quvo::host {

namespace fs = std::filesystem;

namespace {

// Pieces compressed apart, a pool thread each: big enough for the codec to
// find what repeats, small enough that a batch of them stays small.
constexpr size_t kPiece = size_t{4} << 20;
// Pieces in memory at once, compressed or being read back.
constexpr unsigned kBatch = 8;
// Fast: a step is written while the person waits for an effect. The bars
// an effect draws shrink to almost nothing at any level.
constexpr int kLevel = 1;
constexpr char kMagic[8] = {'Q', 'V', 'O', 'S', 'T', 'E', 'P', '1'};

struct Header {
  char magic[8];
  uint64_t rgb;
  uint64_t alpha;
};

[[noreturn]] void Fail(const std::string& what, int error) {
  throw StepCacheError(what + ": " + posix::SystemText(error));
}

// Folders in `root` no running editor holds: left by an editor that was
// killed, or by one being made (a name with a dot) that is not ours to
// judge.
void RemoveLeft(const fs::path& root) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.' || !entry.is_directory(error)) continue;
    const auto lock = posix::FileLock::Take(entry.path() / "lock", posix::FileLock::Make::No);
    if (!lock && errno == EWOULDBLOCK) continue;  // its editor runs, this one perhaps
    fs::remove_all(entry.path(), error);
  }
}

std::string NewName() {
  std::random_device random;
  char name[40];
  std::snprintf(name, sizeof name, "%ld-%08x", static_cast<long>(getpid()), random());
  return name;
}

// The pieces of `bytes` compressed on the pool, a batch at a time, and
// handed to `write` in order, each after its size.
void CompressBytes(std::span<const uint8_t> bytes,
                   const std::function<void(const void*, size_t)>& write) {
  const size_t pieces = (bytes.size() + kPiece - 1) / kPiece;
  std::vector<std::vector<uint8_t>> out(std::min<size_t>(pieces, kBatch));
  std::vector<size_t> sizes(out.size());
  for (size_t first = 0; first < pieces; first += kBatch) {
    const size_t count = std::min<size_t>(kBatch, pieces - first);
    threads::Pool::Shared().ForEach(count, [&](size_t i) {
      const size_t at = (first + i) * kPiece;
      const size_t n = std::min(kPiece, bytes.size() - at);
      out[i].resize(ZSTD_compressBound(n));
      sizes[i] = ZSTD_compress(out[i].data(), out[i].size(), bytes.data() + at, n, kLevel);
      if (ZSTD_isError(sizes[i])) throw StepCacheError(ZSTD_getErrorName(sizes[i]));
    });
    for (size_t i = 0; i < count; ++i) {
      const uint32_t size = static_cast<uint32_t>(sizes[i]);
      write(&size, sizeof size);
      write(out[i].data(), sizes[i]);
    }
  }
}

void DecompressBytes(std::span<uint8_t> bytes, const std::function<bool(void*, size_t)>& read,
                     const std::function<void(double)>& progress, double from, double to) {
  const size_t pieces = (bytes.size() + kPiece - 1) / kPiece;
  std::vector<std::vector<uint8_t>> in(std::min<size_t>(pieces, kBatch));
  for (size_t first = 0; first < pieces; first += kBatch) {
    const size_t count = std::min<size_t>(kBatch, pieces - first);
    for (size_t i = 0; i < count; ++i) {
      uint32_t size = 0;
      if (!read(&size, sizeof size) || size > ZSTD_compressBound(kPiece))
        throw StepCacheError("the step is not whole");
      in[i].resize(size);
      if (!read(in[i].data(), size)) throw StepCacheError("the step is not whole");
    }
    threads::Pool::Shared().ForEach(count, [&](size_t i) {
      const size_t at = (first + i) * kPiece;
      const size_t n = std::min(kPiece, bytes.size() - at);
      const size_t made = ZSTD_decompress(bytes.data() + at, n, in[i].data(), in[i].size());
      if (ZSTD_isError(made) || made != n) throw StepCacheError("the step is not whole");
    });
    if (progress)
      progress(from +
               (to - from) * static_cast<double>(first + count) / static_cast<double>(pieces));
  }
}

}  // namespace

void CompressStep(const image::Image& picture,
                  const std::function<void(const void*, size_t)>& write) {
  Header header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.rgb = picture.rgb.size();
  header.alpha = picture.alpha.size();
  write(&header, sizeof header);
  CompressBytes(picture.rgb, write);
  CompressBytes(picture.alpha, write);
}

void DecompressStep(image::Image& picture, const std::function<bool(void*, size_t)>& read,
                    const std::function<void(double)>& progress) {
  Header header{};
  if (!read(&header, sizeof header) || std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 ||
      header.rgb > SIZE_MAX || header.alpha > SIZE_MAX)
    throw StepCacheError("the step is not whole");
  std::vector<uint8_t> rgb(static_cast<size_t>(header.rgb));
  std::vector<uint8_t> alpha(static_cast<size_t>(header.alpha));
  const double split = static_cast<double>(header.rgb) /
                       static_cast<double>(std::max<uint64_t>(1, header.rgb + header.alpha));
  DecompressBytes(rgb, read, progress, 0, split);
  DecompressBytes(alpha, read, progress, split, 1);
  picture.rgb = std::move(rgb);
  picture.alpha = std::move(alpha);
}

StepCache::StepCache(const fs::path& root) {
  std::error_code error;
  fs::create_directories(root, error);
  if (error) Fail("cannot make " + root.string(), error.value());
  RemoveLeft(root);
  // Made under a name with a dot and locked before it takes its own, so
  // that no other editor finds it unlocked.
  const std::string name = NewName();
  const fs::path making = root / ("." + name);
  if (::mkdir(making.c_str(), 0700) != 0) Fail("cannot make " + making.string(), errno);
  std::optional<posix::FileLock> lock =
      posix::FileLock::Take(making / "lock", posix::FileLock::Make::MustBeNew);
  const int failed = lock ? 0 : errno;
  if (failed || ::rename(making.c_str(), (root / name).c_str()) != 0) {
    const int why = failed ? failed : errno;
    lock.reset();
    fs::remove_all(making, error);
    Fail("cannot lock " + making.string(), why);
  }
  lock_ = std::move(*lock);
  folder_ = root / name;
}

StepCache::~StepCache() {
  std::error_code error;
  fs::remove_all(folder_, error);  // while it is still locked
}

fs::path StepCache::FileOf(uint64_t id) const { return folder_ / (std::to_string(id) + ".step"); }

uint64_t StepCache::Put(const image::Image& picture) {
  const uint64_t id = next_++;
  const fs::path file = FileOf(id);
  posix::Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) Fail("cannot write " + file.string(), errno);
  // Written through a buffer of its own: the pieces are small.
  std::vector<uint8_t> buffer;
  int failed = 0;
  const auto flush = [&] {
    if (!failed && !buffer.empty()) failed = posix::WriteAll(fd.get(), buffer);
    buffer.clear();
  };
  try {
    CompressStep(picture, [&](const void* bytes, size_t n) {
      const auto* p = static_cast<const uint8_t*>(bytes);
      buffer.insert(buffer.end(), p, p + n);
      if (buffer.size() >= kPiece) flush();
    });
    flush();
  } catch (...) {
    ::unlink(file.c_str());
    throw;
  }
  if (!failed && fd.Close() != 0) failed = errno;
  if (failed) {
    ::unlink(file.c_str());
    Fail("cannot write " + file.string(), failed);
  }
  return id;
}

void StepCache::Take(uint64_t id, image::Image& picture,
                     const std::function<void(double)>& progress) {
  const fs::path file = FileOf(id);
  posix::Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) Fail("cannot read " + file.string(), errno);
  int failed = 0;
  const auto read = [&](void* into, size_t n) {
    auto* p = static_cast<uint8_t*>(into);
    while (n > 0) {
      const ssize_t got = ::read(fd.get(), p, n);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        failed = got < 0 ? errno : 0;
        return false;
      }
      p += got, n -= static_cast<size_t>(got);
    }
    return true;
  };
  try {
    DecompressStep(picture, read, progress);
  } catch (const StepCacheError& e) {
    Forget(id);
    if (failed) Fail("cannot read " + file.string(), failed);
    throw StepCacheError("cannot read " + file.string() + ": " + e.what());
  }
  Forget(id);
}

void StepCache::Forget(uint64_t id) { ::unlink(FileOf(id).c_str()); }

}  // namespace quvo::host
