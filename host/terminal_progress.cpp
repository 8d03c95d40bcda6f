#include "terminal_progress.h"

#include <algorithm>
#include <cstdio>

namespace quvo::host {

void TerminalProgress::Show(LONG percent) {
  if (!enabled_ || (!lineOpen_ && std::chrono::steady_clock::now() < showFrom_)) return;
  const bool done = percent < 0;
  const int shown = done ? 100 : std::clamp<int>(percent, 0, 100);
  if (shown == shownPercent_ && !done) return;
  shownPercent_ = shown;
  constexpr int kCells = 40;
  const int filled = shown * kCells / 100;
  std::fprintf(stderr, "\rquvo-host: %s [%.*s%*s] %3d%%", doing_, filled,
               "########################################", kCells - filled, "", shown);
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
