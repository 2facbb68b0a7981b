#pragma once

// prop_list: the properties of one track, as (property id, value) pairs, in the order of
// an item record: the pair added last comes first. Every node owns its value, so two
// lines of one key keep their own values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct prop_list_node {
  std::int16_t id;
  std::string value;
};

struct prop_list {
  // Oldest first; the front of the list is the back of the vector.
  std::vector<prop_list_node> nodes;
};

// Adds a node in front of the others, owning `value`. A none value leaves the list unchanged.
void prop_list_add(prop_list& list, std::int16_t id, std::optional<std::string> value);

// Removes every node.
void prop_list_free(prop_list& list);

// Returns the value of the first node from the front whose id is `id`, or null.
const std::string* prop_list_find(const prop_list& list, std::int16_t id);
