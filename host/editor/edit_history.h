// The editor's Undo and Redo: the pictures each step changed, with the
// number of their state and the step's name, bounded by the memory the
// person gave the editor.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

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
  // The picture Undo would bring back, and its state; null when none.
  const image::Image* BeforeLastStep() const {
    return undo_.empty() ? nullptr : &undo_.back().picture;
  }
  uint64_t StateBeforeLastStep() const { return undo_.empty() ? 0 : undo_.back().state; }

  // Before the step `name` changes `picture` (in state `state`): a copy kept
  // to undo it, and the steps to redo dropped. std::bad_alloc leaves the
  // history as it was.
  void Keep(const image::Image& picture, uint64_t state, std::string name);
  // Undo or Redo on `shown`, whose picture goes the other way; the step's
  // name, or none when there was no step to take.
  std::optional<std::string> Undo(Shown shown) { return Step(undo_, redo_, shown); }
  std::optional<std::string> Redo(Shown shown) { return Step(redo_, undo_, shown); }
  void Clear();

  // What was let go to make room.
  struct Dropped {
    size_t redo = 0;
    size_t undo = 0;
  };
  // Steps let go until `need` bytes fit beside `shown` and the history
  // within `budget`: first the steps to redo (an apply drops them anyway),
  // then the oldest to undo. Nothing goes when there is no step left to
  // drop, though it may not fit.
  Dropped MakeRoom(uint64_t need, const image::Image& shown, uint64_t budget);

 private:
  struct Kept {
    image::Image picture;
    uint64_t state = 0;
    std::string name;
  };
  // In the order the steps were kept: the next one to take is at the back,
  // the one farthest from the picture shown at the front.
  using Steps = std::deque<Kept>;

  static std::optional<std::string> Step(Steps& from, Steps& to, Shown shown);

  static inline const std::string kNone;
  Steps undo_;
  Steps redo_;
};

}  // namespace quvo::host
