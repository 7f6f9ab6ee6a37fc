// An owned POSIX file descriptor.
#pragma once

#include <unistd.h>

namespace vquira::voz {

// Holds one descriptor and closes it on destruction; a negative value, as from a failed open, is
// kept but not closed.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool abierto() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace vquira::voz
