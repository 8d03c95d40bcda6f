// Where quvo-host's output goes when it is not simply a new or an old file:
// symbolic links, dangling, in a loop, or where open() would not follow
// them; a FIFO, a device, a socket. A file written over keeps its owner and
// group where the program may give them; a signal in the middle of a write
// leaves no temporary behind; standard output that cannot be written fails
// the command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "file_systems.h"
#include "files.h"
#include "fixtures.h"
#include "fresh_thread.h"
#include "host_program.h"
#include "image/image.h"
#include "posix/descriptor.h"
#include "program.h"

namespace {

namespace fs = std::filesystem;
using namespace quvo::test;
using quvo::image::Format;
using quvo::posix::Descriptor;

const std::string kModule = QUVO_MODULE_PATH;

// The input every case applies the effect to, and what the output must be.
void WriteInput(const fs::path& dir) {
  WriteBytes(dir / "in.ppm", PpmBytes(VariedPicture(40, 30)));
}

::testing::AssertionResult HasThePattern(const fs::path& file) {
  const quvo::image::Image written = quvo::image::ReadImage(file);
  if (written.width == 40 && written.height == 30 &&
      written.rgb == PatternRgb(40, 30, kFreshThreadAngles[1], {}))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << file << " does not hold the effect's picture";
}

const std::vector<std::string> kApply = {"apply",        "--plugin", kModule,
                                         "{dir}/in.ppm", "-o",       "{dir}/out.png"};

struct stat StatusOf(const fs::path& file) {
  struct stat status {};
  EXPECT_EQ(lstat(file.c_str(), &status), 0) << file;
  return status;
}

// ---- Links and special files ---------------------------------------------

// What a case made and how to see it is unchanged, holding meanwhile what
// must stay open (a FIFO's reader).
using Unchanged = std::function<void()>;

struct SpecialCase {
  const char* name;
  // Makes out.png in the folder and whatever it leads to.
  std::function<Unchanged(const fs::path& dir)> make;
  // What the one line after "{dir}/out.png: " says, or none: the picture
  // is written, into `written` (a path in the folder).
  std::string refusal;
  std::string written = {};
};
void PrintTo(const SpecialCase& c, std::ostream* os) { *os << c.name; }

Unchanged Links(const fs::path& dir, std::vector<std::pair<std::string, std::string>> links) {
  for (const auto& [link, target] : links) fs::create_symlink(target, dir / link);
  return [=] {
    for (const auto& [link, target] : links) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / link))) << link;
      EXPECT_EQ(fs::read_symlink(dir / link), target) << link;
    }
  };
}

Unchanged Fifo(const fs::path& dir) {
  EXPECT_EQ(mkfifo((dir / "out.png").c_str(), 0644), 0);
  // Open for reading, so that a write into it would not block but arrive.
  auto reader =
      std::make_shared<Descriptor>(open((dir / "out.png").c_str(), O_RDONLY | O_NONBLOCK));
  EXPECT_GE(reader->get(), 0);
  return [=] {
    EXPECT_TRUE(S_ISFIFO(StatusOf(dir / "out.png").st_mode));
    char byte;
    EXPECT_EQ(read(reader->get(), &byte, 1), 0) << "nothing written into it";
  };
}

Unchanged NullThroughALink(const fs::path& dir) {
  const Unchanged link = Links(dir, {{"out.png", "/dev/null"}});
  return [=] {
    link();
    const struct stat null = StatusOf("/dev/null");
    EXPECT_TRUE(S_ISCHR(null.st_mode));
    EXPECT_EQ(null.st_rdev, makedev(1, 3));
  };
}

Unchanged Socket(const fs::path& dir) {
  MakeSocket(dir / "out.png");
  return [=] { EXPECT_TRUE(S_ISSOCK(StatusOf(dir / "out.png").st_mode)); };
}

class SpecialOutput : public HostProgram, public ::testing::WithParamInterface<SpecialCase> {};

TEST_P(SpecialOutput, IsWrittenAsOpenWouldOrRefusedBeforeAnyWork) {
  const SpecialCase& c = GetParam();
  WriteInput(dir());
  const Unchanged unchanged = c.make(dir());
  const std::set<std::string> before = Files();
  if (c.refusal.empty()) {
    ASSERT_TRUE(Succeeded(Run(kApply)));
    EXPECT_TRUE(HasThePattern(At(c.written)));
    std::set<std::string> after = before;
    after.insert(c.written);
    EXPECT_EQ(Files(), after) << "no temporary left";
  } else {
    // The library refuses it too: nothing runs that could write into what
    // it names (the real /dev/null among them).
    ASSERT_THROW(quvo::image::CheckOutput(At("out.png")), quvo::image::ImageError);
    // Neither the plug-in nor the input is there: the output is judged
    // before either is looked for.
    for (const char* command : {"apply", "shot"}) {
      SCOPED_TRACE(command);
      const ProcessResult ran =
          Run({command, "--plugin", "{dir}/none.so", "{dir}/none.ppm", "-o", "{dir}/out.png"});
      EXPECT_EQ(ran.status, 1);
      EXPECT_EQ(ran.out, "");
      EXPECT_EQ(ran.err, "quvo-host: " + At("out.png").string() + ": " + c.refusal + "\n");
    }
    EXPECT_EQ(Files(), before);
  }
  unchanged();
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SpecialOutput,
    ::testing::Values(
        // As a shell's `>` does: the file the link names, in its folder.
        SpecialCase{"DanglingLink",
                    [](const fs::path& dir) {
                      fs::create_directory(dir / "made");
                      return Links(dir, {{"out.png", "made/picture.png"}});
                    },
                    "", "made/picture.png"},
        // Each link's text is read from its own folder.
        SpecialCase{"DanglingLinkThroughALinkElsewhere",
                    [](const fs::path& dir) {
                      fs::create_directory(dir / "made");
                      fs::create_directory(dir / "links");
                      return Links(dir, {{"out.png", "links/hop.png"},
                                         {"links/hop.png", "../made/picture.png"}});
                    },
                    "", "made/picture.png"},
        SpecialCase{"LinkLoop",
                    [](const fs::path& dir) {
                      return Links(dir, {{"out.png", "loop.png"}, {"loop.png", "out.png"}});
                    },
                    "cannot write: Too many levels of symbolic links"},
        SpecialCase{"LinkToItself",
                    [](const fs::path& dir) {
                      return Links(dir, {{"out.png", "out.png"}});
                    },
                    "cannot write: Too many levels of symbolic links"},
        SpecialCase{"FifoWithAReader", Fifo, "cannot write: not a regular file (a FIFO)"},
        SpecialCase{"DeviceThroughALink", NullThroughALink,
                    "cannot write: not a regular file (a device)"},
        SpecialCase{"Socket", Socket, "cannot write: not a regular file (a socket)"},
        // The program's standard output is a pipe here: what /proc's links
        // reach is judged, not their text ("pipe:[...]").
        SpecialCase{"LinkToStandardOutputOnAPipe",
                    [](const fs::path& dir) {
                      return Links(dir, {{"out.png", "/dev/stdout"}});
                    },
                    "cannot write: not a regular file (a FIFO)"},
        SpecialCase{"LinkToItsDescriptorOnAPipe",
                    [](const fs::path& dir) {
                      return Links(dir, {{"out.png", "/proc/self/fd/1"}});
                    },
                    "cannot write: not a regular file (a FIFO)"}),
    [](const auto& info) { return info.param.name; });

// ---- Links in sticky, world-writable folders ------------------------------

// A link in a folder such as /tmp (sticky, writable by all) is followed
// only as open() follows it where the system protects such links: when this
// process or the folder's owner owns the link. The system's setting is given
// by the preloaded library; the links and folders are handed to another
// user, which takes root.
enum class Owner { Self, Other };
constexpr uid_t kOther = 4242;

struct SharedFolderCase {
  const char* name;
  const char* setting;  // what /proc/sys/fs/protected_symlinks reads
  mode_t folderMode;
  Owner folderOwner;
  Owner linkOwner;
  bool existing;  // the link names a file that is there
  bool followed;
};
void PrintTo(const SharedFolderCase& c, std::ostream* os) { *os << c.name; }

class LinkInASharedFolder : public HostProgram,
                            public ::testing::WithParamInterface<SharedFolderCase> {
 protected:
  void SetUp() override {
    if (!kPreloadable) GTEST_SKIP() << kNotPreloadable;
    if (geteuid() != 0) GTEST_SKIP() << "links and folders of another user need root";
  }
};

TEST_P(LinkInASharedFolder, IsFollowedOnlyWhereOpenWouldFollowIt) {
  const SharedFolderCase& c = GetParam();
  auto uid = [](Owner owner) { return owner == Owner::Self ? geteuid() : kOther; };
  WriteInput(dir());
  fs::create_directory(At("made"));
  fs::create_directory(At("shared"));
  ASSERT_EQ(chmod(At("shared").c_str(), c.folderMode), 0);
  ASSERT_EQ(chown(At("shared").c_str(), uid(c.folderOwner), -1), 0);
  fs::create_symlink("../made/picture.png", At("shared/out.png"));
  ASSERT_EQ(lchown(At("shared/out.png").c_str(), uid(c.linkOwner), -1), 0);
  const Bytes old = {'o', 'l', 'd'};
  if (c.existing) WriteBytes(At("made/picture.png"), old);
  const std::set<std::string> before = Files();

  RunSettings settings =
      Preloaded({c.name, {{"QUVO_TEST_PROTECTED_SYMLINKS", std::string(c.setting)}}});
  const ProcessResult ran =
      Run({"apply", "--plugin", kModule, "{dir}/in.ppm", "-o", "{dir}/shared/out.png"}, settings);
  if (c.followed) {
    ASSERT_TRUE(Succeeded(ran));
    EXPECT_TRUE(HasThePattern(At("made/picture.png")));
  } else {
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "quvo-host: " + At("shared/out.png").string() +
                           ": cannot write: Permission denied\n");
    if (c.existing) {
      EXPECT_EQ(ReadBytes(At("made/picture.png")), old);
    }
  }
  std::set<std::string> after = before;
  if (c.followed) after.insert("made/picture.png");
  EXPECT_EQ(Files(), after);
  EXPECT_EQ(fs::read_symlink(At("shared/out.png")), "../made/picture.png");
}

constexpr mode_t kShared = 01777;

INSTANTIATE_TEST_SUITE_P(
    Links, LinkInASharedFolder,
    ::testing::Values(
        SharedFolderCase{"OthersLink", "1", kShared, Owner::Self, Owner::Other, false, false},
        SharedFolderCase{"OthersLinkToAFileThere", "1", kShared, Owner::Self, Owner::Other, true,
                         false},
        // Without /proc the system's setting is not known: taken as on.
        SharedFolderCase{"OthersLinkWithoutTheSetting", "absent", kShared, Owner::Self,
                         Owner::Other, false, false},
        SharedFolderCase{"OthersLinkUnprotected", "0", kShared, Owner::Self, Owner::Other, true,
                         true},
        SharedFolderCase{"LinkOfTheFoldersOwner", "1", kShared, Owner::Other, Owner::Other, false,
                         true},
        SharedFolderCase{"OwnLink", "1", kShared, Owner::Other, Owner::Self, true, true},
        SharedFolderCase{"OthersLinkInAFolderNotSticky", "1", 0777, Owner::Self, Owner::Other,
                         false, true},
        SharedFolderCase{"OthersLinkInAStickyFolderNotWritableByAll", "1", 01755, Owner::Self,
                         Owner::Other, false, true}),
    [](const auto& info) { return info.param.name; });

// ---- The owner and group of a file written over ---------------------------

// The file written over belongs to 4242, group 4343; the program, run as
// root, gives the new one the old one's owner, group and mode, on either
// way of writing it whole, and a hard link to the old file keeps the old
// contents. What other writers may give is tested in the image library's
// own tests, by children become those users.
constexpr gid_t kGroup = 4343;

class FileWrittenOver : public HostProgram, public ::testing::WithParamInterface<FileSystemCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "a file of another user needs root";
    if (!GetParam().environment.empty() && !kPreloadable) GTEST_SKIP() << kNotPreloadable;
  }
};

TEST_P(FileWrittenOver, KeepsItsModeAndItsOwnerAndGroup) {
  const FileSystemCase& files = GetParam();
  WriteInput(dir());
  const Bytes old = {'o', 'l', 'd'};
  WriteBytes(At("out.png"), old);
  ASSERT_EQ(chown(At("out.png").c_str(), kOther, kGroup), 0);
  ASSERT_EQ(chmod(At("out.png").c_str(), 0640), 0);
  ASSERT_EQ(link(At("out.png").c_str(), At("old.png").c_str()), 0);

  const ProcessResult ran =
      Run(kApply, files.environment.empty() ? RunSettings{} : Preloaded(files));
  ASSERT_TRUE(Succeeded(ran));
  EXPECT_TRUE(HasThePattern(At("out.png")));
  const struct stat status = StatusOf(At("out.png"));
  EXPECT_EQ(status.st_uid, kOther);
  EXPECT_EQ(status.st_gid, kGroup);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes(At("old.png")), old);
  EXPECT_EQ(Files(), (std::set<std::string>{"in.ppm", "old.png", "out.png"}));
}

INSTANTIATE_TEST_SUITE_P(Owners, FileWrittenOver, ::testing::Values(kAsItIs, kWithoutUnnamedFiles),
                         [](const auto& info) {
                           return std::string("ByRoot") +
                                  (info.param.environment.empty() ? "" : info.param.name);
                         });

// ---- Signals in the middle of a write ---------------------------------------

// SIGINT, SIGTERM or SIGHUP, arriving when half the output is written (sent
// by the preloaded library), end the program by that signal, as they would
// have, and leave no file where there was none, the old file whole where
// there was one, and no temporary: on the named temporary's path the
// program removes it first. A signal the program was started ignoring (as
// by nohup) stays ignored, and the write is done.
struct SignalCase {
  const char* name;
  int signal;
  bool ignored;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

// The signal's action in this process, which the program inherits, for a
// scope.
class ActionForTheRun {
 public:
  ActionForTheRun(int signal, bool ignored) : signal_(signal) {
    saved_ = ::signal(signal, ignored ? SIG_IGN : SIG_DFL);
  }
  ActionForTheRun(const ActionForTheRun&) = delete;
  ActionForTheRun& operator=(const ActionForTheRun&) = delete;
  ~ActionForTheRun() { ::signal(signal_, saved_); }

 private:
  int signal_;
  sighandler_t saved_;
};

class SignalledWhileWriting
    : public HostProgram,
      public ::testing::WithParamInterface<std::tuple<SignalCase, FileSystemCase>> {
 protected:
  void SetUp() override {
    if (!kPreloadable) GTEST_SKIP() << kNotPreloadable;
  }
};

TEST_P(SignalledWhileWriting, EndsByTheSignalLeavingNoTemporary) {
  const auto& [c, files] = GetParam();
  FileSystemCase signalled = files;
  signalled.environment["QUVO_TEST_SIGNAL_IN_WRITE"] = std::to_string(c.signal);
  const RunSettings settings = Preloaded(signalled);
  quvo::image::WriteImage(At("in.png"), VariedPicture(300, 200), Format::Png);
  const Bytes old = ReadBytes(At("in.png"));
  const ActionForTheRun action(c.signal, c.ignored);

  const std::vector<std::string> apply = {"apply", "--plugin", kModule, "{dir}/in.png", "-o"};
  std::vector<std::string> args = apply;
  args.push_back("{dir}/new.png");
  ProcessResult ran = Run(args, settings);
  if (c.ignored) {
    EXPECT_TRUE(Succeeded(ran));
    EXPECT_EQ(quvo::image::ReadImage(At("new.png")).width, 300);
    EXPECT_EQ(Files(), (std::set<std::string>{"in.png", "new.png"}));
    return;
  }
  EXPECT_EQ(ran.signal, c.signal) << "status " << ran.status << ": " << ran.err;
  EXPECT_EQ(Files(), std::set<std::string>{"in.png"});

  args = apply;
  args.push_back("{dir}/in.png");
  ran = Run(args, settings);
  EXPECT_EQ(ran.signal, c.signal) << "status " << ran.status << ": " << ran.err;
  EXPECT_EQ(Files(), std::set<std::string>{"in.png"});
  EXPECT_EQ(ReadBytes(At("in.png")), old);
}

// The same signals as the new file, complete, has a hidden name beside the
// old one and is about to be renamed over it: held for that moment, they end
// the program once the new file has the target's name, leaving nothing else.
class SignalledWhileNaming
    : public HostProgram,
      public ::testing::WithParamInterface<std::tuple<SignalCase, FileSystemCase>> {
 protected:
  void SetUp() override {
    if (!kPreloadable) GTEST_SKIP() << kNotPreloadable;
  }
};

TEST_P(SignalledWhileNaming, EndsByTheSignalWithTheNewFileWholeAndNoTemporary) {
  const auto& [c, files] = GetParam();
  FileSystemCase signalled = files;
  signalled.environment["QUVO_TEST_SIGNAL_AT_LINK"] = std::to_string(c.signal);
  quvo::image::WriteImage(At("in.png"), VariedPicture(300, 200), Format::Png);
  const Bytes old = ReadBytes(At("in.png"));
  const ActionForTheRun action(c.signal, false);
  const ProcessResult ran = Run(
      {"apply", "--plugin", kModule, "{dir}/in.png", "-o", "{dir}/in.png"}, Preloaded(signalled));
  EXPECT_EQ(ran.signal, c.signal) << "status " << ran.status << ": " << ran.err;
  EXPECT_EQ(Files(), std::set<std::string>{"in.png"});
  EXPECT_NE(ReadBytes(At("in.png")), old) << "the effect's picture";
  EXPECT_EQ(quvo::image::ReadImage(At("in.png")).width, 300);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalledWhileNaming,
    ::testing::Combine(::testing::Values(SignalCase{"Interrupt", SIGINT, false},
                                         SignalCase{"Terminate", SIGTERM, false},
                                         SignalCase{"HangUp", SIGHUP, false}),
                       ::testing::Values(kAsItIs, kWithoutEmptyPathLinks)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalledWhileWriting,
    ::testing::Combine(::testing::Values(SignalCase{"Interrupt", SIGINT, false},
                                         SignalCase{"Terminate", SIGTERM, false},
                                         SignalCase{"HangUp", SIGHUP, false},
                                         SignalCase{"HangUpIgnored", SIGHUP, true}),
                       ::testing::Values(kWithoutUnnamedFiles, kAsItIs)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// ---- Standard output -----------------------------------------------------

class PrintsTo : public HostProgram,
                 public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(PrintsTo, AFullDiskFailsTheCommandWithOneLine) {
  std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >/dev/full", QUVO_HOST_PATH};
  args.insert(args.end(), GetParam().begin(), GetParam().end());
  const ProcessResult ran = RunIn(dir(), "/bin/sh", args);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "quvo-host: cannot write to standard output: No space left on device\n");
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, PrintsTo,
                         ::testing::Values(std::vector<std::string>{"list", "--plugin", kModule},
                                           std::vector<std::string>{"--help"},
                                           std::vector<std::string>{"--version"}),
                         [](const auto& info) {
                           return info.param[0].substr(info.param[0].find_first_not_of('-'));
                         });

}  // namespace
