/*
 * Runs path_join_sanitized through a table and mkdir_parents on real directories. As mkdir_parents
 * returns nothing, its tests build paths under a scratch_dir and then ask the file system what
 * exists.
 */
#include "common/textutil.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/test_util.h"

// What radiofeed does otherwise than plistfeed, and its mkdir_parents; the shared cases are
// in textutil_test.cc.

namespace {

// False also when stat fails, so a missing path and a plain file give the same answer.
bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(PathJoinSanitized, ReplacesAmpersandAndBytesFromEightyUp) {
  struct Case {
    const char* name;
    const char* joined;
  } cases[] = {
      {"R&B", "/share/R_B"},
      {"\xC3\xA9", "/share/__"},
      {"AC/DC: Live?", "/share/AC_DC_ Live_"},
      {"Rock & Roll", "/share/Rock _ Roll"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_join_sanitized("/share", c.name), c.joined) << c.name;
  }
}

TEST(MkdirParents, CreatesEveryDirectoryBeforeFileName) {
  scratch_dir dir;
  mkdir_parents((dir / "srv/music/new/list.txt").c_str());
  EXPECT_TRUE(is_dir(dir / "srv"));
  EXPECT_TRUE(is_dir(dir / "srv/music"));
  EXPECT_TRUE(is_dir(dir / "srv/music/new"));
  EXPECT_FALSE(file_exists(dir / "srv/music/new/list.txt"));
}

TEST(MkdirParents, GoesOnPastExistingAndImpossibleDirectories) {
  scratch_dir dir;
  make_dir(dir / "srv");
  write_file(dir / "file", "x");
  // The slash at the end makes b a directory to create; without it b would count as the file name.
  mkdir_parents((dir / "srv/a/b/").c_str());
  EXPECT_TRUE(is_dir(dir / "srv/a/b"));
  // Here "file" is a plain file, so no directory can be made at or below it, and the walk still
  // has to return normally.
  mkdir_parents((dir / "file/x/y").c_str());
  EXPECT_FALSE(file_exists(dir / "file/x"));
  mkdir_parents(nullptr);
}

// Twelve components of 101 bytes, slash included, add 1212 bytes, which passes 1024 whatever the
// scratch path is.
TEST(MkdirParents, UsesWholePathBeyondOneKilobyte) {
  scratch_dir dir;
  std::string path = dir.path;
  const std::string component(100, 'd');
  for (int i = 0; i < 12; ++i) path += "/" + component;
  ASSERT_GT(path.size(), 1024u);
  mkdir_parents((path + "/list.txt").c_str());
  EXPECT_TRUE(is_dir(path));
  EXPECT_FALSE(file_exists(path + "/list.txt"));
}

TEST(MkdirParents, CreatesWithModeUnderFileModeMask) {
  scratch_dir dir;
  {
    const scoped_umask usual_mask(022);
    mkdir_parents((dir / "m/x").c_str());
  }
  struct stat st;
  ASSERT_EQ(stat((dir / "m").c_str(), &st), 0);
  // The requested mode 0777 loses the bits of the mask 022, which leaves 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

}  // namespace
