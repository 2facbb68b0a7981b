#pragma once

// The log writer of radiofeed: the caller asks upnp_log_check whether its message passes
// the mask and then hands the whole message to upnp_log_text. The message texts carry their
// own category and severity in front ("LOG_PLUGIN:", "[Problem] - LOG_SYSTEM:"); the writer
// adds the time stamp before and the newline after. The log lock keeps lines from several
// threads whole. Only radiofeed contains these operations.

#include <cstddef>
#include <cstdint>

// Returns 1 when the mask is not 0 and either `level` is 2, 3 or 4 or every bit of
// `category` is enabled in the mask; else 0.
int upnp_log_check(std::uint32_t category, int level);

// Writes one line to the log stream (standard output while there is none) under the log
// lock: the time stamp and the message formatted from `format`, cut to 8191 bytes together,
// then a newline, then flushes. `level` does not change the output; callers pass 0.
void upnp_log_text(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes one line to standard output under the log lock: the time stamp and the message
// cut to 8189 bytes together, and a newline, in one write; then flushes standard output.
// `level` does not change the output.
void upnp_log_console(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes the current time stamp ("HH:MM:SS:mmm ") into `buffer`, bounded by `size`.
// Returns what snprintf returns: 13 when it fits.
int upnp_log_timestamp(char* buffer, std::size_t size);

// Creates the log lock, unless it exists.
void upnp_log_lock_init();

// Destroys the log lock, when it exists.
void upnp_log_lock_destroy();

// Takes and releases the log lock; nothing while it does not exist.
void upnp_log_lock();
void upnp_log_unlock();
