#include "common/process_start.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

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

// Makes every fcntl(fd, F_GETFD) of this process fail with EPERM, as a sandbox may; the
// descriptors stay open. Returns false where the system takes no such filter. Meant for a
// child process: the filter can never be taken off again.
bool refuse_descriptor_queries() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fcntl, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_GETFD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// A descriptor that fcntl fails on with another error than EBADF is open: prepare_process
// must not put /dev/null in its place (standard output would be lost).
TEST(PrepareProcess, LeavesADescriptorAloneThatFcntlFailsOnOtherwise) {
  scratch_dir dir;
  const std::string out = dir / "out";
  const pid_t child = fork();
  if (child == 0) {
    const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0 || dup2(file, STDOUT_FILENO) < 0) _exit(2);
    close(file);
    if (!refuse_descriptor_queries()) _exit(3);
    if (fcntl(STDOUT_FILENO, F_GETFD) >= 0 || errno != EPERM) _exit(4);
    prepare_process();
    _exit(write(STDOUT_FILENO, "kept\n", 5) == 5 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no system call filters here";
  // Where the C library's fcntl is another system call (fcntl64), the filter misses it.
  if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "fcntl is not the fcntl system call here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(out), "kept\n");
}

}  // namespace
