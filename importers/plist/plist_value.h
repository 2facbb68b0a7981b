#pragma once

// Values of the library file's key lines: the decoded text of an element on one line, and
// a line's integer value. Every extracted value is decoded the same way, whatever it holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "importers/plist/line_key.h"

// Returns true when the line holds `key` anywhere: keys are recognised by plain substring
// tests, without an XML parser.
inline bool line_has(std::string_view line, std::string_view key) {
  return line.find(key) != std::string_view::npos;
}

// Decodes `text` in place, left to right: "%" and two hexadecimal digits give one byte, "&#"
// and a decimal number give one byte (the number modulo 256; everything up to and including
// the next ";" is consumed, the rest of the text when none follows). Other characters, "+"
// and named references included, are copied: the library writes a space as "%20", so a "+"
// is always a real plus. The text ends at the first zero
// byte that decoding produces, so the result is a C string.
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
inline constexpr std::size_t kDecodeSlack = 16;

// Writes the decoded form of `raw` (see decode_value) at `out` and returns the end of the
// decoded text. kDecodeSlack bytes past `raw` can be read (a value of a piece that
// line_reader_next read has them), and `out` has room for raw.size() + kDecodeSlack bytes:
// decoding never lengthens a text, and the text is copied a word at a time.
char* decode_into(char* out, std::string_view raw);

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
