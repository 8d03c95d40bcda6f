#include "plugin_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "child_process.h"
#include "plugins.h"
#include "posix/descriptor.h"
#include "posix/posix_file.h"
#include "run_error.h"

namespace quvo::host {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using posix::Descriptor;

std::string Why(const char* what) { return std::string(what) + ": " + posix::SystemText(errno); }

// ---- What a plug-in's process tells the program ----------------------------

// In the order it happens. Each message is its kind (one byte), the length
// of its body (four bytes, least significant first) and the body.
enum class Told : uint8_t {
  Registering,     // a module's index in the list: it is being loaded and registered
  Registered,      // an effect run: the module is in place; a registration: its texts
  Refused,         // why the module cannot be used, as PluginError says
  NoneRegistered,  // every module failed, and was warned of
  EffectDone,      // the dialog and the effect have returned; what follows is the host's
  Outcome,         // the effect's run; its pixels are in the shared file
  Failed,          // the host's own work in the process failed: why, for the person
};
constexpr uint8_t kLastTold = static_cast<uint8_t>(Told::Failed);
// Nothing a process tells needs more; a longer one is not read.
constexpr uint32_t kLongestBody = 1u << 20;

struct Message {
  Told what;
  std::string body;
};

void PutNumber(std::string& body, uint32_t n) {
  for (int i = 0; i < 4; ++i) body += static_cast<char>(n >> (8 * i));
}

void PutText(std::string& body, std::string_view text) {
  PutNumber(body, static_cast<uint32_t>(text.size()));
  body += text;
}

std::string Number(uint32_t n) {
  std::string body;
  PutNumber(body, n);
  return body;
}

// A body read back. What is cut short reads as zero or empty, and makes it
// broken.
class BodyReader {
 public:
  explicit BodyReader(std::string_view body) : body_(body) {}

  uint32_t Number() {
    if (body_.size() < 4) {
      broken_ = true;
      return 0;
    }
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= uint32_t{static_cast<uint8_t>(body_[i])} << (8 * i);
    body_.remove_prefix(4);
    return n;
  }

  std::string Text() {
    const uint32_t length = Number();
    if (length > body_.size()) {
      broken_ = true;
      return {};
    }
    std::string text(body_.substr(0, length));
    body_.remove_prefix(length);
    return text;
  }

  bool broken() const { return broken_; }

 private:
  std::string_view body_;
  bool broken_ = false;
};

// The process's end of the pipe.
class Teller {
 public:
  explicit Teller(int fd) : fd_(fd) {}

  void Tell(Told what, std::string_view body = {}) {
    std::string message(1, static_cast<char>(what));
    PutText(message, body);
    // The program is gone; nobody is left to tell.
    if (posix::WriteAll(fd_, message) != 0) _exit(1);
  }

 private:
  int fd_;
};

// ---- The process ------------------------------------------------------------

using Deadline = ChildProcess::Deadline;

Deadline DeadlineAfter(TimeLimit limit) {
  if (limit.count() <= 0) return std::nullopt;
  return Clock::now() + limit;
}

// Whatever happens, the process never returns into the program's own work:
// an exception nothing catches ends it by std::terminate.
[[noreturn]] void RunInChild(int fd, const std::function<void(Teller&)>& work) noexcept {
  Teller teller(fd);
  try {
    work(teller);
  } catch (const std::bad_alloc&) {
    teller.Tell(Told::Failed, "not enough memory");
  } catch (const std::exception& e) {
    teller.Tell(Told::Failed, e.what());
  }
  // Ended as the program itself would end: the modules' own ends run, and a
  // sanitized build checks this process for leaks too.
  std::exit(0);
}

// Made while the process's output is read: a process that prints into it
// must not stop for want of a reader.
Descriptor TellingPipe(Descriptor& writeEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    throw SessionError(Why("cannot start a process for the plug-in"));
  writeEnd = Descriptor(ends[1]);
  return Descriptor(ends[0]);
}

// What the plug-in's process prints, on the program's standard error.
void Relay(std::string_view text) { (void)posix::WriteAll(STDERR_FILENO, text); }

// A process forked to run a plug-in, and what it tells. Its standard output
// and error are a pipe whose bytes go to the program's standard error.
class PluginChild {
 public:
  // The new process runs `work`, then ends.
  explicit PluginChild(const std::function<void(Teller&)>& work)
      : pipe_(TellingPipe(writeEnd_)), child_(Start(work)) {
    writeEnd_.Close();
  }
  PluginChild(const PluginChild&) = delete;
  PluginChild& operator=(const PluginChild&) = delete;

  // The next message, waiting no later than `deadline`; none once the
  // process has ended or closed its end, what it told cannot be read, or the
  // deadline has passed (timedOut).
  std::optional<Message> Hear(const Deadline& deadline) {
    for (;;) {
      if (std::optional<Message> message = Take()) return message;
      if (silent_) return std::nullopt;
      const int timeout = PollTimeout(deadline);
      if (timeout == 0) {
        timedOut_ = true;
        return std::nullopt;
      }
      std::vector<pollfd> fds = {{pipe_.get(), POLLIN, 0}};
      child_.Watch(fds);
      const int ready =
          poll(fds.data(), fds.size(),
               child_.endTold() ? timeout : std::min(timeout < 0 ? 100 : timeout, 100));
      if (ready < 0 && errno != EINTR) silent_ = true;
      if (ready < 0) continue;
      if (fds[0].revents) ReadSome();
      child_.Look(fds);
      if (child_.finished()) {
        // Ended: all it wrote is in the pipe.
        fcntl(pipe_.get(), F_SETFL, O_NONBLOCK);
        while (!silent_) ReadSome();
      }
    }
  }

  bool timedOut() const { return timedOut_; }

  // Waits for the process to end, no later than `deadline` (then it is
  // killed and timedOut); its status as waitpid gives it.
  int End(const Deadline& deadline) {
    if (!child_.finished() && !timedOut_ && !broken_ && !child_.WaitUntil(deadline))
      timedOut_ = true;
    child_.Kill();
    return child_.status();
  }

 private:
  ChildProcess Start(const std::function<void(Teller&)>& work) {
    try {
      return ChildProcess(
          ChildGroup::PictureOf, ChildOutput::Both,
          [&] {
            pipe_.Close();
            RunInChild(writeEnd_.get(), work);
          },
          Relay);
    } catch (const std::system_error& e) {
      errno = e.code().value();
      throw SessionError(Why("cannot start a process for the plug-in"));
    }
  }

  std::optional<Message> Take() {
    if (broken_ || heard_.size() < 5) return std::nullopt;
    BodyReader header(std::string_view(heard_).substr(1, 4));
    const uint8_t what = static_cast<uint8_t>(heard_[0]);
    const uint32_t length = header.Number();
    if (what > kLastTold || length > kLongestBody) {
      broken_ = silent_ = true;
      return std::nullopt;
    }
    if (heard_.size() - 5 < length) return std::nullopt;
    Message message{static_cast<Told>(what), heard_.substr(5, length)};
    heard_.erase(0, 5 + length);
    return message;
  }

  void ReadSome() {
    char buffer[65536];
    const ssize_t n = read(pipe_.get(), buffer, sizeof buffer);
    if (n > 0) {
      heard_.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      silent_ = true;
    }
  }

  Descriptor writeEnd_;  // the process's end, closed here once it has its own
  Descriptor pipe_;      // the read end
  ChildProcess child_;
  std::string heard_;
  bool silent_ = false;  // nothing more to read
  bool broken_ = false;  // what was read cannot be a message
  bool timedOut_ = false;
};

// ---- How it went ------------------------------------------------------------

// A limit as the messages tell it: "1 second", "5 seconds".
std::string TimeLimitText(TimeLimit limit) {
  return limit.count() == 1 ? "1 second" : std::to_string(limit.count()) + " seconds";
}

std::string SignalName(int signal) {
  if (const char* name = sigabbrev_np(signal)) return std::string("SIG") + name;
  return "signal " + std::to_string(signal);
}

// What a plug-in whose process ended with `status` did, `when` it did it:
// "crashed while registering: invalid memory access (SIGSEGV)".
std::string HowItEnded(int status, const std::string& when) {
  if (WIFEXITED(status))
    return "the plug-in ended the program with status " + std::to_string(WEXITSTATUS(status)) +
           " " + when;
  const int signal = WTERMSIG(status);
  const std::string name = " (" + SignalName(signal) + ")";
  const char* crash = nullptr;
  switch (signal) {
    case SIGSEGV:
      crash = "invalid memory access";
      break;
    case SIGBUS:
      crash = "bus error";
      break;
    case SIGFPE:
      crash = "arithmetic error";
      break;
    case SIGILL:
      crash = "illegal instruction";
      break;
    case SIGABRT:
      return "the plug-in aborted " + when + name;
    case SIGKILL:
      return "the plug-in's process was killed " + when + name;
    default:
      return "the plug-in's process was ended by a signal " + when + name;
  }
  return "the plug-in crashed " + when + ": " + crash + name;
}

bool EndedWell(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// ---- The picture handed back ------------------------------------------------

Descriptor SharedFile() {
  const int fd = memfd_create("quvo-host picture", MFD_CLOEXEC);
  if (fd < 0) throw SessionError(Why("cannot make room for the plug-in's picture"));
  return Descriptor(fd);
}

// In the process: `size` bytes into the shared file, a window at a time so
// that the process needs little more room than it has.
void PutShared(int fd, const void* data, size_t size) {
  if (ftruncate(fd, static_cast<off_t>(size)) != 0)
    throw SessionError(Why("cannot hand the picture back"));
  constexpr size_t kWindow = size_t{16} << 20;
  for (size_t at = 0; at < size; at += kWindow) {
    const size_t n = std::min(kWindow, size - at);
    void* window =
        mmap(nullptr, n, PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, static_cast<off_t>(at));
    if (window == MAP_FAILED) throw SessionError(Why("cannot hand the picture back"));
    std::memcpy(window, static_cast<const char*>(data) + at, n);
    munmap(window, n);
  }
}

// In the program: the shared file, which must hold `size` bytes exactly
// where that is given.
SharedBytes MapShared(int fd, std::optional<size_t> expected) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || status.st_size < 0 ||
      static_cast<uint64_t>(status.st_size) > SIZE_MAX ||
      (expected && static_cast<uint64_t>(status.st_size) != *expected))
    throw SessionError("the plug-in's process handed back a picture of the wrong size");
  const auto size = static_cast<size_t>(status.st_size);
  if (size == 0) return {};
  void* at = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (at == MAP_FAILED) throw SessionError("not enough memory to take the delivered picture");
  return SharedBytes(at, size);
}

size_t PixelBytes(LONG width, LONG height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
}

std::string OutcomeBody(const RunOutcome& outcome) {
  std::string body;
  PutNumber(body, static_cast<uint32_t>(outcome.kind));
  PutNumber(body, static_cast<uint32_t>(outcome.adoptions));
  PutText(body, outcome.problem);
  PutNumber(body, static_cast<uint32_t>(outcome.boxTexts.size()));
  for (const std::string& text : outcome.boxTexts) PutText(body, text);
  PutNumber(body, static_cast<uint32_t>(outcome.dialogPicture.width));
  PutNumber(body, static_cast<uint32_t>(outcome.dialogPicture.height));
  return body;
}

// The effect's run in the process: the modules from `next` on, until one
// registers, then its effect.
void EffectInChild(Teller& teller, const ApartModules& modules, size_t next, HAB anchor,
                   HostImage& image, Rgb transparent, const DialogScript& script,
                   const ProgressShown& progress, const DeliveredEncoder& encode, int shared) {
  std::optional<Plugin> plugin;
  for (size_t i = next; i < modules.files.size() && !plugin; ++i) {
    teller.Tell(Told::Registering, Number(static_cast<uint32_t>(i)));
    try {
      plugin = LoadPlugin(modules.files[i], anchor);
    } catch (const PluginError& e) {
      if (modules.named) return teller.Tell(Told::Refused, e.what());
      Warn(modules.files[i].string() + ": " + e.what() + "; skipped");
    }
  }
  if (!plugin) return teller.Tell(Told::NoneRegistered);
  teller.Tell(Told::Registered);
  const RunOutcome outcome = RunEffect(*plugin, anchor, image, transparent, script, progress);
  teller.Tell(Told::EffectDone);
  std::optional<std::string> lost;
  if (outcome.kind == RunOutcome::Kind::Applied && encode) {
    Encoded encoded = encode(image);
    PutShared(shared, encoded.bytes.data(), encoded.bytes.size());
    lost = std::move(encoded.lost);
  } else if (outcome.kind == RunOutcome::Kind::Applied) {
    PutShared(shared, image.pixels(), image.size());
  }
  if (outcome.kind == RunOutcome::Kind::Pictured)
    PutShared(shared, outcome.dialogPicture.rgb.data(), outcome.dialogPicture.rgb.size());
  std::string body = OutcomeBody(outcome);
  PutNumber(body, lost ? 1 : 0);
  PutText(body, lost.value_or(""));
  teller.Tell(Told::Outcome, body);
}

// The outcome told, with its pixels from the shared file.
// `deliveredSize`: the size of what an applied effect hands back, or none to
// take what there is.
ApartOutcome Received(const Message& message, const fs::path& module, int shared,
                      std::optional<size_t> deliveredSize) {
  ApartOutcome received;
  received.module = module;
  RunOutcome& outcome = received.outcome;
  BodyReader body(message.body);
  const uint32_t kind = body.Number();
  outcome.adoptions = static_cast<int>(body.Number());
  outcome.problem = body.Text();
  const uint32_t boxes = body.Number();
  for (uint32_t i = 0; i < boxes && !body.broken(); ++i) outcome.boxTexts.push_back(body.Text());
  const uint32_t pictureWidth = body.Number();
  const uint32_t pictureHeight = body.Number();
  const bool lost = body.Number() != 0;
  const std::string lostText = body.Text();
  if (lost) received.lost = lostText;
  constexpr uint32_t kLongestSide = 1u << 14;  // a dialog's picture, far larger than any
  if (body.broken() || kind > static_cast<uint32_t>(RunOutcome::Kind::Failed) ||
      pictureWidth > kLongestSide || pictureHeight > kLongestSide)
    throw SessionError(module.string() + ": the plug-in's process told what cannot be read");
  outcome.kind = static_cast<RunOutcome::Kind>(kind);
  if (outcome.kind == RunOutcome::Kind::Applied)
    received.delivered = MapShared(shared, deliveredSize);
  if (outcome.kind == RunOutcome::Kind::Pictured) {
    const SharedBytes picture =
        MapShared(shared, PixelBytes(static_cast<LONG>(pictureWidth), pictureHeight));
    outcome.dialogPicture.width = static_cast<LONG>(pictureWidth);
    outcome.dialogPicture.height = static_cast<LONG>(pictureHeight);
    outcome.dialogPicture.rgb.assign(picture.data(), picture.data() + picture.size());
  }
  return received;
}

}  // namespace

SharedBytes::SharedBytes(SharedBytes&& other) noexcept
    : at_(std::exchange(other.at_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedBytes& SharedBytes::operator=(SharedBytes&& other) noexcept {
  if (this != &other) {
    if (at_) munmap(at_, size_);
    at_ = std::exchange(other.at_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SharedBytes::~SharedBytes() {
  if (at_) munmap(at_, size_);
}

RegisteredNames RegisterApart(const fs::path& file, HAB anchor, TimeLimit limit, ApartEnd end) {
  if (const std::optional<std::string> why = NotAModuleFile(file)) throw PluginError(*why);
  PluginChild child([&](Teller& teller) {
    try {
      const Plugin plugin = LoadPlugin(file, anchor);
      std::string body;
      PutText(body, plugin.pluginName);
      PutText(body, plugin.menuText);
      PutText(body, plugin.entryName);
      teller.Tell(Told::Registered, body);
    } catch (const PluginError& e) {
      teller.Tell(Told::Refused, e.what());
    }
    if (end == ApartEnd::AtOnce) _exit(0);
  });
  const std::optional<Message> told = child.Hear(DeadlineAfter(limit));
  const int status = child.End(DeadlineAfter(limit));
  if (!told) {
    if (child.timedOut())
      throw PluginError("the plug-in did not finish registering within " + TimeLimitText(limit));
    throw PluginError(HowItEnded(status, "while registering"));
  }
  if (child.timedOut())
    throw PluginError("the plug-in's process did not end within " + TimeLimitText(limit) +
                      " after registering");
  if (!EndedWell(status)) throw PluginError(HowItEnded(status, "after registering"));
  if (told->what != Told::Registered) throw PluginError(told->body);
  BodyReader body(told->body);
  RegisteredNames names;
  names.pluginName = body.Text();
  names.menuText = body.Text();
  names.entryName = body.Text();
  if (body.broken()) throw PluginError("the plug-in's process told what cannot be read");
  return names;
}

ApartOutcome RunEffectApart(const ApartModules& modules, HAB anchor, HostImage& image,
                            Rgb transparent, const DialogScript& script,
                            const ProgressShown& progress, TimeLimit limit, TimeLimit runLimit,
                            const DeliveredEncoder& encode) {
  for (size_t next = 0; next < modules.files.size();) {
    const Descriptor shared = SharedFile();
    PluginChild child([&](Teller& teller) {
      EffectInChild(teller, modules, next, anchor, image, transparent, script, progress, encode,
                    shared.get());
    });
    size_t at = next;  // the module being registered, or registered
    bool registered = false;
    bool effectDone = false;
    std::optional<Message> last;  // what ends the process's work
    Deadline deadline = DeadlineAfter(limit);
    while (std::optional<Message> told = child.Hear(deadline)) {
      if (told->what == Told::Registering) {
        const uint32_t index = BodyReader(told->body).Number();
        if (index < next || index >= modules.files.size()) break;  // cannot be
        at = index;
        deadline = DeadlineAfter(limit);
      } else if (told->what == Told::Registered) {
        registered = true;
        deadline = DeadlineAfter(runLimit);
        image.Release();  // the process has its own
      } else if (told->what == Told::EffectDone) {
        effectDone = true;
        deadline.reset();
      } else {
        last = std::move(told);
        break;
      }
    }
    const int status = child.End(DeadlineAfter(limit));

    const fs::path& file = modules.files[at];
    std::optional<std::string> fault;
    if (child.timedOut()) {
      fault = !registered ? "the plug-in did not finish registering within " + TimeLimitText(limit)
              : !effectDone ? "the plug-in did not finish its dialog and effect within " +
                                  TimeLimitText(runLimit)
                            : "the plug-in's process did not end within " + TimeLimitText(limit) +
                                  " after its effect";
    } else if (!last || !EndedWell(status)) {
      const char* when = registered ? (last ? "after its effect" : "while running its effect")
                                    : (last ? "after registering" : "while registering");
      fault = HowItEnded(status, when);
    }
    if (fault) {
      if (registered || modules.named) throw SessionError(file.string() + ": " + *fault);
      Warn(file.string() + ": " + *fault + "; skipped");
      next = at + 1;
      continue;
    }
    switch (last->what) {
      case Told::Outcome:
        if (!registered) break;
        return Received(*last, file, shared.get(),
                        encode ? std::nullopt : std::optional(image.size()));
      case Told::Refused:
        throw SessionError(file.string() + ": " + last->body);
      case Told::NoneRegistered:
        throw SessionError("no plug-in could be registered from " + modules.where);
      case Told::Failed:
        throw SessionError(last->body);
      default:
        break;
    }
    throw SessionError(file.string() + ": the plug-in's process told what cannot be read");
  }
  throw SessionError("no plug-in could be registered from " + modules.where);
}

}  // namespace quvo::host
