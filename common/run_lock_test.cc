#include "common/run_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/stop_request.h"
#include "tests/test_util.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(RunLock, GivesUpAfterTheWaitWhileAnotherRunHoldsIt) {
  scratch_dir dir;
  const std::string path = dir / "lock";
  // flock locks belong to an open file, so a second open in this process is another run.
  const unique_fd other(open(path.c_str(), O_RDWR | O_CREAT, 0600));
  ASSERT_EQ(flock(other.fd, LOCK_EX), 0);
  const steady_clock::time_point start = steady_clock::now();
  int error = -1;
  int notices = 0;
  const unique_fd lock = take_run_lock(path.c_str(), 300, error, [&] { ++notices; });
  EXPECT_LT(lock.fd, 0);
  EXPECT_GE(steady_clock::now() - start, milliseconds(300));
  EXPECT_EQ(error, 0);  // no system call failed: the wait ran out
  EXPECT_EQ(notices, 1);
}

TEST(RunLock, IsTakenWhenTheOtherRunEndsWithinTheWait) {
  scratch_dir dir;
  const std::string path = dir / "lock";
  unique_fd other(open(path.c_str(), O_RDWR | O_CREAT, 0600));
  ASSERT_EQ(flock(other.fd, LOCK_EX), 0);
  std::thread release([&other] {
    std::this_thread::sleep_for(milliseconds(200));
    unique_fd ending(other.release());
  });
  int error = -1;
  int notices = 0;
  const unique_fd lock = take_run_lock(path.c_str(), 60000, error, [&] { ++notices; });
  release.join();
  EXPECT_GE(lock.fd, 0);
  EXPECT_EQ(notices, 1);
  // Held now: nobody else gets it.
  const unique_fd third(open(path.c_str(), O_RDWR));
  EXPECT_NE(flock(third.fd, LOCK_EX | LOCK_NB), 0);
}

TEST(RunLock, AFreeLockIsTakenWithoutANotice) {
  scratch_dir dir;
  int error = -1;
  int notices = 0;
  const unique_fd lock = take_run_lock((dir / "lock").c_str(), 60000, error, [&] { ++notices; });
  EXPECT_GE(lock.fd, 0);
  EXPECT_EQ(notices, 0);
}

TEST(RunLock, FailsWithTheOpensReasonWhenTheFileCanNotBeOpened) {
  scratch_dir dir;
  make_dir(dir / "a directory");
  const struct {
    std::string path;
    int error;
  } cases[] = {{dir / "missing/lock", ENOENT}, {dir / "a directory", EISDIR}};
  for (const auto& c : cases) {
    int error = 0;
    EXPECT_LT(take_run_lock(c.path.c_str(), 100, error).fd, 0) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

// The stop request is process-wide: a test that makes one forgets it again at its end.
struct stop_request_forgotten_at_end {
  ~stop_request_forgotten_at_end() { catch_stop_signals(); }
};

TEST(RunLock, AStopRequestEndsTheWait) {
  stop_request_forgotten_at_end forget;
  catch_stop_signals();
  scratch_dir dir;
  const std::string path = dir / "lock";
  const unique_fd other(open(path.c_str(), O_RDWR | O_CREAT, 0600));
  ASSERT_EQ(flock(other.fd, LOCK_EX), 0);
  // The signal comes once the wait has begun, to whichever thread the system picks.
  const auto stop = [] { kill(getpid(), SIGTERM); };
  int error = -1;
  const steady_clock::time_point start = steady_clock::now();
  const unique_fd lock = take_run_lock(path.c_str(), 60000, error, stop);
  EXPECT_LT(lock.fd, 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(stop_signal(), SIGTERM);
  // Ended by the request, not by the 60 s wait.
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
