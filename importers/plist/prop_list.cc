#include "importers/plist/prop_list.h"

#include "importers/plist/plist_value.h"

void prop_list_add(prop_list& list, std::int16_t id, std::optional<std::string_view> value) {
  if (!value) return;
  const auto offset = static_cast<std::uint32_t>(list.values.size());
  list.values.append(*value);
  list.nodes.push_back(prop_list_node{id, offset, static_cast<std::uint32_t>(value->size())});
}

std::string_view prop_list_add_decoded(prop_list& list, std::int16_t id, std::string_view raw) {
  const std::size_t offset = list.values.size();
  decode_append(list.values, raw);
  const std::size_t length = list.values.size() - offset;
  list.nodes.push_back(prop_list_node{id, static_cast<std::uint32_t>(offset),
                                      static_cast<std::uint32_t>(length)});
  return std::string_view(list.values).substr(offset, length);
}

void prop_list_narrow_newest(prop_list& list, std::string_view part) {
  prop_list_node& node = list.nodes.back();
  const std::string_view value = prop_list_value(list, node);
  const std::size_t skip = part.empty() ? 0 : static_cast<std::size_t>(part.data() - value.data());
  node.offset += static_cast<std::uint32_t>(skip);
  node.length = static_cast<std::uint32_t>(part.size());
}

void prop_list_replace_newest(prop_list& list, std::string_view value) {
  prop_list_node& node = list.nodes.back();
  node.offset = static_cast<std::uint32_t>(list.values.size());
  node.length = static_cast<std::uint32_t>(value.size());
  list.values.append(value);
}

void prop_list_set_byte(prop_list& list, std::int16_t id, char byte) {
  for (const prop_list_node& node : list.nodes) {
    if (node.id == id && node.length == 1) list.values[node.offset] = byte;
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
