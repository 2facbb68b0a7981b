#pragma once

// A plain reference of the iTunes importer's line scan, written as directly as the rules
// read, for the tests and the differential fuzz target of the fast scanner
// (importers/plist/scan/line_reader.h, line_key.h, plist_value.h):
//  - pieces: a line longer than 1023 bytes comes in pieces of 1023 bytes, each a line of its
//    own; the text of a piece ends at its first zero byte, as a C string does;
//  - keys: a scan tests a piece for its key strings in a fixed order and takes the first
//    that the piece holds anywhere;
//  - values: the text between the first "<tag>" and the first "</tag>" after it, decoded
//    left to right ("%" and two hex digits, "&#" and a decimal number modulo 256).
// Nothing here is fast; every operation is a plain search of the bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "importers/plist/scan/line_key.h"

// One piece of the library file.
struct reference_piece {
  std::string_view text;      // up to the piece's first zero byte, newline included
  std::size_t begin = 0;      // file offset of the piece's first byte
  std::size_t end = 0;        // file offset one past its last byte
  std::size_t line_offset = 0;  // offset within its line of the byte at `end`
};

// Returns the piece of `bytes` that begins at `at`, where the byte at `at` has the offset
// `line_offset` within its line; none at the end of the bytes.
std::optional<reference_piece> reference_next_piece(std::string_view bytes, std::size_t at,
                                                    std::size_t line_offset);

// The key string that a test for `key` looks for ("</dict>", "<key>Name</key>",
// "<key>Protected</key><true/>"); empty for line_key::none.
std::string_view reference_key_string(line_key key);

// Returns the first key of `order` whose key string `text` holds, line_key::none for none.
line_key reference_line_key(std::string_view text, const std::vector<line_key>& order);

// The text between the first "<tag>" of `text` and the first "</tag>" after it; none when
// either is missing.
std::optional<std::string_view> reference_raw_value(std::string_view text, std::string_view tag);

// The library's integer reading: blanks, one sign, digits up to the first non-digit,
// clamped to the signed 32-bit range; no digits give 0.
std::int32_t reference_parse_int(std::string_view text);

// The reference that `text` starts with when it decodes as XML means it: "&amp;", "&lt;",
// "&gt;", "&quot;", "&apos;", "&#" digits ";" for a character from 128 to 0x10FFFF, "&#x"
// hex digits ";" for one from 1 to 0x10FFFF, no surrogate; its UTF-8 bytes and its length.
std::optional<std::pair<std::string, std::size_t>> reference_xml_reference(std::string_view text);

// Decodes `raw` left to right: "%" and two hex digits, a reference as XML means it (above),
// and any other "&#" and a decimal number modulo 256; with `lax_percent`, a "%" before a hex
// digit and a non-digit gives that digit's byte. The result ends at its first zero byte.
std::string reference_decode(std::string_view raw, bool lax_percent);

// One scan of the importer: its name and its key tests, first test first.
struct reference_scan {
  std::string_view name;
  std::vector<line_key> order;
};

// The scans of the program this is compiled into: the top level, a track's lines, the
// folder index and the playlists; and the other program's track and folder scans.
std::vector<reference_scan> reference_scans();

struct scanner_check_options {
  // Positions, spread over the file, at which a second reader is opened and compared.
  std::size_t reopenings = 8;
  // Pieces compared after each of those reopenings (the reopening after the Playlists key
  // is always compared to the end).
  std::size_t pieces_after_reopening = 16;
};

// Reads the library file at `path`, which holds `bytes`, with the fast scanner and with the
// reference, and returns a description of the first difference in a piece's text or
// bounds, a scan's key, a value or the end of the reading; empty when they agree. The fast
// scanner also reads the file once with its runs of fixed lines (scan/fixed_lines.h) taken
// at once, each of which must be the three pieces the reference reads there.
std::string scanner_difference(const std::string& path, std::string_view bytes,
                               const scanner_check_options& options = {});
