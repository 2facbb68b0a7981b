#pragma once

// Owners of system handles: an open descriptor and a standard stream, each closed when its
// owner goes out of scope.

#include <cstdio>
#include <memory>
#include <utility>

// An open descriptor (or -1 for none), closed when it goes out of scope.
struct unique_fd {
  int fd = -1;
  unique_fd() = default;
  explicit unique_fd(int descriptor) : fd(descriptor) {}
  unique_fd(unique_fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  unique_fd& operator=(unique_fd&& other) noexcept {
    if (this != &other) {
      close();
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd();
  // Gives the descriptor up to the caller, who closes it.
  int release() { return std::exchange(fd, -1); }
  // Closes the descriptor now and returns what close returned (0 when there was none), for
  // a file whose last writes a failed close may have lost.
  int close();
};

struct file_closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;
