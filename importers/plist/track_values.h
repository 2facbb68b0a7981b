#pragma once

// Conversions of track values into the texts of an item record.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Returns "%ld:%02ld:%02ld.%03ld": hours, minutes, seconds and milliseconds of `ms`
// (truncating divisions).
std::string format_duration(long ms);

// Room for the text of format_duration, whatever the duration.
inline constexpr std::size_t kDurationRoom = 96;

// Writes the text of format_duration(ms) at `out`, which has kDurationRoom bytes, and
// returns its end.
char* put_duration(char* out, long ms);

// Room for the text of put_decimal, whatever the number.
inline constexpr std::size_t kDecimalRoom = 24;

// Writes `value` in decimal ("%ld") at `out`, which has kDecimalRoom bytes, and returns its
// end.
char* put_decimal(char* out, long value);

// Returns the day-count seconds of a date laid out as YYYY-MM-DDTHH:MM:SSZ:
// ((year - 1980) * 366 + month * 31 + day) * 86400 + hour * 3600 + minute * 60 + second,
// modulo 2^32 as a signed 32-bit number; every year counts 366 days and every month 31.
// The digits are not checked. A text shorter than the layout gives 0.
std::int32_t plist_date_seconds(std::string_view text);

// Returns the local path within the decoded Location value of a file track: without one
// trailing "/", past the "file://localhost" prefix (when the value begins with it) or the
// "file:" prefix, past the "/" before a drive letter, and with the server of a network path
// ("//server" or two backslashes) dropped. Never reads outside `value`; a value shorter
// than its prefix gives the empty path.
std::string_view location_to_path(std::string_view value);
