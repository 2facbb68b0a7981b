#include "importers/plist/track_index.h"

#include <new>

#include "common/variant.h"

void track_index_add(track_index& index, const std::optional<std::string>& location,
                     const std::optional<std::string>& title, std::int32_t track_id) {
  try {
    if constexpr (kProgram == Program::plistfeed_base) {
      index.entries.insert_or_assign(track_id, track_entry{location, title});
    } else {
      index.entries.try_emplace(track_id, track_entry{location, title});
    }
  } catch (const std::bad_alloc&) {
    // The track stays out of the index; its playlist entries are passed over.
  }
}

const track_entry* track_index_find(const track_index& index, std::int32_t track_id) {
  const auto it = index.entries.find(track_id);
  return it == index.entries.end() ? nullptr : &it->second;
}

void track_index_clear(track_index& index) { index.entries = {}; }
