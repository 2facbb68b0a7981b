#pragma once

// import_library reads the iTunes library file as text lines and drives the whole import.
// Keys are recognised by plain substring tests on each line, without an XML parser. Its one
// read loop hands the lines of every track dictionary to the track builder (import_track.h);
// at the Playlists key, the folder index is collected from the
// lines after the first piece of the file that holds that key, and the Playlists section
// then goes to write_playlists. So the track section is read once, and only the Playlists
// section twice.

#include <cstdio>
#include <string_view>

#include "importers/plist/folder_index.h"
#include "importers/plist/line_reader.h"

// Fills `folders` from the lines of `library`, which stands right after the first piece of
// the file that holds the Playlists key: every playlist with items, and (plistfeed only)
// every folder, with its persistent id, parent id and name. Reads to the end.
void collect_folders(line_reader& library, folder_index& folders);

enum class import_result {
  done,        // the whole library was read and imported
  unreadable,  // the library could not be opened or read in either pass
  incomplete,  // what was read does not end with "</plist>": a library cut short
};

// Imports the library at `library_path`: writes the item records to `items` and the
// playlist blocks to `playlists`; both streams stay open. Unless the result is `done`, what
// was written must not replace the final files. When the library's directory holds a
// location map (location_map.h), it rewrites the file tracks' paths: what is wrong with the
// map file is logged when it is read, and a done import logs what the map did.
import_result import_library(const char* library_path, std::FILE* items, std::FILE* playlists);
