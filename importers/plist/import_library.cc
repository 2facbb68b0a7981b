#include "importers/plist/import_library.h"

#include <optional>
#include <string>

#include "common/log.h"
#include "common/log_plistfeed.h"
#include "importers/plist/import_track.h"
#include "importers/plist/line_key.h"
#include "importers/plist/location_map.h"
#include "importers/plist/playlists_writer.h"
#include "importers/plist/plist_behaviour.h"
#include "importers/plist/plist_value.h"
#include "importers/plist/track_index.h"

namespace {

// The values of the playlist being read in pass 1. A new dictionary drops them, so an empty
// playlist (which has no Playlist Items line) never hands its values on to the next one;
// making an entry drops them too.
struct folder_values {
  std::optional<std::string> name;
  std::optional<std::string> persistent_id;
  std::optional<std::string> parent_id;
};

void make_entry(folder_index& folders, folder_values& values) {
  // An entry without any value could never be found.
  if (values.name || values.persistent_id || values.parent_id) {
    folder_index_add(folders, values.persistent_id, values.parent_id, values.name);
  }
  values = {};
}

// Reads the map file beside the library, logs what is wrong with it and returns the map, or
// none when the library has no map file or it is not used.
std::optional<location_map> load_map(const std::string& map_path) {
  location_map_load_result loaded = location_map_load(map_path);
  for (const std::string& problem : loaded.problems) {
    upnp_log(LOG_SEVERITY_ERROR, LOG_PLUGIN, "plistfeed: %s\n", problem.c_str());
  }
  return std::move(loaded.map);
}

void log_tally(const std::string& map_path, const location_map_tally& tally) {
  if (tally.first_unmatched) {
    upnp_log(LOG_SEVERITY_ORDINARY, LOG_PLUGIN,
             "plistfeed: map %s: %zu file tracks rewritten, %zu matched no rule (first: %s)\n",
             map_path.c_str(), tally.rewritten, tally.unmatched, tally.first_unmatched->c_str());
  } else {
    upnp_log(LOG_SEVERITY_ORDINARY, LOG_PLUGIN,
             "plistfeed: map %s: %zu file tracks rewritten, %zu matched no rule\n",
             map_path.c_str(), tally.rewritten, tally.unmatched);
  }
}

}  // namespace

void collect_folders(line_reader& library, folder_index& folders) {
  static constexpr key_tests kTests =
      test_only_if(!kFoldersAtItemsOnly, line_key::folder_true,
                   make_key_tests({line_key::name, line_key::playlist_persistent_id,
                                   line_key::parent_persistent_id, line_key::folder_true,
                                   line_key::playlist_items}));
  std::string_view line;
  folder_values values;
  while (line_reader_next(library, line)) {
    if (line_has(line, "<dict>")) values = {};
    const key_match match = find_line_key(line, kTests);
    const std::string_view value = value_part(line, match);
    switch (match.key) {
      case line_key::name:
        values.name = extract_value(value, match, value_tag::string);
        break;
      case line_key::playlist_persistent_id:
        values.persistent_id = extract_value(value, match, value_tag::string);
        break;
      case line_key::parent_persistent_id:
        values.parent_id = extract_value(value, match, value_tag::string);
        break;
      case line_key::folder_true:
      case line_key::playlist_items:
        make_entry(folders, values);
        break;
      default:
        break;
    }
  }
}

import_result import_library(const char* library_path, std::FILE* items, std::FILE* playlists) {
  if (library_path == nullptr || *library_path == '\0') return import_result::unreadable;
  const std::unique_ptr<line_reader> library = line_reader_open(library_path);
  if (!library) return import_result::unreadable;

  static constexpr key_tests kTopTests = make_key_tests({line_key::track_id, line_key::playlists});
  track_index tracks;
  items_output items_out{items, {}};
  track_builder track;
  const std::string map_path = location_map_path(library_path);
  const std::optional<location_map> map = load_map(map_path);
  if (map) track.map = &*map;
  bool in_track = false;
  // Where the first piece holding the Playlists key ends, once one was read: the folder
  // index is read from there on, wherever that piece lies (inside a track, too).
  std::optional<line_position> after_playlists_key;
  std::string_view line;
  while (line_reader_next(*library, line)) {
    bool holds_playlists = false;
    const key_match match = find_line_key(line, in_track ? kTrackTests : kTopTests,
                                          after_playlists_key ? nullptr : &holds_playlists);
    if (holds_playlists) after_playlists_key = line_reader_position(*library);
    if (in_track) {
      if (!track_line(track, line, match)) {
        track_end(track, items_out, tracks);
        in_track = false;
      }
    } else if (match.key == line_key::track_id) {
      track_begin(track, line_integer_value(value_part(line, match), match).value_or(0));
      in_track = true;
    } else if (match.key == line_key::playlists) {
      // Only with the whole folder index are the playlists written.
      folder_index folders;
      const std::unique_ptr<line_reader> from_mark =
          line_reader_open(library_path, *after_playlists_key);
      if (!from_mark) return import_result::unreadable;
      collect_folders(*from_mark, folders);
      if (from_mark->failed) return import_result::unreadable;
      write_playlists(library.get(), playlists, tracks, folders, library_path);
      break;
    }
  }
  if (in_track) track_end(track, items_out, tracks);  // the file ended inside the track
  if (library->failed) return import_result::unreadable;
  // Every way through reads the library to its end. A library still being copied ends early,
  // and so does any text that is not a library: neither may replace the final files.
  if (!line_reader_read_ends_with(*library, "</plist>")) return import_result::incomplete;
  if (map) log_tally(map_path, track.tally);
  return import_result::done;
}
