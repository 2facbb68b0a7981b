#include "importers/plist/track_index.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "importers/plist/plist_behaviour.h"

namespace {

constexpr std::size_t kTextBlock = 1 << 20;

bool by_id(const track_index::stored& a, const track_index::stored& b) {
  return a.track_id < b.track_id;
}

// Room for `size` bytes of texts that stay where they are; a text longer than a block gets
// one of its own.
char* text_room(track_index& index, std::size_t size) {
  if (size > index.free_size) {
    const std::size_t block = size > kTextBlock ? size : kTextBlock;
    index.blocks.push_back(std::unique_ptr<char[]>(new char[block]));
    index.free_at = index.blocks.back().get();
    index.free_size = block;
  }
  char* room = index.free_at;
  index.free_at += size;
  index.free_size -= size;
  return room;
}

// Makes the places of the index's entries, sorted by id, when the ids lie close together.
void place_entries(const track_index& index) {
  index.placed = true;
  index.places.clear();
  const std::vector<track_index::stored>& entries = index.entries;
  if (entries.empty()) return;
  const std::int64_t lowest = entries.front().track_id;
  const std::int64_t span = static_cast<std::int64_t>(entries.back().track_id) - lowest + 1;
  if (span > 4 * static_cast<std::int64_t>(entries.size()) + 1024) return;
  try {
    index.places.assign(static_cast<std::size_t>(span), 0);
  } catch (const std::bad_alloc&) {
    index.places.clear();  // looked up by halving instead
    return;
  }
  index.lowest_id = static_cast<std::int32_t>(lowest);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint32_t& place = index.places[static_cast<std::size_t>(entries[i].track_id - lowest)];
    // Among tracks of one id, in the order they were added: the first or the last is found.
    if (place == 0 || kLastTrackWins) place = static_cast<std::uint32_t>(i + 1);
  }
}

// The entry that the places table gives for `track_id`, or null; the index has places.
const track_index::stored* placed_entry(const track_index& index, std::int32_t track_id) {
  const std::int64_t at = static_cast<std::int64_t>(track_id) - index.lowest_id;
  if (at < 0 || at >= static_cast<std::int64_t>(index.places.size())) return nullptr;
  const std::uint32_t place = index.places[static_cast<std::size_t>(at)];
  return place == 0 ? nullptr : &index.entries[place - 1];
}

// The entry found for `track_id`, or null.
const track_index::stored* find_stored(const track_index& index, std::int32_t track_id) {
  if (!index.places.empty()) return placed_entry(index, track_id);
  track_index::stored key;
  key.track_id = track_id;
  const auto [first, last] = std::equal_range(index.entries.begin(), index.entries.end(), key, by_id);
  if (first == last) return nullptr;
  return kLastTrackWins ? &*(last - 1) : &*first;
}

}  // namespace

void track_index_add(track_index& index, std::optional<std::string_view> location,
                     std::optional<std::string_view> title, std::int32_t track_id) {
  try {
    track_index::stored entry;
    entry.track_id = track_id;
    entry.has_location = location.has_value();
    entry.has_title = title.has_value();
    entry.location_size = static_cast<std::uint32_t>(location.value_or("").size());
    entry.title_size = static_cast<std::uint32_t>(title.value_or("").size());
    char* texts = text_room(index, entry.location_size + entry.title_size);
    if (entry.location_size > 0) std::memcpy(texts, location->data(), entry.location_size);
    if (entry.title_size > 0) {
      std::memcpy(texts + entry.location_size, title->data(), entry.title_size);
    }
    entry.texts = texts;
    if (!index.entries.empty() && track_id < index.entries.back().track_id) index.sorted = false;
    index.entries.push_back(entry);
    index.placed = false;
  } catch (const std::bad_alloc&) {
    // The track stays out of the index; its playlist entries are passed over.
  }
}

std::optional<track_entry> track_index_find(const track_index& index, std::int32_t track_id) {
  if (!index.sorted) {
    // A stable sort keeps tracks of one id in the order they were added.
    std::stable_sort(index.entries.begin(), index.entries.end(), by_id);
    index.sorted = true;
  }
  if (!index.placed) place_entries(index);
  const track_index::stored* stored = find_stored(index, track_id);
  if (stored == nullptr) return std::nullopt;
  const track_index::stored& found = *stored;
  track_entry entry;
  entry.track_id = found.track_id;
  if (found.has_location) entry.location = std::string_view(found.texts, found.location_size);
  if (found.has_title) {
    entry.title = std::string_view(found.texts + found.location_size, found.title_size);
  }
  return entry;
}

void track_index_prefetch(const track_index& index, std::int32_t track_id, bool texts) {
  if (!index.sorted || !index.placed || index.places.empty()) return;
  const track_index::stored* entry = placed_entry(index, track_id);
  if (entry == nullptr) return;
  if (!texts) {
    __builtin_prefetch(entry);
  } else if (entry->texts != nullptr) {
    __builtin_prefetch(entry->texts);
    __builtin_prefetch(entry->texts + 64);
  }
}

void track_index_clear(track_index& index) {
  index.entries = {};
  index.sorted = true;
  index.places = {};
  index.placed = false;
  index.blocks.clear();
  index.free_at = nullptr;
  index.free_size = 0;
}
