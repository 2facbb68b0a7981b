#pragma once

// Values of the library file's key lines: the decoded text of an element on one line, and
// a line's integer value. Every extracted value is decoded the same way, whatever it holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "importers/plist/scan/byte_search.h"
#include "importers/plist/scan/padding.h"
#include "importers/plist/scan/line_key.h"

// Returns true when the line holds `key` anywhere: keys are recognised by plain substring
// tests, without an XML parser.
inline bool line_has(std::string_view line, std::string_view key) {
  return line.find(key) != std::string_view::npos;
}

// Decodes `text` in place, left to right, in one pass: "%" and two hexadecimal digits give
// one byte; "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;" give "&", "<", ">", '"' and "'";
// "&#" with decimal digits and ";" for a character from 128 to 0x10FFFF, and "&#x" with
// hexadecimal digits and ";" for one from 1 to 0x10FFFF (surrogates excepted), give the
// character's UTF-8 bytes; every other "&#" and a decimal number give one byte (the number
// modulo 256; everything up to and including the next ";" is consumed, the rest of the text
// when none follows). Other characters, "+" included, are copied: the library writes a space
// as "%20", so a "+" is always a real plus. The text ends at the first zero byte that
// decoding produces, so the result is a C string.
void decode_value(std::string& text);

// Returns the text between the first "<tag>" of `line` and the first "</tag>" after it, as
// it stands in the line (not decoded), or none when either is missing.
std::optional<std::string_view> raw_value(std::string_view line, std::string_view tag);

// Returns true when decode_value would change `text`.
bool needs_decoding(std::string_view text);

// Appends the decoded form of `raw` to `out` (see decode_value), up to the first zero byte
// that decoding produces.
void decode_append(std::string& out, std::string_view raw);

// Bytes past the end of the text that decode_into reads, and past the end of its room that
// it writes.

// Writes the decoded form of `raw` (see decode_value) at `out` and returns the end of the
// decoded text. kScanPadding bytes past `raw` can be read (a value of a piece that
// line_reader_next read has them), and `out` has room for raw.size() + kScanPadding bytes:
// decoding never lengthens a text, and the text is copied a word at a time.
char* decode_into(char* out, std::string_view raw);

// needs_decoding, for a value of a piece (kScanPadding readable bytes follow it): a text of
// at most 32 bytes is tested in two steps of sixteen, inline.
inline bool needs_decoding_short(std::string_view text) {
  static_assert(32 <= kScanPadding, "two steps read 32 bytes from a short text");
  const std::size_t size = text.size();
  if (size > 32) return needs_decoding(text);
  const std::uint64_t special =
      simd::escape_bits16(text.data(), false) |
      static_cast<std::uint64_t>(simd::escape_bits16(text.data() + 16, false)) << 16;
  return (special & ((std::uint64_t{1} << size) - 1)) != 0;
}

// decode_into, with the usual short text (1 to 32 bytes) that holds nothing to decode copied
// at once, in two steps of sixteen bytes (which its padding and the room's allow), inline.
inline char* decode_short_into(char* out, std::string_view raw) {
  static_assert(32 <= kScanPadding, "two steps read and write 32 bytes from a short text");
  const std::size_t size = raw.size();
  // An empty text writes nothing, so that it needs no room at all.
  if (size - 1 < 32) {
    const std::uint64_t special =
        (simd::copy16_escape_bits(out, raw.data()) |
         static_cast<std::uint64_t>(simd::copy16_escape_bits(out + 16, raw.data() + 16)) << 16) &
        ((std::uint64_t{1} << size) - 1);
    if (special == 0) return out + size;
  }
  return decode_into(out, raw);
}

// The same, eight bytes at a time on any processor: decode_into takes sixteen where the
// processor has vector instructions.
char* decode_into_portable(char* out, std::string_view raw);

// Returns the decoded text between the first "<tag>" of `line` and the first "</tag>" after
// it (may be empty), or none when either is missing.
std::optional<std::string> extract_value(std::string_view line, std::string_view tag);

// Parses a signed decimal number as the library's integers are read: leading blanks and
// one sign allowed, parsing stops at the first non-digit, no digits give 0, values beyond
// the signed 32-bit range are clamped to its bounds.
std::int32_t parse_int32(std::string_view text);

// The line's integer value: extract_value(line, "integer") parsed by parse_int32, or none
// when the line has no integer element.
std::optional<std::int32_t> line_integer_value(std::string_view line);

// The same three, for a line whose key `match` find_line_key gave, and `line` the line or
// its value part: a line of the usual shape is answered from what the key search learnt of
// it, any other line is searched.
inline std::optional<std::string_view> raw_value(std::string_view line, const key_match& match,
                                                 value_tag tag) {
  if (!match.usual_shape) return raw_value(line, tag_name(tag));
  if (tag != match.tag) return std::nullopt;
  return match.value;
}
std::optional<std::string> extract_value(std::string_view line, const key_match& match,
                                         value_tag tag);
std::optional<std::int32_t> line_integer_value(std::string_view line, const key_match& match);

// True when the `size` bytes at `at`, one to eight, are all decimal digits. Eight bytes can
// be read at `at`. Each byte that is no digit sets the high bit of its own byte of one sum
// or the other; carries and borrows start only at such bytes.
inline bool all_digits(const char* at, std::size_t size) {
  const std::uint64_t mask = ~0ull >> (8 * (8 - size));
  const std::uint64_t text = (load_word(at) & mask) | (~mask & 0x3030303030303030ull);
  return (((text + 0x4646464646464646ull) | (text - 0x3030303030303030ull)) &
          0x8080808080808080ull) == 0;
}

// The number that the `size` decimal digits at `at` (one to eight; eight bytes can be read)
// stand for, the eight taken at once: "0"s in front make eight digits, pairs of digits are
// joined, then the four pairs.
inline std::uint32_t digits_value(const char* at, std::size_t size) {
  std::uint64_t digits = load_word(at) << (8 * (8 - size)) |
                         (0x3030303030303030ull >> (8 * size - 1) >> 1);
  digits -= 0x3030303030303030ull;
  digits = digits * 10 + (digits >> 8);
  digits = ((digits & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
            ((digits >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >>
           32;
  return static_cast<std::uint32_t>(digits);
}

// line_integer_value for a line of a piece that line_reader_next read: eight bytes can be read
// at its value. An integer element of one to eight digits, as the library writes nearly every
// one, is read at once.
inline std::optional<std::int32_t> piece_integer_value(std::string_view line,
                                                        const key_match& match) {
  if (match.usual_shape && match.tag == value_tag::integer && !match.value.empty() &&
      match.value.size() <= 8 && all_digits(match.value.data(), match.value.size())) {
    return static_cast<std::int32_t>(digits_value(match.value.data(), match.value.size()));
  }
  return line_integer_value(line, match);
}
