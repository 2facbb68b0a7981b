#pragma once

// The track index of one import: every imported track's id, location and title, for the
// playlists writer. Among several tracks of one id, plistfeed finds the one added first
// and plistfeed-base the one added last. Tracks are kept in the order they were added and
// sorted by id once, at the first lookup after additions out of id order (libraries list
// their tracks in ascending id order, so usually never): adding costs O(1), finding
// O(log n).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct track_entry {
  std::int32_t track_id = 0;
  std::optional<std::string> location;  // local path of a file track, URL of a URL track
  std::optional<std::string> title;
};

struct track_index {
  // In the order added, or sorted by id (stable); a lookup sorts them when they are not.
  mutable std::vector<track_entry> entries;
  mutable bool sorted = true;
};

// Adds the track with copies of its texts (either may be none). When storage runs out the
// entry is not made and the import goes on.
void track_index_add(track_index& index, std::optional<std::string> location,
                     std::optional<std::string> title, std::int32_t track_id);

// Returns the entry for `track_id`, or null when there is none. The entry stays valid until
// the next addition.
const track_entry* track_index_find(const track_index& index, std::int32_t track_id);

// Empties the index.
void track_index_clear(track_index& index);
