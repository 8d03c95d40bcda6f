/*
 * Turns fractions of a run into lines on a descriptor. Percentages only rise, and once fd_ is
 * reset, by an ending or a failed write, later calls write nothing.
 */
#include "progress_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "posix/posix_file.h"

namespace quvo::host {

void ProgressLines::Part(double done) {
  if (!fd_) return;
  const int percent = std::clamp(static_cast<int>(std::floor(done * 100)), 0, 100);
  if (percent <= told_) return;
  told_ = percent;
  Line("progress " + std::to_string(percent) + "\n");
}

void ProgressLines::Done() {
  // Writing stops at 0.9 + 0.1 * 0.99 = 0.999, told as 99, so 100 comes from here.
  Part(1);
  Line("done\n");
  fd_.reset();
}

void ProgressLines::Failed(const std::string& text) {
  std::string line = text;
  std::replace(line.begin(), line.end(), '\n', ' ');
  Line("failed " + line + "\n");
  fd_.reset();
}

void ProgressLines::Line(const std::string& line) {
  if (!fd_) return;
  const int error = posix::WriteAllToPipe(
      *fd_, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
  if (error != 0) fd_.reset();
}

}  // namespace quvo::host
