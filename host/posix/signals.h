// The signals that end a program a person runs (SIGINT, SIGTERM, SIGHUP):
// held back for a scope, and handed on to the handling they had before a
// handler of the host's caught them.
#pragma once

#include <signal.h>

namespace quvo::posix {

inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The ending signals held back on this thread for a scope, so that what
// it does happens as one step for them; any that came meanwhile are
// delivered as it ends.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // The mask as it was, for a child forked meanwhile to start with.
  const sigset_t& saved() const { return saved_; }

 private:
  sigset_t saved_;
};

// From a handler: the signal handed to the handling `earlier` gave it, its
// handler called, or its default action taken (with the default put back,
// raised again, and delivered as the handler returns, the signal being
// blocked while it runs); nothing where it was ignored. Async-signal-safe.
void PassOn(const struct sigaction& earlier, int signal, siginfo_t* info, void* context);

}  // namespace quvo::posix
