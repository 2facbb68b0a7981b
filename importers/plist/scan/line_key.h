#pragma once

// Hot file: the key search of a piece. Bench: `bench_import`; tests that must pass before and
// after a change: FindLineKey.* (line_key_test.cc), ReadKeyedPiece.*, ReferenceScanner.*,
// replay_scanner_diff, the end-to-end fixture cases.
//
// Finds which key a piece of the library file holds. Each scan of the importer tests a piece
// for its key strings in a fixed order and acts on the first test that passes; find_piece_key
// gives the same answer at once: a piece of one of the usual shapes (line_shape.h) is read by
// their grammar, any other by one walk over it that looks at every key element and every
// "</dict>" and keeps the one whose test comes first, whatever its place in the piece.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

// The key strings that some test of the importer looks for. The *_true keys stand for the key
// element directly followed by "<true/>" ("<key>Protected</key><true/>"), which may also be
// written with spaces or tabs before its "/>" ("<true />").
enum class line_key : std::uint8_t {
  none,
  dict_end,  // "</dict>"
  track_id,
  playlists,
  tracks,
  name,
  artist,
  album_artist,
  protected_true,
  composer,
  album,
  rating,
  genre,
  size,
  total_time,
  track_number,
  bit_rate,
  sample_rate,
  play_count,
  disc_count,
  disc_number,
  date_modified,
  play_date_utc,
  track_type,
  year,
  has_video_true,
  compilation_true,
  location,
  playlist_persistent_id,
  parent_persistent_id,
  folder_true,
  playlist_items,
  videos_true,
  movies_true,
  tv_shows_true,
  master_true,  // the library's own list, whatever its name
  count
};

// The tests of one scan: the rank of each key in the scan's order, kNotTested for keys the
// scan does not look for.
struct key_tests {
  static constexpr std::uint8_t kNotTested = 0xFF;
  std::array<std::uint8_t, static_cast<std::size_t>(line_key::count)> rank;
};

// Returns the tests of a scan that looks for `order`, first test first.
constexpr key_tests make_key_tests(std::initializer_list<line_key> order) {
  key_tests tests{};
  tests.rank.fill(key_tests::kNotTested);
  std::uint8_t rank = 0;
  for (line_key key : order) tests.rank[static_cast<std::size_t>(key)] = rank++;
  return tests;
}

// Returns `tests` without the test for `key` unless `tested` holds: one list of tests serves
// the programs that test the key and those that do not.
constexpr key_tests test_only_if(bool tested, line_key key, key_tests tests) {
  if (!tested) tests.rank[static_cast<std::size_t>(key)] = key_tests::kNotTested;
  return tests;
}

// The value elements that a line of the usual shape can hold (below), by tag.
enum class value_tag : std::uint8_t { none, string, integer, date, data, real };

// The tag's name: "string" for value_tag::string; empty for none.
std::string_view tag_name(value_tag tag);

// What find_piece_key found: the key, and where the piece's value elements can be looked for.
struct key_match {
  line_key key = line_key::none;
  // Set when the line has the shape in which the library writes nearly all its lines: one
  // key element, then at most one value element of a plain kind (string, integer, date,
  // real, data, true, false), and no other "<". The line's raw value of a tag is then
  // `value` when the tag is `tag`, and none for every other tag.
  bool usual_shape = false;
  value_tag tag = value_tag::none;  // none also for true and false
  // The line's text from here on holds the same first value element of every tag as the
  // whole line: past the key element when it is the line's first element, else 0.
  std::size_t value_from = 0;
  std::string_view value;  // the text between the value element's tags
};

// Returns the key of the first test in `tests` that `piece` passes (line_key::none for none):
// a piece that line_reader_next read, which kScanPadding readable bytes follow. When
// `holds_playlists` is given, it is set to whether the piece holds the key string
// "<key>Playlists</key>" anywhere, whatever the tests.
key_match find_piece_key(std::string_view piece, const key_tests& tests,
                         bool* holds_playlists = nullptr);

// The match that find_piece_key gives with `tests` for a line of the usual shape, from its
// match with tests that include those: the line holds one key, found by every search that
// tests it.
inline key_match tested_by(key_match match, const key_tests& tests) {
  if (tests.rank[static_cast<std::size_t>(match.key)] == key_tests::kNotTested) {
    match.key = line_key::none;
    match.value_from = 0;
  }
  return match;
}

// The part of `line` in which to look for the value elements of `match`'s key.
inline std::string_view value_part(std::string_view line, const key_match& match) {
  return line.substr(match.value_from);
}
