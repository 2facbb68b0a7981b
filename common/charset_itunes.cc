#include "common/charset.h"

#include <cstring>
#include <limits>

#include "common/behaviour.h"

namespace {

const unsigned char* bytes_of(const char* text) {
  return reinterpret_cast<const unsigned char*>(text);
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence that `byte` leads: 1 for ASCII, 2 to 6 for a lead byte, 0 for a
// continuation byte, 0xFE and 0xFF.
int sequence_length(unsigned char byte) {
  if (byte < 0x80) return 1;
  if (byte < 0xC0) return 0;
  if (byte < 0xE0) return 2;
  if (byte < 0xF0) return 3;
  if (byte < 0xF8) return 4;
  if (byte < 0xFC) return 5;
  if (byte < 0xFE) return 6;
  return 0;
}

void append_two_byte_form(std::string& out, unsigned char byte) {
  if (byte < 0xC0) {
    out += '\xC2';
    out += static_cast<char>(byte);
  } else {
    out += '\xC3';
    out += static_cast<char>(byte - 0x40);
  }
}

// The number of bytes of the character that `byte` begins when a text is read into UCS-2:
// the pattern is looked at only as far as one, two or three bytes.
int ucs2_character_width(unsigned char byte) {
  if (byte < 0x80) return 1;
  if (byte >= 0xE0) return 3;
  return 2;
}

// True when the `width` bytes at `in` are all before the end of the text. The bytes are
// looked at in order, so the check stops at the terminating zero.
bool character_complete(const unsigned char* in, int width) {
  for (int k = 1; k < width; ++k) {
    if (in[k] == 0) return false;
  }
  return true;
}

std::uint16_t ucs2_unit(const unsigned char* in, int width) {
  switch (width) {
    case 1: return in[0];
    case 2: return static_cast<std::uint16_t>(((in[0] & 0x3F) << 6) | (in[1] & 0x3F));
    default:
      return static_cast<std::uint16_t>(((in[0] & 0x0F) << 12) | ((in[1] & 0x3F) << 6) |
                                        (in[2] & 0x3F));
  }
}

// Letters for the Latin-1 characters 0xC0-0xDF; 0xE0-0xFC fold like the capital 0x20 below.
constexpr unsigned char kFoldCapitals[32] = {
    'A', 'A', 'A', 'A', 'A', 'Z', 'A', 'C', 'E', 'E', 'E', 'E', 'I', 'I', 'I', 'I',  // C0-CF
    0,   'N', 'O', 'O', 'O', 'O', 'O', 'O', 'O', 'U', 'U', 'U', 'U', 0,   0,   0,    // D0-DF
};

}  // namespace

std::optional<std::string> utf8_repair(const char* text) {
  if (text == nullptr) return std::nullopt;
  const unsigned char* in = bytes_of(text);
  std::string out;
  out.reserve(2 * std::strlen(text));
  std::size_t i = 0;
  while (in[i] != 0) {
    const unsigned char byte = in[i];
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    const int length = sequence_length(byte);
    int present = 1;
    // Stops at the first byte that is no continuation, the terminating zero among them.
    while (present < length && is_continuation(in[i + present])) ++present;
    if (length >= 2 && present == length) {
      out.append(text + i, static_cast<std::size_t>(length));
      i += static_cast<std::size_t>(length);
    } else {
      append_two_byte_form(out, byte);
      ++i;
    }
  }
  return out;
}

std::optional<std::string> utf8_to_latin1(const char* text) {
  if (text == nullptr) return std::nullopt;
  const unsigned char* in = bytes_of(text);
  std::string out;
  out.reserve(std::strlen(text));
  std::size_t i = 0;
  while (in[i] != 0) {
    const unsigned char byte = in[i];
    const int length = sequence_length(byte);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
    } else if (byte == 0xC2 || byte == 0xC3) {
      const unsigned char second = in[i + 1];
      if (second == 0) break;
      const auto latin1 = static_cast<unsigned char>(byte == 0xC2 ? second : second + 0x40);
      // 0xC3 0xC0 makes a zero byte, and a zero byte ends a text.
      if (latin1 == 0) break;
      out += static_cast<char>(latin1);
      i += 2;
    } else if (length >= 3) {
      out += '?';
      ++i;
      for (int k = 1; k < length && in[i] != 0; ++k) ++i;
    } else {
      ++i;
    }
  }
  return out;
}

strbuf_ptr strbuf_append_converted(strbuf_ptr buffer, const char* text, int to_utf8) {
  const std::optional<std::string> converted =
      to_utf8 != 0 ? utf8_repair(text) : utf8_to_latin1(text);
  if (!buffer) return strbuf_append(nullptr, converted ? converted->c_str() : nullptr);
  if (!converted) return buffer;

  // Unlike strbuf_append, which grows only when the text itself no longer fits, this append
  // wants room for twice the converted text.
  const std::int64_t n = static_cast<std::int64_t>(converted->size());
  const std::int64_t length = buffer->data != nullptr ? buffer->length : 0;
  const std::int64_t capacity = buffer->capacity;
  if (length + 2 * n > capacity - 1 || buffer->data == nullptr) {
    const std::int64_t grown = length + n + 1 > 2 * capacity ? length + 2 * n + 1 : 2 * capacity;
    if (grown > std::numeric_limits<std::int32_t>::max()) return buffer;
    char* area = static_cast<char*>(std::malloc(static_cast<std::size_t>(grown)));
    if (area == nullptr) return buffer;
    if (buffer->data != nullptr) {
      std::memcpy(area, buffer->data, static_cast<std::size_t>(length) + 1);
      std::free(buffer->data);
    }
    buffer->data = area;
    buffer->capacity = static_cast<std::int32_t>(grown);
  }
  std::memcpy(buffer->data + length, converted->c_str(), static_cast<std::size_t>(n) + 1);
  buffer->length = static_cast<std::int32_t>(length + n);
  return buffer;
}

std::size_t ucs2_length(const std::uint16_t* text) {
  if (text == nullptr) return 0;
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

std::optional<std::string> ucs2_to_utf8(const std::uint16_t* text) {
  std::size_t size = 0;
  for (const std::uint16_t* unit = text; *unit != 0; ++unit) {
    size += *unit < 0x80 ? 1 : *unit < 0x800 ? 2 : 3;
  }
  std::string out;
  out.reserve(size);
  for (const std::uint16_t* unit = text; *unit != 0; ++unit) {
    const unsigned u = *unit;
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

ucs2_ptr utf8_to_ucs2(const char* text) {
  const unsigned char* in = bytes_of(text);
  std::size_t count = 0;
  for (std::size_t i = 0; in[i] != 0;) {
    const int width = ucs2_character_width(in[i]);
    if (!character_complete(in + i, width)) break;
    i += static_cast<std::size_t>(width);
    ++count;
  }
  ucs2_ptr units(static_cast<std::uint16_t*>(std::calloc(count + 1, sizeof(std::uint16_t))));
  if (!units) return nullptr;
  std::size_t i = 0;
  for (std::size_t n = 0; n < count; ++n) {
    const int width = ucs2_character_width(in[i]);
    units[n] = ucs2_unit(in + i, width);
    i += static_cast<std::size_t>(width);
  }
  return units;
}

int text_high_byte_check(const char* text) {
  if (text == nullptr) return 0;
  const unsigned char* in = bytes_of(text);
  std::size_t length = 0;
  std::size_t high = 0;
  for (; in[length] != 0; ++length) {
    const unsigned char byte = in[length];
    if constexpr (kHighByteCheckC1) {
      if (byte >= 0x81 && byte <= 0x9F) return 1;
    }
    if (byte > 0x80) ++high;
  }
  if constexpr (kHighByteCheckC1) {
    return high > length / 2 ? 1 : 0;
  } else {
    return high >= 1 && high - 1 > length / 2 ? 1 : 0;
  }
}

unsigned char accent_fold_table(unsigned char latin1) {
  if (latin1 < 0xC0 || latin1 > 0xFC) return 0;
  return kFoldCapitals[(latin1 - 0xC0) & 0x1F];
}

unsigned char accent_fold_letter(unsigned char first, unsigned char second) {
  if (first != 0xC2 && first != 0xC3) return first;
  const auto character = static_cast<unsigned char>(first == 0xC2 ? second : second + 0x40);
  const unsigned char letter = accent_fold_table(character);
  return letter != 0 ? letter : first;
}
