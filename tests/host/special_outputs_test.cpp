// Where quvo-host's output goes when it is not simply a new or an old file:
// standard output that cannot be written fails the command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_program.h"
#include "program.h"

namespace {

using namespace quvo::test;

const std::string kModule = QUVO_MODULE_PATH;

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
