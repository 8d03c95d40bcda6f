/*
 * Supplies a message loop with input from a list of steps or from one repeated function.
 * StepsAsInput installs a runner's Next as the input source, and the loop calls it whenever it
 * needs input, until false ends the input. The runner is held by reference, so it must outlive the
 * StepsAsInput.
 */
#include "step_runner.h"

#include <gtest/gtest.h>

namespace quvo::test {

StepRunner StepRunner::Acting(std::function<bool()> act) {
  StepRunner runner;
  runner.act_ = std::move(act);
  return runner;
}

void StepRunner::Reset(std::vector<Step> steps) {
  steps_ = std::move(steps);
  names_.clear();
  next_ = 0;
  asked_ = 0;
}

void StepRunner::Then(std::string what, Step step) {
  // Steps given to Reset have no names; padding keeps names_ and steps_ paired by index, so after
  // two of them this name lands at index 2.
  names_.resize(steps_.size());
  names_.push_back(std::move(what));
  steps_.push_back(std::move(step));
}

bool StepRunner::Next() {
  ++asked_;
  if (!act_ && next_ >= steps_.size()) return false;
  if (before_) before_();
  if (act_) {
    if (!act_()) return false;
    ++next_;
  } else {
    const size_t step = next_++;
    SCOPED_TRACE(step < names_.size() && !names_[step].empty() ? "step: " + names_[step]
                                                               : "step " + std::to_string(step));
    steps_[step]();
  }
  if (after_) after_();
  // HasFailure covers the whole test so far, so a failure from before this step ends the input
  // too.
  if (stopOnFailure_ && ::testing::Test::HasFailure()) {
    next_ = steps_.size();
    return false;
  }
  return true;
}

StepsAsInput::StepsAsInput(StepRunner& runner) {
  pm::SetInputSource([&runner] { return runner.Next(); });
}

StepsAsInput::~StepsAsInput() { pm::SetInputSource(nullptr); }

void DeliverQueued(HAB anchor) {
  pm::SetInputSource(nullptr);
  pm::RunMessageLoop(anchor);
}

std::vector<QMSG> DispatchWaiting(HAB anchor) {
  std::vector<QMSG> got;
  QMSG qmsg;
  for (int guard = 0; guard < 1000 && WinPeekMsg(anchor, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE);
       ++guard) {
    got.push_back(qmsg);
    WinDispatchMsg(anchor, &qmsg);
  }
  return got;
}

}  // namespace quvo::test
