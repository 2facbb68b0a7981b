/*
 * Checks the iTunes writer and the set-up operations through captured standard output and files in
 * scratch directories. Lines are compared with their stamps masked; where nothing may be written,
 * the output is compared with the empty string. The log is one per process, so the tests set up
 * the mask and path they depend on.
 */
#include "common/log.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "common/log_plistfeed.h"
#include "tests/log_capture.h"
#include "tests/test_util.h"

namespace {

TEST(UpnpLog, FiltersBySeverityAndCategory) {
  // Severity 5 with category 3 yields a bare message: neither value has a word, yet a severity
  // above 0 passes on any mask but 0.
  struct Case {
    std::uint32_t mask;
    unsigned severity;
    std::uint32_t category;
    const char* expected;  // the line without its time stamp, or "" for nothing
  } cases[] = {
      {0, 2, LOG_PLUGIN, ""},
      {LOG_PLUGIN, 2, LOG_SYSTEM, "[ERROR]SYSTEM:m\n"},
      {LOG_PLUGIN, 1, LOG_HTTP, "[Problem]HTTP:m\n"},
      {LOG_PLUGIN, 0, LOG_PLUGIN, "PLUGIN:m\n"},
      {LOG_PLUGIN, 0, LOG_SYSTEM, ""},
      {LOG_PLUGIN, 0, 0, "m\n"},
      {LOG_PLUGIN, 0, LOG_PLUGIN | LOG_SYSTEM, ""},
      {LOG_PLUGIN, 5, 3, "m\n"},
      {0xFFFFFFFF, 0, LOG_CLIENT_DB, "CLIENT-DB:m\n"},
      {0xFFFFFFFF, 0, LOG_SCAN, "SCAN:m\n"},
  };
  scoped_log log;
  for (const Case& c : cases) {
    log.reset(c.mask);
    const std::string out = capture_stdout([&] { upnp_log(c.severity, c.category, "%s\n", "m"); });
    // A filtered line has no stamp either, so it cannot go through the comparison with TIME in
    // front.
    if (*c.expected == '\0') {
      EXPECT_EQ(out, "") << c.mask << " " << c.severity << " " << c.category;
    } else {
      EXPECT_EQ(mask_timestamps(out), std::string("TIME ") + c.expected)
          << c.mask << " " << c.severity << " " << c.category;
    }
  }
}

TEST(UpnpLog, TimeStampHasClockAndMilliseconds) {
  const scoped_log log(LOG_PLUGIN);
  const std::string out = capture_stdout([] { upnp_log(0, LOG_PLUGIN, "x\n"); });
  EXPECT_TRUE(std::regex_match(out, std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]:[0-9]{3} PLUGIN:x\n")))
      << out;
}

TEST(UpnpLog, CriticalGoesToStandardOutputToo) {
  scratch_dir dir;
  const scoped_log log;
  upnp_log_open((dir / "log").c_str());
  upnp_log_set_mask(LOG_PLUGIN);
  const std::string out = capture_stdout([] { upnp_log(3, LOG_PLUGIN, "disk %d\n", 7); });
  // One line feed comes from the message, the second from the printf around it. The log line below
  // carries no severity word.
  EXPECT_EQ(out, "!!! CRITICAL ERROR!!!\ndisk 7\n\n");
  upnp_log_close();
  EXPECT_EQ(mask_timestamps(read_file(dir / "log")), "***** LOG INIT *****\nTIME PLUGIN:disk 7\n");
}

TEST(UpnpLogEnabled, NeedsEveryBit) {
  const scoped_log log;
  upnp_log_set_mask(LOG_PLUGIN | LOG_HTTP);
  EXPECT_EQ(upnp_log_enabled(LOG_PLUGIN), 1);
  EXPECT_EQ(upnp_log_enabled(LOG_PLUGIN | LOG_HTTP), 1);
  EXPECT_EQ(upnp_log_enabled(LOG_PLUGIN | LOG_SYSTEM), 0);
  EXPECT_EQ(upnp_log_enabled(0), 1);
}

TEST(UpnpLogOpen, AppendsToFileAndKeepsPathAfterClose) {
  scratch_dir dir;
  const scoped_log log;
  const std::string path = dir / "plugin.log";
  write_file(path, "old\n");
  upnp_log_open(path.c_str());
  upnp_log_set_mask(LOG_PLUGIN);
  upnp_log(0, LOG_PLUGIN, "one\n");
  EXPECT_EQ(upnp_log_path(), path);
  upnp_log_close();
  EXPECT_EQ(upnp_log_path(), path);
  EXPECT_EQ(mask_timestamps(read_file(path)), "old\n***** LOG INIT *****\nTIME PLUGIN:one\n");

  // After the close lines go to standard output; a reset empties the stored file.
  EXPECT_NE(capture_stdout([] { upnp_log(0, LOG_PLUGIN, "two\n"); }), "");
  upnp_log_reset();
  upnp_log(0, LOG_PLUGIN, "three\n");
  upnp_log_close();
  // The reset emptied the file, wrote no INIT line and left the mask alone, as the line still
  // passes the filter.
  EXPECT_EQ(mask_timestamps(read_file(path)), "TIME PLUGIN:three\n");
}

TEST(UpnpLogOpen, UnopenableFileSendsLinesToStandardOutput) {
  scratch_dir dir;
  scoped_log log;
  const std::string path = dir / "missing/dir/plugin.log";
  upnp_log_open(path.c_str());
  upnp_log_set_mask(LOG_PLUGIN);
  EXPECT_EQ(upnp_log_path(), path);
  const std::string out = capture_stdout([] { upnp_log(0, LOG_PLUGIN, "here\n"); });
  // The stamp is expected here even without a stream; common/log_base_test.cc covers the variant
  // that leaves it out.
  EXPECT_EQ(mask_timestamps(out), "TIME PLUGIN:here\n");
  upnp_log_close();
  log.reset(0);
  EXPECT_EQ(upnp_log_path(), std::nullopt);
}

TEST(UpnpLogOpen, KeepsALongPathWhole) {
  const scoped_log log;
  // The path has 3013 characters; it need not open, since only the stored copy is compared.
  const std::string path = "/nonexistent/" + std::string(3000, 'p');
  upnp_log_open(path.c_str());
  EXPECT_EQ(upnp_log_path(), path);
}

TEST(UpnpLogClose, LeavesStandardOutputAlone) {
  const scoped_log log(LOG_PLUGIN);
  // The log goes to standard output here, and a line after the close must still reach it.
  upnp_log_close();
  const std::string out = capture_stdout([] { upnp_log(0, LOG_PLUGIN, "still\n"); });
  EXPECT_EQ(mask_timestamps(out), "TIME PLUGIN:still\n");
}

TEST(UpnpLogDump, LaysOutHeaderRulerAndRows) {
  const std::string ruler =
      "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"
      "      ================================================\n";
  const scoped_log log(LOG_PLUGIN);
  std::string data = "ABCDEFGHIJKLMNOPQ";
  const std::string zero = capture_stdout([&] { upnp_log_dump(0, LOG_PLUGIN, data.data(), 0); });
  EXPECT_EQ(mask_timestamps(zero), "TIME PLUGIN:DATA DUMP (0 Bytes) :\n      " + ruler + "\n");

  // SYSTEM is not in the mask; severity 1 lets the dump through. The 17th byte, Q, opens a second
  // row.
  const std::string seventeen =
      capture_stdout([&] { upnp_log_dump(1, LOG_SYSTEM, data.data(), 17); });
  const std::string row0 =
      "0000| 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  : ABCDEFGHIJKLMNOP\n";
  // 46 blanks after 51 fill the hex column to 48, and 15 after Q fill the text column to 16.
  const std::string row1 = "0010| 51" + std::string(46, ' ') + " : Q" + std::string(15, ' ') + "\n";
  EXPECT_EQ(mask_timestamps(seventeen),
            "TIME [Problem]SYSTEM:DATA DUMP (17 Bytes) :\n      " + ruler + row0 + row1 + "\n");

  // With severity 0 the filter drops the whole dump, ruler and rows included; null data writes
  // nothing even as an error.
  EXPECT_EQ(capture_stdout([&] { upnp_log_dump(0, LOG_SYSTEM, data.data(), 4); }), "");
  EXPECT_EQ(capture_stdout([&] { upnp_log_dump(2, LOG_SYSTEM, nullptr, 4); }), "");
}

TEST(UpnpLogHexLine, ShowsPrintableBytesOnly) {
  const unsigned char bytes[] = {0x41, 0x00, 0x7F, 0x20};
  char out[80];
  // 0x7F lies just above the printable range and becomes a dot; 0x20 is its lowest value and stays
  // a blank.
  EXPECT_EQ(std::string(upnp_log_hex_line(out, bytes, 4, sizeof out)),
            "41 00 7F 20 " + std::string(36, ' ') + " : A.. " + std::string(12, ' ') + "\n");
  char small[8];
  EXPECT_EQ(std::string(upnp_log_hex_line(small, bytes, 4, sizeof small)), "41 00 7");
}

}  // namespace
