/*
 * Builds small folder indexes and checks both forms of folder_path_name on them: the full walk up
 * the parents, and the one that keeps finished walks in a folder_names. The id argument is passed
 * in and out, so the tests check the id where the walk stopped as well as the name. The full walk
 * is pinned by fixed examples first, then serves as the reference for the keeping form.
 */
#include "importers/plist/playlists_writer.h"

#include <random>
#include <string>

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

  // An id without entry ends the walk at once, so the name is empty and the id stays as it was.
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
  // The walk goes C, A, B and back to A, which is already visited: each name was added once, and
  // the id is left at A.
  std::string c = "C";
  EXPECT_EQ(folder_path_name(folders, c), "b/a/c");
  EXPECT_EQ(c, "A");
}

TEST(FolderPathName, SkipsNamelessFoldersAndCutsAt1023Bytes) {
  folder_index folders;
  folder_index_add(folders, "TOP", std::nullopt, std::string(600, 't'));
  // MID adds neither a name nor a "/", so the joined text is 600 + 1 + 600 = 1201 bytes; the cut
  // drops the end of the leaf's name.
  folder_index_add(folders, "MID", "TOP", std::nullopt);
  folder_index_add(folders, "LEAF", "MID", std::string(600, 'l'));
  std::string id = "LEAF";
  const std::string name = folder_path_name(folders, id);
  EXPECT_EQ(name.size(), 1023u);
  EXPECT_EQ(name, (std::string(600, 't') + "/" + std::string(600, 'l')).substr(0, 1023));
}

// The walks kept from one id to the next give what walking each id in full gives, on
// random folder trees with cycles, self-parents, missing parents, unnamed and empty-named
// entries and names long enough to be cut.
TEST(FolderPathName, KeptWalksGiveTheFullWalksResults) {
  std::mt19937 random(20261221);
  for (int round = 0; round < 300; ++round) {
    folder_index folders;
    const int count = 1 + static_cast<int>(random() % 40);
    auto id_of = [](int i) {
      std::string id = "P";
      id += std::to_string(i);
      return id;
    };
    for (int i = 0; i < count; ++i) {
      std::optional<std::string> parent;
      const unsigned kind = random() % 10;
      if (kind < 6) parent = id_of(static_cast<int>(random() % static_cast<unsigned>(count)));
      if (kind == 6) parent = id_of(count + 5);  // names nothing
      if (kind == 7) parent = id_of(i);          // itself
      std::optional<std::string> name;
      const unsigned naming = random() % 8;
      if (naming < 5) name = std::to_string(i);
      if (naming == 5) name = "";
      if (naming == 6) name = std::string(300 + random() % 400, static_cast<char>('a' + i % 26));
      folder_index_add(folders, id_of(i), parent, name);
    }
    folder_names names;
    for (int k = 0; k < 3 * count; ++k) {
      // The last two ids of this range have no entry. With three probes per folder, many starts
      // meet walks already kept.
      const std::string start = id_of(static_cast<int>(random() % static_cast<unsigned>(count + 2)));
      std::string full_id = start;
      std::string kept_id = start;
      const std::string full = folder_path_name(folders, full_id);
      EXPECT_EQ(folder_path_name(folders, kept_id, names), full) << round << " " << start;
      EXPECT_EQ(kept_id, full_id) << round << " " << start;
    }
  }
}

TEST(FolderPathName, DeepNestingCostsOneStepPerFolder) {
  // 20,000 folders, each inside the one before: every playlist of them named by its path.
  folder_index folders;
  constexpr int kDepth = 20000;
  folder_index_add(folders, "0", std::nullopt, "f");
  for (int i = 1; i < kDepth; ++i) {
    folder_index_add(folders, std::to_string(i), std::to_string(i - 1), "f");
  }
  folder_names names;
  std::string name;
  // Going from the outermost folder inward, each id finds its parent's walk kept and adds just
  // one; full walks would take about 200 million steps.
  for (int i = 0; i < kDepth; ++i) {
    std::string id = std::to_string(i);
    name = folder_path_name(folders, id, names);
    EXPECT_EQ(id, "0");
  }
  EXPECT_EQ(name.size(), 1023u);
  EXPECT_EQ(names.walks.size(), static_cast<std::size_t>(kDepth));
}

}  // namespace
