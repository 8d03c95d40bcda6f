// A folder of its own for each test that runs the built quvo-host, and the
// program run with "{dir}" in its arguments standing for that folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "program.h"

namespace quvo::test {

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path At(const std::string& name) const { return dir_ / name; }

  // quvo-host run with `args`; a sanitizer's report fails the test.
  Ran Run(const std::vector<std::string>& args, const RunSettings& settings = {}) const;
  // `program` (a path that may be relative to `folder`) run in `folder`.
  Ran RunIn(const std::filesystem::path& folder, const std::string& program,
            const std::vector<std::string>& args, const RunSettings& settings = {}) const;

  // What the folder holds, with everything in its subfolders
  // ("plugins/quvorbar.so").
  std::set<std::string> Files() const;

  std::filesystem::path dir_;
};

}  // namespace quvo::test
