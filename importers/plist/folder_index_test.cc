/*
 * Checks adding, finding and clearing on one shared index, so each expectation rests on the adds
 * before it.
 */
#include "importers/plist/folder_index.h"

#include <gtest/gtest.h>

namespace {

TEST(FolderIndex, FindsLastAddedAndPassesOverMissingIds) {
  folder_index index;
  folder_index_add(index, "P1", std::nullopt, "first");
  // Replaces the whole entry, parent id included.
  folder_index_add(index, "P1", "F", "second");
  folder_index_add(index, std::nullopt, "X", "no id");
  // Unlike a missing id, an empty one is an ordinary key.
  folder_index_add(index, "", std::nullopt, "empty id");
  const folder_entry* p1 = folder_index_find(index, "P1");
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1->name, "second");
  EXPECT_EQ(p1->parent_id, "F");
  EXPECT_EQ(folder_index_find(index, "p1"), nullptr);
  ASSERT_NE(folder_index_find(index, ""), nullptr);
  EXPECT_EQ(folder_index_find(index, "")->name, "empty id");
  // Destroys the entries, so p1 must not be read after this.
  folder_index_clear(index);
  EXPECT_EQ(folder_index_find(index, "P1"), nullptr);
}

}  // namespace
