// The pool: each job's parts run once whatever the threads, its first
// failure thrown after all; sized from the process's affinity; its threads
// deaf to the signals the main thread handles; made anew in a forked child;
// and work given from inside the pool's own work finishes.
#include "threads/thread_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quvo::threads {
namespace {

using namespace std::chrono_literals;

// `body` in a forked child, which ends with 0 when it returns true; a child
// that takes longer than a few seconds (a deadlock) is ended by SIGALRM.
// Its exit status, as waitpid gives it.
int InChild(const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    _exit(body() ? 0 : 1);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  return status;
}

testing::AssertionResult Succeeded(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return testing::AssertionSuccess();
  if (WIFSIGNALED(status))
    return testing::AssertionFailure() << "the child ended by signal " << WTERMSIG(status);
  return testing::AssertionFailure() << "the child failed";
}

// Runs `body` on one of the pool's threads and waits (a few seconds at
// most) for it to have run; false if no thread of the pool took it.
bool OnAPoolThread(Pool& pool, const std::function<void()>& body) {
  std::mutex mutex;
  std::condition_variable ran;
  bool done = false;
  Pool::Helpers helper(pool, 1, [&] {
    body();
    std::lock_guard lock(mutex);
    done = true;
    ran.notify_all();
  });
  std::unique_lock lock(mutex);
  ran.wait_for(lock, 5s, [&] { return done; });
  return done;
}

TEST(ThreadPool, EveryPartRunsOnceOnAtMostTheThreadsAsked) {
  Pool pool(4);
  ASSERT_EQ(pool.Threads(), 4u);
  struct Case {
    size_t count;
    unsigned most;
    unsigned threadsAtMost;
  };
  for (const Case c : {Case{0, 0, 1}, Case{1, 0, 1}, Case{2, 0, 2}, Case{500, 0, 4},
                       Case{500, 2, 2}, Case{500, 1, 1}, Case{500, 9, 4}}) {
    SCOPED_TRACE(std::to_string(c.count) + " parts, at most " + std::to_string(c.most));
    std::vector<std::atomic<int>> ran(c.count);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    pool.ForEach(
        c.count,
        [&](size_t i) {
          ++ran[i];
          std::this_thread::sleep_for(10us);  // room for the others to take part
          std::lock_guard lock(mutex);
          threads.insert(std::this_thread::get_id());
        },
        c.most);
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(ran[i].load(), 1) << "part " << i;
    EXPECT_LE(threads.size(), c.threadsAtMost);
  }
}

TEST(ThreadPool, AFailureIsThrownOnceEveryPartHasRun) {
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Pool pool(threads);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.ForEach(100,
                              [&](size_t i) {
                                if (i == 3) throw std::runtime_error("part 3");
                                ++ran;
                              }),
                 std::runtime_error);
    // On the caller's thread alone the failure ends the job; shared, the
    // other parts are done before it is thrown.
    EXPECT_EQ(ran.load(), threads > 1 ? 99 : 3);
  }
}

// Helpers not yet started when the caller finishes never start, so that
// their body may use what the caller is about to let go of.
TEST(ThreadPool, HelpersFinishedBeforeTheyStartNeverRun) {
  Pool pool(2);  // one thread of its own
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false, release = false;
  Pool::Helpers busy(pool, 1, [&] {
    std::unique_lock lock(mutex);
    holding = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return holding; }));
  }
  std::atomic<bool> ran{false};
  {
    Pool::Helpers late(pool, 1, [&] { ran = true; });
  }
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  busy.Finish();
  // The pool's thread is free again: whatever was queued has had its turn.
  EXPECT_TRUE(OnAPoolThread(pool, [] {}));
  EXPECT_FALSE(ran.load());
}

TEST(ThreadPool, ThreadsDoNotTakeTheSignalsTheMainThreadHandles) {
  Pool pool(2);
  sigset_t mask;
  sigemptyset(&mask);
  ASSERT_TRUE(OnAPoolThread(pool, [&] { pthread_sigmask(SIG_BLOCK, nullptr, &mask); }));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    EXPECT_EQ(sigismember(&mask, signal), 1);
  }
  // The thread that made the pool still takes them.
  sigset_t own;
  pthread_sigmask(SIG_BLOCK, nullptr, &own);
  EXPECT_EQ(sigismember(&own, SIGINT), 0);
}

// The cores the process may run on, not the machine's: a child held to two
// of them makes a pool of two threads (the shared one made in the parent,
// of the parent's size, is not the child's).
TEST(ThreadPool, SizedFromTheCoresTheProcessMayUse) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) < 3) GTEST_SKIP() << "fewer than three cores to choose from";
  EXPECT_EQ(UsableCores(), static_cast<unsigned>(CPU_COUNT(&allowed)));
  Pool::Shared();
  EXPECT_TRUE(Succeeded(InChild([&] {
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, chosen = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu) {
      if (!CPU_ISSET(cpu, &allowed)) continue;
      CPU_SET(cpu, &two);
      ++chosen;
    }
    if (sched_setaffinity(0, sizeof two, &two) != 0) return false;
    return UsableCores() == 2 && Pool::Shared().Threads() == 2;
  })));
}

// A child forked from a process whose pool has threads makes its own: the
// parent's threads are not in it. The parent's pool works on after the fork.
TEST(ThreadPool, AForkedChildsPoolWorksAndSoDoesItsParents) {
  if (Pool::Shared().Threads() < 2) GTEST_SKIP() << "one core: the pool has no threads of its own";
  const unsigned threads = Pool::Shared().Threads();
  Pool::Shared().ForEach(16, [](size_t) {});
  EXPECT_TRUE(Succeeded(InChild([threads] {
    Pool& own = Pool::Shared();
    std::atomic<int> sum{0};
    own.ForEach(100, [&](size_t i) { sum += static_cast<int>(i); });
    return OnAPoolThread(own, [] {}) && sum == 4950 && own.Threads() == threads;
  })));
  EXPECT_EQ(Pool::Shared().Threads(), threads);
  EXPECT_TRUE(OnAPoolThread(Pool::Shared(), [] {}));
}

// Every thread of the pool past its start: a fork while one is starting
// would give the child the loader's lock that a sanitizer's start of a
// thread holds, and the child's own threads would wait on it for ever.
void AllStarted(Pool& pool) {
  const unsigned helpers = pool.Threads() - 1;
  std::atomic<unsigned> arrived{0};
  const auto until = std::chrono::steady_clock::now() + 10s;
  const auto allThere = [&] {
    return arrived >= helpers || std::chrono::steady_clock::now() > until;
  };
  Pool::Helpers all(pool, helpers, [&] {
    ++arrived;
    while (!allThere()) std::this_thread::yield();
  });
  while (!allThere()) std::this_thread::yield();
  all.Finish();
  ASSERT_EQ(arrived, helpers);
}

// A fork from one of the pool's own threads, which cannot wait for them to
// end, still leaves the child a pool that works.
TEST(ThreadPool, AForkFromAPoolThreadLeavesTheChildAPoolThatWorks) {
  if (Pool::Shared().Threads() < 2) GTEST_SKIP() << "one core: the pool has no threads of its own";
  ASSERT_NO_FATAL_FAILURE(AllStarted(Pool::Shared()));
  int status = -1;
  ASSERT_TRUE(OnAPoolThread(Pool::Shared(), [&] {
    status = InChild([] { return OnAPoolThread(Pool::Shared(), [] {}); });
  }));
  EXPECT_TRUE(Succeeded(status));
}

// Work that gives the pool work and waits for it, from every thread of the
// pool at once, finishes: a waiting thread does what no other has taken.
TEST(ThreadPool, WorkGivenFromThePoolsOwnWorkFinishes) {
  EXPECT_TRUE(Succeeded(InChild([] {
    Pool pool(3);
    std::atomic<int> inner{0};
    pool.ForEach(24, [&](size_t) {
      pool.ForEach(16, [&](size_t) {
        std::this_thread::sleep_for(50us);
        ++inner;
      });
    });
    return inner == 24 * 16;
  })));
}

}  // namespace
}  // namespace quvo::threads
