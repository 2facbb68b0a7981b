#pragma once

// The track importer turns one track dictionary of the library file into one item record of
// the items file, when the track is a playable local file, and enters every track that is
// not protected into the track index.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "importers/plist/item_record.h"
#include "importers/plist/scan/line_key.h"
#include "importers/plist/scan/line_reader.h"
#include "importers/plist/location_map.h"
#include "importers/plist/scan/playlists_key_watch.h"
#include "importers/plist/plist_behaviour.h"
#include "importers/plist/prop_list.h"
#include "importers/plist/track_index.h"

// Property ids of the item record.
inline constexpr std::int16_t PROP_ITEM_CLASS = 0x03;
inline constexpr std::int16_t PROP_NAME = 0x14;
inline constexpr std::int16_t PROP_ARTIST = 0x16;
inline constexpr std::int16_t PROP_COMPOSER = 0x18;
inline constexpr std::int16_t PROP_GENRE = 0x19;
inline constexpr std::int16_t PROP_ALBUM = 0x1A;
inline constexpr std::int16_t PROP_ALBUM_ARTIST = 0x1B;
inline constexpr std::int16_t PROP_TRACK_NUMBER = 0x1E;
inline constexpr std::int16_t PROP_PLAY_COUNT = 0x1F;
inline constexpr std::int16_t PROP_RATING = 0x20;
inline constexpr std::int16_t PROP_YEAR = 0x21;
inline constexpr std::int16_t PROP_DATE_MODIFIED = 0x22;
inline constexpr std::int16_t PROP_PLAY_DATE = 0x23;
inline constexpr std::int16_t PROP_COMPILATION = 0x2A;
inline constexpr std::int16_t PROP_LOCATION = 0x3C;
inline constexpr std::int16_t PROP_SIZE = 0x3D;
inline constexpr std::int16_t PROP_DURATION = 0x3E;
inline constexpr std::int16_t PROP_BIT_RATE = 0x3F;
inline constexpr std::int16_t PROP_SAMPLE_RATE = 0x40;
inline constexpr std::int16_t PROP_TRACK_TYPE = 0x45;
inline constexpr std::int16_t PROP_DISC_COUNT = 0x4D;
inline constexpr std::int16_t PROP_DISC_NUMBER = 0x4E;

// The track being read: its dictionary's lines come one at a time from the import's read
// loop (import_library). The property list's areas serve every track of the import.
struct track_builder {
  prop_list props;
  std::int32_t track_id = 0;
  // The nodes of `props` whose values are the track's title and location, when it has them.
  std::optional<std::size_t> title_node;
  std::optional<std::size_t> location_node;
  bool is_protected = false;
  bool has_video = false;
  char type_code = 'd';  // 'd': a file track, 'h': a URL track
  // The nodes of `props` whose values are the track type pairs of the track's Location lines.
  std::vector<std::size_t> type_nodes;
  // The library's location map (null without one), which rewrites the path of every file
  // track, and what it did to the file tracks written so far.
  const location_map* map = nullptr;
  location_map_tally tally;
  // Whether the map rewrote this track's path; none when it was not asked.
  std::optional<bool> path_rewritten;
};

// The tests of a track's lines, in order; plistfeed-base has no Album Artist.
inline constexpr key_tests kTrackTests = test_only_if(
    kAlbumArtist, line_key::album_artist,
    make_key_tests({line_key::dict_end, line_key::name, line_key::artist, line_key::album_artist,
                    line_key::protected_true, line_key::composer, line_key::album,
                    line_key::rating, line_key::genre, line_key::size, line_key::total_time,
                    line_key::track_number, line_key::bit_rate, line_key::sample_rate,
                    line_key::play_count, line_key::disc_count, line_key::disc_number,
                    line_key::date_modified, line_key::play_date_utc, line_key::track_type,
                    line_key::year, line_key::has_video_true, line_key::compilation_true,
                    line_key::location}));

// Starts the track of a "Track ID" line: the lines after it, up to and including the one
// that ends its dictionary, go to track_line.
void track_begin(track_builder& track, std::int32_t track_id);

// Takes one line of the track's dictionary, with the key that kTrackTests found in it. The
// line is a piece that the library's reader read: its values are read a few words at a time.
// Returns false at the line that ends the dictionary.
bool track_line(track_builder& track, std::string_view line, const key_match& match);

// Reads the lines after the track's Track ID line from `library`, each with the key of
// kTrackTests, and takes them (track_line) up to and including the one that ends the
// track's dictionary. Returns false when the file ends first, or a read error stops the
// reading. Each piece read is watched for the Playlists key.
bool track_read_lines(track_builder& track, line_reader& library, playlists_key_watch& watch);

// Ends the track (at the end of its dictionary or of the file): writes its item record to
// `items` when it is a playable local file, counting it in the map's tally when the map was
// asked for its path, and enters it into `tracks` unless it is protected.
void track_end(track_builder& track, items_output& items, track_index& tracks);
