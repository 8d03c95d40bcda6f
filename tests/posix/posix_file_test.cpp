// The host's POSIX file work on its own: whole writes however the system
// cuts them (short writes, EINTR, a file-size limit), files written whole or
// not at all (the old file and nothing else left when a write fails, a
// signal or a link in the way), and the system's texts the messages carry.
// Run three times: as the file system is; with file_system_shim.cpp
// preloaded, without unnamed files, where the hidden temporary is used; and
// with the writer's own switch to the hidden temporary (QUVO_NO_TMPFILE),
// which sanitized builds can run too.
#include "posix/posix_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "file_size_limit.h"
#include "files.h"
#include "posix/descriptor.h"

namespace {

namespace fs = std::filesystem;
using quvo::posix::Descriptor;
using quvo::posix::FileError;
using quvo::posix::SystemText;
using quvo::posix::WholeFile;
using quvo::posix::WriteAll;
using quvo::posix::WriteWhole;
using quvo::test::Bytes;
using quvo::test::FileSizeLimit;
using quvo::test::ModeOf;
using quvo::test::ReadBytes;
using quvo::test::ReadText;
using quvo::test::TempFolder;
using Pieces = std::vector<std::span<const uint8_t>>;

Bytes Counting(size_t size, unsigned start = 0) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((start + i * 7) % 251);
  return bytes;
}

Bytes Joined(const Pieces& pieces) {
  Bytes all;
  for (std::span<const uint8_t> piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// ---- The system's texts -----------------------------------------------------

TEST(SystemText, IsTheSystemsOwnWordsForEachError) {
  struct Case {
    int error;
    const char* text;
  };
  for (const Case& c :
       {Case{ENOSPC, "No space left on device"}, Case{ENOENT, "No such file or directory"},
        Case{EACCES, "Permission denied"}, Case{EFBIG, "File too large"},
        Case{ELOOP, "Too many levels of symbolic links"}, Case{12345, "Unknown error 12345"}}) {
    EXPECT_EQ(SystemText(c.error), c.text);
    const FileError error(c.error);
    EXPECT_STREQ(error.what(), c.text);
    EXPECT_EQ(error.error(), c.error);
  }
}

// ---- Whole writes -----------------------------------------------------------

// Each way of writing the same bytes: whole, as a text, and in pieces (empty
// ones among them, and one of a single byte).
struct Shape {
  const char* name;
  std::function<int(int fd, const Bytes& bytes)> write;
};

const Shape kShapes[] = {
    {"bytes", [](int fd, const Bytes& bytes) { return WriteAll(fd, bytes); }},
    {"text",
     [](int fd, const Bytes& bytes) {
       return WriteAll(fd, std::string(bytes.begin(), bytes.end()));
     }},
    {"pieces",
     [](int fd, const Bytes& bytes) {
       const std::span<const uint8_t> all(bytes);
       const size_t one = std::min<size_t>(all.size(), 1);
       const size_t third = all.size() / 3;
       const Pieces pieces = {all.first(0), all.first(one), all.subspan(one).first(third),
                              all.first(0), all.subspan(one + third)};
       return WriteAll(fd, pieces);
     }},
};

TEST(WriteAll, ADeviceThatIsFullIsTold) {
  const Descriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_GE(full.get(), 0);
  for (const Shape& shape : kShapes) {
    EXPECT_EQ(shape.write(full.get(), Counting(100)), ENOSPC) << shape.name;
    EXPECT_EQ(shape.write(-1, Counting(100)), EBADF) << shape.name;
    EXPECT_EQ(shape.write(-1, {}), 0) << shape.name << ": nothing to write, nothing tried";
  }
}

// Signals without SA_RESTART, sent again and again to the writing thread
// while a slow reader drains a small pipe: its writes are cut short, or
// fail with EINTR, and every byte still arrives once, in order.
volatile sig_atomic_t interruptions = 0;
extern "C" void CountInterruption(int) { interruptions = interruptions + 1; }

TEST(WriteAll, EveryByteArrivesOnceThoughSignalsCutTheWritesShort) {
  struct sigaction counting {
  }, before{};
  counting.sa_handler = CountInterruption;
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &counting, &before), 0);
  const Bytes bytes = Counting(300'000);
  for (const Shape& shape : kShapes) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    Descriptor readEnd(ends[0]);
    Descriptor writeEnd(ends[1]);
    ::fcntl(writeEnd.get(), F_SETPIPE_SZ, 4096);
    interruptions = 0;
    Bytes arrived;
    std::thread reader([&] {
      uint8_t buffer[1500];
      for (ssize_t got; (got = ::read(readEnd.get(), buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        ASSERT_GT(got, 0);
        arrived.insert(arrived.end(), buffer, buffer + got);
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
    });
    std::atomic<bool> writing{true};
    const pthread_t writer = ::pthread_self();
    std::thread nagger([&] {
      while (writing) {
        ::pthread_kill(writer, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    EXPECT_EQ(shape.write(writeEnd.get(), bytes), 0) << shape.name;
    writing = false;
    nagger.join();
    writeEnd.Close();
    reader.join();
    EXPECT_GT(interruptions, 0) << shape.name << ": no signal came while it wrote";
    EXPECT_TRUE(arrived == bytes) << shape.name << ": " << arrived.size() << " of " << bytes.size()
                                  << " bytes arrived, or not in order";
  }
  ::sigaction(SIGUSR1, &before, nullptr);
}

// A pipe whose reader is gone is EPIPE to the writer, which lives on; a
// caller that blocks SIGPIPE itself keeps what is pending.
TEST(WriteAllToPipe, AReaderGoneIsEpipeAndTheProgramLivesOn) {
  const std::vector<uint8_t> bytes(100, 7);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  EXPECT_EQ(quvo::posix::WriteAllToPipe(ends[1], bytes), EPIPE);

  sigset_t pipeSet, before, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &before);
  EXPECT_EQ(quvo::posix::WriteAllToPipe(ends[1], bytes), EPIPE);
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 1);
  const timespec now{};
  sigtimedwait(&pipeSet, nullptr, &now);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(ends[1]);
}

TEST(WriteAll, AWriteCutShortByTheFileSizeLimitEndsInItsError) {
  const TempFolder folder("quvo-posix");
  const Bytes bytes = Counting(10'000);
  for (const Shape& shape : kShapes) {
    const fs::path file = folder / (std::string(shape.name) + ".bin");
    const Descriptor out(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_GE(out.get(), 0);
    {
      const FileSizeLimit limit(4096);
      EXPECT_EQ(shape.write(out.get(), bytes), EFBIG) << shape.name;
    }
    // What was written before the limit is the start, in order: nothing
    // skipped or written twice where a write was cut short.
    EXPECT_TRUE(ReadBytes(file) == Bytes(bytes.begin(), bytes.begin() + 4096)) << shape.name;
  }
}

// ---- Files written whole ------------------------------------------------------

// The two ways a file is written whole: the default (an unnamed file, or a
// hidden one beside the target), and the writer's own temporary.
struct Way {
  const char* name;
  bool ownTemporary;
};
void PrintTo(const Way& way, std::ostream* os) { *os << way.name; }

class WholeFileTest : public ::testing::TestWithParam<Way> {
 protected:
  fs::path target() const { return folder_ / "picture.png"; }
  fs::path temporary() const { return folder_ / ".picture.png.partial"; }
  WholeFile How() const {
    WholeFile how;
    if (GetParam().ownTemporary) {
      how.temporary = temporary();
      how.mode = 0600;
      how.sync = false;
    }
    return how;
  }
  std::vector<std::string> Listing() const { return folder_.Listing(); }

  const TempFolder folder_{"quvo-posix"};
};

TEST_P(WholeFileTest, TheNewFileTakesTheTargetsPlaceAndNothingElseIsLeft) {
  const mode_t umaskBefore = ::umask(022);
  for (const bool oldFile : {false, true}) {
    if (oldFile) folder_.Write("picture.png", "the old picture, longer than the new one");
    const Bytes bytes = Counting(5000, oldFile);
    WriteWhole(target(), bytes, How());
    EXPECT_TRUE(ReadBytes(target()) == bytes) << (oldFile ? "over an old file" : "a new file");
    EXPECT_EQ(Listing(), std::vector<std::string>{"picture.png"});
    // A new file's permissions under the umask; an old one's are not kept
    // here (the image library gives them in `prepare`).
    EXPECT_EQ(ModeOf(target()), GetParam().ownTemporary ? 0600u : 0644u);
  }
  ::umask(umaskBefore);
}

TEST_P(WholeFileTest, PiecesAreWrittenOneAfterTheOther) {
  const Bytes a = Counting(3000), b = Counting(1, 5), c = Counting(70'000, 9);
  const Pieces pieces = {a, {}, b, c};
  WriteWhole(target(), pieces, How());
  EXPECT_TRUE(ReadBytes(target()) == Joined(pieces));
}

// Whatever makes a write fail, the old file is there as it was, and no
// temporary is left beside it.
struct Failure {
  const char* name;
  int error;  // FileError's; 0: what `prepare` throws comes through
  rlim_t sizeLimit = RLIM_INFINITY;
  bool folderGone = false;
  bool prepareThrows = false;
};
void PrintTo(const Failure& failure, std::ostream* os) { *os << failure.name; }

class FailedWholeFile : public ::testing::TestWithParam<std::tuple<Way, Failure>> {};

TEST_P(FailedWholeFile, LeavesTheOldFileAsItWasAndNoTemporary) {
  const auto& [way, failure] = GetParam();
  const TempFolder folder("quvo-posix");
  const fs::path within = failure.folderGone ? folder / "gone" : folder.path();
  const fs::path old = folder.Write("picture.png", "the old picture");
  const fs::path target = within / "picture.png";
  WholeFile how;
  if (way.ownTemporary) how.temporary = within / ".picture.png.partial";
  if (failure.prepareThrows) how.prepare = [](int) { throw std::runtime_error("no attributes"); };
  std::optional<int> error;
  try {
    const FileSizeLimit limit(failure.sizeLimit);
    WriteWhole(target, Counting(20'000), how);
  } catch (const FileError& e) {
    error = e.error();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no attributes");
    error = 0;
  }
  ASSERT_TRUE(error.has_value()) << "the write did not fail";
  EXPECT_EQ(*error, failure.error) << SystemText(*error);
  EXPECT_EQ(ReadText(old), "the old picture");
  EXPECT_EQ(folder.Listing(), std::vector<std::string>{"picture.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FailedWholeFile,
    ::testing::Combine(::testing::Values(Way{"Beside", false}, Way{"OwnTemporary", true}),
                       ::testing::Values(Failure{"FileSizeLimit", EFBIG, 4096},
                                         Failure{"NoRoomAtAll", EFBIG, 0},
                                         Failure{"FolderGone", ENOENT, RLIM_INFINITY, true},
                                         Failure{"PrepareThrows", 0, RLIM_INFINITY, false, true})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// `prepare` sees the new file before its bytes; where the file system has
// no unnamed files, it has a hidden name beside the target meanwhile.
TEST_P(WholeFileTest, PrepareSeesTheNewFileBeforeItsBytes) {
  folder_.Write("picture.png", "old");
  const Descriptor probe(::open(folder_.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  const char* without = std::getenv("QUVO_NO_TMPFILE");  // the writer's own switch
  const bool unnamed = probe.get() >= 0 && !GetParam().ownTemporary && !(without && *without);
  WholeFile how = How();
  std::vector<std::string> seen;
  off_t sizeSeen = -1;
  how.prepare = [&](int fd) {
    seen = Listing();
    sizeSeen = ::lseek(fd, 0, SEEK_END);
  };
  WriteWhole(target(), Counting(100), how);
  EXPECT_EQ(sizeSeen, 0);
  if (GetParam().ownTemporary) {
    EXPECT_EQ(seen, (std::vector<std::string>{".picture.png.partial", "picture.png"}));
  } else if (unnamed) {
    EXPECT_EQ(seen, std::vector<std::string>{"picture.png"});
  } else {
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].rfind(".picture.png.", 0), 0u) << seen[0];
    EXPECT_EQ(seen[0].size(), std::string(".picture.png.").size() + 6) << seen[0];
  }
  EXPECT_EQ(Listing(), std::vector<std::string>{"picture.png"});
}

INSTANTIATE_TEST_SUITE_P(Ways, WholeFileTest,
                         ::testing::Values(Way{"Beside", false}, Way{"OwnTemporary", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A program that SIGTERM ends in the middle of a write leaves the old file
// and no temporary: nothing was named yet, or the handler removed the
// hidden one. (The writer's own temporary waits for its next write.)
TEST(WholeFile, ASignalThatEndsTheProgramLeavesNoTemporary) {
  const TempFolder folder("quvo-posix");
  const fs::path target = folder.Write("picture.png", "the old picture");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      WriteWhole(target, Counting(100), {.prepare = [](int) { ::raise(SIGTERM); }});
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(ReadText(target), "the old picture");
  EXPECT_EQ(folder.Listing(), std::vector<std::string>{"picture.png"});
}

// ---- The writer's own temporary ---------------------------------------------

TEST(OwnTemporary, OneAKilledWriterLeftIsReplaced) {
  const TempFolder folder("quvo-posix");
  folder.Write(".recent.partial", std::string(10'000, 'x'));
  const Bytes bytes = Counting(100);
  WriteWhole(folder / "recent", bytes, {.temporary = folder / ".recent.partial", .mode = 0600});
  EXPECT_TRUE(ReadBytes(folder / "recent") == bytes);
  EXPECT_EQ(folder.Listing(), std::vector<std::string>{"recent"});
}

TEST(OwnTemporary, ALinkInItsPlaceIsNotFollowed) {
  const TempFolder folder("quvo-posix");
  const fs::path elsewhere = folder.Write("elsewhere", "someone's file");
  fs::create_symlink(elsewhere, folder / ".recent.partial");
  try {
    WriteWhole(folder / "recent", Counting(100), {.temporary = folder / ".recent.partial"});
    ADD_FAILURE() << "written through the link";
  } catch (const FileError& e) {
    EXPECT_EQ(e.error(), ELOOP);
  }
  EXPECT_EQ(ReadText(elsewhere), "someone's file");
  EXPECT_FALSE(fs::exists(folder / "recent"));
}

}  // namespace
