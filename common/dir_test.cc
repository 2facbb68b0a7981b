/*
 * Checks directory iteration and file removal on real directories built under a scratch_dir. The
 * walk helper steps an iterator to its end and gathers the entries in a map, so whole directories
 * compare without regard to the system's order. Other tests hold a single iterator to look at its
 * path texts or to close it early.
 */
#include "common/dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/test_util.h"

namespace {

struct entry {
  std::string full_path;
  int is_directory;
  int is_link;
  bool operator==(const entry&) const = default;
};

// Walks the whole directory; the entries by name.
std::map<std::string, entry> walk(const char* path) {
  std::map<std::string, entry> entries;
  // The step takes the iterator by value, leaving `dir` empty until the result is assigned; at the
  // end the record is already freed and `dir` is null.
  for (upnp_dir_ptr dir = upnp_dir_open(path); dir; dir = upnp_dir_next(std::move(dir))) {
    entries[dir->name] = entry{dir->full_path, dir->is_directory, dir->is_link};
  }
  return entries;
}

TEST(UpnpDirOpen, RefusesTheProcessFileSystemOnly) {
  scratch_dir dir;
  const std::string not_proc = dir / "proc";
  make_dir(not_proc);
  // Without a visible entry this directory would give null like the refused ones, and the test
  // could not tell them apart.
  write_file(not_proc + "/status", "x");
  // Only the first five characters count, so "/processes" is refused as well, while a "proc"
  // deeper in the path is not.
  struct Case {
    const char* path;
    bool opens;
  } cases[] = {
      {"/proc", false},         {"/proc/", false},     {"/proc/1", false},
      {"/proc/self/fd", false}, {"/processes", false}, {not_proc.c_str(), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<bool>(upnp_dir_open(c.path)), c.opens) << c.path;
}

TEST(UpnpDirOpen, GivesNoneWithoutAVisibleEntry) {
  scratch_dir dir;
  make_dir(dir / "empty");
  make_dir(dir / "hidden-only/lost+found");
  write_file(dir / "hidden-only/.profile", "x");
  make_dir(dir / "hidden-only/.cache");
  write_file(dir / "file", "x");
  const std::string empty = dir / "empty";
  const std::string hidden_only = dir / "hidden-only";
  const std::string file = dir / "file";
  const std::string missing = dir / "missing";
  const std::string too_long = dir / std::string(300, 'd');  // a name longer than the system takes
  // The empty and the hidden-only directory do open, and the first step then finds nothing; the
  // other paths fail before that. The cast gives the list a single element type.
  for (const char* path : {static_cast<const char*>(nullptr), empty.c_str(), hidden_only.c_str(),
                           file.c_str(), missing.c_str(), too_long.c_str()}) {
    EXPECT_FALSE(upnp_dir_open(path)) << (path ? path : "null");
  }
}

TEST(UpnpDirNext, YieldsVisibleEntriesWithTheirKind) {
  scratch_dir dir;
  write_file(dir / ".hidden", "x");
  // Hidden by its first dot, whereas lost+found is matched as a whole name, so lost+found.old
  // stays visible.
  write_file(dir / "...", "x");
  make_dir(dir / "lost+found");
  write_file(dir / "lost+found.old", "x");
  write_file(dir / "a", "x");
  make_dir(dir / "b");
  ASSERT_EQ(symlink((dir / "b").c_str(), (dir / "to-b").c_str()), 0);
  ASSERT_EQ(symlink((dir / "a").c_str(), (dir / "to-a").c_str()), 0);
  // With no target the status call that follows links fails, which leaves is_directory at 0 while
  // is_link is still 1.
  ASSERT_EQ(symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);

  const std::map<std::string, entry> expected = {
      {"a", {dir / "a", 0, 0}},
      {"b", {dir / "b", 1, 0}},
      {"lost+found.old", {dir / "lost+found.old", 0, 0}},
      {"to-b", {dir / "to-b", 1, 1}},
      {"to-a", {dir / "to-a", 0, 1}},
      {"dangling", {dir / "dangling", 0, 1}},
  };
  EXPECT_EQ(walk(dir.path.c_str()), expected);
}

TEST(UpnpDirOpen, RemovesOneTrailingSlash) {
  scratch_dir dir;
  write_file(dir / "a", "x");
  // Only one slash goes: "//" leaves one on the directory path and joining adds another, hence
  // "//a".
  struct Case {
    const char* suffix;
    std::string directory_path;
    std::string full_path;
  } cases[] = {
      {"", dir.path, dir / "a"},
      {"/", dir.path, dir / "a"},
      {"//", dir.path + "/", dir.path + "//a"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path + c.suffix;
    upnp_dir_ptr it = upnp_dir_open(path.c_str());
    ASSERT_TRUE(it) << path;
    EXPECT_EQ(it->directory_path, c.directory_path) << path;
    EXPECT_EQ(it->full_path, c.full_path) << path;
    EXPECT_EQ(it->name, "a");
    EXPECT_FALSE(upnp_dir_next(std::move(it)));
  }
}

TEST(UpnpDirOpen, RootAndEmptyPathGiveSlashAndName) {
  const std::map<std::string, entry> root = walk("/");
  ASSERT_FALSE(root.empty());
  // Removing the root's only slash leaves an empty directory path, so just the joining slash comes
  // before the name.
  for (const auto& [name, e] : root) EXPECT_EQ(e.full_path, "/" + name);
  EXPECT_EQ(walk(""), root);
}

TEST(UpnpDirOpen, KeepsPathsLongerThanAnyFixedAreaWhole) {
  scratch_dir dir;
  std::string deep = dir.path;
  // Nine parts of 251 bytes make 2259, which passes the 2100 asked for below whatever the scratch
  // path's length.
  for (int i = 0; i < 9; ++i) deep += "/" + std::string(250, static_cast<char>('a' + i));
  const std::string name(250, 'z');
  make_dir(deep);
  write_file(deep + "/" + name, "x");
  ASSERT_GT(deep.size(), 2100u);

  upnp_dir_ptr it = upnp_dir_open(deep.c_str());
  ASSERT_TRUE(it);
  EXPECT_EQ(it->directory_path, deep);
  EXPECT_EQ(it->full_path, deep + "/" + name);
  EXPECT_EQ(it->name, name);
  EXPECT_EQ(it->is_directory, 0);
  it.reset();

  upnp_dir_delete_files(deep.c_str());
  EXPECT_FALSE(file_exists(deep + "/" + name));
  EXPECT_TRUE(file_exists(deep));
}

TEST(UpnpDirNext, StopsEarlyOrOnNone) {
  scratch_dir dir;
  write_file(dir / "a", "x");
  write_file(dir / "b", "x");
  EXPECT_FALSE(upnp_dir_next(nullptr));
  upnp_dir_ptr it = upnp_dir_open(dir.path.c_str());
  ASSERT_TRUE(it);
  // release() gives up ownership first; otherwise the unique_ptr would close the same record
  // again.
  upnp_dir_close(it.release());  // the sanitizer build shows anything left behind
  upnp_dir_close(nullptr);
}

TEST(UpnpDirDeleteFiles, RemovesFilesAndLeavesDirectoriesAndHiddenEntries) {
  scratch_dir dir;
  const std::string target = dir / "target";
  // Lies outside d, so its survival shows that the link was removed and not what it names.
  write_file(target, "kept");
  make_dir(dir / "d");
  write_file(dir / "d/one", "1");
  write_file(dir / "d/two", "2");
  write_file(dir / "d/.hidden", "h");
  make_dir(dir / "d/sub");
  write_file(dir / "d/sub/inner", "i");
  make_dir(dir / "d/lost+found");
  ASSERT_EQ(symlink(target.c_str(), (dir / "d/link").c_str()), 0);

  upnp_dir_delete_files((dir / "d").c_str());
  for (const char* gone : {"d/one", "d/two", "d/link"})
    EXPECT_FALSE(file_exists(dir / gone)) << gone;
  // The iterator skips .hidden and lost+found; it does visit sub, but the system refuses to unlink
  // a directory, so inner stays too.
  for (const char* kept : {"d/.hidden", "d/sub/inner", "d/lost+found"}) {
    EXPECT_TRUE(file_exists(dir / kept)) << kept;
  }
  EXPECT_EQ(read_file(target), "kept");
  upnp_dir_delete_files(nullptr);
}

}  // namespace
