#include "common/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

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
  const unique_fd lock = take_run_lock(path.c_str(), 300);
  EXPECT_LT(lock.fd, 0);
  EXPECT_GE(steady_clock::now() - start, milliseconds(300));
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
  const unique_fd lock = take_run_lock(path.c_str(), 60000);
  release.join();
  EXPECT_GE(lock.fd, 0);
  // Held now: nobody else gets it.
  const unique_fd third(open(path.c_str(), O_RDWR));
  EXPECT_NE(flock(third.fd, LOCK_EX | LOCK_NB), 0);
}

TEST(RunLock, FailsWhenTheFileCanNotBeOpened) {
  scratch_dir dir;
  EXPECT_LT(take_run_lock((dir / "missing/lock").c_str(), 100).fd, 0);
}

}  // namespace
