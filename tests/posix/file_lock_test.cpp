// Lock files' locks: who can take one while it is held, by this process
// and by another, and what each refusal says.
#include "posix/file_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "files.h"

namespace {

using quvo::posix::FileLock;
using quvo::test::TempFolder;

// Whether a forked child could take the lock on `file` now.
bool AnotherProcessTakes(const std::filesystem::path& file) {
  const pid_t child = fork();
  if (child == 0) _exit(FileLock::Take(file, FileLock::Make::No) ? 0 : 1);
  int status = -1;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FileLock, HeldItStandsInEveryonesWayAndDroppedInNoOnes) {
  const TempFolder folder("quvo-lock");
  const std::filesystem::path file = folder / "lock";
  std::optional<FileLock> lock = FileLock::Take(file, FileLock::Make::MustBeNew);
  ASSERT_TRUE(lock && *lock);
  EXPECT_FALSE(AnotherProcessTakes(file));
  // This process's own lock: refused here too, without opening the file
  // again (which would drop the lock on closing).
  errno = 0;
  EXPECT_FALSE(FileLock::Take(file, FileLock::Make::IfAbsent));
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_FALSE(AnotherProcessTakes(file)) << "asking again let the lock go";

  FileLock moved = std::move(*lock);
  lock.reset();
  EXPECT_FALSE(AnotherProcessTakes(file)) << "a lock moved away was let go";
  moved.Drop();
  EXPECT_FALSE(moved);
  EXPECT_TRUE(AnotherProcessTakes(file));
  EXPECT_TRUE(FileLock::Take(file, FileLock::Make::No));
}

TEST(FileLock, WhatCannotBeTakenSaysWhy) {
  const TempFolder folder("quvo-lock");
  struct Case {
    const char* name;
    FileLock::Make make;
    int error;
  };
  folder.Write("there", "");
  std::filesystem::create_symlink(folder / "there", folder / "link");
  for (const Case& c : {Case{"missing", FileLock::Make::No, ENOENT},
                        Case{"there", FileLock::Make::MustBeNew, EEXIST},
                        Case{"link", FileLock::Make::IfAbsent, ELOOP}}) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_FALSE(FileLock::Take(folder / c.name, c.make));
    EXPECT_EQ(errno, c.error);
  }
}

}  // namespace
