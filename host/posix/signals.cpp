/*
 * Each scope saves the whole mask it found, so scopes on one thread may nest as long as they end
 * in reverse order.
 */
#include "posix/signals.h"

#include <pthread.h>

namespace quvo::posix {

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kEndingSignals) sigaddset(&held, signal);
  ::pthread_sigmask(SIG_BLOCK, &held, &saved_);
}

// Setting the saved mask, rather than unblocking the three, keeps a signal blocked that the caller
// had blocked before.
SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void PassOn(const struct sigaction& earlier, int signal, siginfo_t* info, void* context) {
  if (earlier.sa_flags & SA_SIGINFO) {
    if (earlier.sa_sigaction) earlier.sa_sigaction(signal, info, context);
  } else if (earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN) {
    earlier.sa_handler(signal);
  } else if (earlier.sa_handler == SIG_DFL) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
  }
}

}  // namespace quvo::posix
