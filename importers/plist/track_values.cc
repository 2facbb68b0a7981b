/*
 * Converts raw track values: a millisecond count to a clock text, a date to one comparable number,
 * a file URL to a local path. format_duration wraps put_duration, which writes straight into the
 * caller's buffer and marks the end only by the pointer it returns. The date and path conversions
 * stand alone, and no function here keeps state between calls.
 */
#include "importers/plist/track_values.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

char* put_duration(char* out, long ms) {
  const long hours = ms / 3600000;
  long rest = ms - hours * 3600000;
  const long minutes = rest / 60000;
  rest -= minutes * 60000;
  const long seconds = rest / 1000;
  const long millis = rest - seconds * 1000;
  // Negative durations have no fixed-width form; only they take the general formatter.
  if (ms < 0) {
    const int length = std::snprintf(out, kDurationRoom, "%ld:%02ld:%02ld.%03ld", hours,
                                     minutes, seconds, millis);
    // snprintf returns the length it wanted, not what it wrote, so the end is clamped to stay
    // inside the buffer, before the terminating null.
    return out + (length < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length),
                                                          kDurationRoom - 1));
  }
  // 24 bytes hold any 64-bit hour count, so the conversion cannot run out of room. No null is
  // written on this path.
  out = std::to_chars(out, out + 24, hours).ptr;
  const char clock[] = {':',
                        static_cast<char>('0' + minutes / 10),
                        static_cast<char>('0' + minutes % 10),
                        ':',
                        static_cast<char>('0' + seconds / 10),
                        static_cast<char>('0' + seconds % 10),
                        '.',
                        static_cast<char>('0' + millis / 100),
                        static_cast<char>('0' + millis / 10 % 10),
                        static_cast<char>('0' + millis % 10)};
  std::memcpy(out, clock, sizeof clock);
  return out + sizeof clock;
}

std::string format_duration(long ms) {
  char text[kDurationRoom];
  return std::string(text, put_duration(text, ms));
}

std::int32_t plist_date_seconds(std::string_view text) {
  constexpr std::size_t kLayoutLength = 19;  // YYYY-MM-DDTHH:MM:SS
  if (text.size() < kLayoutLength) return 0;
  // Each character counts as its code minus the code of "0"; all in 32-bit wrap-around.
  auto digit = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[at])) - '0';
  };
  auto number = [&](std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value * 10 + digit(at + i);
    return value;
  };
  const std::uint32_t year = number(0, 4);
  const std::uint32_t month = number(5, 2);
  const std::uint32_t day = number(8, 2);
  const std::uint32_t hour = number(11, 2);
  const std::uint32_t minute = number(14, 2);
  const std::uint32_t second = number(17, 2);
  // A year below 1980 wraps round instead of overflowing, since the arithmetic is unsigned.
  const std::uint32_t days = (year - 1980u) * 366u + month * 31u + day;
  return static_cast<std::int32_t>(days * 86400u + hour * 3600u + minute * 60u + second);
}

std::string_view location_to_path(std::string_view value) {
  constexpr std::string_view kLocalhostPrefix = "file://localhost";
  if (!value.empty() && value.back() == '/') value.remove_suffix(1);

  // The 5 skips "file:" without checking that it is there, so "abc" ends up empty below.
  std::size_t p = value.starts_with(kLocalhostPrefix) ? kLocalhostPrefix.size() : 5;
  if (p >= value.size()) return {};
  if (p + 2 < value.size() && value[p + 2] == ':') ++p;  // "/C:/Music" is "C:/Music"

  auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  if (p + 1 < value.size() &&
      ((value[p] == '/' && value[p + 1] == '/') || (value[p] == '\\' && value[p + 1] == '\\'))) {
    // A network path: the server name is dropped, the path starts at its next separator.
    p += 2;
    while (p < value.size() && !is_separator(value[p])) ++p;
  }
  // The result points into the caller's text and is valid only as long as that is. Here p is at
  // most the size, so substr cannot throw.
  return value.substr(p);
}
