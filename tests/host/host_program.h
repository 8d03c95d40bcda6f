// A folder of its own for each test that runs the built quvo-host, and the
// program run with "{dir}" in its arguments standing for that folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "program.h"

namespace quvo::test {

class HostProgram : public ::testing::Test {
 protected:
  std::filesystem::path At(const std::string& name) const { return folder_ / name; }
  const std::filesystem::path& dir() const { return folder_.path(); }
  // `text` with the folder where it says "{dir}", as the arguments of Run.
  std::string InDir(std::string text) const;

  // quvo-host run with `args`; a sanitizer's report fails the test.
  ProcessResult Run(const std::vector<std::string>& args, const RunSettings& settings = {}) const;
  // `program` (a path that may be relative to `folder`) run in `folder`.
  ProcessResult RunIn(const std::filesystem::path& folder, const std::string& program,
                      const std::vector<std::string>& args, const RunSettings& settings = {}) const;

  // quvo-host started with `args`, left running; Finished reads it to its
  // end, a sanitizer's report failing the test.
  std::unique_ptr<StartedProgram> Start(const std::vector<std::string>& args,
                                        const RunSettings& settings = {}) const;
  static ProcessResult Finished(StartedProgram& program);

  // The process number a test plug-in wrote into `file` (QUVO_FAULT_CHILD),
  // waited for; none when nothing came within a minute.
  static std::optional<int> NumberTold(const std::filesystem::path& file);
  // Whether process `pid` is gone, or goes within a few seconds (a signal
  // sent is not taken at once).
  static bool Gone(int pid);

  // What the folder holds, with everything in its subfolders
  // ("plugins/quvorbar.so").
  std::set<std::string> Files() const;

  TempFolder folder_{"quvo-host-test"};
};

// The built module as the plug-in folder, unless the settings say otherwise.
class ModuleHost : public HostProgram {
 protected:
  ProcessResult Run(const std::vector<std::string>& args, RunSettings settings = {}) const {
    settings.environment.try_emplace(
        "QUVO_PLUGIN_PATH", std::filesystem::path(QUVO_MODULE_PATH).parent_path().string());
    return HostProgram::Run(args, settings);
  }
};

// A run that did its work quietly.
::testing::AssertionResult Succeeded(const ProcessResult& ran);

}  // namespace quvo::test
