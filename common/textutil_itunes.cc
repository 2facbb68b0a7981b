#include "common/textutil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/charset.h"
#include "common/behaviour.h"

namespace {

// Milliseconds in an hour, a minute and a second, in the order of the fields of a clock text.
constexpr std::uint32_t kClockFieldFactors[3] = {3600000, 60000, 1000};

unsigned char ascii_upper(unsigned char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// Compares the needle with the bytes at `at`; a mismatch at the text's zero byte ends the
// comparison there, so no byte past it is read.
bool matches_nocase(const char* at, const char* needle) {
  for (; *needle != '\0'; ++at, ++needle) {
    if (ascii_upper(static_cast<unsigned char>(*at)) !=
        ascii_upper(static_cast<unsigned char>(*needle))) {
      return false;
    }
  }
  return true;
}

// The key of the byte at `at`: the base letter when it leads the UTF-8 form of an accented
// Latin-1 letter, else the byte itself; upper-cased. `at` is not the zero byte, so the byte
// after it may still be read.
unsigned char fold_key(const char* at) {
  return ascii_upper(
      accent_fold_letter(static_cast<unsigned char>(at[0]), static_cast<unsigned char>(at[1])));
}

bool is_hex_digit(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') ||
         (byte >= 'a' && byte <= 'f');
}

struct clock_fields {
  long hours;
  long minutes;
  long seconds;
  long milliseconds;
};

clock_fields clock_fields_of(std::int32_t ms) {
  const long count = ms;
  return {count / 3600000, count % 3600000 / 60000, count % 3600000 % 60000 / 1000, count % 1000};
}

// A clock field as strtol reads it, wrapped to 32 bits for the sum of the fields.
std::uint32_t clock_field(const char* text) {
  return static_cast<std::uint32_t>(std::strtol(text, nullptr, 10));
}

}  // namespace

const char* str_find_nocase(const char* text, const char* needle) {
  if (text == nullptr || needle == nullptr) return nullptr;
  if (*needle == '\0') {
    if constexpr (kEmptyNeedleFound) return *text != '\0' ? text : nullptr;
    return nullptr;
  }
  for (const char* at = text; *at != '\0'; ++at) {
    if (matches_nocase(at, needle)) return at;
  }
  return nullptr;
}

int str_compare_fold(const char* a, const char* b) {
  if (a == nullptr) return b == nullptr ? 0 : -1;
  if (b == nullptr) return 1;
  for (;; ++a, ++b) {
    if (*a == '\0') return *b != '\0' ? -1 : 0;
    if (*b == '\0') return 1;
    const unsigned char key_a = fold_key(a);
    const unsigned char key_b = fold_key(b);
    if (key_a != key_b) return key_a > key_b ? 1 : -1;
  }
}

std::optional<std::string> duration_to_text(std::int32_t ms) {
  const clock_fields f = clock_fields_of(ms);
  // The text is kept to a 15-byte area: a longer one is cut there.
  char text[15];
  const int full =
      f.milliseconds != 0
          ? std::snprintf(text, sizeof text, "%ld:%02ld:%02ld.%03ld", f.hours, f.minutes,
                          f.seconds, f.milliseconds)
          : std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", f.hours, f.minutes, f.seconds);
  if (full < 0) text[0] = '\0';
  return std::string(text);
}

int ms_to_hms(std::int32_t ms, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const clock_fields f = clock_fields_of(ms);
  const int full = std::snprintf(buffer, size, "%02ld:%02ld:%02ld", f.hours, f.minutes, f.seconds);
  if (full < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return static_cast<std::size_t>(full) < size ? full : static_cast<int>(size - 1);
}

std::int32_t hms_to_ms(const char* text) {
  if (text == nullptr) return 0;
  std::uint32_t total = 0;
  std::uint32_t field = clock_field(text);
  const char* colon = text;
  for (std::uint32_t factor : kClockFieldFactors) {
    total += field * factor;
    colon = std::strchr(colon, ':');
    field = 0;
    if (colon == nullptr) break;
    ++colon;
    field = clock_field(colon);
  }
  return static_cast<std::int32_t>(total + field);
}

std::int64_t text_to_int64(const char* text) {
  if (text == nullptr) return 0;
  if (*text == '+') ++text;
  const bool negative = *text == '-';
  if (negative) ++text;
  std::uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
  return static_cast<std::int64_t>(negative ? 0 - value : value);
}

int int64_to_text(std::int64_t value, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const int full = std::snprintf(buffer, size, "%lld", static_cast<long long>(value));
  return full < 0 ? 0 : full;
}

int hex_digit_value(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return 0;
}

std::uint64_t hex_to_uint64(const char* text, std::size_t count) {
  if (text == nullptr) return 0;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (!is_hex_digit(byte)) break;  // the zero byte too, so nothing past the text is read
    value = value * 16 + static_cast<std::uint64_t>(hex_digit_value(byte));
  }
  return value;
}

std::uint32_t hex8_to_uint32(const char* text) {
  return static_cast<std::uint32_t>(hex_to_uint64(text, 8));
}

int uint32_to_hex8(std::uint32_t value, char (&buffer)[9]) {
  std::snprintf(buffer, sizeof buffer, "%08lx", static_cast<unsigned long>(value));
  return 8;
}
