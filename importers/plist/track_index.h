#pragma once

// The track index of one import: every imported track's id, location and title, for the
// playlists writer. Among several tracks of one id, plistfeed finds the one added first
// and plistfeed-base the one added last. Adding and finding cost O(1) on average.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

struct track_entry {
  std::optional<std::string> location;  // local path of a file track, URL of a URL track
  std::optional<std::string> title;
};

struct track_index {
  std::unordered_map<std::int32_t, track_entry> entries;
};

// Adds the track with copies of its texts (either may be none). When storage runs out the
// entry is not made and the import goes on.
void track_index_add(track_index& index, const std::optional<std::string>& location,
                     const std::optional<std::string>& title, std::int32_t track_id);

// Returns the entry for `track_id`, or null when there is none.
const track_entry* track_index_find(const track_index& index, std::int32_t track_id);

// Empties the index.
void track_index_clear(track_index& index);
