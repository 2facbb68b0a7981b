#include "importers/plist/playlists_writer.h"

#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "importers/plist/scan/line_key.h"
#include "importers/plist/plist_value.h"

namespace {

// Texts read into the writer's name and id buffers hold at most this many bytes.
constexpr std::size_t kBufferText = 1023;

void assign_cut(std::string& buffer, std::string_view text) {
  buffer.assign(text.substr(0, kBufferText));
}

bool breaks_line(char c) {
  return c == '\r' || c == '\n';
}

// Whether `text` holds a CR or LF byte.
bool breaks_lines(std::string_view text) {
  return std::memchr(text.data(), '\n', text.size()) != nullptr ||
         std::memchr(text.data(), '\r', text.size()) != nullptr;
}

// A location line must be a line of its own that the media server takes as a location.
bool listable(const std::optional<std::string_view>& location) {
  return location && !location->empty() && location->front() != '#' && !breaks_lines(*location);
}

// The playlists file as it is written: lines gather in `text` and go to the stream a large
// run at a time, and the rest at the end.
struct playlists_output {
  std::FILE* stream;
  std::string text;

  static constexpr std::size_t kRun = 1 << 16;

  void flush() {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
    text.clear();
  }
  void put(std::string_view bytes) {
    text.append(bytes);
    if (text.size() >= kRun) flush();
  }
};

// Writes `prefix`, `text` and a line feed. The text of a "#NAME:", "#TITLE:" or "#FILE:"
// line has every CR or LF byte made a space, so that no text can start a line of its own; a
// location line is listable already.
void put_line(playlists_output& out, std::string_view prefix, std::string_view text) {
  std::string& line = out.text;
  line.append(prefix);
  const std::size_t start = line.size();
  line.append(text);
  if (!prefix.empty()) {
    for (std::size_t i = start; i < line.size(); ++i) {
      if (breaks_line(line[i])) line[i] = ' ';
    }
  }
  line += '\n';
  if (line.size() >= playlists_output::kRun) out.flush();
}

struct playlist_state {
  std::string name;           // the Name, later the folder path name
  bool passed_over = false;   // `name` is "Library" or "Recently Added"
  bool master = false;        // a Master mark came since the last Name line
  std::string persistent_id;  // not reset between playlists
  bool pending = false;       // the playlist has no header yet
  bool in_block = false;      // a header has been written
  bool video = false;
  bool titles = false;
  folder_names names;  // the folder walks made so far
};

// The lists of the whole library and of its newest tracks yield no block.
void set_name(playlist_state& state, std::string_view name) {
  assign_cut(state.name, name);
  state.passed_over = state.name == "Library" || state.name == "Recently Added";
}

void write_header(playlist_state& state, playlists_output& out, std::string_view first_location,
                  std::string_view library_path, const folder_index& folders) {
  set_name(state, folder_path_name(folders, state.persistent_id, state.names));
  if (first_location.starts_with("http://")) {
    out.put("#RADIO-STATIONS\n");
    put_line(out, "#NAME:", state.name);
    state.titles = true;
  } else {
    out.put(state.video ? "#VIDEOLIST\n" : "#PLAYLIST\n");
    put_line(out, "#NAME:", state.name);
    put_line(out, "#FILE:", library_path);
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

namespace {

// Appends `text` to `out` as far as the cut at 1023 bytes leaves room.
void append_cut(std::string& out, std::string_view text) {
  if (out.size() < kBufferText) out.append(text.substr(0, kBufferText - out.size()));
}

// The walk from an id whose entry is `entry` (null for none), when the walk from its parent
// `above` (null when the walk stops at this entry) is known.
folder_walk walk_from(const std::string& id, const folder_entry* entry, const folder_walk* above) {
  folder_walk walk;
  walk.stop = above != nullptr ? above->stop : id;
  if (entry == nullptr) return walk;
  const std::optional<std::string>& own = entry->name;
  // The walk builds the name from the playlist outward: a name starts it, and each further
  // name goes in front with a "/" once the name is not empty.
  const std::string own_name = own ? own->substr(0, kBufferText) : std::string();
  if (own_name.empty()) {
    walk.name = above != nullptr ? above->name : std::string();
  } else if (above != nullptr && above->has_chain) {
    walk.name = above->chain;
    append_cut(walk.name, "/");
    append_cut(walk.name, own_name);
  } else {
    walk.name = own_name;
  }
  walk.has_chain = own.has_value() || (above != nullptr && above->has_chain);
  if (own) {
    if (above != nullptr && above->has_chain) {
      walk.chain = above->chain;
      append_cut(walk.chain, "/");
      append_cut(walk.chain, *own);
    } else {
      walk.chain = own->substr(0, kBufferText);
    }
  } else if (above != nullptr) {
    walk.chain = above->chain;
  }
  return walk;
}

}  // namespace

std::string folder_path_name(const folder_index& folders, std::string& persistent_id,
                             folder_names& names) {
  // Up the parents until a known walk, an id without entry or an entry where walks stop.
  struct step {
    std::string id;
    const folder_entry* entry;
  };
  std::vector<step> steps;
  std::unordered_set<std::string> on_the_way;
  std::string id = persistent_id;
  const folder_walk* known = nullptr;
  bool stops_here = false;
  while (true) {
    if (const auto it = names.walks.find(id); it != names.walks.end()) {
      known = &it->second;
      break;
    }
    if (!on_the_way.insert(id).second) {
      // A cycle: where the walk ends depends on where it starts, so it is walked in full.
      return folder_path_name(folders, persistent_id);
    }
    const folder_entry* entry = folder_index_find(folders, id);
    steps.push_back(step{id, entry});
    if (entry == nullptr || !entry->parent_id || *entry->parent_id == id) {
      stops_here = true;
      break;
    }
    id = entry->parent_id->substr(0, kBufferText);
  }
  // Down again, each walk made from the one above it.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    const bool last = stops_here && it == steps.rbegin();
    folder_walk walk = walk_from(it->id, it->entry, last ? nullptr : known);
    known = &(names.walks[it->id] = std::move(walk));
  }
  persistent_id = known->stop;
  return known->name;
}

void read_playlist_line(playlist_lines& lines, std::string_view line, const key_match& match) {
  const std::string_view value_text = value_part(line, match);
  playlist_lines::line kept{0, match.key, false};
  switch (match.key) {
    case line_key::name:
    case line_key::playlist_persistent_id:
      if (std::optional<std::string> value = extract_value(value_text, match, value_tag::string)) {
        kept.value = static_cast<std::int32_t>(lines.texts.size());
        kept.has_value = true;
        lines.texts.push_back(std::move(*value));
      }
      break;
    case line_key::videos_true:
    case line_key::movies_true:
    case line_key::tv_shows_true:
      kept.key = line_key::videos_true;
      break;
    case line_key::master_true:
      break;
    case line_key::track_id:
      kept.value = piece_integer_value(value_text, match).value_or(0);
      break;
    default:
      return;
  }
  lines.lines.push_back(kept);
}

std::size_t write_playlists(const playlist_lines& lines, std::FILE* playlists,
                            const track_index& tracks, const folder_index& folders,
                            std::string_view library_path) {
  if (playlists == nullptr) return 0;
  std::size_t blocks = 0;
  playlist_state state;
  playlists_output out{playlists, {}};
  // The tracks of the lines ahead are brought near before they are looked up: a large
  // library's entries lie far apart in memory.
  constexpr std::size_t kEntriesAhead = 16;
  constexpr std::size_t kTextsAhead = 8;
  auto prefetch = [&](std::size_t at, bool texts) {
    if (at < lines.lines.size() && lines.lines[at].key == line_key::track_id) {
      track_index_prefetch(tracks, lines.lines[at].value, texts);
    }
  };
  for (std::size_t i = 0; i < lines.lines.size(); ++i) {
    // The lists that yield no block look up no track.
    if (!state.passed_over && !state.master) {
      prefetch(i + kEntriesAhead, false);
      prefetch(i + kTextsAhead, true);
    }
    const playlist_lines::line& line = lines.lines[i];
    const line_key key = line.key;
    if (key == line_key::name) {
      if (line.has_value) set_name(state, lines.texts[static_cast<std::size_t>(line.value)]);
      state.pending = true;
      state.video = false;
      state.master = false;
    } else if (key == line_key::playlist_persistent_id) {
      if (line.has_value) {
        assign_cut(state.persistent_id, lines.texts[static_cast<std::size_t>(line.value)]);
      }
    } else if (key == line_key::videos_true) {
      state.video = true;
    } else if (key == line_key::master_true) {
      // The library's own list, whatever its name: from here to the next Name line, as
      // for a list named "Library".
      state.master = true;
    } else if (state.passed_over || state.master) {
      // Every later line of these lists is passed over: they yield no block.
    } else if (key == line_key::track_id) {
      const std::optional<track_entry> track = track_index_find(tracks, line.value);
      if (!track || !listable(track->location)) continue;
      if (state.pending) {
        write_header(state, out, *track->location, library_path, folders);
        ++blocks;
      }
      // Entries of a list without Name ahead of every block would stand before any header.
      if (!state.in_block) continue;
      if (state.titles && track->title) put_line(out, "#TITLE:", *track->title);
      put_line(out, "", *track->location);
    }
  }
  out.flush();
  return blocks;
}
