// Plug-ins that fail, run by quvo-host: each a test module built from
// fault_plugin.cpp for one fault. Named, the module's failure ends the run
// with status 1 and one line naming the module and what happened, and
// nothing is written; met in a plug-in folder, a module that fails to
// register is told of on its own line and the others are used.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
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

// ---- Plug-ins that misbehave without failing, and those that hang ----------
//
// Each command as a person runs it: a plug-in's lines never reach standard
// output, a helper it forks neither holds the command's pipes (the test
// reads them to their end, as `$(quvo-host list)` would) nor outlives it,
// and one that hangs in its run is ended at --timeout, deaf to signals or
// not.

enum class Way { List, Apply, Shot, Batch };

struct WayCase {
  const char* name;
  Way way;
};
void PrintTo(const WayCase& c, std::ostream* os) { *os << c.name; }

class Misbehaving : public HostProgram, public ::testing::WithParamInterface<WayCase> {
 protected:
  void SetUp() override {
    HostProgram::SetUp();
    quvo::image::WriteImage(At("in.png"), VariedPicture(40, 30), quvo::image::Format::Png);
    settings_.environment["QUVO_FAULT_CHILD"] = At("told").string();
  }

  // The command with `module` and `options`; apply and shot write out.png,
  // the batch out/in.png.
  ProcessResult RunWith(const fs::path& module, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args;
    switch (GetParam().way) {
      case Way::List:
        args = {"list"};
        break;
      case Way::Apply:
        args = {"apply", "{dir}/in.png", "-o", "{dir}/out.png"};
        break;
      case Way::Shot:
        args = {"shot", "{dir}/in.png", "-o", "{dir}/out.png"};
        break;
      case Way::Batch:
        args = {"apply", "{dir}/in.png", "--output-dir", "{dir}/out"};
        break;
    }
    args.insert(args.begin() + 1, {"--plugin", module.string()});
    args.insert(args.begin() + 1, options.begin(), options.end());
    return Run(args, settings_);
  }

  // The plug-ins that misbehave while registering open no dialog: the
  // commands that run the effect fail after it.
  int StatusAfterRegistering() const { return GetParam().way == Way::List ? 0 : 1; }

  bool Wrote() const { return fs::exists(At("out.png")) || fs::exists(At("out/in.png")); }

  RunSettings settings_;
};

TEST_P(Misbehaving, WhatAPluginPrintsGoesToStandardErrorOnly) {
  const fs::path module = FaultModule("print_in_registration");
  const ProcessResult ran = RunWith(module);
  EXPECT_EQ(ran.status, StatusAfterRegistering()) << ran.err;
  EXPECT_EQ(ran.out, GetParam().way == Way::List
                         ? "Fault\tFault...\tPluginEntryPoint\t" + module.string() + "\n"
                         : "");
  EXPECT_NE(ran.err.find("printed by the plug-in\n"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("said by the plug-in\n"), std::string::npos) << ran.err;
}

TEST_P(Misbehaving, AHelperItForksHoldsNoPipeAndIsGoneAfterward) {
  const fs::path module = FaultModule("fork_in_registration");
  const ProcessResult ran = RunWith(module);
  EXPECT_EQ(ran.status, StatusAfterRegistering()) << ran.err;
  EXPECT_EQ(ran.out, GetParam().way == Way::List
                         ? "Fault\tFault...\tPluginEntryPoint\t" + module.string() + "\n"
                         : "");
  const std::optional<int> helper = NumberTold(At("told"));
  ASSERT_TRUE(helper);
  EXPECT_TRUE(Gone(*helper)) << "the helper " << *helper << " outlived the command";
}

TEST_P(Misbehaving, OneThatHangsInItsRunIsEndedAtTheTimeLimit) {
  for (const char* fault : {"hang_in_run", "deaf_hang_in_run"}) {
    SCOPED_TRACE(fault);
    fs::remove(At("told"));
    const fs::path module = FaultModule(fault);
    if (GetParam().way == Way::List) {
      // Registered, never run: nothing hangs.
      const ProcessResult listed = RunWith(module);
      EXPECT_EQ(listed.status, 0) << listed.err;
      EXPECT_EQ(listed.out, "Fault\tFault...\tPluginEntryPoint\t" + module.string() + "\n");
      continue;
    }
    const ProcessResult ran = RunWith(module, {"--timeout", "1"});
    EXPECT_EQ(ran.status, 1);
    const std::string line =
        module.string() + ": the plug-in did not finish its dialog and effect within 1 second";
    if (GetParam().way == Way::Batch) {
      EXPECT_EQ(ran.err, "quvo-host: " + At("in.png").string() + ": " + line +
                             "\nquvo-host: 1 of 1 picture failed\n");
    } else {
      EXPECT_EQ(ran.err, "quvo-host: " + line + "\n");
    }
    EXPECT_EQ(ran.out, "");
    EXPECT_FALSE(Wrote());
    const std::optional<int> plugin = NumberTold(At("told"));
    ASSERT_TRUE(plugin);
    EXPECT_TRUE(Gone(*plugin)) << "the plug-in's process " << *plugin << " outlived the command";
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, Misbehaving,
                         ::testing::Values(WayCase{"List", Way::List}, WayCase{"Apply", Way::Apply},
                                           WayCase{"Shot", Way::Shot},
                                           WayCase{"Batch", Way::Batch}),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal to a single apply while its plug-in hangs deaf to it: the
// program passes it on, gives the plug-in its moment, kills its group and
// ends by the signal itself, nothing written and no process left.
class Signalled : public HostProgram, public ::testing::WithParamInterface<int> {};

TEST_P(Signalled, TheApplyEndsByItAndItsPluginGoesToo) {
  quvo::image::WriteImage(At("in.png"), VariedPicture(40, 30), quvo::image::Format::Png);
  RunSettings settings;
  settings.environment["QUVO_FAULT_CHILD"] = At("told").string();
  const std::unique_ptr<StartedProgram> apply =
      Start({"apply", "--plugin", FaultModule("deaf_hang_in_run").string(), "{dir}/in.png", "-o",
             "{dir}/out.png"},
            settings);
  const std::optional<int> plugin = NumberTold(At("told"));
  ASSERT_TRUE(plugin) << "the plug-in never ran";
  kill(apply->pid(), GetParam());
  const ProcessResult ran = Finished(*apply);
  EXPECT_EQ(ran.signal, GetParam()) << ran.err;
  EXPECT_TRUE(Gone(*plugin)) << "the plug-in's process " << *plugin << " was left running";
  EXPECT_EQ(Files(), (std::set<std::string>{"in.png", "told"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, Signalled, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return std::string("SIG") + sigabbrev_np(info.param);
                         });

}  // namespace
