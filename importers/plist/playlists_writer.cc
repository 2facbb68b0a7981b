#include "importers/plist/playlists_writer.h"

#include <optional>
#include <unordered_set>

#include "importers/plist/line_key.h"
#include "importers/plist/plist_value.h"

namespace {

// Texts read into the writer's name and id buffers hold at most this many bytes.
constexpr std::size_t kBufferText = 1023;

void assign_cut(std::string& buffer, std::string_view text) {
  buffer.assign(text.substr(0, kBufferText));
}

bool breaks_line(char c) { return c == '\r' || c == '\n'; }

// A text of a "#NAME:", "#TITLE:" or "#FILE:" line, with every CR or LF byte made a space
// so that no text can start a line of its own.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (breaks_line(c)) c = ' ';
  }
  return out;
}

// A location line must be a line of its own that the media server takes as a location.
bool listable(const std::optional<std::string>& location) {
  if (!location || location->empty() || location->front() == '#') return false;
  for (char c : *location) {
    if (breaks_line(c)) return false;
  }
  return true;
}

void put_line(std::FILE* out, std::string_view prefix, std::string_view text) {
  std::fwrite(prefix.data(), 1, prefix.size(), out);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
}

struct playlist_state {
  std::string name;           // the Name, later the folder path name
  std::string persistent_id;  // not reset between playlists
  bool pending = false;       // the playlist has no header yet
  bool in_block = false;      // a header has been written
  bool video = false;
  bool titles = false;
};

void write_header(playlist_state& state, std::FILE* out, const std::string& first_location,
                  std::string_view library_path, const folder_index& folders) {
  state.name = folder_path_name(folders, state.persistent_id);
  const std::string name = one_line(state.name);
  if (first_location.starts_with("http://")) {
    std::fputs("#RADIO-STATIONS\n", out);
    put_line(out, "#NAME:", name);
    state.titles = true;
  } else {
    std::fputs(state.video ? "#VIDEOLIST\n" : "#PLAYLIST\n", out);
    put_line(out, "#NAME:", name);
    put_line(out, "#FILE:", one_line(library_path));
    state.titles = state.video;
  }
  state.pending = false;
  state.video = false;
  state.in_block = true;
}

}  // namespace

std::string folder_path_name(const folder_index& folders, std::string& persistent_id) {
  std::string name;
  std::unordered_set<std::string> visited;
  while (visited.insert(persistent_id).second) {
    const folder_entry* entry = folder_index_find(folders, persistent_id);
    if (entry == nullptr) break;
    if (entry->name) {
      if (name.empty()) {
        assign_cut(name, *entry->name);
      } else {
        std::string longer = *entry->name;
        longer += '/';
        longer += name;
        assign_cut(name, longer);
      }
    }
    if (!entry->parent_id || *entry->parent_id == persistent_id) break;
    assign_cut(persistent_id, *entry->parent_id);
  }
  return name;
}

void write_playlists(line_reader* library, std::FILE* playlists, const track_index& tracks,
                     const folder_index& folders, std::string_view library_path) {
  if (library == nullptr || playlists == nullptr) return;
  static constexpr key_tests kTests =
      make_key_tests({line_key::name, line_key::playlist_persistent_id, line_key::videos_true,
                      line_key::track_id});
  playlist_state state;
  std::string_view line;
  while (line_reader_next(*library, line)) {
    const key_match match = find_line_key(line, kTests);
    const line_key key = match.key;
    const std::string_view value_text = value_part(line, match);
    if (key == line_key::name) {
      if (const std::optional<std::string> value = extract_value(value_text, "string")) {
        assign_cut(state.name, *value);
      }
      state.pending = true;
      state.video = false;
    } else if (key == line_key::playlist_persistent_id) {
      if (const std::optional<std::string> value = extract_value(value_text, "string")) {
        assign_cut(state.persistent_id, *value);
      }
    } else if (key == line_key::videos_true) {
      state.video = true;
    } else if (state.name == "Library" || state.name == "Recently Added") {
      // Every later line of these two lists is passed over: they yield no block.
    } else if (key == line_key::track_id) {
      const track_entry* track = track_index_find(tracks, line_integer_value(value_text).value_or(0));
      if (track == nullptr || !listable(track->location)) continue;
      if (state.pending) write_header(state, playlists, *track->location, library_path, folders);
      // Entries of a list without Name ahead of every block would stand before any header.
      if (!state.in_block) continue;
      if (state.titles && track->title) put_line(playlists, "#TITLE:", one_line(*track->title));
      put_line(playlists, "", *track->location);
    }
  }
}
