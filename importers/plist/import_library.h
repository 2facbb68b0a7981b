#pragma once

// import_library reads the iTunes library file twice, as text lines, and drives the whole
// import. Keys are recognised by plain substring tests on each line, without an XML parser.
// The first pass collects the folder index from the Playlists section; the second hands
// every track to import_track and then the Playlists section to write_playlists.

#include <cstdio>
#include <string_view>

#include "importers/plist/folder_index.h"
#include "importers/plist/line_reader.h"

// Fills `folders` from the Playlists section: every playlist with items, and (plistfeed
// only) every folder, with its persistent id, parent id and name. Reads to the end.
void collect_folders(line_reader& library, folder_index& folders);

// Imports the library at `library_path`: writes the item records to `items` and the
// playlist blocks to `playlists`; both streams stay open. Returns 0, or -1 when the library
// cannot be opened or read in either pass (what was written is then incomplete).
int import_library(const char* library_path, std::FILE* items, std::FILE* playlists);
