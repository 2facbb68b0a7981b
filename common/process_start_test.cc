#include "common/process_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Runs prepare_process in a child with the descriptors in `closed` closed; the child's exit
// status has a bit set for each standard descriptor that is afterwards not /dev/null (bits
// 0 to 2) and bit 3 when SIGPIPE is still handled by default.
int child_report(const std::vector<int>& closed) {
  struct stat null_status {};
  if (stat("/dev/null", &null_status) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    for (const int fd : closed) close(fd);
    prepare_process();
    int report = 0;
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat status {};
      const bool is_null = fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) &&
                           status.st_rdev == null_status.st_rdev;
      const bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
      if (was_closed && !is_null) report |= 1 << fd;
    }
    struct sigaction action {};
    sigaction(SIGPIPE, nullptr, &action);
    if (action.sa_handler != SIG_IGN) report |= 8;
    _exit(report);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PrepareProcess, FillsClosedStandardDescriptorsAndIgnoresBrokenPipes) {
  const std::vector<int> cases[] = {{}, {0}, {1}, {2}, {0, 1}, {1, 2}, {0, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    EXPECT_EQ(child_report(closed), 0) << "closed: " << closed.size();
  }
}

}  // namespace
