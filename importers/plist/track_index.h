#pragma once

// The track index of one import: every imported track's id, location and title, for the
// playlists writer. Among several tracks of one id, plistfeed finds the one added first
// and plistfeed-base the one added last. Tracks are kept in the order they were added and
// sorted by id once, at the first lookup after additions out of id order (libraries list
// their tracks in ascending id order, so usually never): adding costs O(1), finding
// O(1) where the ids lie close together and O(log n) elsewhere. The texts are kept one after the other in large blocks, so that a track costs
// its texts and a few words, and no allocation of its own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// A track found in the index; the views stay valid as long as the index.
struct track_entry {
  std::int32_t track_id = 0;
  std::optional<std::string_view> location;  // local path of a file track, URL of a URL track
  std::optional<std::string_view> title;
};

struct track_index {
  // A track as kept: its location followed by its title at `texts`.
  struct stored {
    const char* texts = nullptr;
    std::uint32_t location_size = 0;
    std::uint32_t title_size = 0;
    std::int32_t track_id = 0;
    bool has_location = false;
    bool has_title = false;
  };
  // In the order added, or sorted by id (stable); a lookup sorts them when they are not.
  mutable std::vector<stored> entries;
  mutable bool sorted = true;
  // Where the entry found for each id lies, by the id's distance from `lowest_id` (0 for
  // none, else its place in `entries` plus 1): made at the first lookup after additions
  // when the ids lie close together, as a library's do, so that a lookup is one step.
  mutable std::vector<std::uint32_t> places;
  mutable std::int32_t lowest_id = 0;
  mutable bool placed = false;
  std::vector<std::unique_ptr<char[]>> blocks;  // where the texts are kept
  char* free_at = nullptr;                      // the unused end of the newest block
  std::size_t free_size = 0;
};

// Adds the track with copies of its texts (either may be none). When storage runs out the
// entry is not made and the import goes on.
void track_index_add(track_index& index, std::optional<std::string_view> location,
                     std::optional<std::string_view> title, std::int32_t track_id);

// Returns the entry for `track_id`, or none when there is none.
std::optional<track_entry> track_index_find(const track_index& index, std::int32_t track_id);

// Asks the processor to bring near what a coming lookup of `track_id` reads: the entry, or
// with `texts`, the texts of an entry brought near before. Changes nothing and tells
// nothing; does nothing before the first lookup, nor where ids are found by halving.
void track_index_prefetch(const track_index& index, std::int32_t track_id, bool texts);

// Empties the index.
void track_index_clear(track_index& index);
