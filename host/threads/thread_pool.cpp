#include "threads/thread_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>

namespace quvo::threads {

namespace {

// The process's pool. Before a fork its threads finish what they were given
// and end (parked), so that no thread is copied half alive into the child
// (a leak checker there would wait on it); the parent starts them again on
// its next use, and the child makes a pool of its own, sized anew. A fork
// from one of the pool's own threads cannot wait for them: the child then
// finds a pool whose threads stayed behind, never used or destroyed (a
// destructor would join threads that are not there), only kept where a
// leak checker sees it held, to the end, after the destructors at exit.
std::mutex sharedMutex;
Pool* shared = nullptr;
bool parked = false;
std::vector<Pool*>* const leftBehind = new std::vector<Pool*>;

// The signals the main thread handles, blocked while the pool's threads are
// made so that they start with them blocked.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, &before_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

unsigned UsableCores() {
  // A set larger than the default for machines of more than 1024 cores.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) break;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    const bool known = sched_getaffinity(0, size, set) == 0;
    const int count = known ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (known) return static_cast<unsigned>(std::max(count, 1));
    if (errno != EINVAL) break;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

Pool::Pool(unsigned threads) : size_(threads) { Start(); }

Pool::~Pool() { Stop(); }

const int Pool::forkHandlers_ = pthread_atfork(BeforeFork, InParent, InChild);

Pool& Pool::Shared() {
  std::lock_guard lock(sharedMutex);
  if (!shared) {
    shared = new Pool(UsableCores());
  } else if (parked) {
    shared->Start();
    parked = false;
  }
  return *shared;
}

void Pool::Start() {
  const SignalsBlocked blocked;
  stop_ = false;
  for (unsigned i = 1; i < size_; ++i) {
    try {
      threads_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
      break;  // fewer threads, the same work
    }
  }
}

void Pool::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

bool Pool::Serves() const {
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(threads_.begin(), threads_.end(),
                     [&](const std::thread& thread) { return thread.get_id() == self; });
}

void Pool::BeforeFork() {
  sharedMutex.lock();
  if (shared && !parked && !shared->Serves()) {
    shared->Stop();
    parked = true;
  }
}

void Pool::InParent() { sharedMutex.unlock(); }

void Pool::InChild() {
  if (shared) {
    if (parked) {
      delete shared;
    } else {
      leftBehind->push_back(shared);
    }
    shared = nullptr;
    parked = false;
  }
  sharedMutex.unlock();
}

void Pool::Serve() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void Pool::Queue(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

struct Pool::Helpers::State {
  std::mutex mutex;
  std::condition_variable stopped;
  unsigned running = 0;
  bool finished = false;
  std::function<void()> body;
};

Pool::Helpers::Helpers(Pool& pool, unsigned count, std::function<void()> body)
    : state_(std::make_shared<State>()) {
  state_->body = std::move(body);
  count = std::min(count, static_cast<unsigned>(pool.threads_.size()));
  for (unsigned i = 0; i < count; ++i) {
    try {
      pool.Queue([state = state_] {
        {
          std::lock_guard lock(state->mutex);
          if (state->finished) return;
          ++state->running;
        }
        state->body();
        {
          std::lock_guard lock(state->mutex);
          --state->running;
        }
        state->stopped.notify_all();
      });
    } catch (const std::bad_alloc&) {
      break;  // fewer helpers: the caller does the rest
    }
  }
}

void Pool::Helpers::Finish() {
  std::unique_lock lock(state_->mutex);
  state_->finished = true;
  state_->stopped.wait(lock, [this] { return state_->running == 0; });
}

void Pool::ForEach(size_t count, const std::function<void(size_t)>& job, unsigned most) {
  const unsigned threads = most == 0 ? Threads() : std::min(most, Threads());
  if (threads < 2 || count < 2) {
    for (size_t i = 0; i < count; ++i) job(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::mutex failed;
  std::exception_ptr error;
  const auto take = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        job(i);
      } catch (...) {
        std::lock_guard lock(failed);
        if (!error) error = std::current_exception();
      }
    }
  };
  {
    Helpers helpers(*this, static_cast<unsigned>(std::min<size_t>(threads - 1, count - 1)), take);
    take();
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace quvo::threads
