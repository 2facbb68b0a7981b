#include "importers/plist/track_index.h"

#include <string>
#include <vector>

#include <cstdint>

#include <gtest/gtest.h>

namespace {

TEST(TrackIndex, FindsFirstAddedAmongEqualIds) {
  track_index index;
  track_index_add(index, "/a.mp3", "A", 7);
  track_index_add(index, "/b.mp3", "B", 7);
  track_index_add(index, std::nullopt, "", 3);
  const std::optional<track_entry> seven = track_index_find(index, 7);
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->location, "/a.mp3");
  EXPECT_EQ(seven->title, "A");
  const std::optional<track_entry> three = track_index_find(index, 3);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->location, std::nullopt);
  EXPECT_EQ(three->title, "");
  EXPECT_FALSE(track_index_find(index, 4));
  track_index_clear(index);
  EXPECT_FALSE(track_index_find(index, 7));
}

TEST(TrackIndex, FindsTracksAddedOutOfIdOrder) {
  track_index index;
  for (std::int32_t id : {50, 10, 30, 10, 20, 50}) {
    std::string location = "/";
    location += std::to_string(id);
    location += '-';
    location += std::to_string(index.entries.size());
    track_index_add(index, location, std::nullopt, id);
  }
  EXPECT_EQ(track_index_find(index, 10)->location, "/10-1");
  EXPECT_EQ(track_index_find(index, 50)->location, "/50-0");
  EXPECT_EQ(track_index_find(index, 30)->location, "/30-2");
  EXPECT_FALSE(track_index_find(index, 40));
  // An addition after a lookup is found as well.
  track_index_add(index, "/40", std::nullopt, 40);
  EXPECT_EQ(track_index_find(index, 40)->location, "/40");
  EXPECT_EQ(track_index_find(index, 10)->location, "/10-1");
}

// Ids far apart are looked up by halving, ids close together by their place: both find the
// same tracks, negative ids and the extremes of the range too.
TEST(TrackIndex, FindsIdsFarApartAndCloseTogether) {
  const std::vector<std::vector<std::int32_t>> id_sets = {
      {5, 1'000'000, 2'147'483'647, -7, 5, -2'147'483'647 - 1},
      {5, 6, -7, 5, 9, 0},
  };
  auto path = [](std::size_t i) {
    std::string text = "/";
    text += std::to_string(i);
    return text;
  };
  for (const std::vector<std::int32_t>& ids : id_sets) {
    track_index index;
    for (std::size_t i = 0; i < ids.size(); ++i) track_index_add(index, path(i), std::nullopt, ids[i]);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] == 5) continue;
      ASSERT_TRUE(track_index_find(index, ids[i])) << ids[i];
      EXPECT_EQ(track_index_find(index, ids[i])->location, path(i));
    }
    EXPECT_EQ(track_index_find(index, 5)->location, "/0");
    EXPECT_FALSE(track_index_find(index, 4));
    EXPECT_FALSE(track_index_find(index, 1));
  }
}

// Bringing entries near ahead of their lookups is safe for any id, before the first lookup
// and after, and the lookups find what they found without it.
TEST(TrackIndex, PrefetchingChangesNoLookup) {
  track_index index;
  track_index_add(index, "/a", "A", 10);
  track_index_add(index, std::nullopt, std::nullopt, 12);
  track_index_add(index, "/c", std::nullopt, 14);
  const std::int32_t ids[] = {INT32_MIN, -1, 0, 9, 10, 11, 12, 14, 15, INT32_MAX};
  for (int round = 0; round < 2; ++round) {  // before the first lookup, then after
    for (const std::int32_t id : ids) {
      track_index_prefetch(index, id, false);
      track_index_prefetch(index, id, true);
    }
    ASSERT_TRUE(track_index_find(index, 10));
    EXPECT_EQ(track_index_find(index, 10)->title, "A");
    ASSERT_TRUE(track_index_find(index, 12));
    EXPECT_FALSE(track_index_find(index, 12)->location);
    EXPECT_EQ(track_index_find(index, 14)->location, "/c");
    EXPECT_FALSE(track_index_find(index, 11));
  }
}

}  // namespace
