/*
 * Runs a program in a child process and gathers its output and end in a ProcessResult. RunProgram
 * handles a pseudo-terminal itself and otherwise goes through StartedProgram, whose constructor
 * forks with pipes in place and whose Finish reads them out. Both ways build the environment
 * before forking, replace the child through Exec, then call Drain before Wait, since a program
 * blocked on a full pipe would never exit. StillRunning stands apart and asks /proc about a
 * process by its number.
 */
#include "program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quvo::test {

namespace {

// Inherited entries named in the settings are dropped first, so an overridden variable appears
// once and one without a value is gone.
std::vector<std::string> Environment(const RunSettings& settings) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (!settings.environment.count(name)) env.push_back(entry);
  }
  for (const auto& [name, value] : settings.environment) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// In the child: never returns.
[[noreturn]] void Exec(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const RunSettings& settings) {
  // Set in the child, so the limit binds the program and not the test process.
  if (settings.addressSpace) {
    const rlimit limit{static_cast<rlim_t>(*settings.addressSpace),
                       static_cast<rlim_t>(*settings.addressSpace)};
    setrlimit(RLIMIT_AS, &limit);
  }
  // The arrays only borrow the strings' characters, so the strings must stay alive and unchanged
  // until execve.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execve(program.c_str(), argv.data(), envp.data());
  // Reached only when execve fails, and seen by the caller as status 127. Unlike exit, _exit runs
  // no exit handlers and flushes no stdio buffers copied from the test process.
  _exit(127);
}

// Reads every descriptor to its end (a terminal's end is EIO).
void Drain(std::vector<std::pair<int, std::string*>> sources) {
  while (!sources.empty()) {
    std::vector<pollfd> fds;
    for (const auto& [fd, out] : sources) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    // Backward, because erasing a source shifts those after it: the indexes still to visit go on
    // matching between fds and sources.
    for (size_t i = fds.size(); i-- > 0;) {
      if (!fds[i].revents) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sources[i].second->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
}

// If waitpid fails for another reason than an interruption, the result keeps its defaults, status
// -1 and signal 0.
void Wait(pid_t pid, ProcessResult& ran) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return;
  }
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const RunSettings& settings) {
  if (settings.terminal) {
    const std::vector<std::string> env = Environment(settings);
    ProcessResult ran;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) Exec(program, args, env, settings);
    Drain({{master, &ran.out}});
    Wait(pid, ran);
    return ran;
  }
  return StartedProgram(program, args, settings).Finish();
}

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& args,
                               const RunSettings& settings) {
  const std::vector<std::string> env = Environment(settings);
  int out[2], err[2], in[2];
  // Close-on-exec keeps the original ends out of the program. If it inherited in[1], it would hold
  // its own input open and never read the end of it.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<std::array<int, 2>> collected(settings.collected.size());
  for (std::array<int, 2>& ends : collected)
    if (pipe2(ends.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int input = settings.input       ? in[0]
                      : settings.inputFile ? open(settings.inputFile->c_str(), O_RDONLY)
                                           : open("/dev/null", O_RDONLY);
    // The copies dup2 makes are not close-on-exec, so these survive execve.
    dup2(input, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // Each pipe's end moved out of the way first, so that no dup2 lands on
    // another's before it is moved.
    std::vector<int> ends;
    // A pipe may already have the number asked for, and dup2 onto itself would leave close-on-exec
    // set. A copy numbered 100 or more avoids that for the low numbers.
    for (const std::array<int, 2>& pipe : collected) ends.push_back(fcntl(pipe[1], F_DUPFD, 100));
    for (size_t i = 0; i < ends.size(); ++i) dup2(ends[i], settings.collected[i]);
    Exec(program, args, env, settings);
  }
  // While this process held a write end, Drain would never see that pipe's end.
  close(out[1]);
  close(err[1]);
  close(in[0]);
  for (size_t i = 0; i < collected.size(); ++i) {
    close(collected[i][1]);
    collected_.emplace_back(settings.collected[i], collected[i][0]);
  }
  if (settings.outputClosed)
    close(out[0]);
  else
    out_ = out[0];
  err_ = err[0];
  // Written while the rest is read, so that neither side waits on the other.
  // A program that stops reading raises SIGPIPE here: blocked on this
  // thread, whose pending signal goes with it.
  writer_ = std::thread([fd = in[1], input = settings.input.value_or("")] {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (size_t at = 0; at < input.size();) {
      const ssize_t n = write(fd, input.data() + at, input.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    // Ends the program's input; with no input given, this happens at once.
    close(fd);
  });
}

// Finish is needed after the kill too: it reaps the child and joins the writer, as destroying a
// joinable std::thread ends the process.
StartedProgram::~StartedProgram() {
  if (finished_) return;
  kill(pid_, SIGKILL);
  Finish();
}

// To be called once: it closes the descriptors and joins the thread.
ProcessResult StartedProgram::Finish() {
  ProcessResult ran;
  finished_ = true;
  std::vector<std::pair<int, std::string*>> sources{{err_, &ran.err}};
  if (out_ >= 0) sources.emplace_back(out_, &ran.out);
  // A std::map's elements stay put as others are added, so these pointers hold.
  for (const auto& [number, fd] : collected_) sources.emplace_back(fd, &ran.collected[number]);
  Drain(sources);
  writer_.join();
  Wait(pid_, ran);
  return ran;
}

bool StillRunning(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state follows the name, which is in parentheses and may hold any.
  const size_t close = line.rfind(')');
  // In "12 (a) b) S 1" the last parenthesis is at 8, so the state is the S at 10.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
         line[close + 2] != 'X';
}

}  // namespace quvo::test
