// Running the built quvo-host as a person runs it: a process of its own
// with arguments and an environment, its output and status collected.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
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

}  // namespace quvo::test
