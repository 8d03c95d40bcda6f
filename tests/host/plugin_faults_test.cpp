// Plug-ins that fail, run by quvo-host: each a test module built from
// fault_plugin.cpp for one fault. Named, the module's failure ends the run
// with status 1 and one line naming the module and what happened, and
// nothing is written; met in a plug-in folder, a module that fails to
// register is told of on its own line and the others are used.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host_program.h"
#include "image/image.h"

namespace {

namespace fs = std::filesystem;
using namespace quvo::test;

const fs::path kModule = QUVO_MODULE_PATH;
// The angle of the render that ~Apply delivers in a fresh process.
constexpr int kAppliedAngle = 358;

fs::path FaultModule(const std::string& fault) {
  return fs::path(QUVO_FAULT_PLUGIN_FOLDER) / ("fault_" + fault + ".so");
}

struct FaultCase {
  const char* fault;     // the module fault_<fault>.so
  std::string happened;  // what the program says of it, after "FILE: "
  bool inRegistration;   // a plug-in folder's search and list go past it
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.fault; }

class Faults : public HostProgram, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void SetUp() override {
    HostProgram::SetUp();
    quvo::image::WriteImage(At("in.png"), VariedPicture(40, 30), quvo::image::Format::Png);
    // Sanitized, the crashes are left to happen as they would, not reported.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
      settings_.environment["ASAN_OPTIONS"] =
          std::string(asan) +
          ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
  }

  // The arguments of `command`, with a short time limit for the module that
  // never registers.
  std::vector<std::string> Args(std::vector<std::string> args) const {
    args.insert(args.begin() + 1, {"--registration-timeout", "1"});
    return args;
  }

  RunSettings settings_;
};

TEST_P(Faults, NamedItEndsTheRunInOneLineNamingItAndNothingIsWritten) {
  const fs::path module = FaultModule(GetParam().fault);
  const std::set<std::string> before = Files();
  for (const std::string command : {"apply", "shot"}) {
    SCOPED_TRACE(command);
    const ProcessResult ran =
        Run(Args({command, "--plugin", module.string(), "{dir}/in.png", "-o", "{dir}/out.png"}),
            settings_);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "quvo-host: " + module.string() + ": " + GetParam().happened + "\n");
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(Files(), before);
  }
}

// To standard output, where a byte once written cannot be taken back:
// nothing at all, whenever the module fails (after delivering too), and the
// caller's progress lines end with the same line.
TEST_P(Faults, ToStandardOutputNoByteIsWrittenAndTheFailureIsTold) {
  const fs::path module = FaultModule(GetParam().fault);
  RunSettings settings = settings_;
  settings.collected = {3};
  const ProcessResult ran = Run(Args({"apply", "--plugin", module.string(), "{dir}/in.png", "-o",
                                      "-", "--format", "pam", "--progress-fd", "3"}),
                                settings);
  const std::string line = module.string() + ": " + GetParam().happened;
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "quvo-host: " + line + "\n");
  EXPECT_EQ(ran.out, "");
  const std::string& told = ran.collected.at(3);
  EXPECT_TRUE(told.starts_with("progress 0\n")) << told;
  EXPECT_TRUE(told.ends_with("\nfailed " + line + "\n")) << told;
}

TEST_P(Faults, InAPluginFolderOnlyAFailedRegistrationIsGonePast) {
  fs::create_directory(At("plugins"));
  fs::copy_file(FaultModule(GetParam().fault), At("plugins/a_fault.so"));
  fs::copy_file(kModule, At("plugins/quvorbar.so"));
  RunSettings folder = settings_;
  folder.environment["QUVO_PLUGIN_PATH"] = At("plugins").string();
  const std::string fault = At("plugins/a_fault.so").string();
  const std::string real = "Quvo Render Bars\tQuvo Render Bars...\tPluginEntryPoint\t" +
                           At("plugins/quvorbar.so").string() + "\n";

  const ProcessResult listed = Run(Args({"list"}), folder);
  EXPECT_EQ(listed.status, 0) << listed.err;
  if (GetParam().inRegistration) {
    EXPECT_EQ(listed.out, real);
    EXPECT_EQ(listed.err, "quvo-host: warning: " + fault + ": " + GetParam().happened + "\n");
  } else {
    EXPECT_EQ(listed.out, "Fault\tFault...\tPluginEntryPoint\t" + fault + "\n" + real);
    EXPECT_EQ(listed.err, "");
  }

  const std::set<std::string> before = Files();
  const ProcessResult applied = Run(Args({"apply", "{dir}/in.png", "-o", "{dir}/out.png"}), folder);
  if (GetParam().inRegistration) {
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(applied.err,
              "quvo-host: warning: " + fault + ": " + GetParam().happened + "; skipped\n");
    const quvo::image::Image out = quvo::image::ReadImage(At("out.png"));
    EXPECT_EQ(out.rgb, PatternRgb(40, 30, kAppliedAngle, {}));
  } else {
    EXPECT_EQ(applied.status, 1);
    EXPECT_EQ(applied.err, "quvo-host: " + fault + ": " + GetParam().happened + "\n");
    EXPECT_EQ(Files(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, Faults,
    ::testing::Values(
        FaultCase{"exit_in_registration",
                  "the plug-in ended the program with status 3 while registering", true},
        FaultCase{"null_in_registration",
                  "the plug-in crashed while registering: invalid memory access (SIGSEGV)", true},
        FaultCase{"hang_in_registration", "the plug-in did not finish registering within 1 second",
                  true},
        FaultCase{"garbage_entry_name",
                  "it registers the entry 'Plugin\\tEntry\\n\\x1b[2J' but exports none of that "
                  "name",
                  true},
        FaultCase{"garbage_refusal", "the plug-in refused to register: No\\n\\x1b[31mred\\x1b[0m",
                  true},
        FaultCase{"exit_in_run",
                  "the plug-in ended the program with status 0 while running its effect", false},
        FaultCase{"exit_after_delivering",
                  "the plug-in ended the program with status 0 while running its effect", false},
        FaultCase{"null_in_run",
                  "the plug-in crashed while running its effect: invalid memory access (SIGSEGV)",
                  false},
        FaultCase{"abort_in_run", "the plug-in aborted while running its effect (SIGABRT)", false},
        FaultCase{"divide_in_run",
                  "the plug-in crashed while running its effect: arithmetic error (SIGFPE)", false},
        FaultCase{"trap_in_run",
                  "the plug-in crashed while running its effect: illegal instruction (SIGILL)",
                  false},
        FaultCase{"bus_error_in_run",
                  "the plug-in crashed while running its effect: bus error (SIGBUS)", false},
        FaultCase{"no_dialog", "the plug-in could not open its dialog", false}),
    [](const auto& info) { return info.param.fault; });

// Its names as the module registered them, on one line of four fields.
TEST(RegisteredTexts, ListedWithTheirControlCharactersEscaped) {
  const fs::path module = FaultModule("garbage_names");
  const ProcessResult ran = RunProgram(QUVO_HOST_PATH, {"list", "--plugin", module.string()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out,
            "Two\\nlines\\r\\xff\\xc3(\\xc2\\x9b\tFault\\\\...\\t\\x1b]0;title\\x07\t"
            "PluginEntryPoint\t" +
                module.string() + "\n");
  EXPECT_EQ(ran.err, "");
}

}  // namespace
