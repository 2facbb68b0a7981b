#pragma once

// Hot file: the watch for the Playlists key in every piece before the Playlists section.
// Tests: LineReader.*, ReferenceScanner.*, the playlists-key-in-track fixture case. Bench:
// `bench_import` (callgrind for instructions, paired runs for time); these tests must pass
// before and after a change.
//
// Where the first piece holding "<key>Playlists</key>" ends, wherever that piece lies in the
// library (inside a track, too): the folder index is read from there on. Every piece read
// before the Playlists section is watched for the key, by read_keyed_piece, until one holds
// it.

#include <optional>

#include "importers/plist/scan/line_reader.h"

struct playlists_key_watch {
  std::optional<line_position> after_key;  // set once a piece held the key
  bool holds = false;                      // the piece just read holds the key

  // What read_keyed_piece is to set for the next piece: null once the key was found.
  bool* next() { return after_key ? nullptr : &holds; }

  // Takes note of the piece that `reader` has just read.
  void note(const line_reader& reader) {
    if (holds) {
      after_key = line_reader_position(reader);
      holds = false;
    }
  }
};
