#pragma once

// Hot file: a track's property list. Tests: PropListAddPadded.*, PropListFind.*,
// ItemRecordText.*, the end-to-end fixture cases. Bench: `bench_import` (callgrind for
// instructions, paired runs for time); these tests must pass before and after a change.
//
// prop_list: the properties of one track, as (property id, value) pairs, in the order of
// an item record: the pair added last comes first. The list owns every value: each node's
// bytes are its own (two lines of one key keep their own values), kept one after the other
// in the list's value area so that a track's properties cost no allocation of their own.
// A cleared list keeps its areas for the next track.

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "importers/plist/plist_value.h"
#include "importers/plist/scan/padding.h"

struct prop_list_node {
  std::int16_t id;
  std::uint32_t offset;  // of the value in the list's value area
  std::uint32_t length;
};

struct prop_list {
  std::vector<prop_list_node> nodes;  // oldest first: the front of the list is the back
  // The value area: the nodes' values, one after the other, in `values_size` bytes of
  // `values_capacity`; kScanPadding bytes past its end can be read.
  std::unique_ptr<char[]> values;
  std::size_t values_size = 0;
  std::size_t values_capacity = 0;
};

// Copies the `size` bytes at `from` to `to` sixteen at a time: up to fifteen bytes past the
// end of either are read or written, which kScanPadding allows.
inline void copy_in_steps(char* to, const char* from, std::size_t size) {
  static_assert(16 <= kScanPadding, "a step of 16 reads and writes past the value");
  for (std::size_t i = 0; i < size; i += 16) std::memcpy(to + i, from + i, 16);
}

// Makes the value area hold at least `needed` bytes: rarely, since a cleared list keeps it.
void prop_list_grow_values(prop_list& list, std::size_t needed);

// Makes room for `extra` more bytes in the value area and returns where they go.
inline char* prop_list_value_room(prop_list& list, std::size_t extra) {
  const std::size_t needed = list.values_size + extra;
  if (needed > list.values_capacity) [[unlikely]]
    prop_list_grow_values(list, needed);
  return list.values.get() + list.values_size;
}

// Adds the node of the `length` bytes just written at the end of the value area.
inline void prop_list_take_value(prop_list& list, std::int16_t id, std::size_t length) {
  list.nodes.push_back(prop_list_node{id, static_cast<std::uint32_t>(list.values_size),
                                      static_cast<std::uint32_t>(length)});
  list.values_size += length;
}

// Adds a node in front of the others with a copy of `value`, which must not lie in the
// list's value area. A none value leaves the list unchanged.
void prop_list_add(prop_list& list, std::int16_t id, std::optional<std::string_view> value);

// The same for a value that is there, inline: the track builder adds its short constant
// values so.
inline void prop_list_add_text(prop_list& list, std::int16_t id, std::string_view value) {
  char* const room = prop_list_value_room(list, value.size());
  if (!value.empty()) std::memcpy(room, value.data(), value.size());
  prop_list_take_value(list, id, value.size());
}

// The same for a value past whose end kScanPadding bytes can be read (a value of a piece that
// line_reader_next read, a number written into a buffer with room to spare): it is copied
// sixteen bytes at a time. Inline: the track builder adds most values so.
[[gnu::always_inline]] inline void prop_list_add_padded(prop_list& list, std::int16_t id,
                                                        std::string_view value) {
  // The room and the value both have kScanPadding bytes to spare past their ends.
  copy_in_steps(prop_list_value_room(list, value.size()), value.data(), value.size());
  prop_list_take_value(list, id, value.size());
}

// Adds a node in front of the others with the decoded form of `raw` (see decode_append) and
// returns its value, valid until the list changes. `raw` is a value of a piece that
// line_reader_next read: kScanPadding readable bytes follow it.
[[gnu::always_inline]] inline std::string_view prop_list_add_decoded(prop_list& list,
                                                                     std::int16_t id,
                                                                     std::string_view raw) {
  char* const start = prop_list_value_room(list, raw.size());
  const std::size_t length = static_cast<std::size_t>(decode_short_into(start, raw) - start);
  prop_list_take_value(list, id, length);
  return std::string_view(start, length);
}

// Narrows the value of the node added last to `part`, a part of that value (an empty part
// may point anywhere).
void prop_list_narrow_newest(prop_list& list, std::string_view part);

// Makes a copy of `value`, which must not lie in the list's value area, the value of the node
// added last.
void prop_list_replace_newest(prop_list& list, std::string_view value);

// Sets the value of every node of `id` whose value is one byte to `byte`.
void prop_list_set_byte(prop_list& list, std::int16_t id, char byte);

// Returns the value of `node`, a node of `list`. Valid until the list changes.
inline std::string_view prop_list_value(const prop_list& list, const prop_list_node& node) {
  return std::string_view(list.values.get() + node.offset, node.length);
}

// Removes every node.
void prop_list_free(prop_list& list);

// Returns the value of the first node from the front whose id is `id`, or none.
std::optional<std::string_view> prop_list_find(const prop_list& list, std::int16_t id);
