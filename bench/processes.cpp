/*
 * Runs a program as a child process and reports its time, memory and success, with helpers that
 * read option values, processor details and scratch files. Run forks and executes, then either
 * blocks until the child ends or polls it, adding up the process tree through PssOfTree on each
 * pass. A failed child's kept error output comes back through ReadText, which also serves the
 * convert check.
 */
#include "processes.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quvo::bench {

bool TakeRunOption(int argc, char** argv, int& i, RunOptions& options, bool& bad) {
  const std::string arg = argv[i];
  // Every option here needs a value, so a last argument standing alone is refused before its name
  // is looked at.
  if (i + 1 >= argc) return false;
  if (arg == "--inputs") {
    options.inputs = argv[++i];
  } else if (arg == "--runs") {
    options.runs = std::max(1, std::atoi(argv[++i]));
  } else if (arg == "--megapixels") {
    // A given list replaces what was there: "12,24" leaves {12, 24}, while "12,36" keeps 12, sets
    // `bad` and returns false.
    options.megapixels.clear();
    std::istringstream list(argv[++i]);
    for (std::string mp; std::getline(list, mp, ',');) {
      if (mp != "12" && mp != "24") bad = true;
      if (!bad) options.megapixels.push_back(std::stoi(mp));
    }
    return !bad;
  } else {
    return false;
  }
  return true;
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t PssOfTree(pid_t pid) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  size_t bytes = 0;
  std::ifstream rollup(proc / "smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with("Pss:")) {
      // The kernel gives this figure in kB, so "Pss: 1500 kB" becomes 1536000 bytes.
      bytes = std::strtoull(line.c_str() + 4, nullptr, 10) * 1024;
      break;
    }
  }
  std::error_code error;
  // Children are listed under the thread that started them, so every task is visited. With `error`
  // passed, a task folder that cannot be opened gives no entries instead of throwing.
  for (const auto& task : fs::directory_iterator(proc / "task", error)) {
    std::ifstream children(task.path() / "children");
    for (pid_t child; children >> child;) bytes += PssOfTree(child);
  }
  return bytes;
}

Outcome Run(const std::vector<std::string>& args, bool watchMemory, const fs::path& errors) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  Outcome outcome;
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    outcome.error = std::string("fork: ") + std::strerror(errno);
    return outcome;
  }
  if (pid == 0) {
    const int nothing = open("/dev/null", O_RDWR);
    const int kept = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(nothing, 0);
    dup2(nothing, 1);
    dup2(kept, 2);
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit skips the parent's exit handlers and its copied stdio
    // buffers.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (watchMemory) {
    // WNOHANG returns 0 while the child still runs. The call that reaps it fills `status` and
    // `usage`; peaks shorter than the gap between samples can be missed.
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
      outcome.pssPeak = std::max(outcome.pssPeak, PssOfTree(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } else {
    wait4(pid, &status, 0, &usage);
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.maxRss = static_cast<size_t>(usage.ru_maxrss) * 1024;
  outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!outcome.ok) {
    outcome.error = ReadText(errors);
    // This is the raw wait status: exit code 1 shows as 256.
    if (outcome.error.empty()) outcome.error = "status " + std::to_string(status) + "\n";
  }
  return outcome;
}

std::optional<std::string> ImageMagickMissing(const fs::path& work) {
  if (!fs::exists(kConvert)) return std::string(kConvert) + " is not there";
  const fs::path version = work / "convert-version.txt";
  const std::string command = std::string(kConvert) + " --version > " + version.string() + " 2>&1";
  if (std::system(command.c_str()) != 0 ||
      ReadText(version).find("ImageMagick") == std::string::npos)
    return std::string(kConvert) + " --version does not say ImageMagick";
  return std::nullopt;
}

WorkFolder::WorkFolder(const char* prefix) {
  std::string name = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable string.
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

WorkFolder::~WorkFolder() {
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string Processor() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.starts_with("model name")) {
      const size_t colon = line.find(':');
      return colon == std::string::npos ? line : line.substr(colon + 2);
    }
  }
  return "unknown processor";
}

}  // namespace quvo::bench
