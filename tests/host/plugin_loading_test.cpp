// Where quvo-host looks for plug-ins, and what it takes for one. Without
// /proc (a library preloaded makes /proc/self/exe unreadable, and perhaps
// the file the program was started from unknown; or, where the tests may,
// a mount namespace without /proc at all), run from a folder that holds a
// decoy plug-in folder, it loads nothing from the folder it is run in. A
// plug-in folder's entry that is not a regular file (a FIFO would make the
// loader wait for ever) is skipped with one warning, and one named is
// refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "fixtures.h"
#include "host_program.h"
#include "image/image.h"
#include "sanitized.h"

namespace {

namespace fs = std::filesystem;
using namespace quvo::test;

const fs::path kProgram = QUVO_HOST_PATH;
const fs::path kModule = QUVO_MODULE_PATH;
// A module that registers as "Fault" and opens no dialog.
const fs::path kDecoy = QUVO_FAULT_PLUGIN_FOLDER "/fault_no_dialog.so";

std::string ListedLine(const fs::path& module) {
  return "Quvo Render Bars\tQuvo Render Bars...\tPluginEntryPoint\t" + module.string() + "\n";
}

void SmallPng(const fs::path& file) {
  quvo::image::WriteImage(file, VariedPicture(40, 30), quvo::image::Format::Png);
}

// ---- The program's own folder --------------------------------------------

class ProgramFolder : public HostProgram {
 protected:
  void SetUp() override {
    if (kSanitized)
      GTEST_SKIP()
          << "a sanitizer's runtime must be the first library loaded, not the preloaded one";
    HostProgram::SetUp();
    // Where the program looked when it could not read /proc/self/exe.
    fs::create_directories(At("lib/quvo/plugins"));
    fs::copy_file(kDecoy, At("lib/quvo/plugins/decoy.so"));
    SmallPng(At("in.png"));
  }

  static RunSettings WithoutProc(bool startedFromKnown) {
    RunSettings settings;
    settings.environment["QUVO_PLUGIN_PATH"] = std::nullopt;
    settings.environment["LD_PRELOAD"] = QUVO_PROGRAM_FOLDER_SHIM_PATH;
    if (!startedFromKnown) settings.environment["QUVO_TEST_NO_EXECFN"] = "1";
    return settings;
  }
};

TEST_F(ProgramFolder, WithoutProcItIsTheFolderOfTheFileTheProgramWasStartedFrom) {
  const RunSettings settings = WithoutProc(true);
  const fs::path plugins = fs::canonical(kModule);
  for (const fs::path& started : {kProgram, fs::relative(kProgram, dir())}) {
    SCOPED_TRACE(started);
    const ProcessResult listed = RunIn(dir(), started.string(), {"list"}, settings);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, ListedLine(plugins));
    EXPECT_EQ(listed.err, "");

    const ProcessResult applied =
        RunIn(dir(), started.string(), {"apply", "in.png", "-o", "out.png"}, settings);
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(applied.err, "");
    EXPECT_TRUE(fs::exists(At("out.png")));
    fs::remove(At("out.png"));
  }
}

TEST_F(ProgramFolder, WhereItCannotBeFoundNoPluginIsLookedForAndThatIsSaid) {
  const RunSettings settings = WithoutProc(false);
  const std::string said =
      "quvo-host: cannot tell which folder this program is in, so no plug-in is looked for "
      "beside it: name one with --plugin or folders in QUVO_PLUGIN_PATH\n";
  const std::set<std::string> before = Files();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, {"apply", "in.png", "-o", "out.png"}}) {
    SCOPED_TRACE(args.front());
    const ProcessResult ran = RunIn(dir(), kProgram.string(), args, settings);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, said);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(Files(), before);
  }
  // A plug-in named, or folders given, are still used.
  const ProcessResult named =
      RunIn(dir(), kProgram.string(), {"list", "--plugin", kModule.string()}, settings);
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, ListedLine(kModule));
  RunSettings folders = settings;
  folders.environment["QUVO_PLUGIN_PATH"] = kModule.parent_path().string();
  EXPECT_EQ(RunIn(dir(), kProgram.string(), {"list"}, folders).out, ListedLine(kModule));
}

// The same without the preloaded library, where /proc can be taken away:
// as root, in a mount namespace of the test's own. The loader, without
// /proc, cannot find the window-system library by the program's run path,
// so it is told where it is.
TEST_F(ProgramFolder, WithNoProcMountedAtAll) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime reads /proc as the program starts";
  const std::vector<std::string> unshare = {"--mount", "--propagation", "private", "/bin/sh", "-c"};
  auto inNamespace = [&](const std::string& script, std::vector<std::string> args) {
    std::vector<std::string> all = unshare;
    all.push_back(script);
    all.insert(all.end(), args.begin(), args.end());
    RunSettings settings;
    settings.environment["QUVO_PLUGIN_PATH"] = std::nullopt;
    settings.environment["LD_LIBRARY_PATH"] = fs::path(QUVO_PMWIN_PATH).parent_path().string();
    return RunProgram("/usr/bin/unshare", all, settings);
  };
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0 ||
      inNamespace("umount -l /proc && ! test -e /proc/self", {}).status != 0)
    GTEST_SKIP() << "no mount namespace without /proc can be made here";
  const ProcessResult listed = inNamespace("umount -l /proc && cd \"$1\" && exec \"$2\" list",
                                           {"sh", dir().string(), kProgram.string()});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, ListedLine(fs::canonical(kModule)));
  EXPECT_EQ(listed.err, "");
}

// ---- Entries that are not modules ----------------------------------------

struct NotAModuleCase {
  const char* name;
  std::function<void(const fs::path& file)> make;
  std::string why;
};
void PrintTo(const NotAModuleCase& c, std::ostream* os) { *os << c.name; }

class NotAModule : public HostProgram, public ::testing::WithParamInterface<NotAModuleCase> {
 protected:
  void SetUp() override {
    HostProgram::SetUp();
    SmallPng(At("in.png"));
    fs::create_directory(At("plugins"));
    fs::copy_file(kModule, At("plugins/quvorbar.so"));
    GetParam().make(At("plugins/a.so"));  // first in file-name order
  }
};

TEST_P(NotAModule, InAPluginFolderIsSkippedWithOneWarning) {
  RunSettings folder;
  folder.environment["QUVO_PLUGIN_PATH"] = At("plugins").string();
  const std::string warning =
      "quvo-host: warning: " + At("plugins/a.so").string() + ": " + GetParam().why;

  const ProcessResult listed = Run({"list"}, folder);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, ListedLine(At("plugins/quvorbar.so")));
  EXPECT_EQ(listed.err, warning + "\n");

  const ProcessResult applied = Run({"apply", "{dir}/in.png", "-o", "{dir}/out.png"}, folder);
  EXPECT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(applied.err, warning + "; skipped\n");
  EXPECT_TRUE(fs::exists(At("out.png")));
}

TEST_P(NotAModule, NamedIsRefusedInOneLine) {
  const std::set<std::string> before = Files();
  const std::string refusal = "quvo-host: " + At("plugins/a.so").string() + ": " + GetParam().why;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", "--plugin", "{dir}/plugins/a.so"},
        {"apply", "--plugin", "{dir}/plugins/a.so", "{dir}/in.png", "-o", "{dir}/out.png"},
        {"shot", "--plugin", "{dir}/plugins/a.so", "-o", "{dir}/out.png"}}) {
    SCOPED_TRACE(args.front());
    const ProcessResult ran = Run(args);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, refusal + "\n");
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(Files(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, NotAModule,
    ::testing::Values(
        NotAModuleCase{"Fifo", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0644), 0); },
                       "is a FIFO, not a plug-in module"},
        NotAModuleCase{"Folder", [](const fs::path& f) { fs::create_directory(f); },
                       "is a folder, not a plug-in module"},
        NotAModuleCase{"Socket", MakeSocket, "is a socket, not a plug-in module"},
        NotAModuleCase{"LinkToADevice",
                       [](const fs::path& f) { fs::create_symlink("/dev/null", f); },
                       "is a device, not a plug-in module"},
        NotAModuleCase{"LinkToNothing",
                       [](const fs::path& f) { fs::create_symlink(f.parent_path() / "none", f); },
                       "no such file"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
