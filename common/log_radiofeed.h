#pragma once

// The log writer of radiofeed: the caller asks upnp_log_check whether its message passes
// the mask and then hands the whole message to upnp_log_text. The message texts carry their
// own category and severity in front ("LOG_PLUGIN:", "[Problem] - LOG_SYSTEM:"); the writer
// adds the time stamp before and the newline after. The log lock (common/log_lock.h) keeps
// lines from several threads whole. Only radiofeed contains these operations.

#include <cstddef>
#include <cstdint>

// Levels of upnp_log_check: a line of level LOG_LEVEL_INFO shows only when its category is
// enabled; problem, error and fatal lines show whenever the log is on.
inline constexpr int LOG_LEVEL_INFO = 1;
inline constexpr int LOG_LEVEL_PROBLEM = 2;
inline constexpr int LOG_LEVEL_ERROR = 3;
inline constexpr int LOG_LEVEL_FATAL = 4;
// The level handed to upnp_log_text and upnp_log_console; it does not change the output.
inline constexpr int LOG_LEVEL_LINE = 0;

// Returns 1 when the mask is not 0 and either `level` is a problem, error or fatal level (2,
// 3 or 4) or every bit of `category` is enabled in the mask; else 0.
int upnp_log_check(std::uint32_t category, int level);

// Writes one line to the log stream (standard output while there is none) under the log
// lock: the time stamp and the message formatted from `format`, cut to 8191 bytes together,
// then a newline, then flushes. `level` does not change the output; callers pass LOG_LEVEL_LINE.
void upnp_log_text(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes one line to standard output under the log lock: the time stamp and the message
// cut to 8189 bytes together, and a newline, in one write; then flushes standard output.
// `level` does not change the output.
void upnp_log_console(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes the current time stamp ("HH:MM:SS:mmm ") into `buffer`, bounded by `size`.
// Returns what snprintf returns: 13 when it fits.
int upnp_log_timestamp(char* buffer, std::size_t size);
