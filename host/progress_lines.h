// The run's progress told to a caller on a descriptor of its choosing
// (--progress-fd N), one line a step: "progress P" as the percentage rises
// (0 to 100), then "done", or "failed TEXT" with the one line the program
// ends with. A program that drives quvo-host reads them as they come.
#pragma once

#include <optional>
#include <string>

namespace quvo::host {

class ProgressLines {
 public:
  // Nothing is told without a descriptor.
  explicit ProgressLines(std::optional<int> fd = std::nullopt) : fd_(fd) {}

  // The part of the whole run done, 0 to 1: a line where its percentage
  // has risen since the last one.
  void Part(double done);
  // Where each step of a run lies in it: `done` of the step, 0 to 1.
  void Reading(double done) { Part(kReadingEnds * done); }
  void Effect(double done) { Part(kReadingEnds + (kEffectEnds - kReadingEnds) * done); }
  void Writing(double done) { Part(kEffectEnds + (1 - kEffectEnds) * done * 0.99); }

  void Done();
  void Failed(const std::string& text);

 private:
  static constexpr double kReadingEnds = 0.1;
  static constexpr double kEffectEnds = 0.9;

  // One whole line; a caller that stopped reading ends the lines, never
  // the run.
  void Line(const std::string& line);

  std::optional<int> fd_;
  int told_ = -1;  // the last percentage told
};

}  // namespace quvo::host
