#include "common/handles.h"

#include <unistd.h>

unique_fd::~unique_fd() {
  if (fd >= 0) close(fd);
}
