// The user's state folder on its own: its files written whole, private and
// in place of a killed writer's leftover, and what cannot be kept there told
// in the words the editor shows ("cannot write FILE: why", "cannot make the
// folder FOLDER: why").
#include "user_state.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "editor/recent_files.h"
#include "file_size_limit.h"
#include "files.h"

namespace {

namespace fs = std::filesystem;
using quvo::host::MakePrivateFolder;
using quvo::host::RecentFiles;
using quvo::host::StateError;
using quvo::host::WriteStateFile;
using quvo::test::Bytes;
using quvo::test::FileSizeLimit;
using quvo::test::ModeOf;
using quvo::test::ReadBytes;
using quvo::test::ReadText;
using quvo::test::TempFolder;

void Write(const fs::path& target, const std::string& text) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  WriteStateFile(target, target.parent_path() / ("." + target.filename().string() + ".partial"),
                 std::span(&bytes, 1));
}

TEST(StateFile, IsWrittenPrivateInPlaceOfALeftover) {
  const TempFolder folder("quvo-state");
  Write(folder / "recent", "/home/ann/a.png\n");
  EXPECT_EQ(ModeOf(folder / "recent"), 0600u);
  folder.Write(".recent.partial", "a killed writer's leftover, longer than what comes");
  Write(folder / "recent", "/home/ann/b.png\n");
  EXPECT_EQ(ReadText(folder / "recent"), "/home/ann/b.png\n");
  EXPECT_EQ(folder.Listing(), std::vector<std::string>{"recent"});
}

// Every editor running writes the one recent list: one killed in the middle
// of writing it (here by the file-size limit's signal) leaves the list as it
// was and nothing beside it, whichever process writes next.
TEST(StateFile, TheRecentListOfAKilledEditorLeavesNothingBehind) {
  const TempFolder folder("quvo-state");
  folder.Write("recent", "/home/ann/a.png\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limited{8, RLIM_INFINITY};
    ::signal(SIGXFSZ, SIG_DFL);
    ::setrlimit(RLIMIT_FSIZE, &limited);
    RecentFiles(folder / "recent").Add("/home/ann/a picture with a long name.png");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_EQ(folder.Listing(), std::vector<std::string>{"recent"});
  EXPECT_EQ(ReadText(folder / "recent"), "/home/ann/a.png\n");
  EXPECT_EQ(RecentFiles(folder / "recent").paths(), std::vector<fs::path>{"/home/ann/a.png"});
}

// Each way a write fails: the message names the file and says why, the old
// file is as it was, and the temporary is gone.
TEST(StateFile, WhatCannotBeWrittenIsToldAndTheOldFileKept) {
  struct Case {
    const char* name;
    std::function<void(const TempFolder&)> prepare;
    rlim_t sizeLimit;
    std::string why;
  };
  const Case cases[] = {
      {"the disk full", [](const TempFolder&) {}, 4, "File too large"},
      {"a link in the temporary's place",
       [](const TempFolder& folder) {
         fs::create_symlink(folder / "elsewhere", folder / ".recent.partial");
       },
       RLIM_INFINITY, "Too many levels of symbolic links"},
      {"a folder in the target's place",
       [](const TempFolder& folder) {
         fs::remove(folder / "recent");
         fs::create_directory(folder / "recent");
         folder.Write("recent/kept", "old");
       },
       RLIM_INFINITY, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder("quvo-state");
    folder.Write("recent", "the old list\n");
    c.prepare(folder);
    const std::vector<std::string> before = folder.Listing();
    try {
      const FileSizeLimit limit(c.sizeLimit);
      Write(folder / "recent", "a new list, longer than the limit\n");
      ADD_FAILURE() << "written";
    } catch (const StateError& e) {
      EXPECT_EQ(e.what(), "cannot write " + (folder / "recent").string() + ": " + c.why);
    }
    EXPECT_EQ(folder.Listing(), before);
    if (fs::is_regular_file(folder / "recent")) {
      EXPECT_EQ(ReadText(folder / "recent"), "the old list\n");
    }
  }
}

TEST(PrivateFolder, IsMadeForTheUserAlone) {
  const TempFolder folder("quvo-state");
  MakePrivateFolder(folder / "state" / "quvo-host");
  EXPECT_EQ(ModeOf(folder / "state"), 0700u);
  EXPECT_EQ(ModeOf(folder / "state" / "quvo-host"), 0700u);
  MakePrivateFolder(folder / "state" / "quvo-host");  // there already: nothing to do
}

TEST(PrivateFolder, AFileInTheWayIsTold) {
  const TempFolder folder("quvo-state");
  folder.Write("state", "not a folder");
  for (const fs::path& asked : {folder / "state", folder / "state" / "quvo-host"}) {
    try {
      MakePrivateFolder(asked);
      ADD_FAILURE() << asked << " made";
    } catch (const StateError& e) {
      EXPECT_EQ(e.what(), "cannot make the folder " + asked.string() + ": Not a directory");
    }
  }
}

}  // namespace
