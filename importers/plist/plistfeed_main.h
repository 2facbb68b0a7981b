#pragma once

// The entry of the iTunes importer: the whole run of one import, from the command line to
// the final files in the output directory. main() only calls it, so tests can run whole
// imports in-process.
//
// Command line: <library file> <output directory> [<contentbase> [-logfile <log file>]]
// Writes "itunes.import.items" and "itunes.import.playlists" into the output directory,
// each replaced only by a complete new file. Returns the exit status: 0 after an import,
// -1 on a usage error, an unreachable or unreadable library, or a file that could not be
// written or moved into place.

#include <string>

// Composes the library path: the file argument, or contentbase "/" file when a contentbase
// is given and not empty, or contentbase and file run together when the joined text holds
// "//" anywhere.
std::string compose_library_path(const char* file, const char* contentbase);

// Runs one import with the program's command line and returns its exit status.
int plistfeed_main(int argc, char** argv);
