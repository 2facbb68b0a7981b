#pragma once

// Hot file: the marked read, the import's reading of nearly every line. Bench:
// `bench_import`; tests that must pass before and after a change: ReadKeyedPiece.*
// (marked_line_test.cc), LineReader.*, ReferenceScanner.*, replay_scanner_diff, the
// end-to-end fixture cases.
//
// Reads a piece of the library file and finds its key at once (read_keyed_piece): nearly
// every line lies whole in the reader's block within 64 bytes, and is read from the marks of
// its newline and its "<", found for the 64 bytes at once, by the grammar of the usual line
// shapes (line_shape.h). Every other piece is read as line_reader_next reads it and searched
// as find_piece_key searches it. Inline, so that each loop over the lines keeps what it finds
// in registers.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "importers/plist/scan/byte_search.h"
#include "importers/plist/scan/key_search.h"
#include "importers/plist/scan/line_key.h"
#include "importers/plist/scan/line_reader.h"
#include "importers/plist/scan/line_shape.h"

// read_keyed_piece for every piece that it does not read from marks.
bool read_keyed_piece_slowly(line_reader& reader, const key_tests& tests, bool* holds_playlists,
                             std::string_view& piece, key_match& match);

namespace key_search {

// The "<" of a line longer than 64 bytes, found from the marks of its steps of 64 bytes: a
// line of the usual shapes has at most four (a key, its value element's two tags), listed
// here in order and each taken in turn, as marked_opens takes its marks.
struct listed_opens {
  static constexpr std::size_t kMost = 4;
  const char* at[kMost];
  std::size_t count = 0;
  std::size_t taken = 0;

  const char* next(const char*) { return taken < count ? at[taken++] : nullptr; }
  bool opens_at(const char* where) {
    if (taken == count || at[taken] != where) return false;
    ++taken;
    return true;
  }
  bool holds(const char* where, const word_text& t) const { return equal_words(where, t); }
  bool none_from(const char*) const { return taken == count; }
  // Lists the marks of `marks`, bit i for the byte `from` + i; false past kMost.
  bool list(const char* from, std::uint64_t marks) {
    for (; marks != 0; marks &= marks - 1) {
      if (count == kMost) return false;
      at[count++] = from + __builtin_ctzll(marks);
    }
    return true;
  }
};

}  // namespace key_search

// read_keyed_piece for a line of 65 to 1023 bytes, newline included, whose first 64 bytes
// (their marks `first`) lie in the block before any zero byte, when the rest of it does too:
// its marks are found 64 bytes at a time, and it is read by the grammar of the usual shapes
// when it has one with at most four "<". Returns false, the reader and `match` left as they
// were, for every other line; read_keyed_piece_slowly then reads it as line_reader_next does.
inline bool read_long_marked_piece(line_reader& reader, const line_marks& first,
                                   const key_tests& tests, bool* holds_playlists,
                                   std::string_view& piece, key_match& match) {
  using namespace key_search;
  const char* const begin = reader.block.get() + reader.begin;
  listed_opens opens;
  if (!opens.list(begin, first.opens)) return false;
  // A whole piece lies in the block from `begin` on: each step of 64 bytes up to the piece's
  // longest reads within it, or within the padding past the block's end.
  std::size_t size = 0;
  for (std::size_t step = 64; step < kLinePieceMax; step += 64) {
    const line_marks marks = line_marks_of_line(begin + step);
    if (marks.newlines == 0) {
      if (!opens.list(begin + step, marks.opens)) return false;
      continue;
    }
    const std::size_t newline = static_cast<std::size_t>(__builtin_ctzll(marks.newlines));
    size = step + newline + 1;
    const std::uint64_t in_line = newline < 63 ? (2ull << newline) - 1 : ~0ull;
    if (size > kLinePieceMax || !opens.list(begin + step, marks.opens & in_line)) return false;
    break;
  }
  if (size == 0 || opens.count == 0) return false;
  if (reader.zero_at != line_reader::kNoZero && reader.zero_at < reader.begin + size) return false;
  key_match found;
  // The line's first element takes the first mark.
  opens.taken = 1;
  const std::uint64_t head = load_word(begin);
  bool read = false;
  if (head == kTrackKeyHead) {
    read = read_key_shape<true>(begin, begin + 3, opens, tests, holds_playlists, found);
  } else {
    const std::size_t first_open = static_cast<std::size_t>(opens.at[0] - begin);
    const std::uint64_t not_tabs = head ^ (kEveryByte * '\t');
    const std::size_t tabs = not_tabs != 0 ? lowest_flag(not_tabs) : 8;
    read = first_open <= tabs &&
           read_line_shape(begin, opens.at[0], begin + size, opens, tests, holds_playlists, found);
  }
  if (!read) return false;
  match = found;
  reader.begin += size;
  reader.line_offset = 0;
  piece = std::string_view(begin, size);
  return true;
}

// Reads the next piece of `reader` into `piece`, as line_reader_next does, and sets `match`
// to its key, as find_piece_key does. Returns false where line_reader_next does.
[[gnu::always_inline]] inline bool read_keyed_piece(line_reader& reader, const key_tests& tests,
                                                    bool* holds_playlists, std::string_view& piece,
                                                    key_match& match) {
  using namespace key_search;
  // A whole line of at most 64 bytes, indented with tabs, that lies in the block before any
  // zero byte is read from the marks of its newline and its "<": nearly every line is.
  if (reader.begin < reader.marks_end) {
    const char* const begin = reader.block.get() + reader.begin;
    const line_marks marks = line_marks_of_line(begin);
    std::uint64_t opens = marks.opens;
    const std::size_t size =
        marks.newlines != 0 ? static_cast<std::size_t>(__builtin_ctzll(marks.newlines)) + 1 : 0;
    if (size < 64) opens &= (1ull << size) - 1;
    if (opens != 0) {
      // A track's key lines start with three tabs and "<key>": eight bytes tell them. Any
      // other line starts with an indent of at most eight tabs, as skip_indent passes them.
      const std::uint64_t head = load_word(begin);
      match = key_match{};
      // The line's first element takes the lowest mark.
      marked_opens line_opens{begin, opens & (opens - 1)};
      bool read = false;
      if (head == kTrackKeyHead) {
        read = read_key_shape<true>(begin, begin + 3, line_opens, tests, holds_playlists, match);
      } else {
        const std::size_t first = static_cast<std::size_t>(__builtin_ctzll(opens));
        const std::uint64_t not_tabs = head ^ (kEveryByte * '\t');
        const std::size_t tabs = not_tabs != 0 ? lowest_flag(not_tabs) : 8;
        read = first <= tabs && read_line_shape(begin, begin + first, begin + size, line_opens,
                                                tests, holds_playlists, match);
      }
      if (read) {
        reader.begin += size;
        reader.line_offset = 0;
        piece = std::string_view(begin, size);
        return true;
      }
    }
  }
  return read_keyed_piece_slowly(reader, tests, holds_playlists, piece, match);
}
