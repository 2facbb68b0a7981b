#pragma once

// What the copies of the runtime library do differently in each program, each difference
// named once. The library's code asks these names, never which program it is compiled into.

#include <sys/types.h>

#include "common/variant.h"

// The program's own name, whatever name it was started by, and the project's version.
inline constexpr const char* kProgramName = kProgram == Program::plistfeed        ? "plistfeed"
                                            : kProgram == Program::plistfeed_base ? "plistfeed-base"
                                                                                  : "radiofeed";
inline constexpr const char* kVersion = UPNP_VERSION;

// Permission bits of the files the programs create (before the file mode mask): readable by
// everyone in radiofeed, kept to their owner in the iTunes programs.
inline constexpr mode_t kFileMode = kProgram == Program::radiofeed ? 0644 : 0600;

// Which generation of the log a program writes: the iTunes programs' writer adds severity and
// category words and writes "***** LOG INIT *****" into a log file it opened; radiofeed's
// messages bring their own words, and a lock keeps lines from several threads whole.
enum class log_generation { plistfeed, radiofeed };
inline constexpr log_generation kLogGeneration =
    kItunesProgram ? log_generation::plistfeed : log_generation::radiofeed;
inline constexpr bool kLogLock = kLogGeneration == log_generation::radiofeed;
inline constexpr bool kLogInitLine = kLogGeneration == log_generation::plistfeed;
// A log line written while the log has no stream at all still gets its time stamp
// (plistfeed-base leaves it out).
inline constexpr bool kStampWithoutStream = kProgram != Program::plistfeed_base;

// What upnp_file_open_write tells the log when it fails: plistfeed's words, radiofeed's
// words, or nothing (plistfeed-base).
enum class open_write_report { plistfeed, radiofeed, silent };
inline constexpr open_write_report kOpenWriteReport =
    kProgram == Program::plistfeed   ? open_write_report::plistfeed
    : kProgram == Program::radiofeed ? open_write_report::radiofeed
                                     : open_write_report::silent;

// text_high_byte_check also calls a text with a C1 byte (0x81 to 0x9F) high, and counts every
// high byte against half the length (the others count one byte less).
inline constexpr bool kHighByteCheckC1 = kProgram == Program::plistfeed;

// Bytes kept out of file names, besides path separators and the characters other file
// systems reject: "&" too in radiofeed; bytes from 0x80 up in all but plistfeed-base.
inline constexpr bool kAmpersandUnsafe = kProgram == Program::radiofeed;
inline constexpr bool kHighBytesUnsafe = kProgram != Program::plistfeed_base;

// str_find_nocase finds an empty needle at the start of a non-empty text (plistfeed-base);
// elsewhere an empty needle is found nowhere.
inline constexpr bool kEmptyNeedleFound = kProgram == Program::plistfeed_base;
