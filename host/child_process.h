// The processes the host starts for a picture, all started, grouped, timed
// and ended here. Each is in a process group: its own, or that of the
// process it was started from where that one is a picture's process of a
// batch already, so that a picture's process and its plug-in's share one.
// Its standard output and error may go into a pipe the host reads; its end
// is seen when it ends, whatever it started holds that pipe, and what it
// left in its own group is killed then.
//
// While any is running, SIGINT, SIGTERM and SIGHUP are passed on to them:
// the host waits up to kCleanUpTime for them to end (a picture's process
// removes its temporary file), kills their groups, and only then ends by
// the signal itself. A helper that leaves the group (setsid) escapes, and so
// does everything when the host itself is killed by SIGKILL.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "posix/descriptor.h"

namespace quvo::host {

// How long the children are given to clean up after a signal that ends the
// host, before their groups are killed.
inline constexpr std::chrono::milliseconds kCleanUpTime{2000};

// Which group a child goes into.
enum class ChildGroup {
  Own,        // one of its own, killed whole when it ends
  Parents,    // this process's: it is a batch's picture's process
  PictureOf,  // Own, or Parents in a batch's picture's process
};

// Where a child's standard output and error go.
enum class ChildOutput {
  Inherited,  // this process's own
  Error,      // its standard error into the pipe, its standard output inherited
  Both,       // both into the pipe
};

// Set by the batch in the environment of each picture's process.
inline constexpr const char* kPictureGroupVariable = "QUVO_PICTURE_GROUP";

// Marks this process as a batch's picture's: the environment variable the
// batch sets is taken away, so that plug-ins join this process's group.
// Called once, at start.
void TakePictureGroupFromEnvironment();

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;
  using Deadline = std::optional<Clock::time_point>;

  // `body` runs in the new process and never returns into the caller (what
  // returns is ended with _exit(1)). `heard` takes what the pipe brings.
  // Throws std::system_error when no process can be started.
  ChildProcess(ChildGroup group, ChildOutput output, const std::function<void()>& body,
               std::function<void(std::string_view)> heard = {});
  // Killed if it is still running, then waited for.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // What poll should wait on for it; the caller's own descriptors go before.
  void Watch(std::vector<pollfd>& fds) const;
  // Whether poll sees its end without looking now and then (no pidfd).
  bool endTold() const { return ended_.get() >= 0 || reaped_; }
  // After poll (with `fds` as Watch filled them, or empty): what the pipe
  // brought, and whether it ended. Once it has, what is left in its group
  // is killed, it is waited for and the pipe is read to its present end.
  void Look(const std::vector<pollfd>& fds);

  bool finished() const { return reaped_; }
  // As waitpid gives it, once finished.
  int status() const { return status_; }

  // Waits until it ends, reading its pipe meanwhile, no later than
  // `deadline`; whether it ended.
  bool WaitUntil(const Deadline& deadline);
  // Killed with its group (its own group's; itself alone in this process's),
  // then waited for.
  void Kill();

 private:
  void Ended();
  void ReadSome();
  void Reap();

  pid_t pid_ = -1;
  bool ownGroup_ = true;
  posix::Descriptor pipe_;   // the read end of its output
  posix::Descriptor ended_;  // readable once it has ended
  std::function<void(std::string_view)> heard_;
  bool reaped_ = false;
  int status_ = 0;
};

// Milliseconds to `deadline` for poll: -1 for none, 0 once past.
int PollTimeout(const ChildProcess::Deadline& deadline);

}  // namespace quvo::host
