// The host's threads: one pool for the process, sized once from the cores it
// may run on, that the view's drawing, the image writers and the searches
// share. Its threads never take SIGINT, SIGTERM or SIGHUP: the main thread
// handles those. Threads do not survive a fork: the process's pool lets its
// threads end before one, the parent starts them again on its next use, and
// a forked child makes a pool of its own. (A pool made apart from it is not
// to be alive across a fork.)
//
// Work given to the pool may itself give it work: whoever waits also works,
// and waits only for helpers that have started, so a pool thread's wait
// never depends on a task queued behind it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quvo::threads {

// The cores this process may run on (its affinity: taskset, a container's
// cpuset), at least one.
unsigned UsableCores();

class Pool {
 public:
  // A pool of `threads` threads in all, the caller's own counted among them:
  // `threads` - 1 of its own.
  explicit Pool(unsigned threads);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // The process's pool, one thread for each usable core, made on first use
  // (in a forked child, anew).
  static Pool& Shared();

  // The threads that work on a job: the pool's and the caller's.
  unsigned Threads() const { return static_cast<unsigned>(threads_.size()) + 1; }

  // job(i) for each i in [0, count), on up to `most` threads (0: all), the
  // caller's among them; returns once every one is done, with the first
  // exception one threw.
  void ForEach(size_t count, const std::function<void(size_t)>& job, unsigned most = 0);

  // `body` on up to `count` of the pool's threads, beside the caller, which
  // goes on with its own work. Finish (or the end of the Helpers) keeps
  // those not yet started from starting and waits for those running, so
  // `body` may use what the caller holds; it must not throw.
  class Helpers {
   public:
    Helpers(Pool& pool, unsigned count, std::function<void()> body);
    ~Helpers() { Finish(); }
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;
    void Finish();

   private:
    struct State;  // held by the queued tasks too
    std::shared_ptr<State> state_;
  };

 private:
  void Start();         // the threads of its own
  void Stop();          // what was queued done, its threads joined
  bool Serves() const;  // whether the calling thread is one of its own
  void Serve();
  void Queue(std::function<void()> task);
  static void BeforeFork();
  static void InParent();
  static void InChild();
  static const int forkHandlers_;

  const unsigned size_;  // threads in all, the caller's among them
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quvo::threads
