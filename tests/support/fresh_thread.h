// The module's random sequence is per thread and starts afresh in a new one,
// so a test that needs known angles runs its body in a thread of its own.
#pragma once

#include <pmwin.h>

#include <array>
#include <thread>
#include <utility>

namespace quvo::test {

// The angles of the first renders in a fresh thread (or a fresh process),
// in turn.
inline constexpr std::array<LONG, 6> kFreshThreadAngles = {278, 358, 33, 235, 91, 227};

template <class F>
void RunInFreshThread(F&& body) {
  std::thread t(std::forward<F>(body));
  t.join();
}

}  // namespace quvo::test
