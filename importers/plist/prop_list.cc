/*
 * Grows a track's value area and edits, looks up or clears its nodes. Nodes refer to their bytes
 * by offset, so they survive a move of the area, while views taken earlier do not. Narrowing or
 * replacing a value only re-points the newest node; the bytes it drops stay in the area until the
 * list is cleared.
 */
#include "importers/plist/prop_list.h"

#include <cstring>

#include "importers/plist/plist_value.h"

static_assert(16 <= kScanPadding, "decoding writes 16 bytes past a value into the value area");

void prop_list_grow_values(prop_list& list, std::size_t needed) {
  // Doubles from at least 256: for 700 needed bytes, 256 becomes 512, then 1024.
  std::size_t capacity = list.values_capacity < 256 ? 256 : list.values_capacity;
  while (capacity < needed) capacity *= 2;
  auto grown = std::make_unique<char[]>(capacity + kScanPadding);
  if (list.values_size > 0) std::memcpy(grown.get(), list.values.get(), list.values_size);
  list.values = std::move(grown);
  list.values_capacity = capacity;
}

void prop_list_add(prop_list& list, std::int16_t id, std::optional<std::string_view> value) {
  if (value) prop_list_add_text(list, id, *value);
}

void prop_list_narrow_newest(prop_list& list, std::string_view part) {
  prop_list_node& node = list.nodes.back();
  const std::string_view value = prop_list_value(list, node);
  // An empty part may point outside the value, so its pointer is not subtracted.
  const std::size_t skip = part.empty() ? 0 : static_cast<std::size_t>(part.data() - value.data());
  node.offset += static_cast<std::uint32_t>(skip);
  node.length = static_cast<std::uint32_t>(part.size());
}

void prop_list_replace_newest(prop_list& list, std::string_view value) {
  const std::size_t offset = list.values_size;
  if (!value.empty())
    std::memcpy(prop_list_value_room(list, value.size()), value.data(), value.size());
  list.values_size += value.size();
  prop_list_node& node = list.nodes.back();
  node.offset = static_cast<std::uint32_t>(offset);
  node.length = static_cast<std::uint32_t>(value.size());
}

void prop_list_set_byte(prop_list& list, std::int16_t id, char byte) {
  for (const prop_list_node& node : list.nodes) {
    // Overwrites in place, so longer or empty values are left alone.
    if (node.id == id && node.length == 1) list.values[node.offset] = byte;
  }
}

void prop_list_free(prop_list& list) {
  list.nodes.clear();
  list.values_size = 0;
}

std::optional<std::string_view> prop_list_find(const prop_list& list, std::int16_t id) {
  // Walks from the newest node back, so the latest of several equal ids wins.
  for (auto it = list.nodes.rbegin(); it != list.nodes.rend(); ++it) {
    if (it->id == id) return prop_list_value(list, *it);
  }
  return std::nullopt;
}
