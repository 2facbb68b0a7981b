#include "importers/plist/import_library.h"

#include <optional>
#include <string>

#include "common/log.h"
#include "common/log_plistfeed.h"
#include "importers/plist/import_track.h"
#include "importers/plist/scan/line_key.h"
#include "importers/plist/location_map.h"
#include "importers/plist/scan/marked_line.h"
#include "importers/plist/scan/fixed_lines.h"
#include "importers/plist/scan/playlists_key_watch.h"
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

// Reads the map file beside the library, logs what is wrong with it (on standard error too
// while no log file was given, as a failure is) and returns the map, or none when the
// library has no map file or it is not used.
std::optional<location_map> load_map(const std::string& map_path) {
  location_map_load_result loaded = location_map_load(map_path);
  for (const std::string& problem : loaded.problems) {
    upnp_log(LOG_SEVERITY_ERROR, LOG_PLUGIN, "plistfeed: %s\n", problem.c_str());
    upnp_log_echo_failure(problem.c_str(), loaded.error);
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


constexpr key_tests kFolderTests =
    test_only_if(!kFoldersAtItemsOnly, line_key::folder_true,
                 make_key_tests({line_key::name, line_key::playlist_persistent_id,
                                 line_key::parent_persistent_id, line_key::folder_true,
                                 line_key::playlist_items}));

// Both scans of the Playlists section at once: a line of the usual shape holds one key,
// which each scan takes when it tests it.
constexpr key_tests kSectionTests = make_key_tests(
    {line_key::name, line_key::playlist_persistent_id, line_key::parent_persistent_id,
     line_key::folder_true, line_key::playlist_items, line_key::videos_true, line_key::movies_true,
     line_key::tv_shows_true, line_key::master_true, line_key::track_id});

// The folder index as the Playlists section is read.
struct folder_reading {
  folder_index folders;
  folder_values values;
};

// Takes a line of the Playlists section, with the key that kFolderTests found in it and
// whether it holds "<dict>".
void read_folder_line(folder_reading& reading, std::string_view line, const key_match& match,
                      bool opens_dict) {
  folder_values& values = reading.values;
  if (opens_dict) values = {};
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
      make_entry(reading.folders, values);
      break;
    default:
      break;
  }
}

// Whether a line of the usual shape (see key_match) holds "<dict>": only a dictionary's
// first line can, where the element follows the indent.
bool opens_dict(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && (line[at] == '\t' || line[at] == ' ')) ++at;
  return line.substr(at).starts_with("<dict>");
}

// Where the import reads the library: the file, or the laid-out text of a library in
// another layout.
struct library_source {
  const char* path;
  library_file* file;
  bool laid_out = false;  // a library in another layout: its laid-out text is read
  const std::string* spool_path = nullptr;  // where the laid-out text's held part is spooled
};

// A reader of the library from its start, or from `at`. A reader of the laid-out text from
// `at` lays the library out again and holds its Playlists entries in memory: only a library
// whose first Playlists key lies before its Playlists section is read so.
std::unique_ptr<line_reader> open_library(const library_source& source, line_position at = {}) {
  if (source.laid_out) {
    return line_reader_open_laid_out(*source.file, at.offset == 0 ? *source.spool_path : "", at);
  }
  return line_reader_open(*source.file, at);
}

// What a reading that stopped at a read error means: a library in another layout stops
// where it is no well-formed property list.
import_result failure_of(const line_reader& library) {
  if (library.layout && plist_layout_malformed(*library.layout)) return import_result::not_a_library;
  return import_result::unreadable;
}

// Whether some piece of the library holds "<key>Tracks</key>", by a plain search of every
// piece; none when the library cannot be read. Only a library whose reading did not meet the
// key on its own way is searched so.
std::optional<bool> holds_tracks_key(library_file& file) {
  const std::unique_ptr<line_reader> reader = line_reader_open(file);
  std::string_view piece;
  while (line_reader_next(*reader, piece)) {
    if (line_has(piece, "<key>Tracks</key>")) return true;
  }
  if (reader->failed) return std::nullopt;
  return false;
}

// Reads the Playlists section to the end of the file, from where `library` stands after the
// line with the Playlists key, and writes the playlist blocks; sets `blocks` to how many.
// The folder index is read from `after_key` on, where the first piece that holds the key
// ends: here, or in an earlier piece (inside a track, too).
import_result read_playlists_section(line_reader& library, const library_source& source,
                                     line_position after_key, std::FILE* playlists,
                                     const track_index& tracks, std::size_t& blocks) {
  folder_reading folders;
  std::string_view line;
  const line_position here = line_reader_position(library);
  if (after_key.offset < here.offset) {
    const std::unique_ptr<line_reader> earlier = open_library(source, after_key);
    if (!earlier) return import_result::unreadable;
    key_match match;
    while (line_reader_position(*earlier).offset < here.offset &&
           read_keyed_piece(*earlier, kFolderTests, nullptr, line, match)) {
      read_folder_line(folders, line, match, line_has(line, "<dict>"));
    }
    if (earlier->failed) return failure_of(*earlier);
  }
  playlist_lines kept;
  key_match match;
  while (true) {
    std::int32_t track_id = 0;
    if (read_playlist_item(library, track_id)) {
      // The usual item: its "<dict>" drops the folder values, its Track ID line is kept.
      folders.values = {};
      kept.lines.push_back(playlist_lines::line{track_id, line_key::track_id, false});
      continue;
    }
    if (!read_keyed_piece(library, kSectionTests, nullptr, line, match)) break;
    if (match.usual_shape) {
      // No key line of that shape holds "<dict>": its only elements are the key and value.
      read_folder_line(folders, line, tested_by(match, kFolderTests),
                       match.key == line_key::none && opens_dict(line));
      read_playlist_line(kept, line, tested_by(match, kPlaylistTests));
    } else {
      read_folder_line(folders, line, find_piece_key(line, kFolderTests), line_has(line, "<dict>"));
      read_playlist_line(kept, line, find_piece_key(line, kPlaylistTests));
    }
  }
  if (library.failed) return failure_of(library);
  blocks = write_playlists(kept, playlists, tracks, folders.folders, source.path);
  return import_result::done;
}

// What the first bytes of the library say of its form: binary_plist or utf16 for a file in a
// form that is read only once saved as XML in UTF-8, unreadable when they can not be read,
// else done. UTF-16 without a byte-order mark is told by its "<?" (every such library begins
// with its XML declaration), whose bytes each stand beside a zero byte.
import_result form_of_start(library_file& file) {
  char start[6] = {};
  const ssize_t n = library_file_read(file, start, sizeof start, 0);
  if (n < 0) return import_result::unreadable;
  const std::string_view bytes(start, static_cast<std::size_t>(n));
  if (bytes.starts_with("bplist")) return import_result::binary_plist;
  using namespace std::string_view_literals;
  if (bytes.starts_with("\xFF\xFE"sv) || bytes.starts_with("\xFE\xFF"sv) ||
      bytes.starts_with("<\0?\0"sv) || bytes.starts_with("\0<\0?"sv)) {
    return import_result::utf16;
  }
  return import_result::done;
}

// The import of the open library, but the check that it did not change while it was read.
import_result import_opened(library_file& file, const char* library_path, std::FILE* items,
                            std::FILE* playlists, import_counts* counts,
                            const std::string& spool_path) {
  if (const import_result form = form_of_start(file); form != import_result::done) return form;
  const std::optional<library_layout> layout = detect_library_layout(file);
  if (!layout) return import_result::unreadable;
  library_source source{library_path, &file};
  if (*layout == library_layout::other) {
    // A library cut short is incomplete, whatever wrote it.
    if (!library_ends_as_plist(file)) {
      return file.error != 0 ? import_result::unreadable : import_result::incomplete;
    }
    source.laid_out = true;
    source.spool_path = &spool_path;
  }
  const std::unique_ptr<line_reader> library = open_library(source);
  if (!library) return import_result::unreadable;

  static constexpr key_tests kTopTests =
      make_key_tests({line_key::track_id, line_key::playlists, line_key::tracks});
  track_index tracks;
  items_output items_out(items);
  track_builder track;
  const std::string map_path = location_map_path(library_path);
  const std::optional<location_map> map = load_map(map_path);
  if (map) track.map = &*map;
  playlists_key_watch watch;
  bool met_tracks_key = false;  // a piece of the top level held "<key>Tracks</key>"
  std::size_t blocks = 0;
  std::string_view line;
  key_match match;
  while (true) {
    // Nearly every track starts with its head of three lines, which hold no Playlists key.
    std::int32_t head_id = 0;
    const bool head = read_track_head(*library, head_id);
    if (!head) {
      if (!read_keyed_piece(*library, kTopTests, watch.next(), line, match)) break;
      watch.note(*library);
    }
    if (head || match.key == line_key::track_id) {
      track_begin(track,
                  head ? head_id : piece_integer_value(value_part(line, match), match).value_or(0));
      const bool ended = track_read_lines(track, *library, watch);
      track_end(track, items_out, tracks);  // at the end of its dictionary or of the file
      if (!ended) break;
    } else if (match.key == line_key::playlists) {
      // Every item record is made: the disk can take them while the playlists are read.
      items_output_finish(items_out);
      const import_result section = read_playlists_section(*library, source, *watch.after_key,
                                                           playlists, tracks, blocks);
      if (section != import_result::done) return section;
      break;
    } else if (match.key == line_key::tracks) {
      met_tracks_key = true;
    }
  }
  if (library->failed) return failure_of(*library);
  if (!source.laid_out) {
    // A text that is no library (a preferences file, any other file) has no Tracks entry:
    // iTunes writes it even for an empty library.
    if (!met_tracks_key) {
      const std::optional<bool> holds = holds_tracks_key(file);
      if (!holds) return import_result::unreadable;
      if (!*holds) return import_result::not_a_library;
    }
    // Every way through reads the library to its end. A library still being copied ends
    // early: it may not replace the final files.
    if (!line_reader_read_ends_with(*library, "</plist>")) return import_result::incomplete;
  } else if (!plist_layout_met_tracks_key(*library->layout)) {
    return import_result::not_a_library;
  }
  if (map) log_tally(map_path, track.tally);
  if (counts != nullptr) *counts = import_counts{items_out.records, blocks};
  return import_result::done;
}

}  // namespace

import_result import_library(library_file& file, const char* library_path, std::FILE* items,
                             std::FILE* playlists, import_counts* counts,
                             const std::string& spool_path) {
  const import_result result =
      import_opened(file, library_path, items, playlists, counts, spool_path);
  // Whatever the reading made of a file that changed while it was read, it is not imported;
  // nor of one that could not be read whole, or whose size could not be told at the end.
  if (library_file_changed(file)) return import_result::changed;
  if (file.error != 0) return import_result::unreadable;
  return result;
}

import_result import_library(const char* library_path, std::FILE* items, std::FILE* playlists,
                             import_counts* counts) {
  if (library_path == nullptr || *library_path == '\0') return import_result::unreadable;
  library_file file;
  if (library_file_open(library_path, file) != 0) return import_result::unreadable;
  return import_library(file, library_path, items, playlists, counts);
}
