#pragma once

// Test helpers for code that logs: a guard that puts the process-wide log in its starting
// state around a test, and running code with the log going to a scratch file.

#include <cstdint>
#include <functional>
#include <string>

#include "common/log.h"
#include "tests/test_util.h"

// Puts the process-wide log on standard output with the category mask `mask` and no echo of
// failures (a log file of an earlier test is closed, its path forgotten), and back to that
// with the mask 0 when it goes out of scope, so that no test leaves the log to the next one.
struct scoped_log {
  explicit scoped_log(std::uint32_t mask = 0) { reset(mask); }
  ~scoped_log() { reset(0); }
  scoped_log(const scoped_log&) = delete;
  scoped_log& operator=(const scoped_log&) = delete;
  // Puts the log on standard output with the mask `mask` now.
  void reset(std::uint32_t mask) {
    upnp_log_open(nullptr);
    upnp_log_set_mask(mask);
    upnp_log_echo_failures(false);
  }
};

// Runs `body` with the log on a file of a fresh scratch directory and the category mask
// `mask`, then puts the log back on standard output with the mask 0. Returns what was
// logged, with every time stamp replaced by "TIME ".
inline std::string logged_lines(std::uint32_t mask, const std::function<void()>& body) {
  scratch_dir dir;
  const std::string path = dir / "services.log";
  const scoped_log log;
  upnp_log_open(path.c_str());
  upnp_log_set_mask(mask);
  body();
  upnp_log_close();
  return mask_timestamps(read_file(path));
}
