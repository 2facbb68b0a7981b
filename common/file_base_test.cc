#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/file.h"
#include "common/log.h"
#include "tests/test_util.h"

namespace {

TEST(UpnpFileOpenWrite, CreatesOwnerOnlyFilesAndFailsSilently) {
  scratch_dir dir;
  const mode_t old_mask = umask(0);
  upnp_file_ptr file = upnp_file_open_write((dir / "f").c_str());
  umask(old_mask);
  ASSERT_TRUE(file);
  struct stat status {};
  ASSERT_EQ(stat((dir / "f").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  // Even with the system category enabled a failed open writes nothing to the log.
  const std::string unreachable = dir / "no/such/dir/f";
  upnp_log_open(nullptr);
  upnp_log_set_mask(LOG_SYSTEM);
  for (const char* path : {static_cast<const char*>(nullptr), unreachable.c_str()}) {
    EXPECT_EQ(capture_stdout([&] { EXPECT_FALSE(upnp_file_open_write(path)); }), "");
  }
  upnp_log_set_mask(0);
}

}  // namespace
