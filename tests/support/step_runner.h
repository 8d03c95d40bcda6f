// Acting as a person while a message loop runs: a step each time the loop
// waits for input, in order, until the steps run out and no more input
// comes (the loop ends; a modal dialog with DID_ERROR).
#pragma once

#include <pmhost.h>

#include <functional>
#include <string>
#include <vector>

namespace quvo::test {

using Step = std::function<void()>;

class StepRunner {
 public:
  StepRunner() = default;
  explicit StepRunner(std::vector<Step> steps) { Reset(std::move(steps)); }
  // Steps without end: `act` gives input and says true each time the loop
  // waits, until it says false.
  static StepRunner Acting(std::function<bool()> act);

  // The steps to take from now on, from the first.
  void Reset(std::vector<Step> steps);
  // One more step, named for the failures of a test that stops before it.
  void Then(std::string what, Step step);

  // Run around every step: before it (to open a part of a message log),
  // after it (to wake a screen that would otherwise wait for a person).
  void BeforeEach(Step before) { before_ = std::move(before); }
  void AfterEach(Step after) { after_ = std::move(after); }
  // Nothing after a step that failed the test makes sense: the input ends.
  void StopOnFailure(bool stop) { stopOnFailure_ = stop; }

  // Takes the next step; false when there is none (a message loop's input
  // source, a screen's beforeWait).
  bool Next();

  // How often the loop asked, the last time with no step left included.
  size_t asked() const { return asked_; }
  size_t stepsRun() const { return next_; }
  bool done() const { return !act_ && next_ >= steps_.size(); }
  // The name of the step not yet taken, if it has one.
  std::string pending() const { return next_ < names_.size() ? names_[next_] : ""; }

 private:
  std::vector<Step> steps_;
  std::vector<std::string> names_;
  std::function<bool()> act_;
  Step before_, after_;
  bool stopOnFailure_ = false;
  size_t next_ = 0;
  size_t asked_ = 0;
};

// While it lives the window system's message loops take their input from
// the runner; once it is gone they take none.
class StepsAsInput {
 public:
  explicit StepsAsInput(StepRunner& runner);
  ~StepsAsInput();
  StepsAsInput(const StepsAsInput&) = delete;
  StepsAsInput& operator=(const StepsAsInput&) = delete;
};

// Runs a message loop with no input to come, so that it ends as soon as
// what is queued (input included) has been handled.
void DeliverQueued(HAB anchor);

// Dispatches every posted message waiting, paints included, without a loop;
// returns them in order.
std::vector<QMSG> DispatchWaiting(HAB anchor);

}  // namespace quvo::test
