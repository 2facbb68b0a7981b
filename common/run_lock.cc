#include "common/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "common/behaviour.h"
#include "common/retry.h"

unique_fd take_run_lock(const char* path, int wait_ms) {
  using clock = std::chrono::steady_clock;
  unique_fd lock(open(path, O_RDWR | O_CREAT | O_CLOEXEC, kFileMode));
  if (lock.fd < 0) return lock;
  const clock::time_point deadline = clock::now() + std::chrono::milliseconds(wait_ms);
  // Polled rather than blocked on, so the wait can end: short steps at first, since the
  // other run is often about to finish, then at most ten a second.
  std::chrono::milliseconds step(5);
  while (retry_on_eintr([&] { return flock(lock.fd, LOCK_EX | LOCK_NB); }) != 0) {
    if (errno != EWOULDBLOCK) return unique_fd(-1);
    const clock::time_point now = clock::now();
    if (now >= deadline) return unique_fd(-1);
    std::this_thread::sleep_for(std::min<clock::duration>(step, deadline - now));
    step = std::min(step * 2, std::chrono::milliseconds(100));
  }
  return lock;
}
