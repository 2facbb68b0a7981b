#include "importers/plist/prop_list.h"

#include <new>

void prop_list_add(prop_list& list, std::int16_t id, std::optional<std::string_view> value) {
  if (!value) return;
  try {
    const auto offset = static_cast<std::uint32_t>(list.values.size());
    list.values.append(*value);
    list.nodes.push_back(prop_list_node{id, offset, static_cast<std::uint32_t>(value->size())});
  } catch (const std::bad_alloc&) {
    // Without storage the property is left out, as a property without value would be.
  }
}

std::string_view prop_list_value(const prop_list& list, const prop_list_node& node) {
  return std::string_view(list.values).substr(node.offset, node.length);
}

void prop_list_free(prop_list& list) {
  list.nodes.clear();
  list.values.clear();
}

std::optional<std::string_view> prop_list_find(const prop_list& list, std::int16_t id) {
  for (auto it = list.nodes.rbegin(); it != list.nodes.rend(); ++it) {
    if (it->id == id) return prop_list_value(list, *it);
  }
  return std::nullopt;
}
