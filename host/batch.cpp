#include "batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "child_process.h"
#include "escaped_text.h"
#include "plugins.h"
#include "posix/descriptor.h"
#include "posix/posix_file.h"
#include "session.h"
#include "terminal_progress.h"
#include "threads/thread_pool.h"

namespace quvo::host {

namespace {

namespace fs = std::filesystem;
using posix::Descriptor;

struct Picture {
  fs::path input;
  fs::path output;
};

// What names one file, whatever the path to it: its device and inode when it
// is there (stat64: a 32-bit stat fails on large inode numbers), else its
// path.
std::string FileKey(const fs::path& file, bool* exists = nullptr) {
  struct stat64 status {};
  const bool there = stat64(file.c_str(), &status) == 0;
  if (exists) *exists = there;
  if (there) return "inode " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  std::error_code ec;
  return "path " + fs::absolute(file, ec).lexically_normal().string();
}

// A line of the program's own, escaped as every message is.
void Say(const std::string& message) {
  std::fprintf(stderr, "quvo-host: %s\n", EscapedText(message).c_str());
}

// The pictures to do, and where each goes: a file named twice for one
// output once (under two names, it is two pictures). SessionError, before
// anything is done, when an output would be an input (but its own with
// --in-place) or two inputs would share an output.
std::vector<Picture> Plan(const Options& options) {
  std::vector<Picture> pictures;
  std::vector<std::string> keys;         // each picture's input's FileKey
  std::map<std::string, size_t> inputs;  // the first picture of each file
  std::set<std::string> named;           // the input's FileKey and the output's name
  for (const fs::path& input : options.inputs) {
    fs::path name = input.filename();
    if (options.outputExtension) name.replace_extension("." + *options.outputExtension);
    const std::string key = FileKey(input);
    if (!named.insert(key + "\n" + name.string()).second) continue;
    inputs.emplace(key, pictures.size());
    keys.push_back(key);
    pictures.push_back({input, *options.outputDir / name});
  }
  std::map<std::string, size_t> outputs;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Picture& picture = pictures[i];
    bool exists = false;
    const std::string key = FileKey(picture.output, &exists);
    if (const auto input = inputs.find(key); exists && input != inputs.end()) {
      if (key != keys[i])
        throw SessionError(picture.output.string() + ", the output of " + picture.input.string() +
                           ", is the input " + pictures[input->second].input.string());
      if (!options.inPlace)
        throw SessionError(picture.output.string() + ", the output of " + picture.input.string() +
                           ", is that input itself: give --in-place to write over it");
    }
    if (const auto [other, added] = outputs.emplace(key, i); !added)
      throw SessionError(pictures[other->second].input.string() + " and " + picture.input.string() +
                         " would both be written to " + picture.output.string());
  }
  return pictures;
}

std::string SignalName(int signal) {
  if (const char* name = sigabbrev_np(signal)) return std::string("SIG") + name;
  return "signal " + std::to_string(signal);
}

// The columns `text` takes on a terminal, one a character.
size_t Columns(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// `text` cut to `columns`, between characters, with "…" where it was cut.
std::string FitTo(std::string_view text, size_t columns) {
  if (Columns(text) <= columns) return std::string(text);
  if (columns == 0) return {};
  size_t at = 0;
  for (size_t kept = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && kept++ == columns - 1) break;
  }
  return std::string(text.substr(0, at)) + "…";
}

// The batch's one line on a terminal: the pictures done of all of them, and
// the names of those under way. Lines told meanwhile go above it.
class BatchProgress {
 public:
  BatchProgress(bool enabled, size_t total) : enabled_(enabled), total_(total) {}
  ~BatchProgress() { End(); }
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;

  void Show(size_t done, const std::vector<std::string>& current) {
    if (!enabled_) return;
    std::string line =
        "quvo-host: " + ProgressCells(static_cast<long>(done), static_cast<long>(total_), 20) +
        " " + std::to_string(done) + "/" + std::to_string(total_);
    for (size_t i = 0; i < current.size(); ++i) line += (i == 0 ? " " : ", ") + current[i];
    line = FitTo(line, TerminalColumns() - 1);  // the last column would wrap the line
    if (open_ && line == shown_) return;
    // Back to the line's start, and clear what a longer line left.
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    shown_ = std::move(line);
    open_ = true;
  }

  // Whole lines, above the bar.
  void Tell(const std::string& lines) {
    if (lines.empty()) return;
    if (open_) std::fputs("\r\x1b[K", stderr);
    open_ = false;  // drawn again by the next Show
    std::fputs(lines.c_str(), stderr);
    std::fflush(stderr);
  }

  void End() {
    if (!open_) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    open_ = false;
  }

 private:
  static size_t TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
  }

  bool enabled_;
  size_t total_;
  bool open_ = false;
  std::string shown_;
};

// What one picture's process writes on its standard error is kept up to
// this; its failure line comes early, and nothing of ours says more.
constexpr size_t kLongestHeard = 64 << 10;

// One picture's apply: this program run on it in a process group of its
// own, which its plug-in's process joins, its standard error a pipe read
// here and told when it ends.
class PictureRun {
 public:
  PictureRun(const fs::path& program, const std::vector<std::string>& args)
      : child_(Start(program, args)) {}

  bool finished() const { return child_.finished(); }
  int status() const { return child_.status(); }
  const std::string& heard() const { return heard_; }
  bool endTold() const { return child_.endTold(); }
  void Watch(std::vector<pollfd>& fds) const { child_.Watch(fds); }
  void Look(const std::vector<pollfd>& fds) { child_.Look(fds); }

 private:
  ChildProcess Start(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string cannotRun = "quvo-host: cannot run " + EscapedText(program.string()) + ": ";
    try {
      return ChildProcess(
          ChildGroup::Own, ChildOutput::Error,
          [&] {
            setenv(kPictureGroupVariable, "1", 1);
            execv(program.c_str(), argv.data());
            const std::string why = cannotRun + posix::SystemText(errno) + "\n";
            (void)posix::WriteAll(STDERR_FILENO, why);
            _exit(127);
          },
          [this](std::string_view text) {
            heard_.append(text.substr(0, kLongestHeard - std::min(kLongestHeard, heard_.size())));
          });
    } catch (const std::system_error& e) {
      throw SessionError("cannot start a process for it: " + posix::SystemText(e.code().value()));
    }
  }

  std::string heard_;  // before child_: it is written into as long as that lives
  ChildProcess child_;
};

// A line of a picture's process as the batch tells it: its messages start
// with the name of the picture they are of, as most do already.
std::string Relayed(std::string_view line, const Picture& picture) {
  constexpr std::string_view kOurs = "quvo-host: ";
  constexpr std::string_view kWarning = "warning: ";
  if (!line.starts_with(kOurs)) return std::string(line);  // the plug-in's own
  std::string_view text = line.substr(kOurs.size());
  std::string head(kOurs);
  if (text.starts_with(kWarning)) {
    head += kWarning;
    text.remove_prefix(kWarning.size());
  }
  const std::string input = EscapedText(picture.input.string()) + ": ";
  if (text.starts_with(input)) return std::string(line);
  return head + input + std::string(text);
}

// What to tell of a picture's process that has ended: its lines, and how it
// ended when that was badly and it did not say why.
std::string Told(const PictureRun& run, const Picture& picture) {
  std::string told;
  std::string_view heard = run.heard();
  while (!heard.empty()) {
    const size_t end = std::min(heard.find('\n'), heard.size());
    told += Relayed(heard.substr(0, end), picture) + "\n";
    heard.remove_prefix(std::min(end + 1, heard.size()));
  }
  const int status = run.status();
  const std::string input = EscapedText(picture.input.string());
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const bool crashed = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE ||
                         signal == SIGILL || signal == SIGABRT || signal == SIGTRAP ||
                         signal == SIGSYS;
    told += "quvo-host: " + input + ": its process " +
            (crashed ? "crashed" : "was ended by a signal") + " (" + SignalName(signal) + ")\n";
  } else if (WEXITSTATUS(status) != 0 && run.heard().empty()) {
    told += "quvo-host: " + input + ": its process ended with status " +
            std::to_string(WEXITSTATUS(status)) + "\n";
  }
  return told;
}

bool Failed(int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }

class Batch {
 public:
  Batch(const Options& options, fs::path program, std::vector<Picture> pictures)
      : options_(options),
        program_(std::move(program)),
        pictures_(std::move(pictures)),
        bar_(!options.quiet && isatty(STDERR_FILENO), pictures_.size()) {}

  int Run() {
    const size_t atOnce =
        std::min(static_cast<size_t>(options_.jobs.value_or(DefaultJobs())), pictures_.size());
    size_t next = 0;
    while (next < pictures_.size() || !running_.empty()) {
      while (running_.size() < atOnce && next < pictures_.size()) {
        if (!Start(next)) break;
        ++next;
      }
      ShowProgress();
      if (!running_.empty()) Wait();
    }
    ShowProgress();
    bar_.End();
    if (failed_ == 0) return 0;
    Say(std::to_string(failed_) + " of " + std::to_string(pictures_.size()) +
        (pictures_.size() == 1 ? " picture" : " pictures") + " failed");
    return 1;
  }

 private:
  struct Running {
    size_t picture;
    std::unique_ptr<PictureRun> run;
  };

  // Whether the picture's process started or failed; false when it should
  // be tried again once another has ended.
  bool Start(size_t index) {
    const Picture& picture = pictures_[index];
    std::vector<std::string> args = {program_.string(), "apply"};
    args.insert(args.end(), options_.pictureArgs.begin(), options_.pictureArgs.end());
    if (!options_.timeoutGiven)
      args.insert(args.end(), {"--timeout", std::to_string(kBatchEffectLimit.count())});
    args.insert(args.end(), {"-o", picture.output.string(), "--", picture.input.string()});
    try {
      running_.push_back({index, std::make_unique<PictureRun>(program_, args)});
    } catch (const SessionError& e) {
      if (!running_.empty()) return false;
      bar_.Tell("quvo-host: " + EscapedText(picture.input.string() + ": " + e.what()) + "\n");
      ++failed_;
      ++done_;
    }
    return true;
  }

  void ShowProgress() {
    std::vector<std::string> names;
    for (const Running& r : running_)
      names.push_back(EscapedText(pictures_[r.picture].input.filename().string()));
    bar_.Show(done_, names);
  }

  // Until one at least has said something or ended; those that ended told.
  void Wait() {
    std::vector<pollfd> fds;
    bool looked = true;  // every end is seen by poll
    for (const Running& r : running_) {
      r.run->Watch(fds);
      looked = looked && r.run->endTold();
    }
    // Without a descriptor for a process's end, it is looked at now and then.
    if (poll(fds.data(), fds.size(), looked ? -1 : 100) < 0 && errno != EINTR) fds.clear();
    for (auto it = running_.begin(); it != running_.end();) {
      it->run->Look(fds);
      if (!it->run->finished()) {
        ++it;
        continue;
      }
      bar_.Tell(Told(*it->run, pictures_[it->picture]));
      if (Failed(it->run->status())) ++failed_;
      ++done_;
      it = running_.erase(it);
    }
  }

  const Options& options_;
  fs::path program_;
  std::vector<Picture> pictures_;
  BatchProgress bar_;
  std::vector<Running> running_;
  size_t done_ = 0;
  size_t failed_ = 0;
};

}  // namespace

int DefaultJobs() { return static_cast<int>(threads::UsableCores()); }

int RunBatch(const Options& options) {
  std::vector<Picture> pictures;
  try {
    pictures = Plan(options);
  } catch (const SessionError& e) {
    Say(e.what());
    return 1;
  }
  const std::optional<fs::path> program = ProgramFile();
  if (!program) {
    Say("cannot tell which file this program is, to run it on each picture");
    return 1;
  }
  // What would fail every picture is said once.
  if (options.plugin) {
    if (const std::optional<std::string> why = NotAModuleFile(*options.plugin)) {
      Say(options.plugin->string() + ": " + *why);
      return 1;
    }
  }
  std::error_code ec;
  fs::create_directories(*options.outputDir, ec);
  if (ec) {
    Say(options.outputDir->string() + ": cannot make the folder: " + ec.message());
    return 1;
  }
  return Batch(options, *program, std::move(pictures)).Run();
}

}  // namespace quvo::host
