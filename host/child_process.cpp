#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <system_error>
#include <utility>

#include "posix/signals.h"

namespace quvo::host {

namespace {

using posix::Descriptor;

bool batchPicture = false;

// ---- The children a signal is passed on to ----------------------------------
//
// Kept where a signal handler can read them: a slot for each running child,
// its process id (0: free) and whether its group is its own. Changed only
// with the signals held on this thread; the pool's threads never take them.

using posix::kEndingSignals;
using posix::SignalsHeld;
// More than a batch runs at once (-j is at most 1024), with room for the
// registration of a plug-in beside them.
constexpr size_t kSlots = 1040;

struct Slot {
  volatile sig_atomic_t pid;
  volatile sig_atomic_t ownGroup;
};
Slot slots[kSlots];
size_t running = 0;  // slots taken
struct sigaction before[std::size(kEndingSignals)];
bool installed[std::size(kEndingSignals)] = {};

void SignalChild(const Slot& slot, int signal) {
  const pid_t pid = slot.pid;
  if (pid <= 0) return;
  if (slot.ownGroup) kill(-pid, signal);
  kill(pid, signal);
}

bool HasEnded(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno != EINTR;
  return info.si_pid != 0;
}

long long NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Only what is safe in a handler: the children are told, given their
// moment, killed with their groups (left unreaped: the program is ending,
// or its own code reaps them), and the signal goes where it went before.
extern "C" void PassOn(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  for (const Slot& slot : slots) SignalChild(slot, signal);
  const long long until = NowMilliseconds() + kCleanUpTime.count();
  for (;;) {
    bool all = true;
    for (const Slot& slot : slots)
      if (slot.pid > 0 && !HasEnded(slot.pid)) all = false;
    if (all || NowMilliseconds() >= until) break;
    const timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  for (const Slot& slot : slots) SignalChild(slot, SIGKILL);

  size_t i = 0;
  while (i < std::size(kEndingSignals) && kEndingSignals[i] != signal) ++i;
  posix::PassOn(before[i], signal, info, context);
  errno = saved;
}

// With the signals held.
void Register(pid_t pid, bool ownGroup) {
  for (Slot& slot : slots) {
    if (slot.pid != 0) continue;
    slot.ownGroup = ownGroup;
    slot.pid = pid;
    if (running++ == 0) {
      struct sigaction handler {};
      handler.sa_sigaction = PassOn;
      handler.sa_flags = SA_SIGINFO;
      sigemptyset(&handler.sa_mask);
      for (int signal : kEndingSignals) sigaddset(&handler.sa_mask, signal);
      for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
        // A signal ignored stays ignored, as it is for the children.
        installed[i] = sigaction(kEndingSignals[i], nullptr, &before[i]) == 0 &&
                       (before[i].sa_flags & SA_SIGINFO || before[i].sa_handler != SIG_IGN) &&
                       sigaction(kEndingSignals[i], &handler, nullptr) == 0;
      }
    }
    return;
  }
  // Every slot taken: the child still goes with this process (its
  // parent-death signal), just not after its moment to clean up.
}

void PutBackHandlers() {
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    if (std::exchange(installed[i], false)) sigaction(kEndingSignals[i], &before[i], nullptr);
}

void Unregister(pid_t pid) {
  const SignalsHeld held;
  for (Slot& slot : slots) {
    if (slot.pid != pid) continue;
    slot.pid = 0;
    if (--running == 0) PutBackHandlers();
    return;
  }
}

// In a new child: none of its parent's children are its own, and the
// signals act as they did before any were started.
void ForgetChildren() {
  for (Slot& slot : slots) slot.pid = 0;
  if (running > 0) PutBackHandlers();
  running = 0;
}

}  // namespace

void TakePictureGroupFromEnvironment() {
  if (std::getenv(kPictureGroupVariable)) {
    batchPicture = true;
    unsetenv(kPictureGroupVariable);
  }
}

int PollTimeout(const ChildProcess::Deadline& deadline) {
  if (!deadline) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - ChildProcess::Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

ChildProcess::ChildProcess(ChildGroup group, ChildOutput output, const std::function<void()>& body,
                           std::function<void(std::string_view)> heard)
    : ownGroup_(group == ChildGroup::Own || (group == ChildGroup::PictureOf && !batchPicture)),
      heard_(std::move(heard)) {
  Descriptor writeEnd;
  if (output != ChildOutput::Inherited) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    pipe_ = Descriptor(ends[0]);
    writeEnd = Descriptor(ends[1]);
  }
  std::fflush(nullptr);  // or the process would write it again
  const pid_t parent = getpid();
  {
    const SignalsHeld held;
    pid_ = fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category());
    if (pid_ == 0) {
      ForgetChildren();
      if (ownGroup_) setpgid(0, 0);
      // The host gone, what it started goes with it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      pthread_sigmask(SIG_SETMASK, &held.saved(), nullptr);
      pipe_.Close();
      if (writeEnd.get() >= 0) {
        if (output == ChildOutput::Both) dup2(writeEnd.get(), STDOUT_FILENO);
        dup2(writeEnd.get(), STDERR_FILENO);
        writeEnd.Close();
      }
      body();
      _exit(1);
    }
    // Set on both sides, so that it holds whichever runs first.
    if (ownGroup_) setpgid(pid_, pid_);
    Register(pid_, ownGroup_);
  }
#ifdef SYS_pidfd_open
  // Tells when the process ends even if something it started holds the
  // pipe open.
  const long pidfd = syscall(SYS_pidfd_open, pid_, 0);
  if (pidfd >= 0) ended_ = Descriptor(static_cast<int>(pidfd));
#endif
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) Kill();
}

void ChildProcess::Watch(std::vector<pollfd>& fds) const {
  if (pipe_.get() >= 0) fds.push_back({pipe_.get(), POLLIN, 0});
  if (!reaped_ && ended_.get() >= 0) fds.push_back({ended_.get(), POLLIN, 0});
}

void ChildProcess::Look(const std::vector<pollfd>& fds) {
  for (const pollfd& fd : fds) {
    if (!fd.revents) continue;
    if (fd.fd == pipe_.get() && fd.fd >= 0) ReadSome();
    if (fd.fd == ended_.get() && fd.fd >= 0 && !reaped_) Ended();
  }
  if (!reaped_ && ended_.get() < 0 && HasEnded(pid_)) Ended();
}

bool ChildProcess::WaitUntil(const Deadline& deadline) {
  while (!reaped_) {
    std::vector<pollfd> fds;
    Watch(fds);
    int timeout = PollTimeout(deadline);
    // Without a descriptor for its end, it is looked at now and then.
    if (!endTold()) timeout = timeout < 0 ? 100 : std::min(timeout, 100);
    const int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) fds.clear();
    Look(fds);
    if (!reaped_ && deadline && PollTimeout(deadline) == 0) return false;
  }
  return true;
}

void ChildProcess::Kill() {
  if (reaped_) return;
  if (ownGroup_) kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  Ended();
}

// Its group killed and its slot let go while it is unreaped, so that
// neither can reach a process that took its id since.
void ChildProcess::Ended() {
  if (ownGroup_) kill(-pid_, SIGKILL);
  Unregister(pid_);
  Reap();
  // All it wrote is in the pipe; whatever else holds it open is not waited
  // for.
  if (pipe_.get() >= 0) {
    fcntl(pipe_.get(), F_SETFL, O_NONBLOCK);
    while (pipe_.get() >= 0) ReadSome();
  }
}

void ChildProcess::ReadSome() {
  char buffer[65536];
  const ssize_t n = read(pipe_.get(), buffer, sizeof buffer);
  if (n > 0) {
    if (heard_) heard_(std::string_view(buffer, static_cast<size_t>(n)));
  } else if (n == 0 || errno != EINTR) {
    pipe_.Close();
  }
}

void ChildProcess::Reap() {
  while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

}  // namespace quvo::host
