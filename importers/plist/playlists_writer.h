#pragma once

// The playlists file: blocks of "#PLAYLIST", "#VIDEOLIST" or "#RADIO-STATIONS", each with
// "#NAME:" and, for the first two, "#FILE:" with the library path, then its entries (an
// optional "#TITLE:" line and a location line each). write_playlists writes one block per
// playlist of the library that has at least one listable track, named by its folder path.
// The lines of the Playlists section that the blocks come from are kept as they are read
// (read_playlist_line), since a block's name needs the whole folder index, and the index
// is complete only once the section has been read.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "importers/plist/folder_index.h"
#include "importers/plist/scan/line_key.h"
#include "importers/plist/track_index.h"

// Returns the folder path name of the playlist with `persistent_id`: its own name, with the
// names of its enclosing folders in front ("Trips/Summer/Road"), cut to 1023 bytes; empty
// when the id has no entry. Sets `persistent_id` to the id at which the walk stopped. The
// walk stops at an entry without parent, at an entry that names itself as its parent, at
// an id without entry and at an id it has visited already.
std::string folder_path_name(const folder_index& folders, std::string& persistent_id);

// What the walk from one persistent id gives, kept so that each id is walked once.
struct folder_walk {
  std::string name;   // the folder path name (cut to 1023 bytes)
  std::string chain;  // the names of the walk, outermost first, joined by "/" (cut)
  bool has_chain = false;  // some entry of the walk has a name (an empty one too)
  std::string stop;        // the id at which the walk stops
};

struct folder_names {
  std::unordered_map<std::string, folder_walk> walks;  // by persistent id
};

// The same as folder_path_name, with each walk that meets no cycle kept in `names`, so that
// the folder path names of a whole library cost one step per folder.
std::string folder_path_name(const folder_index& folders, std::string& persistent_id,
                             folder_names& names);

// The tests of a line of the Playlists section for the playlists file.
// A video list is marked "Videos" by older libraries, "Movies" or "TV Shows" by newer ones;
// the library's own list, which iTunes names in the user's language, is marked "Master".
inline constexpr key_tests kPlaylistTests = make_key_tests(
    {line_key::name, line_key::playlist_persistent_id, line_key::videos_true,
     line_key::movies_true, line_key::tv_shows_true, line_key::master_true, line_key::track_id});

// The lines of the Playlists section that the playlist blocks come from, in file order:
// a Name, Playlist Persistent ID, video mark (kept as videos_true), Master mark or Track ID
// line each, with its value.
struct playlist_lines {
  struct line {
    std::int32_t value;  // the track id; for a name or id, its index in `texts`
    line_key key;
    bool has_value;  // a name or id line held a string element
  };
  std::vector<line> lines;
  std::vector<std::string> texts;  // the decoded names and ids
};

// Takes a line of the Playlists section, with the key that kPlaylistTests found in it: a
// piece that the library's reader read, whose values are read a few words at a time.
void read_playlist_line(playlist_lines& lines, std::string_view line, const key_match& match);

// Writes the playlist blocks of `lines` to `playlists` and returns how many were written.
// Nothing when the stream is null. Write errors show in the stream's error indicator.
std::size_t write_playlists(const playlist_lines& lines, std::FILE* playlists, const track_index& tracks,
                     const folder_index& folders, std::string_view library_path);
