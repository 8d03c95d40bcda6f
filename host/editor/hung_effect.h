// A plug-in runs its dialog and effect in the editor's own process, where
// one that hangs never returns to the message loop that would take a
// request to quit. While one runs, SIGINT and SIGTERM go first where they
// went before (the window library's request to quit); an effect still
// running kHungEffectGrace after that is taken to be hung, and the editor
// ends by the signal, its recovery copy (kept before the effect) left for
// the next start.
#pragma once

#include <chrono>
#include <thread>

#include "posix/descriptor.h"

namespace quvo::host {

inline constexpr std::chrono::milliseconds kHungEffectGrace{1500};

// For the life of an effect's run; one at a time.
class EndableWhileRunning {
 public:
  EndableWhileRunning();
  ~EndableWhileRunning();
  EndableWhileRunning(const EndableWhileRunning&) = delete;
  EndableWhileRunning& operator=(const EndableWhileRunning&) = delete;

 private:
  posix::Descriptor heard_;  // the read end: a byte for each signal, or for the run's end
  std::thread watch_;
};

}  // namespace quvo::host
