/*
 * Runs the built program for the tests and waits on what it leaves behind. Each way of running it
 * first puts the test's folder in place of "{dir}" in the arguments, and each finished result
 * passes through Checked, which fails the test on a sanitizer's report but still hands the result
 * on. Start returns the running program, so its output is checked only once it is given to
 * Finished.
 */
#include "host_program.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace quvo::test {

namespace fs = std::filesystem;

namespace {

std::string Expanded(std::string text, const fs::path& dir) {
  // The search goes on after the inserted folder, so a folder whose own name held "{dir}" would
  // not be expanded again without end.
  for (size_t at = text.find("{dir}"); at != std::string::npos;
       at = text.find("{dir}", at + dir.string().size()))
    text.replace(at, 5, dir.string());
  return text;
}

std::vector<std::string> Expanded(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<std::string> expanded;
  for (const std::string& a : args) expanded.push_back(Expanded(a, dir));
  return expanded;
}

ProcessResult Checked(ProcessResult ran) {
  EXPECT_EQ(ran.err.find("Sanitizer"), std::string::npos) << ran.err;
  EXPECT_EQ(ran.out.find("Sanitizer"), std::string::npos) << ran.out;
  return ran;
}

}  // namespace

std::string HostProgram::InDir(std::string text) const { return Expanded(std::move(text), dir()); }

ProcessResult HostProgram::Run(const std::vector<std::string>& args,
                               const RunSettings& settings) const {
  return Checked(RunProgram(QUVO_HOST_PATH, Expanded(args, dir()), settings));
}

ProcessResult HostProgram::RunIn(const fs::path& folder, const std::string& program,
                                 const std::vector<std::string>& args,
                                 const RunSettings& settings) const {
  // A library to preload is for the program, not for the shell, which may
  // be of another word size.
  RunSettings shellSettings = settings;
  // The preload travels as the shell's $2 and is exported just before exec; `shift 2` then leaves
  // the program and its arguments in "$@". Without a preload it is an empty string.
  std::string preload;
  if (auto it = shellSettings.environment.find("LD_PRELOAD");
      it != shellSettings.environment.end()) {
    preload = it->second.value_or("");
    shellSettings.environment.erase(it);
  }
  std::vector<std::string> shell = {
      "-c",    "cd \"$1\" && export LD_PRELOAD=\"$2\" && shift 2 && exec \"$@\"",
      "sh",    folder.string(),
      preload, program};
  for (const std::string& a : Expanded(args, dir())) shell.push_back(a);
  return Checked(RunProgram("/bin/sh", shell, shellSettings));
}

std::unique_ptr<StartedProgram> HostProgram::Start(const std::vector<std::string>& args,
                                                   const RunSettings& settings) const {
  return std::make_unique<StartedProgram>(QUVO_HOST_PATH, Expanded(args, dir()), settings);
}

ProcessResult HostProgram::Finished(StartedProgram& program) { return Checked(program.Finish()); }

std::optional<int> HostProgram::NumberTold(const fs::path& file) {
  // 6000 waits of 10 ms make the minute. A line without its newline sets eof, so a half-written
  // "12" of "1234\n" is read again later.
  for (int waited = 0; waited < 6000; ++waited) {
    std::ifstream in(file);
    int number = 0;
    std::string line;
    // Whole once its line has ended.
    if (std::getline(in, line) && !in.eof() && (std::istringstream(line) >> number) && number > 0)
      return number;
    usleep(10'000);
  }
  return std::nullopt;
}

bool HostProgram::Gone(int pid) {
  // 1000 waits of 10 ms: ten seconds at most.
  for (int waited = 0; waited < 1000; ++waited) {
    if (!StillRunning(pid)) return true;
    usleep(10'000);
  }
  return false;
}

std::set<std::string> HostProgram::Files() const {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir()))
    names.insert(entry.path().lexically_relative(dir()).string());  // a link by its own name
  return names;
}

::testing::AssertionResult Succeeded(const ProcessResult& ran) {
  // Any output fails this, a warning too, even with status 0.
  if (ran.status == 0 && ran.err.empty() && ran.out.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "status " << ran.status << ", stderr: " << ran.err << ", stdout: " << ran.out;
}

}  // namespace quvo::test
