/*
 * Checks the radiofeed writer through what it returns and what it leaves in a file or on standard
 * output. Time stamps differ from run to run, so whole lines are compared after mask_timestamps
 * has put TIME in their place. The log is one per process, so the tests that depend on its mask or
 * file set them first.
 */
#include "common/log_radiofeed.h"
#include "common/log_lock.h"

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "tests/log_capture.h"
#include "tests/test_util.h"

namespace {

// With only PLUGIN enabled, a SYSTEM line passes at levels 2 and 4 but not at 1 or 5. PLUGIN |
// SYSTEM fails at level 1 because one bit is missing, and mask 0 refuses even level 2.
TEST(UpnpLogCheck, PassesProblemLevelsOnAnyMask) {
  struct Case {
    std::uint32_t mask;
    std::uint32_t category;
    int level;
    int passes;
  } cases[] = {
      {LOG_PLUGIN, LOG_SYSTEM, 1, 0}, {LOG_PLUGIN, LOG_SYSTEM, 2, 1}, {LOG_PLUGIN, LOG_SYSTEM, 4, 1},
      {LOG_PLUGIN, LOG_SYSTEM, 5, 0}, {LOG_PLUGIN, LOG_PLUGIN, 1, 1}, {LOG_PLUGIN, LOG_PLUGIN, 0, 1},
      {0, LOG_PLUGIN, 2, 0},          {0, 0, 1, 0},
      {LOG_PLUGIN, LOG_PLUGIN | LOG_SYSTEM, 1, 0},
  };
  const scoped_log log;
  for (const Case& c : cases) {
    upnp_log_set_mask(c.mask);
    EXPECT_EQ(upnp_log_check(c.category, c.level), c.passes)
        << c.mask << " " << c.category << " " << c.level;
  }
}

TEST(UpnpLogText, WritesStampMessageAndNewline) {
  scratch_dir dir;
  const scoped_log reset;
  upnp_log_open((dir / "log").c_str());
  upnp_log_set_mask(LOG_PLUGIN);
  upnp_log_text(0, "LOG_PLUGIN:shoutcast: reading %s...", "Rock");
  upnp_log_text(0, "%s", std::string(10000, 'x').c_str());
  upnp_log_close();
  const std::string log = read_file(dir / "log");
  // No "***** LOG INIT *****" in this program: the file starts with the first line.
  ASSERT_TRUE(std::regex_search(log, std::regex("^[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} LOG_PLUGIN")));
  // The first line's end splits the file, so the cut line can be measured by the bytes that
  // follow.
  const std::size_t first_end = log.find('\n');
  EXPECT_EQ(mask_timestamps(log.substr(0, first_end + 1)),
            "TIME LOG_PLUGIN:shoutcast: reading Rock...\n");
  // A long message is cut where the 8192-byte area ends: 8191 bytes and the newline.
  EXPECT_EQ(log.size() - (first_end + 1), 8192u);
  EXPECT_EQ(log.back(), '\n');
}

TEST(UpnpLogConsole, CutsTo8189BytesAndEndsWithNewline) {
  const scoped_log log;
  const std::string out =
      capture_stdout([] { upnp_log_console(0, "%s", std::string(10000, 'y').c_str()); });
  // 8189 bytes of stamp and text plus the newline, two fewer than the longest line in the log
  // file.
  EXPECT_EQ(out.size(), 8190u);
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(mask_timestamps(capture_stdout([] { upnp_log_console(0, "hello %d", 7); })),
            "TIME hello 7\n");
  upnp_log_close();
}

TEST(UpnpLogTimestamp, FillsThirteenCharacters) {
  char stamp[32];
  EXPECT_EQ(upnp_log_timestamp(stamp, sizeof stamp), 13);
  EXPECT_TRUE(std::regex_match(stamp, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} ")));
  char small[5];
  // snprintf reports the 13 it needed even though 5 bytes hold only four characters and the
  // terminator.
  EXPECT_EQ(upnp_log_timestamp(small, sizeof small), 13);
  EXPECT_EQ(std::string(small).size(), 4u);
}

TEST(UpnpLogText, LinesFromSeveralThreadsStayWhole) {
  scratch_dir dir;
  const scoped_log reset;
  upnp_log_open((dir / "log").c_str());
  // Only the process's first open creates the lock, and earlier tests closed the log.
  upnp_log_lock_init();
  upnp_log_set_mask(LOG_PLUGIN);
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each thread has its own letter and length, such as 300 times 'c' for thread 2, so a mixed
      // line matches no thread's body.
      const std::string body(200 + t * 50, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) upnp_log_text(0, "LOG_PLUGIN:%d:%s", t, body.c_str());
    });
  }
  // The writers must be done before the close takes the stream away from them.
  for (std::thread& thread : threads) thread.join();
  upnp_log_close();

  const std::string log = mask_timestamps(read_file(dir / "log"));
  std::size_t start = 0;
  int lines = 0;
  while (start < log.size()) {
    const std::size_t end = log.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = log.substr(start, end - start);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex("TIME LOG_PLUGIN:([0-7]):([a-h]+)"))) << line;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(m[2].str(), std::string(200 + t * 50, static_cast<char>('a' + t)));
    ++lines;
    start = end + 1;
  }
  // 8 threads times 300 lines make 2400, so a lost line shows here.
  EXPECT_EQ(lines, kThreads * kLines);
}

TEST(UpnpLogLock, ExistsFromFirstOpenToClose) {
  // Lock and unlock are harmless with or without the lock.
  upnp_log_lock_destroy();
  upnp_log_lock();
  upnp_log_unlock();
  upnp_log_lock_init();
  upnp_log_lock();
  upnp_log_unlock();
  // Unlocked by now, as a std::mutex must be when it is destroyed.
  upnp_log_lock_destroy();
}

}  // namespace
