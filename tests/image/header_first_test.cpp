// Files are judged by their first bytes before the rest is read: content
// that is no picture, a header claiming too many pixels, a damaged header.
// How much was read is seen from the kernel's count of the bytes this
// process read, and from what a pipe's writer got rid of.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "fixtures.h"

namespace quvo::image::test {
namespace {

namespace fs = std::filesystem;

// The bytes this process has read through read() and its kin, or nothing
// where the kernel does not count them.
std::optional<uint64_t> BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return std::nullopt;
}

struct Outcome {
  std::string message;
  uint64_t bytesRead = 0;
};

Outcome Read(const fs::path& path, const ReadOptions& options = {}) {
  Outcome outcome;
  const std::optional<uint64_t> before = BytesReadSoFar();
  try {
    ReadImage(path, options);
    outcome.message = "(read)";
  } catch (const ImageError& error) {
    outcome.message = error.what();
  }
  const std::optional<uint64_t> after = BytesReadSoFar();
  outcome.bytesRead = before && after ? *after - *before : 0;
  return outcome;
}

// A COM segment of `size` bytes of data.
Bytes Comment(size_t size) {
  Bytes segment = {0xff, 0xfe, static_cast<uint8_t>((size + 2) >> 8),
                   static_cast<uint8_t>(size + 2)};
  segment.resize(segment.size() + size, 'c');
  return segment;
}

// The JPEG with comments of 60000 bytes each after its SOI.
Bytes WithComments(const Bytes& jpeg, int count) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (int i = 0; i < count; ++i) {
    const Bytes comment = Comment(60000);
    out.insert(out.end(), comment.begin(), comment.end());
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

constexpr uint64_t kMiB = uint64_t{1} << 20;

class HeaderFirst : public testing::Test {
 protected:
  void SetUp() override {
    if (!BytesReadSoFar()) GTEST_SKIP() << "the kernel does not count the bytes a process reads";
    std::string pattern = (fs::temp_directory_path() / "quvo-header-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  // The bytes, then a hole up to 300 MB: a large file that takes no room.
  fs::path SparseFile(const std::string& name, const Bytes& start) {
    const fs::path path = folder_ / name;
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(start.data()),
                static_cast<std::streamsize>(start.size()));
    }
    fs::resize_file(path, 300 * kMiB);
    return path;
  }

  // The same with `end` as its last bytes.
  fs::path SparseFile(const std::string& name, const Bytes& start, const Bytes& end) {
    const fs::path path = SparseFile(name, start);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(300 * kMiB - end.size()));
    out.write(reinterpret_cast<const char*>(end.data()), static_cast<std::streamsize>(end.size()));
    return path;
  }

  fs::path folder_;
};

TEST_F(HeaderFirst, ContentThatIsNoPictureIsRefusedFromItsFirstBytes) {
  const Outcome outcome = Read("/dev/zero");
  EXPECT_EQ(outcome.message.rfind("not a ", 0), 0u) << outcome.message;
  EXPECT_LT(outcome.bytesRead, kMiB);
}

TEST_F(HeaderFirst, AClaimOverTheLimitIsRefusedBeforeTheRestIsRead) {
  const Bytes tiny = EncodeImage(Pattern(8, 8), Format::Jpeg);
  const struct {
    const char* name;
    Bytes start;
    ReadOptions options;
    std::string message;
  } cases[] = {
      {"over the default limit",
       WithJpegSize(tiny, 20000, 20000),
       {},
       "20000 \u00d7 20000 pixels is more than --max-pixels allows (100000000)"},
      {"over a given limit",
       tiny,
       {.maxPixels = 63},
       "8 \u00d7 8 pixels is more than --max-pixels allows (63)"},
      // The frame header a megabyte in: the first bytes are read on until
      // it is there.
      {"behind large metadata",
       WithComments(WithJpegSize(tiny, 20000, 20000), 20),
       {},
       "20000 \u00d7 20000 pixels is more than --max-pixels allows (100000000)"},
      {"damaged from its start",
       Bytes{0xff, 0xd8, 0xff, 0xda, 0, 8, 1, 1, 0, 0, 63, 0},
       {},
       "damaged JPEG file (image data before the frame header)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Read(SparseFile("big.jpg", c.start), c.options);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_LT(outcome.bytesRead, c.start.size() + 4 * kMiB);
  }
}

// The same header-first reading leaves the files it passes whole.
// A TIFF's directory is where its header says, most often at its end: read
// there, not up to there.
TEST_F(HeaderFirst, ATiffDirectoryAtTheEndIsReadWhereItLies) {
  const uint32_t directory = 300 * kMiB - 30;
  const Bytes header = {'I',
                        'I',
                        42,
                        0,
                        static_cast<uint8_t>(directory),
                        static_cast<uint8_t>(directory >> 8),
                        static_cast<uint8_t>(directory >> 16),
                        static_cast<uint8_t>(directory >> 24)};
  // Width and length, 20000 each, as longs; no next directory.
  const Bytes entries = {2,    0, 0x00, 0x01, 4, 0, 1, 0,    0,    0, 0x20, 0x4e, 0, 0, 0x01,
                         0x01, 4, 0,    1,    0, 0, 0, 0x20, 0x4e, 0, 0,    0,    0, 0, 0};
  ASSERT_EQ(entries.size(), 30u);
  const Outcome outcome = Read(SparseFile("big.tif", header, entries));
  EXPECT_EQ(outcome.message,
            "20000 \u00d7 20000 pixels is more than --max-pixels allows (100000000)");
  EXPECT_LT(outcome.bytesRead, kMiB);
}

TEST_F(HeaderFirst, AFileWhoseHeaderPassesIsReadWhole) {
  const Image picture = Pattern(40, 30);
  const Bytes jpeg = WithComments(EncodeImage(picture, Format::Jpeg), 20);
  const fs::path path = folder_ / "a.jpg";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg.data()),
              static_cast<std::streamsize>(jpeg.size()));
  }
  const Image read = ReadImage(path);
  EXPECT_EQ(read.rgb, DecodeImage(jpeg).rgb);
  EXPECT_EQ(read.metadata.comments.size(), 20u);
  // libtiff writes the directory after the pixels.
  const Bytes tiff = EncodeImage(picture, Format::Tiff);
  quvo::test::WriteBytes(folder_ / "a.tif", tiff);
  EXPECT_EQ(ReadImage(folder_ / "a.tif").rgb, picture.rgb);
  const Bytes png = EncodeImage(picture, Format::Png);
  for (size_t size : {png.size(), size_t{40}}) {
    SCOPED_TRACE(size);
    {
      std::ofstream out(folder_ / "a.png", std::ios::binary);
      out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(size));
    }
    EXPECT_EQ(Read(folder_ / "a.png").message, size == png.size() ? "(read)" : "truncated");
  }
}

// A pipe has no size to judge by: what its writer could get rid of shows
// how far it was read. The writer offers a header over the limit and then
// 300 MB more; it is told the reader has gone once nobody reads.
TEST_F(HeaderFirst, APipeIsReadNoFurtherThanItsHeader) {
  const fs::path fifo = folder_ / "pipe.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const Bytes header = WithJpegSize(EncodeImage(Pattern(8, 8), Format::Jpeg), 20000, 20000);
  uint64_t written = 0;
  std::thread writer([&] {
    // Its SIGPIPE kept pending on this thread: the write fails with EPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    Bytes chunk = header;
    chunk.resize(kMiB, 0);
    while (written < 300 * kMiB) {
      const ssize_t wrote = ::write(fd, chunk.data(), chunk.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) break;
      written += static_cast<uint64_t>(wrote);
      std::fill(chunk.begin(), chunk.end(), 0);
    }
    ::close(fd);
  });
  const Outcome outcome = Read(fifo);
  writer.join();
  EXPECT_EQ(outcome.message,
            "20000 \u00d7 20000 pixels is more than --max-pixels allows (100000000)");
  EXPECT_LT(written, 8 * kMiB);
}

// A good header, then zeros without end down a pipe: no more is read than
// the picture could take in its format, with 64 MB for metadata, and the
// rest is refused in one line. A TIFF whose directory never comes is
// refused once 64 MB have passed without it. The writer stops at 1 GiB, the
// most that was read before.
struct EndlessCase {
  const char* name;
  Bytes start;
  std::string message;
  uint64_t most;  // bytes the reader may take
};
void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }

class EndlessPipe : public HeaderFirst, public testing::WithParamInterface<EndlessCase> {};

Bytes FirstBytes(const Bytes& file, size_t count) {
  return Bytes(file.begin(), file.begin() + count);
}

// A JPEG's bytes up to the end of its frame header.
Bytes UpToTheFrameHeader(const Bytes& jpeg) {
  for (size_t at = 2; at + 4 < jpeg.size(); ++at)
    if (jpeg[at] == 0xff && jpeg[at + 1] == 0xc0)
      return FirstBytes(jpeg, at + 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]));
  return {};
}

TEST_P(EndlessPipe, IsReadNoFurtherThanThePictureCanTake) {
  const EndlessCase& c = GetParam();
  const fs::path fifo = folder_ / "endless";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  uint64_t written = 0;
  std::thread writer([&] {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    Bytes chunk = c.start;
    chunk.resize(kMiB, 0);
    while (written < 1024 * kMiB) {
      const ssize_t wrote = ::write(fd, chunk.data(), chunk.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) break;
      written += static_cast<uint64_t>(wrote);
      std::fill(chunk.begin(), chunk.end(), 0);
    }
    ::close(fd);
  });
  const Outcome outcome = Read(fifo);
  writer.join();
  EXPECT_EQ(outcome.message, c.message);
  // What the pipe held when the reader went is all the writer got rid of
  // beyond that.
  EXPECT_LT(written, c.most + 2 * kMiB);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EndlessPipe,
    testing::Values(
        // 100 × 100 pixels at 20 bytes each, and 64 MB.
        EndlessCase{"PngHeader", FirstBytes(EncodeImage(Pattern(100, 100), Format::Png), 33),
                    "more data than a PNG of 100 \u00d7 100 pixels can hold (65 MB)", 64'200'000},
        // 64 bytes each.
        EndlessCase{"JpegFrameHeader",
                    UpToTheFrameHeader(EncodeImage(Pattern(100, 100), Format::Jpeg)),
                    "more data than a JPEG of 100 \u00d7 100 pixels can hold (65 MB)", 64'640'000},
        EndlessCase{"TiffWhoseDirectoryNeverComes",
                    {'I', 'I', 42, 0, 0xf0, 0xff, 0xff, 0x7f},
                    "no TIFF header in the first 64 MB",
                    64'000'000}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quvo::image::test
