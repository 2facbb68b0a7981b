#include "common/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "common/variant.h"

namespace {

constexpr mode_t kLockFileMode = kProgram == Program::radiofeed ? 0644 : 0600;

}  // namespace

unique_fd take_run_lock(const char* path) {
  unique_fd lock(open(path, O_RDWR | O_CREAT | O_CLOEXEC, kLockFileMode));
  if (lock.fd < 0) return lock;
  while (flock(lock.fd, LOCK_EX) != 0) {
    if (errno != EINTR) return unique_fd(-1);
  }
  return lock;
}

void sync_directory(const char* path) {
  const unique_fd dir(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0) fsync(dir.fd);
}
