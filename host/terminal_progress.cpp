/*
 * Redraws one progress line on standard error once its start time has passed, skipping unchanged
 * percentages and ending the line on a negative one.
 */
#include "terminal_progress.h"

#include <algorithm>
#include <cstdio>

namespace quvo::host {

std::string ProgressCells(long done, long whole, int cells) {
  const long filled = whole > 0 ? std::clamp(done, 0L, whole) * cells / whole : 0;
  std::string bar = "[";
  bar.append(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(cells - filled), ' ');
  return bar + "]";
}

void TerminalProgress::Show(LONG percent) {
  if (!enabled_ || (!lineOpen_ && std::chrono::steady_clock::now() < showFrom_)) return;
  const bool done = percent < 0;
  const int shown = done ? 100 : std::clamp<int>(percent, 0, 100);
  // Done goes on even when 100 is already drawn, since the line must still be ended.
  if (shown == shownPercent_ && !done) return;
  shownPercent_ = shown;
  // Every redraw has the same width, so the carriage return leaves no old text behind.
  std::fprintf(stderr, "\rquvo-host: %s %s %3d%%", doing_, ProgressCells(shown, 100, 40).c_str(),
               shown);
  lineOpen_ = true;
  if (done) End();
  std::fflush(stderr);
}

void TerminalProgress::End() {
  if (!lineOpen_) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  lineOpen_ = false;
  shownPercent_ = -1;
}

}  // namespace quvo::host
