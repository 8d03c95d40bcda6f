// The editor's Undo and Redo: the pictures each step changed, with the
// number of their state and the step's name, bounded by the memory the
// person gave the editor. With a step cache, the steps farthest from the
// picture shown go to the disk rather than away.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "editor/step_cache.h"
#include "image/image.h"

namespace quvo::host {

// The memory a picture holds: its pixels, its alpha and the metadata that
// goes with it.
uint64_t BytesOf(const image::Image& picture);

class EditHistory {
 public:
  // A picture shown, as Undo and Redo move it: its pixels and the number of
  // its state.
  struct Shown {
    image::Image& picture;
    uint64_t& state;
  };

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // The name of the step Undo or Redo would take back or again; empty when
  // there is none.
  const std::string& UndoName() const { return undo_.empty() ? kNone : undo_.back().name; }
  const std::string& RedoName() const { return redo_.empty() ? kNone : redo_.back().name; }
  // The picture Undo would bring back, and its state; null when none, or
  // when it could not be kept in memory.
  const image::Image* BeforeLastStep() const {
    return undo_.empty() || undo_.back().onDisk ? nullptr : &undo_.back().picture;
  }
  uint64_t StateBeforeLastStep() const { return undo_.empty() ? 0 : undo_.back().state; }

  // Before the step `name` changes `picture` (in state `state`): a copy kept
  // to undo it, and the steps to redo dropped. std::bad_alloc leaves the
  // history as it was.
  void Keep(const image::Image& picture, uint64_t state, std::string name);
  // Undo or Redo on `shown`, whose picture goes the other way; the step's
  // name, or none when there was no step to take. A step on disk is read
  // back with `progress` (0 to 1). StepCacheError when it cannot be: that
  // step and those beyond it are let go, and the picture shown stays;
  // std::bad_alloc leaves everything as it was.
  using Progress = std::function<void(double)>;
  std::optional<std::string> Undo(Shown shown, const Progress& progress = {}) {
    return Step(undo_, redo_, shown, progress);
  }
  std::optional<std::string> Redo(Shown shown, const Progress& progress = {}) {
    return Step(redo_, undo_, shown, progress);
  }
  void Clear();

  // Where steps go when memory is short; without one they are let go.
  void UseCache(std::unique_ptr<StepCache> cache) { cache_ = std::move(cache); }
  const StepCache* cache() const { return cache_.get(); }
  // The bytes of the steps held in memory, and the number of steps on disk.
  uint64_t BytesInMemory() const;
  size_t StepsOnDisk() const;
  // Why steps were let go on the way (a step on disk that could not be read
  // back after an Undo), once.
  std::optional<std::string> TakeLost();

  // What was let go to make room, and why the cache could not take it.
  struct Dropped {
    size_t redo = 0;
    size_t undo = 0;
    std::string cacheProblem;
  };
  // Steps let go until `need` bytes fit beside `shown` and the history
  // within `budget`: first the steps to redo (an apply drops them anyway),
  // then the oldest to undo go to the cache, the one Undo brings back last
  // of all, and only those the cache cannot take are let go, the oldest
  // first. Nothing goes when there is no step left, though it may not fit.
  Dropped MakeRoom(uint64_t need, const image::Image& shown, uint64_t budget);
  // After Undo or Redo: steps other than the next of each go to the cache
  // until the history fits within `budget`; none is let go.
  void Settle(const image::Image& shown, uint64_t budget);

 private:
  struct Kept {
    image::Image picture;  // without its pixels and alpha while on disk
    uint64_t state = 0;
    std::string name;
    std::optional<uint64_t> onDisk;  // the cache's number for them
  };
  // In the order the steps were kept: the next one to take is at the back,
  // the one farthest from the picture shown at the front.
  using Steps = std::deque<Kept>;

  std::optional<std::string> Step(Steps& from, Steps& to, Shown shown, const Progress& progress);
  // The step's pixels to the cache and out of memory: the bytes it freed.
  uint64_t ToDisk(Kept& step);
  // Back from the cache; on StepCacheError it and those beyond it in
  // `steps` (toward the front) go.
  void FromDisk(Steps& steps, Kept& step, const Progress& progress);
  void Let(Kept& step);
  // The oldest of `steps` held in memory, leaving out the last `keep`.
  static Kept* OldestInMemory(Steps& steps, size_t keep);

  static inline const std::string kNone;
  std::unique_ptr<StepCache> cache_;
  Steps undo_;
  Steps redo_;
  std::optional<std::string> lost_;
};

}  // namespace quvo::host
