/*
 * Checks the mode bits of a file created by opening for writing, and that failed opens print
 * nothing on standard output.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/file.h"
#include "common/log.h"
#include "tests/log_capture.h"
#include "tests/test_util.h"

namespace {

TEST(UpnpFileOpenWrite, CreatesOwnerOnlyFilesAndFailsSilently) {
  scratch_dir dir;
  upnp_file_ptr file;
  {
    // The umask is cleared around the open alone, so the 0600 that stat finds is exactly what the
    // open asked for.
    const scoped_umask no_mask(0);
    file = upnp_file_open_write((dir / "f").c_str());
  }
  ASSERT_TRUE(file);
  struct stat status {};
  ASSERT_EQ(stat((dir / "f").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  // Even with the system category enabled a failed open writes nothing to the log.
  const std::string unreachable = dir / "no/such/dir/f";
  const scoped_log log(LOG_SYSTEM);
  for (const char* path : {static_cast<const char*>(nullptr), unreachable.c_str()}) {
    EXPECT_EQ(capture_stdout([&] { EXPECT_FALSE(upnp_file_open_write(path)); }), "");
  }
}

}  // namespace
