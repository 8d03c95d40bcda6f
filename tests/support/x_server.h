// An X server of a test's own (Xvfb), for what only a real display shows:
// system cursors, a display that goes away.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace quvo::test {

class XServer {
 public:
  // One shared by the tests of a program, started on first use; nullptr
  // when it cannot be started.
  static XServer* Shared();
  // One of the caller's own, on a display it picks itself; nullptr when it
  // cannot be started.
  static std::unique_ptr<XServer> Start();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& Display() const { return display_; }
  pid_t pid() const { return pid_; }

 private:
  explicit XServer(pid_t pid) : pid_(pid) {}

  pid_t pid_;
  std::string display_;
};

}  // namespace quvo::test
