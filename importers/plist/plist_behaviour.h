#pragma once

// What the two iTunes programs do differently, each difference named once. The importer's
// code asks these names, never which program it is compiled into.

#include "common/variant.h"

static_assert(kItunesProgram, "the iTunes importer is compiled only into the iTunes programs");

inline constexpr bool kIsBase = kProgram == Program::plistfeed_base;

// Item records carry the Album Artist property (0x1B).
inline constexpr bool kAlbumArtist = !kIsBase;
// The rating property (0x20) is a row of one to five stars, not the number 0 to 5.
inline constexpr bool kStarRatings = kIsBase;
// Among tracks of one id the playlists list the one added last, not the first.
inline constexpr bool kLastTrackWins = kIsBase;
// The folder index gets entries only at Playlist Items lines: a folder without items of its
// own is none, and an entry is made even when no value is set.
inline constexpr bool kFoldersAtItemsOnly = kIsBase;
// A "%" followed by a hexadecimal digit and a non-digit stands for that digit's byte.
inline constexpr bool kLaxPercent = kIsBase;
