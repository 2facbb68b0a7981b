// A test seam, preloaded into a program under test: the first removal of a file whose name
// (what follows the path's last '/') is FAIL_UNLINK_ONCE fails with EBUSY and removes
// nothing, as a removal does that the system refuses for a moment. When FAIL_UNLINK_MARK
// names a path, the seam creates that file as it fails, so that a test knows it did. Only the
// tests load it; the programs themselves know nothing of it.

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

bool g_failed = false;

bool fails_now(const char* path) {
  const char* name = getenv("FAIL_UNLINK_ONCE");
  if (g_failed || name == nullptr || path == nullptr) return false;
  const char* slash = strrchr(path, '/');
  return strcmp(slash != nullptr ? slash + 1 : path, name) == 0;
}

}  // namespace

extern "C" int unlink(const char* path) {
  if (fails_now(path)) {
    g_failed = true;
    if (const char* mark = getenv("FAIL_UNLINK_MARK")) {
      const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
    errno = EBUSY;
    return -1;
  }
  // The removal itself, by the call this one stands in front of.
  return unlinkat(AT_FDCWD, path, 0);
}
