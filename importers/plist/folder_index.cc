#include "importers/plist/folder_index.h"

#include <new>

void folder_index_add(folder_index& index, const std::optional<std::string>& persistent_id,
                      const std::optional<std::string>& parent_id,
                      const std::optional<std::string>& name) {
  // No lookup can reach an entry without persistent id, so none is kept.
  if (!persistent_id) return;
  try {
    index.entries.insert_or_assign(*persistent_id, folder_entry{parent_id, name});
  } catch (const std::bad_alloc&) {
    // The folder stays out of the index; names stop below it.
  }
}

const folder_entry* folder_index_find(const folder_index& index, std::string_view persistent_id) {
  const auto it = index.entries.find(std::string(persistent_id));
  return it == index.entries.end() ? nullptr : &it->second;
}

void folder_index_clear(folder_index& index) { index.entries = {}; }
