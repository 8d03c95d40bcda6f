#include "editor/hung_effect.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "posix/signals.h"

namespace quvo::host {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
constexpr char kSignalled = 's', kReturned = 'r';

struct sigaction before[std::size(kSignals)];
volatile sig_atomic_t heardSignal = 0;
volatile sig_atomic_t tellFd = -1;
volatile sig_atomic_t editorPid = 0;  // a child a plug-in forks is none of this

extern "C" void Heard(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  if (heardSignal == 0) heardSignal = signal;
  if (tellFd >= 0 && getpid() == editorPid) (void)!write(tellFd, &kSignalled, 1);
  size_t i = 0;
  while (i + 1 < std::size(kSignals) && kSignals[i] != signal) ++i;
  posix::PassOn(before[i], signal, info, context);
  errno = saved;
}

// Waits for a signal, then for the run's end within the grace; the editor
// ends by the signal when that does not come.
void Watch(int fd) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  bool signalled = false;
  for (;;) {
    pollfd wait{fd, POLLIN, 0};
    const int ready = poll(&wait, 1, signalled ? static_cast<int>(kHungEffectGrace.count()) : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) break;  // hung
    char byte = 0;
    const ssize_t n = read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == kReturned) return;
    signalled = true;
  }
  const int signal = heardSignal;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // To the process: a thread that does not block it takes it, and the
  // editor ends.
  kill(getpid(), signal);
}

}  // namespace

EndableWhileRunning::EndableWhileRunning() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;  // then as before: the signals wait for the loop
  heard_ = posix::Descriptor(ends[0]);
  heardSignal = 0;
  editorPid = getpid();
  tellFd = ends[1];
  struct sigaction handler {};
  handler.sa_sigaction = Heard;
  handler.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&handler.sa_mask);
  for (int signal : kSignals) sigaddset(&handler.sa_mask, signal);
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], nullptr, &before[i]);
    // One ignored stays so.
    if ((before[i].sa_flags & SA_SIGINFO) || before[i].sa_handler != SIG_IGN)
      sigaction(kSignals[i], &handler, nullptr);
  }
  watch_ = std::thread(Watch, heard_.get());
}

EndableWhileRunning::~EndableWhileRunning() {
  if (tellFd < 0) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &before[i], nullptr);
  const int fd = tellFd;
  tellFd = -1;
  (void)!write(fd, &kReturned, 1);
  watch_.join();
  close(fd);
}

}  // namespace quvo::host
