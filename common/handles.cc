/*
 * Closes the held descriptor at most once, even when ::close fails.
 */
#include "common/handles.h"

#include <unistd.h>

#include <utility>

unique_fd::~unique_fd() { close(); }

int unique_fd::close() {
  if (fd < 0) return 0;
  return ::close(std::exchange(fd, -1));
}
