// The pieces are taken by number from one counter; each one made is marked
// ready, and the calling thread hands them on in order, making pieces
// itself while some are left to start.
#include "image/ordered_work.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include "threads/thread_pool.h"

namespace quvo::image::detail {

namespace {

// How often the waiting calling thread is let do something else.
constexpr auto kWaitingInterval = std::chrono::milliseconds(10);

class PieceQueue {
 public:
  PieceQueue(uint32_t pieces, uint32_t ahead) : pieces_(pieces), ahead_(ahead), ready_(pieces) {}

  // Makes pieces until none is left or something failed.
  void Work(const PieceMaker& maker) {
    for (;;) {
      uint32_t piece;
      {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return Finished() || HasRoom(); });
        if (Finished()) return;
        piece = next_++;
      }
      Make(maker, piece);
    }
  }

  // Makes the next piece not yet started; false when there is none, none may
  // be started yet, or something failed.
  bool WorkOne(const PieceMaker& maker) {
    uint32_t piece;
    {
      std::lock_guard lock(mutex_);
      if (Finished() || !HasRoom()) return false;
      piece = next_++;
    }
    Make(maker, piece);
    return true;
  }

  bool Ready(uint32_t piece) {
    std::lock_guard lock(mutex_);
    return ready_[piece] != 0;
  }

  // Waits for piece `piece`, calling `waiting` now and then without the
  // lock; rethrows a thread's failure.
  void Wait(uint32_t piece, const std::function<void()>& waiting) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (failure_) std::rethrow_exception(failure_);
      if (ready_[piece]) return;
      if (!waiting) {
        doneOne_.wait(lock);
        continue;
      }
      if (doneOne_.wait_for(lock, kWaitingInterval) == std::cv_status::timeout) {
        lock.unlock();
        waiting();
        lock.lock();
      }
    }
  }

  // Pieces up to `piece` are handed on: room for more.
  void HandedOn(uint32_t piece) {
    {
      std::lock_guard lock(mutex_);
      handed_ = piece + 1;
    }
    room_.notify_all();
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      next_ = pieces_;
    }
    room_.notify_all();
  }

 private:
  bool Finished() const { return next_ == pieces_ || failure_; }
  bool HasRoom() const { return next_ - handed_ < ahead_; }

  void Make(const PieceMaker& maker, uint32_t piece) {
    try {
      maker(piece);
      std::lock_guard lock(mutex_);
      ready_[piece] = 1;
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
    doneOne_.notify_all();
    room_.notify_all();  // a failure ends the helpers' wait
  }

  const uint32_t pieces_;
  const uint32_t ahead_;
  std::mutex mutex_;
  std::condition_variable doneOne_;
  std::condition_variable room_;
  uint32_t next_ = 0;
  uint32_t handed_ = 0;
  std::vector<char> ready_;
  std::exception_ptr failure_;
};

// The queue stopped however the call ends, before the helpers are waited for.
class Stopping {
 public:
  explicit Stopping(PieceQueue& queue) : queue_(queue) {}
  ~Stopping() { queue_.Stop(); }
  Stopping(const Stopping&) = delete;
  Stopping& operator=(const Stopping&) = delete;

 private:
  PieceQueue& queue_;
};

}  // namespace

unsigned ThreadCount(unsigned asked, uint32_t pieces) {
  const unsigned cores = threads::Pool::Shared().Threads();
  const unsigned wanted = asked == 0 ? cores : std::min(asked, cores);
  return std::max(1u, std::min<unsigned>(wanted, pieces));
}

void MakeInOrder(const OrderedWork& work) {
  const unsigned threads = ThreadCount(work.threads, work.pieces);
  PieceQueue queue(work.pieces, 2 * threads);
  const PieceMaker maker = work.worker();
  threads::Pool::Helpers helpers(threads::Pool::Shared(), threads - 1, [&] {
    PieceMaker own;
    try {
      own = work.worker();
    } catch (...) {
      return;  // no maker for this thread: the others, and the caller, make the pieces
    }
    queue.Work(own);
  });
  const Stopping stopping(queue);

  uint32_t handed = 0;
  const auto handOn = [&] {
    queue.Wait(handed, work.waiting);
    work.handOn(handed);
    queue.HandedOn(handed++);
  };
  while (handed < work.pieces) {
    // This thread makes pieces too while some may be started, handing on
    // those done in order between them.
    if (!queue.WorkOne(maker)) {
      handOn();
      continue;
    }
    while (handed < work.pieces && queue.Ready(handed)) handOn();
  }
}

}  // namespace quvo::image::detail
