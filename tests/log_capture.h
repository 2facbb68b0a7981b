#pragma once

// Test helper of the services tests: runs code with the log going to a scratch file.

#include <cstdint>
#include <functional>
#include <string>

#include "common/log.h"
#include "tests/test_util.h"

// Runs `body` with the log on a file of a fresh scratch directory and the category mask
// `mask`, then puts the log back on standard output with the mask 0. Returns what was
// logged, with every time stamp replaced by "TIME ".
inline std::string logged_lines(std::uint32_t mask, const std::function<void()>& body) {
  scratch_dir dir;
  const std::string path = dir / "services.log";
  upnp_log_open(path.c_str());
  upnp_log_set_mask(mask);
  body();
  upnp_log_close();
  upnp_log_open(nullptr);
  upnp_log_set_mask(0);
  return mask_timestamps(read_file(path));
}
