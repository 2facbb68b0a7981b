#include "importers/plist/plist_value.h"

#include <algorithm>
#include <limits>

#include "common/variant.h"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The byte that "%" and the characters after it stand for, or none when the "%" is
// copied as it is. plistfeed-base takes two characters whenever two follow and reads their
// leading hexadecimal digits ("%4Z" is the byte 4); where they start with no digit, or
// fewer than two follow, it keeps the "%" as plistfeed does.
std::optional<char> percent_escape(std::string_view rest) {
  if (rest.size() < 2) return std::nullopt;
  const int high = hex_digit(rest[0]);
  const int low = hex_digit(rest[1]);
  if (high >= 0 && low >= 0) return static_cast<char>(high * 16 + low);
  if constexpr (kProgram == Program::plistfeed_base) {
    if (high >= 0) return static_cast<char>(high);
  }
  return std::nullopt;
}

}  // namespace

std::int32_t parse_int32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kMax + 1) value = kMax + 1;  // enough to clamp either way
  }
  if (negative) value = -value;
  if (value > kMax) return static_cast<std::int32_t>(kMax);
  if (value < kMin) return static_cast<std::int32_t>(kMin);
  return static_cast<std::int32_t>(value);
}

void decode_value(std::string& text) {
  if (text.find_first_of("%+&") == std::string::npos) return;  // most values hold no escape
  const std::string_view in(text);
  std::size_t out = 0;  // writing never overtakes reading: the text only gets shorter
  std::size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (c == '%') {
      if (const std::optional<char> byte = percent_escape(in.substr(i + 1))) {
        text[out++] = *byte;
        i += 3;
        continue;
      }
      text[out++] = c;
      ++i;
    } else if (c == '+') {
      text[out++] = ' ';
      ++i;
    } else if (c == '&' && i + 1 < in.size() && in[i + 1] == '#') {
      const std::string_view number = in.substr(i + 2);
      text[out++] = static_cast<char>(static_cast<unsigned char>(parse_int32(number)));
      const std::size_t semicolon = number.find(';');
      i = semicolon == std::string_view::npos ? in.size() : i + 2 + semicolon + 1;
    } else {
      text[out++] = c;
      ++i;
    }
  }
  text.resize(out);
  // A decoded zero byte ends the text, as it would end a C string.
  const std::size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
}

std::optional<std::string> extract_value(std::string_view line, std::string_view tag) {
  // "<tag>" and "</tag>", built side by side; the tags of the library are short.
  char area[64];
  std::string long_tags;
  char* tags = area;
  const std::size_t need = 2 * tag.size() + 5;
  if (need > sizeof area) {
    long_tags.resize(need);
    tags = long_tags.data();
  }
  char* at = tags;
  *at++ = '<';
  at = std::copy(tag.begin(), tag.end(), at);
  *at++ = '>';
  *at++ = '<';
  *at++ = '/';
  at = std::copy(tag.begin(), tag.end(), at);
  *at++ = '>';
  const std::string_view open(tags, tag.size() + 2);
  const std::string_view close(tags + tag.size() + 2, tag.size() + 3);

  const std::size_t start = line.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t from = start + open.size();
  const std::size_t stop = line.find(close, from);
  if (stop == std::string_view::npos) return std::nullopt;
  std::string value(line.substr(from, stop - from));
  decode_value(value);
  return value;
}

std::optional<std::int32_t> line_integer_value(std::string_view line) {
  const std::optional<std::string> text = extract_value(line, "integer");
  if (!text) return std::nullopt;
  return parse_int32(*text);
}
