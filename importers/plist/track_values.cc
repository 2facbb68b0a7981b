#include "importers/plist/track_values.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

// The two decimal digits of each number below 100.
constexpr std::array<std::array<char, 2>, 100> make_digit_pairs() {
  std::array<std::array<char, 2>, 100> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[i] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
  }
  return pairs;
}

constexpr std::array<std::array<char, 2>, 100> kDigitPairs = make_digit_pairs();

}  // namespace

char* put_duration(char* out, long ms) {
  // Under ten hours, as nearly every track is: "H:MM:SS.mmm", its pairs of digits from a
  // table.
  if (ms >= 0 && ms < 36000000) {
    const auto total = static_cast<std::uint32_t>(ms);
    const std::uint32_t hours = total / 3600000;
    std::uint32_t rest = total - hours * 3600000;
    const std::uint32_t minutes = rest / 60000;
    rest -= minutes * 60000;
    const std::uint32_t seconds = rest / 1000;
    const std::uint32_t millis = rest - seconds * 1000;
    out[0] = static_cast<char>('0' + hours);
    out[1] = ':';
    std::memcpy(out + 2, kDigitPairs[minutes].data(), 2);
    out[4] = ':';
    std::memcpy(out + 5, kDigitPairs[seconds].data(), 2);
    out[7] = '.';
    out[8] = static_cast<char>('0' + millis / 100);
    std::memcpy(out + 9, kDigitPairs[millis % 100].data(), 2);
    return out + 11;
  }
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
    return out + (length < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length),
                                                          kDurationRoom - 1));
  }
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

namespace {

// The eight decimal digits of `v` (below 10^8), one a byte of a little-endian word, the
// first digit lowest, as numbers 0 to 9: the halves of four digits, their pairs, then the
// digits, each split by a multiplication and a shift that divide exactly in that range.
std::uint64_t eight_digits(std::uint32_t v) {
  std::uint64_t x = (v / 10000) | static_cast<std::uint64_t>(v % 10000) << 32;
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
  x = hundreds | (x - hundreds * 100) << 16;
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;
  return tens | (x - tens * 10) << 8;
}

// Writes the `count` (1 to 8) lowest bytes of the little-endian word `word` at `out`; eight
// bytes may be written.
char* put_word(char* out, std::uint64_t word, std::size_t count) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(out, &word, 8);
  return out + count;
}

constexpr std::uint64_t kZeros = 0x3030303030303030ull;  // "0" in every byte

}  // namespace

char* put_decimal(char* out, long value) {
  constexpr unsigned long kLargest = 0xFFFFFFFFul;
  const unsigned long magnitude =
      value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  if (magnitude > kLargest) return std::to_chars(out, out + kDecimalRoom, value).ptr;
  if (value < 0) *out++ = '-';
  const auto v = static_cast<std::uint32_t>(magnitude);
  if (v < 100000000) {
    const std::uint64_t digits = eight_digits(v);
    // The leading zeros are passed over; 0 keeps its last digit.
    const std::size_t zeros =
        digits == 0 ? 7 : static_cast<std::size_t>(__builtin_ctzll(digits)) >> 3;
    return put_word(out, (digits + kZeros) >> (8 * zeros), 8 - zeros);
  }
  const std::uint32_t high = v / 100000000;  // 1 to 42
  if (high >= 10) *out++ = static_cast<char>('0' + high / 10);
  *out++ = static_cast<char>('0' + high % 10);
  return put_word(out, eight_digits(v % 100000000) + kZeros, 8);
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
