#pragma once

// The folder index of one import: the playlists and playlist folders of the library, by
// persistent id, with their parent's persistent id and their name. Among several entries of
// one persistent id the one added last is found; an entry without persistent id is never
// found.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct folder_entry {
  std::optional<std::string> parent_id;  // persistent id of the enclosing folder
  std::optional<std::string> name;
};

struct folder_index {
  std::unordered_map<std::string, folder_entry> entries;
};

// Adds an entry with copies of the texts (each may be none). When storage runs out the
// entry is not made and the import goes on.
void folder_index_add(folder_index& index, const std::optional<std::string>& persistent_id,
                      const std::optional<std::string>& parent_id,
                      const std::optional<std::string>& name);

// Returns the newest entry whose persistent id equals `persistent_id` byte for byte, or
// null when there is none.
const folder_entry* folder_index_find(const folder_index& index, std::string_view persistent_id);

// Empties the index.
void folder_index_clear(folder_index& index);
