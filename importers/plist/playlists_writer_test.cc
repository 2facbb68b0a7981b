#include "importers/plist/playlists_writer.h"

#include <gtest/gtest.h>

namespace {

TEST(FolderPathName, PutsEnclosingFolderNamesInFront) {
  folder_index folders;
  folder_index_add(folders, "T", std::nullopt, "Trips");
  folder_index_add(folders, "S", "T", "Summer");
  folder_index_add(folders, "R", "S", "Road");
  std::string id = "R";
  EXPECT_EQ(folder_path_name(folders, id), "Trips/Summer/Road");
  EXPECT_EQ(id, "T");

  std::string unknown = "nope";
  EXPECT_EQ(folder_path_name(folders, unknown), "");
  EXPECT_EQ(unknown, "nope");
}

TEST(FolderPathName, StopsAtSelfParentAndCycles) {
  folder_index folders;
  folder_index_add(folders, "SELF", "SELF", "Self");
  folder_index_add(folders, "A", "B", "a");
  folder_index_add(folders, "B", "A", "b");
  folder_index_add(folders, "C", "A", "c");
  std::string self = "SELF";
  EXPECT_EQ(folder_path_name(folders, self), "Self");
  std::string c = "C";
  EXPECT_EQ(folder_path_name(folders, c), "b/a/c");
  EXPECT_EQ(c, "A");
}

TEST(FolderPathName, SkipsNamelessFoldersAndCutsAt1023Bytes) {
  folder_index folders;
  folder_index_add(folders, "TOP", std::nullopt, std::string(600, 't'));
  folder_index_add(folders, "MID", "TOP", std::nullopt);
  folder_index_add(folders, "LEAF", "MID", std::string(600, 'l'));
  std::string id = "LEAF";
  const std::string name = folder_path_name(folders, id);
  EXPECT_EQ(name.size(), 1023u);
  EXPECT_EQ(name, (std::string(600, 't') + "/" + std::string(600, 'l')).substr(0, 1023));
}

}  // namespace
