// Running the built quvo-host as a person runs it: a process of its own
// with arguments and an environment, its output and status collected.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quvo::test {

// How a program ended and what it wrote.
struct ProcessResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
  // What each of RunSettings::collected received, by its number.
  std::map<int, std::string> collected;
};

struct RunSettings {
  // Variables to set (a value) or remove (none) in the program's
  // environment, which is otherwise this process's.
  std::map<std::string, std::optional<std::string>> environment;
  // Limit of the program's address space, in bytes.
  std::optional<uint64_t> addressSpace;
  // Standard output and error on a terminal (one pseudo-terminal for both,
  // collected as `out`) instead of pipes.
  bool terminal = false;
  // Standard input's bytes, through a pipe; none: /dev/null. Not with
  // `terminal`.
  std::optional<std::string> input;
  // Or a file opened as standard input, from its start.
  std::optional<std::string> inputFile;
  // Standard output's reader gone before the program writes a byte.
  bool outputClosed = false;
  // Descriptors besides standard output and error given to the program as
  // pipes, each collected (--progress-fd 3). Not with `terminal`.
  std::vector<int> collected;
};

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const RunSettings& settings = {});

// A program started and left running, to be signalled meanwhile; its
// output is read once it is finished (it writes less than a pipe holds).
// Not on a terminal.
class StartedProgram {
 public:
  StartedProgram(const std::string& program, const std::vector<std::string>& args,
                 const RunSettings& settings = {});
  // Killed if it was not finished.
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  int pid() const { return pid_; }
  // Its output read to the end, then its end waited for.
  ProcessResult Finish();

 private:
  int pid_ = -1;
  int out_ = -1;  // none where RunSettings::outputClosed
  int err_ = -1;
  std::vector<std::pair<int, int>> collected_;  // the program's number, our end
  std::thread writer_;                          // standard input's bytes
  bool finished_ = false;
};

// Whether process `pid` is still running (a zombie is not).
bool StillRunning(int pid);

}  // namespace quvo::test
