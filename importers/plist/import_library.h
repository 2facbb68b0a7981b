#pragma once

// import_library reads the iTunes library file as text lines and drives the whole import.
// Keys are recognised by plain substring tests on each line, without an XML parser. Its one
// read loop hands the lines of every track dictionary to the track builder (import_track.h);
// after the Playlists key, the same loop reads the folder index (from the end of the first
// piece of the file that holds that key) and keeps the playlists' lines, and once the file
// is read, write_playlists writes the blocks. So every line is read once.

#include <cstdio>
#include <string>
#include <string_view>

#include "importers/plist/folder_index.h"
#include "importers/plist/scan/line_reader.h"

enum class import_result {
  done,           // the whole library was read and imported
  unreadable,     // the library could not be opened or read (the file's `error` says why)
  incomplete,     // what was read does not end with "</plist>": a library cut short
  not_a_library,  // it holds no "<key>Tracks</key>", or is in another layout and no
                  // well-formed property list
  changed,        // its size changed while it was read: it grew or shrank in place
  binary_plist,   // it begins with "bplist": a property list in the binary format
  utf16,          // it begins with a UTF-16 byte-order mark, or with "<?" in UTF-16
};

// What a done import wrote.
struct import_counts {
  std::size_t tracks = 0;     // item records
  std::size_t playlists = 0;  // playlist blocks
};

// Imports the library at `library_path`: writes the item records to `items` and the
// playlist blocks to `playlists`; both streams stay open. Unless the result is `done`, what
// was written must not replace the final files. A library in another layout than iTunes'
// (plist_layout.h) is read as the same property list laid out as iTunes writes it. When the
// library's directory holds a location map (location_map.h), it rewrites the file tracks'
// paths: what is wrong with the map file is logged when it is read, and a done import logs
// what the map did. A done import sets `counts` when it is given.
//
// The checks, in this order: a library that begins as a binary property list or as UTF-16
// text is binary_plist or utf16 (the same library saved as XML in UTF-8 would be read); in
// iTunes' layout, a library none of whose pieces holds
// "<key>Tracks</key>" is not_a_library, then one whose last bytes but blanks are not
// "</plist>" is incomplete; in another layout, that same tail test first (incomplete), then
// a library that is no well-formed property list or holds no "Tracks" key is not_a_library.
//
// Every step reads the one open `file` (block_reader.h), whose path is `library_path`: a
// library renamed over or removed while it is read is imported as the file that was opened.
// One whose size changes in place while it is read is `changed`, whatever else the reading
// found. A library in another layout holds its top-level Playlists entries in a spool file
// made at `spool_path`, when given (plist_layout.h).
import_result import_library(library_file& file, const char* library_path, std::FILE* items,
                             std::FILE* playlists, import_counts* counts = nullptr,
                             const std::string& spool_path = {});

// Opens the library at `library_path` and imports it so; for tests and tools.
import_result import_library(const char* library_path, std::FILE* items, std::FILE* playlists,
                             import_counts* counts = nullptr);
