/*
 * Checks that both ways of opening for writing create files with mode 0644, and that releasing a
 * handle frees it while its descriptor stays usable.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/file.h"
#include "tests/test_util.h"

namespace {

TEST(UpnpFileOpenWrite, CreatesFilesReadableByAll) {
  scratch_dir dir;
  upnp_file_ptr file;
  int fd = -1;
  {
    const scoped_umask no_mask(0);
    file = upnp_file_open_write((dir / "handle").c_str());
    fd = upnp_fd_open_write((dir / "descriptor").c_str());
  }
  EXPECT_TRUE(file);
  EXPECT_GE(fd, 0);
  upnp_fd_close(fd);
  EXPECT_EQ(permissions_of(dir / "handle"), 0644u);
  EXPECT_EQ(permissions_of(dir / "descriptor"), 0644u);
}

TEST(UpnpFileRelease, FreesTheHandleAndLeavesTheDescriptorOpen) {
  scratch_dir dir;
  upnp_file_ptr file = upnp_file_open_write((dir / "f").c_str());
  ASSERT_TRUE(file);
  EXPECT_EQ(upnp_file_write(file.get(), "ab", 2), 2);
  // Nodes with and without a block; the sanitizer build shows anything left behind.
  file->blocks = new upnp_file_block{std::make_unique<char[]>(32), nullptr};
  file->blocks = new upnp_file_block{nullptr, file->blocks};
  // Copied before the release, because the handle can no longer be read afterwards.
  const int descriptor = file->descriptor;
  upnp_file_release(file.release());

  ASSERT_NE(fcntl(descriptor, F_GETFD), -1);
  // The descriptor keeps its offset of 2, so "cd" lands behind "ab" and the file holds "abcd".
  EXPECT_EQ(write(descriptor, "cd", 2), 2);
  EXPECT_EQ(close(descriptor), 0);
  EXPECT_EQ(read_file(dir / "f"), "abcd");
  upnp_file_release(nullptr);
}

}  // namespace
