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
#include "common/stop_request.h"

unique_fd take_run_lock(const char* path, int wait_ms, int& error,
                        const std::function<void()>& waiting) {
  using clock = std::chrono::steady_clock;
  error = 0;
  unique_fd lock(open(path, O_RDWR | O_CREAT | O_CLOEXEC, kFileMode));
  if (lock.fd < 0) {
    error = errno;
    return lock;
  }
  const clock::time_point deadline = clock::now() + std::chrono::milliseconds(wait_ms);
  // Polled rather than blocked on, so the wait can end: short steps at first, since the
  // other run is often about to finish, then at most ten a second; each step looks at the
  // stop request.
  std::chrono::milliseconds step(5);
  bool first_try = true;
  while (retry_on_eintr([&] { return flock(lock.fd, LOCK_EX | LOCK_NB); }) != 0) {
    if (errno != EWOULDBLOCK) {
      error = errno;
      return unique_fd(-1);
    }
    if (first_try && waiting) waiting();
    first_try = false;
    const clock::time_point now = clock::now();
    if (now >= deadline || stop_signal() != 0) return unique_fd(-1);
    std::this_thread::sleep_for(std::min<clock::duration>(step, deadline - now));
    step = std::min(step * 2, std::chrono::milliseconds(100));
  }
  return lock;
}
