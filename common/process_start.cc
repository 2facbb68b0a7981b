#include "common/process_start.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Only EBADF says the descriptor is closed; any other failure leaves it as it is.
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open returns the lowest free descriptor, which is `fd` itself: 0, 1 and 2 are checked
    // in order, and each one found closed is filled before the next is looked at.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  signal(SIGPIPE, SIG_IGN);
}
