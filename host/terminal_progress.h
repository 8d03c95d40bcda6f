// Long work's progress on a terminal: one line on standard error, redrawn
// as the percentage moves, ended when the work reports it is done (or when
// the bar goes).
#pragma once

#include <pmwin.h>

#include <chrono>
#include <string>

namespace quvo::host {

// A bar of `cells` cells, as much of it filled as `done` is of `whole`:
// "[#####     ]".
std::string ProgressCells(long done, long whole, int cells);

class TerminalProgress {
 public:
  // A bar that is not enabled shows nothing. `doing` names the work
  // ("applying"); with a `delay`, the bar shows only once the work has gone
  // on that long, so that quick work leaves no line behind.
  explicit TerminalProgress(bool enabled, const char* doing = "applying",
                            std::chrono::milliseconds delay = {})
      : enabled_(enabled), doing_(doing), showFrom_(std::chrono::steady_clock::now() + delay) {}
  ~TerminalProgress() { End(); }
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  // A percentage, or -1 when the work is done.
  void Show(LONG percent);
  void End();

 private:
  bool enabled_;
  const char* doing_;
  std::chrono::steady_clock::time_point showFrom_;
  int shownPercent_ = -1;
  bool lineOpen_ = false;
};

}  // namespace quvo::host
