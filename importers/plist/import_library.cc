#include "importers/plist/import_library.h"

#include <optional>
#include <string>

#include "common/variant.h"
#include "importers/plist/import_track.h"
#include "importers/plist/playlists_writer.h"
#include "importers/plist/plist_value.h"
#include "importers/plist/track_index.h"

namespace {

// The values of the playlist being read in pass 1. Nothing resets them at the start of a
// playlist's dictionary; making an entry drops them.
struct folder_values {
  std::optional<std::string> name;
  std::optional<std::string> persistent_id;
  std::optional<std::string> parent_id;
};

void make_entry(folder_index& folders, folder_values& values) {
  if (values.name || values.persistent_id || values.parent_id) {
    folder_index_add(folders, values.persistent_id, values.parent_id, values.name);
  }
  values = {};
}

}  // namespace

void collect_folders(line_reader& library, folder_index& folders) {
  std::string_view line;
  bool in_playlists = false;
  folder_values values;
  while (line_reader_next(library, line)) {
    if (!in_playlists) {
      in_playlists = line_has(line, "<key>Playlists</key>");
      continue;
    }
    if (line_has(line, "<key>Name</key>")) {
      values.name = extract_value(line, "string");
    } else if (line_has(line, "<key>Playlist Persistent ID</key>")) {
      values.persistent_id = extract_value(line, "string");
    } else if (line_has(line, "<key>Parent Persistent ID</key>")) {
      values.parent_id = extract_value(line, "string");
    } else if (kProgram != Program::plistfeed_base && line_has(line, "<key>Folder</key><true/>")) {
      make_entry(folders, values);
    } else if (line_has(line, "<key>Playlist Items</key>")) {
      make_entry(folders, values);
    }
  }
}

int import_library(const char* library_path, std::FILE* items, std::FILE* playlists) {
  if (library_path == nullptr || *library_path == '\0') return -1;
  track_index tracks;
  folder_index folders;

  {
    const std::unique_ptr<line_reader> pass1 = line_reader_open(library_path);
    if (!pass1) return -1;
    collect_folders(*pass1, folders);
    if (pass1->failed) return -1;
  }

  const std::unique_ptr<line_reader> pass2 = line_reader_open(library_path);
  if (!pass2) return -1;
  std::string_view line;
  while (line_reader_next(*pass2, line)) {
    if (line_has(line, "<key>Track ID</key>")) {
      import_track(line_integer_value(line).value_or(0), pass2.get(), items, tracks);
    } else if (line_has(line, "<key>Playlists</key>")) {
      write_playlists(pass2.get(), playlists, tracks, folders, library_path);
      break;
    }
  }
  return pass2->failed ? -1 : 0;
}
