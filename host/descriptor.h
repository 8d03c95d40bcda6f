// A file descriptor, closed with its owner.
#pragma once

#include <unistd.h>

#include <utility>

namespace quvo::host {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  // The source is left at -1, so its destructor closes nothing and the descriptor keeps one owner.
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Descriptor() { Close(); }

  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    // Forgetting the number makes a second Close do nothing; by then the system may have given it
    // to another file.
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace quvo::host
