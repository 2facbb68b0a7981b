#pragma once

// import_track turns one track dictionary of the library file into one item record of the
// items file, when the track is a playable local file, and enters every track that is not
// protected into the track index.

#include <cstdint>
#include <cstdio>

#include "importers/plist/item_record.h"
#include "importers/plist/line_reader.h"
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

// Where the first piece of the library holding "<key>Playlists</key>" ends: the folder index
// is read from there on. `found` stays false while no piece read so far holds the key.
struct playlists_mark {
  bool found = false;
  line_position after;
};

// Reads the lines after a track's "Track ID" line up to and including the one that ends
// its dictionary (or to the end of the file), writes at most one item record to `items`
// and adds at most one entry to `tracks`. Notes in `mark` (when given and not yet found) the
// first line read that holds the Playlists key. Nothing for a null library.
void import_track(std::int32_t track_id, line_reader* library, items_output& items,
                  track_index& tracks, playlists_mark* mark = nullptr);
