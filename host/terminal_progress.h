// The apply's progress on a terminal: one line on standard error, redrawn
// as the percentage moves, ended when the effect reports it is done (or
// when the bar goes).
#pragma once

#include <pmwin.h>

#include <string>

namespace quvo::host {

// A bar of `cells` cells, as much of it filled as `done` is of `whole`:
// "[#####     ]".
std::string ProgressCells(long done, long whole, int cells);

class TerminalProgress {
 public:
  // A bar that is not enabled shows nothing.
  explicit TerminalProgress(bool enabled) : enabled_(enabled) {}
  ~TerminalProgress() { End(); }
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  // A percentage, or -1 when the effect is done.
  void Show(LONG percent);
  void End();

 private:
  bool enabled_;
  int shownPercent_ = -1;
  bool lineOpen_ = false;
};

}  // namespace quvo::host
