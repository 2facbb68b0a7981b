/*
 * Tests the sleep, the millisecond count and the time text against the real system clock. Lower
 * time bounds are exact, while upper ones are wide so that a busy machine does not fail them. The
 * wrap of the count is tested with made-up times, since waiting for it would take weeks.
 */
#include "services/timing.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

namespace {

// Rounds down, so 1499.9 milliseconds count as 1499 and do not pass for 1500.
std::chrono::milliseconds elapsed_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

TEST(UpnpSleepMs, SleepsTheWholeSecondsAndTheRemainder) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(upnp_sleep_ms(1500), 0);
  // At least the whole time: neither the seconds nor the remainder are lost.
  EXPECT_GE(elapsed_since(start).count(), 1500);
  EXPECT_LT(elapsed_since(start).count(), 60000);
}

TEST(UpnpSleepMs, ZeroReturnsAtOnceAndNegativeFails) {
  EXPECT_EQ(upnp_sleep_ms(0), 0);
  errno = 0;
  EXPECT_EQ(upnp_sleep_ms(-1), -1);
  EXPECT_EQ(errno, EINVAL);
}

// A handler has to be installed even though it does nothing: by default SIGUSR1 ends the process,
// and an ignored signal would not interrupt the sleep.
void ignore_signal(int /*signal*/) {}

TEST(UpnpSleepMs, ASignalEndsTheSleepEarly) {
  struct sigaction handler {};
  handler.sa_handler = ignore_signal;
  sigemptyset(&handler.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &handler, &previous), 0);

  // The signal is sent again and again until the sleep has ended, so that one of them comes
  // while it sleeps.
  std::atomic<bool> woken{false};
  // Taken here because inside the lambda pthread_self would name the sender.
  const pthread_t sleeper = pthread_self();
  std::thread sender([&] {
    while (!woken) {
      pthread_kill(sleeper, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const int result = upnp_sleep_ms(30000);
  // Saved at once, since the join and the calls after it may change errno.
  const int error = errno;
  woken = true;
  // The sender must have stopped before the old handling returns, or a late signal could meet the
  // default action and end the process.
  sender.join();
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_EQ(result, -1);
  EXPECT_EQ(error, EINTR);
  EXPECT_LT(elapsed_since(start).count(), 20000);
}

// 2147483 s and 647000 us make 2147483647 ms, the largest 32-bit count. One more millisecond wraps
// to the smallest, and 4294967296 ms, which is 2 to the power of 32, wraps to 0.
TEST(UpnpClockMsBetween, CutsToMillisecondsAndWrapsAt32Bits) {
  struct Case {
    upnp_time_of_day then;
    upnp_time_of_day now;
    std::int32_t expected;
  } cases[] = {
      {{0, 0}, {1, 500000}, 1500},
      {{10, 999}, {10, 1999}, 1},   // 10.000 to 10.001
      {{10, 1000}, {10, 1999}, 0},  // both 10.001
      {{10, 999999}, {11, 0}, 1},   // 10.999 to 11.000
      {{100, 0}, {99, 0}, -1000},   // the clock was set back
      {{0, 0}, {2147483, 647000}, 2147483647},
      {{0, 0}, {2147483, 648000}, -2147483647 - 1},  // about 24.8 days
      {{0, 0}, {4294967, 296000}, 0},
      {{1700000000, 0}, {1700000001, 250000}, 1250},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upnp_clock_ms_between(c.then, c.now), c.expected)
        << c.then.seconds << "." << c.then.microseconds << " " << c.now.seconds << "."
        << c.now.microseconds;
  }
}

TEST(UpnpClockMs, FirstCallIsZeroThenItCounts) {
  // No other test reads the clock, so the first run of this test makes the first call.
  static bool first_run = true;
  // When the tests are repeated in one process this is no longer 0, so the count below is taken as
  // a difference.
  const std::int32_t first = upnp_clock_ms();
  if (first_run) {
    EXPECT_EQ(first, 0);
  }
  first_run = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::int32_t counted = upnp_clock_ms() - first;
  EXPECT_GE(counted, 30);
  EXPECT_LT(counted, 60000);
}

// The calendar time of `hour`:`minute`:`second` local time on 15 January 2021.
std::int64_t local_time(int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = 121;
  local.tm_mon = 0;
  local.tm_mday = 15;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applies.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// The size includes the terminating null: 5 bytes hold "09:0" and 1 byte holds only the null. The
// returned length stays 8 throughout, even with no area at all.
TEST(UpnpTimeText, WritesTheLocalTimeOfDay) {
  struct Case {
    int hour, minute, second;
    std::size_t size;
    const char* expected;
  } cases[] = {
      {9, 5, 7, 16, "09:05:07"}, {0, 0, 0, 16, "00:00:00"}, {23, 59, 59, 16, "23:59:59"},
      {9, 5, 7, 9, "09:05:07"},  {9, 5, 7, 5, "09:0"},      {9, 5, 7, 1, ""},
  };
  for (const Case& c : cases) {
    char area[16] = "untouched";
    EXPECT_EQ(upnp_time_text(local_time(c.hour, c.minute, c.second), area, c.size), 8);
    EXPECT_STREQ(area, c.expected) << c.hour << ":" << c.minute << ":" << c.second << " " << c.size;
  }
  EXPECT_EQ(upnp_time_text(local_time(9, 5, 7), nullptr, 0), 8);
}

}  // namespace
