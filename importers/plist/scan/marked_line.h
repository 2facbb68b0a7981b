#pragma once

// Reads a piece of the library file and finds its key at once (read_keyed_piece): nearly
// every line lies whole in the reader's block within 64 bytes, and is read from the marks of
// its newline and its "<", found for the 64 bytes at once. Every other piece is read as
// line_reader_next reads it and searched as find_piece_key searches it. Inline, so that each
// loop over the lines keeps what it finds in registers.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "importers/plist/scan/byte_search.h"
#include "importers/plist/scan/key_search.h"
#include "importers/plist/scan/line_key.h"
#include "importers/plist/scan/line_reader.h"

namespace key_search {

// A line of at most 64 bytes whose "<" are known from their marks: bit i of `opens` stands for
// the byte i of the line, which starts at `begin` and whose `size` bytes end with its only
// newline. Every element of the line has its own "<" and holds no newline, so an element
// that is found at a "<" lies whole in the line, and the next "<" after it is the next mark.

// Reads the value element `element`, whose open tag is at `at`, and the marks that it takes
// off `opens`: sets the match's tag and value and returns where the element ends, or null
// when it does not end on the line as it should.
template <const value_element& element>
[[gnu::always_inline]] inline const char* read_marked_element(const char* begin, const char* at,
                                                              std::uint64_t& opens,
                                                              key_match& match) {
  const char* value = at + element.open.text.size();
  if constexpr (element.tag == value_tag::none) {
    return value;
  } else {
    if (opens == 0) return nullptr;
    const char* value_end = begin + __builtin_ctzll(opens);
    opens &= opens - 1;
    if (!equal_words(value_end, element.close)) return nullptr;
    match.tag = element.tag;
    match.value = std::string_view(value, static_cast<std::size_t>(value_end - value));
    return value_end + element.close.text.size();
  }
}

// The same for the value element at `at`, whichever its kind; null for any other element.
[[gnu::always_inline]] inline const char* read_marked_value(const char* begin, const char* at,
                                                            std::uint64_t& opens,
                                                            key_match& match) {
  // The open tags in turn, the most frequent first, as read_value_element tests them.
  if (equal_words(at, kString.open)) return read_marked_element<kString>(begin, at, opens, match);
  if (equal_words(at, kInteger.open)) {
    return read_marked_element<kInteger>(begin, at, opens, match);
  }
  if (equal_words(at, kDate.open)) return read_marked_element<kDate>(begin, at, opens, match);
  if (equal_words(at, kTrueElement.open)) {
    return read_marked_element<kTrueElement>(begin, at, opens, match);
  }
  if (equal_words(at, kFalseElement.open)) {
    return read_marked_element<kFalseElement>(begin, at, opens, match);
  }
  if (equal_words(at, kData.open)) return read_marked_element<kData>(begin, at, opens, match);
  if (equal_words(at, kReal.open)) return read_marked_element<kReal>(begin, at, opens, match);
  return nullptr;
}

// Reads a key line of the usual shape, whose "<key>" is at `open`, with the marks of the
// "<" after that; see read_marked_line.
[[gnu::always_inline]] inline bool read_marked_key_line(const char* begin, const char* open,
                                                        std::uint64_t opens, const key_tests& tests,
                                                        bool* holds_playlists, key_match& match) {
  if (opens == 0) return false;
  const char* const name = open + kKeyOpen.size();
  const char* const close = begin + __builtin_ctzll(opens);
  opens &= opens - 1;
  if (!equal_words(close, kKeyCloseWord)) return false;
  const char* const after = close + kKeyClose.size();
  bool true_follows = false;
  if (opens != 0) {
    // A value element must open right after the key; nothing else may hold a "<".
    if (begin + __builtin_ctzll(opens) != after) return false;
    opens &= opens - 1;
    if (read_marked_value(begin, after, opens, match) == nullptr || opens != 0) return false;
    true_follows = after[1] == 't' && match.tag == value_tag::none;
  }
  take_usual_key(begin, name, close, after, true_follows, tests, holds_playlists, match);
  return true;
}

// Reads the marked line as find_piece_key reads a line of the usual shape or a dictionary's
// first or last line, and returns true; returns false, `match` left unfinished, for every
// other line. The first "<" of `opens` is the line's first element, after an indent of tabs.
[[gnu::always_inline]] inline bool read_marked_line(const char* begin, std::size_t size,
                                                    std::uint64_t opens, const key_tests& tests,
                                                    bool* holds_playlists, key_match& match) {
  const char* const open = begin + __builtin_ctzll(opens);
  opens &= opens - 1;
  if (open[1] != 'k') {
    const bool closes = equal_words(open, kDictEndWord);
    if (!closes && !equal_words(open, kDictOpenWord)) return false;
    const char* after = open + (closes ? kDictEnd.size() : kDictOpenWord.text.size());
    // Only the newline may follow.
    if (after != begin + size - 1) return false;
    take_dict_line(begin, after, closes, tests, holds_playlists, match);
    return true;
  }
  if (!equal_words(open, kKeyOpenWord)) return false;
  return read_marked_key_line(begin, open, opens, tests, holds_playlists, match);
}

}  // namespace key_search

// read_keyed_piece for every piece that it does not read from marks.
bool read_keyed_piece_slowly(line_reader& reader, const key_tests& tests, bool* holds_playlists,
                             std::string_view& piece, key_match& match);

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
      constexpr std::uint64_t kTrackKeyHead = word_at("\t\t\t<key>", 0, 8);
      const std::uint64_t head = load_word(begin);
      match = key_match{};
      bool read = false;
      if (head == kTrackKeyHead) {
        read = read_marked_key_line(begin, begin + 3, opens & (opens - 1), tests, holds_playlists,
                                    match);
      } else {
        const std::size_t first = static_cast<std::size_t>(__builtin_ctzll(opens));
        const std::uint64_t not_tabs = head ^ (kEveryByte * '\t');
        const std::size_t tabs = not_tabs != 0 ? lowest_flag(not_tabs) : 8;
        read = first <= tabs && read_marked_line(begin, size, opens, tests, holds_playlists, match);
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
