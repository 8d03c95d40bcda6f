// The module's random sequence is per thread and starts afresh in a new one,
// so a test that needs known angles runs its body in a thread of its own.
#pragma once

#include <thread>
#include <utility>

namespace quvo::test {

template <class F>
void RunInFreshThread(F&& body) {
  std::thread t(std::forward<F>(body));
  t.join();
}

}  // namespace quvo::test
