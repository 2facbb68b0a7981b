#include "importers/plist/track_index.h"

#include <gtest/gtest.h>

namespace {

TEST(TrackIndex, FindsFirstAddedAmongEqualIds) {
  track_index index;
  track_index_add(index, "/a.mp3", "A", 7);
  track_index_add(index, "/b.mp3", "B", 7);
  track_index_add(index, std::nullopt, "", 3);
  const track_entry* seven = track_index_find(index, 7);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->location, "/a.mp3");
  EXPECT_EQ(seven->title, "A");
  const track_entry* three = track_index_find(index, 3);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->location, std::nullopt);
  EXPECT_EQ(three->title, "");
  EXPECT_EQ(track_index_find(index, 4), nullptr);
  track_index_clear(index);
  EXPECT_EQ(track_index_find(index, 7), nullptr);
}

}  // namespace
