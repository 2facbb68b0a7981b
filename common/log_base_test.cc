#include "common/log.h"

#include <string>

#include <gtest/gtest.h>

#include "common/log_plistfeed.h"
#include "tests/log_capture.h"
#include "tests/test_util.h"

namespace {

// plistfeed-base leaves the time stamp out while the log has no stream: after a log file
// could not be opened, its lines go to standard output without one.
TEST(UpnpLogBase, NoTimeStampWithoutLogStream) {
  scratch_dir dir;
  const scoped_log log;
  upnp_log_open((dir / "missing/plugin.log").c_str());
  upnp_log_set_mask(LOG_PLUGIN);
  EXPECT_EQ(capture_stdout([] { upnp_log(1, LOG_PLUGIN, "lost\n"); }), "[Problem]PLUGIN:lost\n");

  upnp_log_open(nullptr);
  EXPECT_EQ(mask_timestamps(capture_stdout([] { upnp_log(0, LOG_PLUGIN, "here\n"); })),
            "TIME PLUGIN:here\n");
}

}  // namespace
