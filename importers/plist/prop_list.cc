#include "importers/plist/prop_list.h"

#include <new>

void prop_list_add(prop_list& list, std::int16_t id, std::optional<std::string> value) {
  if (!value) return;
  try {
    list.nodes.push_back(prop_list_node{id, std::move(*value)});
  } catch (const std::bad_alloc&) {
    // Without storage the property is left out, as a property without value would be.
  }
}

void prop_list_free(prop_list& list) { list.nodes.clear(); }

const std::string* prop_list_find(const prop_list& list, std::int16_t id) {
  for (auto it = list.nodes.rbegin(); it != list.nodes.rend(); ++it) {
    if (it->id == id) return &it->value;
  }
  return nullptr;
}
