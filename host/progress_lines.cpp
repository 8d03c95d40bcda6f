#include "progress_lines.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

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
  // A reader gone raises SIGPIPE, which would end the program: blocked for
  // the write, and taken back if it came.
  sigset_t pipe, before;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &before);
  const int error = posix::WriteAll(*fd_, line);
  if (error == EPIPE) {
    const timespec now{};
    while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (error != 0) fd_.reset();
}

}  // namespace quvo::host
