#pragma once

// The log writer of the iTunes programs: upnp_log filters by severity and category and
// writes one line with its time stamp, severity word and category word; the message
// brings its own newline. upnp_log_dump writes a hex dump of a data block.

#include <cstddef>
#include <cstdint>

// Severities of upnp_log. Any other value is written like an ordinary line.
inline constexpr unsigned LOG_SEVERITY_ORDINARY = 0;
inline constexpr unsigned LOG_SEVERITY_PROBLEM = 1;   // "[Problem]"
inline constexpr unsigned LOG_SEVERITY_ERROR = 2;     // "[ERROR]"
inline constexpr unsigned LOG_SEVERITY_CRITICAL = 3;  // also shown on standard output

// Writes one log line when the mask is not 0 and either the severity is not 0 or every bit
// of `category` is enabled. Nothing is added after the message.
void upnp_log(unsigned severity, std::uint32_t category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Writes a hex dump of the `length` bytes at `data` (a header line, a ruler, one row per
// 16 bytes, an empty line), under the filter of upnp_log. Nothing for null data.
void upnp_log_dump(unsigned severity, std::uint32_t category, const void* data,
                   std::size_t length);

// Formats one dump row of `count` bytes (at most 16 are used) into `out`, bounded by
// `out_size`: the hex column, " : ", the text column and a newline. Returns `out`.
char* upnp_log_hex_line(char* out, const void* data, std::size_t count, std::size_t out_size);
