#pragma once

// The entry of the station directory importer: one run, from the command line to the
// playlists file "shoutcast.import.playlists" in the output directory. main() only calls it.
//
// Command line: <output directory> [-genres <filter>] [-radio <mode>] [-logfile <path>],
// the options read in pairs. The settings file (importers/radio/radio_settings.h) is read
// right after the command line and says where the pages are asked for. Radio modes 1 and 3
// import: every genre of the genre table
// whose key occurs in the filter has its directory page fetched and parsed, every other
// genre gets an empty station list, and the playlists file is replaced, by a rename, with
// the new file when it is complete and not empty. Every other mode removes the playlists
// file. Returns the exit status: 0 after an import or a removal; -1 on a usage error, a
// settings file that cannot be used (nothing else is then touched), an empty output
// directory, a genre that could not be fetched (no connection, the time limit
// passed, an answer that does not report success, a page file that failed), a temp file
// or lock that could not be written or taken (a wait for the lock is bounded), or a
// playlists file that could not be removed (the playlists file then stays as it was).
// With a log, every -1 but the usage error's logs a "[Problem]" line naming what failed.

// Runs one import with the program's command line and returns its exit status.
int radiofeed_main(int argc, char** argv);
