#include "importers/plist/track_index.h"

#include <algorithm>
#include <new>

#include "importers/plist/plist_behaviour.h"

namespace {

bool by_id(const track_entry& a, const track_entry& b) { return a.track_id < b.track_id; }

}  // namespace

void track_index_add(track_index& index, std::optional<std::string> location,
                     std::optional<std::string> title, std::int32_t track_id) {
  try {
    if (!index.entries.empty() && track_id < index.entries.back().track_id) index.sorted = false;
    index.entries.push_back(track_entry{track_id, std::move(location), std::move(title)});
  } catch (const std::bad_alloc&) {
    // The track stays out of the index; its playlist entries are passed over.
  }
}

const track_entry* track_index_find(const track_index& index, std::int32_t track_id) {
  if (!index.sorted) {
    // A stable sort keeps tracks of one id in the order they were added.
    std::stable_sort(index.entries.begin(), index.entries.end(), by_id);
    index.sorted = true;
  }
  const track_entry key{track_id, std::nullopt, std::nullopt};
  const auto [first, last] = std::equal_range(index.entries.begin(), index.entries.end(), key, by_id);
  if (first == last) return nullptr;
  if constexpr (kLastTrackWins) {
    return &*(last - 1);
  } else {
    return &*first;
  }
}

void track_index_clear(track_index& index) {
  index.entries = {};
  index.sorted = true;
}
