#pragma once

// Hot file: the reading of a line of the usual shapes. Bench: `bench_import`; tests that must
// pass before and after a change: FindLineKey.*, ReadKeyedPiece.* (marked_line_test.cc),
// ReferenceScanner.*, replay_scanner_diff, the end-to-end fixture cases.
//
// Reads a line of one of the usual shapes (key_search.h: a key line with at most one value
// element, a dictionary's first or last line) by the one grammar of those shapes, and finds
// its key at once. The line's "<" are found in one of two ways, which the reading takes as
// `Opens`: by searching a piece (searched_opens, for the key search of line_key.cc), or from
// the marks of a line of at most 64 bytes (marked_opens, for marked_line.h). Inline, so that
// each loop over the lines keeps what it finds in registers.

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "importers/plist/scan/byte_search.h"
#include "importers/plist/scan/key_search.h"
#include "importers/plist/scan/line_key.h"
#include "importers/plist/scan/padding.h"

namespace key_search {

// The "<" of a piece, found by searching it; kScanPadding readable bytes follow the piece.
struct searched_opens {
  const char* end;  // the end of the piece's text

  // The first "<" at or after `from`, or null.
  [[gnu::always_inline]] const char* next(const char* from) const {
    if (from >= end) return nullptr;
    const std::size_t size = static_cast<std::size_t>(end - from);
    const std::size_t offset = byte_offset(from, size, '<');
    return offset < size ? from + offset : nullptr;
  }
  // Whether the "<" of an element stands right at `at` (and is taken).
  [[gnu::always_inline]] bool opens_at(const char* at) const { return at < end && *at == '<'; }
  // Whether `t` lies at `at`, within the piece.
  [[gnu::always_inline]] bool holds(const char* at, const word_text& t) const {
    return static_cast<std::size_t>(end - at) >= t.text.size() && equal_words(at, t);
  }
  // Whether no "<" stands at or after `from`. Most lines end right after their last element.
  [[gnu::always_inline]] bool none_from(const char* from) const {
    return from == end || (from + 1 == end && *from == '\n') || next(from) == nullptr;
  }
};

// The "<" of a line of at most 64 bytes whose marks are known: bit i of `marks` stands for
// the byte i of the line at `begin`, each mark taken in turn. Every element of the line has
// its own "<" and holds no newline, so an element found at a mark lies whole in the line, and
// the next mark after it is the next "<".
struct marked_opens {
  const char* begin;
  std::uint64_t marks;

  [[gnu::always_inline]] const char* next(const char*) {
    if (marks == 0) return nullptr;
    const char* const at = begin + __builtin_ctzll(marks);
    marks &= marks - 1;
    return at;
  }
  [[gnu::always_inline]] bool opens_at(const char* at) {
    if (marks == 0 || begin + __builtin_ctzll(marks) != at) return false;
    marks &= marks - 1;
    return true;
  }
  [[gnu::always_inline]] bool holds(const char* at, const word_text& t) const {
    return equal_words(at, t);
  }
  [[gnu::always_inline]] bool none_from(const char*) const { return marks == 0; }
};

// Reads the value element kValueElements[I] whose open tag is at `at`: sets the match's tag
// and value and returns where the element ends, or null when it does not end as it should.
// Each kind of element is read with its own tags as constants.
template <std::size_t I, typename Opens>
[[gnu::always_inline]] inline const char* read_element(const char* at, Opens& opens,
                                                       key_match& match) {
  constexpr const value_element& element = kValueElements[I];
  const char* const value = at + element.open.text.size();
  if constexpr (element.tag == value_tag::none) {
    return value;
  } else {
    const char* const value_end = opens.next(value);
    if (value_end == nullptr || !opens.holds(value_end, element.close)) return nullptr;
    match.tag = element.tag;
    match.value = std::string_view(value, static_cast<std::size_t>(value_end - value));
    return value_end + element.close.text.size();
  }
}

// Reads the value element that opens at `at`, of the kinds of kValueElements tested in their
// order from the I-th on, or returns null for any other element.
template <std::size_t I = 0, typename Opens>
[[gnu::always_inline]] inline const char* read_value_element(const char* at, Opens& opens,
                                                             key_match& match) {
  if constexpr (I == std::size(kValueElements)) {
    return nullptr;
  } else {
    if (opens.holds(at, kValueElements[I].open)) return read_element<I>(at, opens, match);
    return read_value_element<I + 1>(at, opens, match);
  }
}

// Reads a key line of the usual shape whose "<key>" is at `open` and taken from `opens`; see
// read_line_shape.
// With `kKeyKnown`, the caller has seen the "<key>" already.
template <bool kKeyKnown = false, typename Opens>
[[gnu::always_inline]] inline bool read_key_shape(const char* begin, const char* open,
                                                  Opens& opens, const key_tests& tests,
                                                  bool* holds_playlists, key_match& match) {
  if (!kKeyKnown && !opens.holds(open, kKeyOpenWord)) return false;
  const char* const name = open + kKeyOpen.size();
  const char* const close = opens.next(name);
  if (close == nullptr || !opens.holds(close, kKeyCloseWord)) return false;
  const char* const after = close + kKeyClose.size();
  bool true_follows = false;
  const char* rest = after;
  // A value element must open right after the key; nothing else may hold a "<".
  if (opens.opens_at(after)) {
    rest = read_value_element(after, opens, match);
    if (rest == nullptr) return false;
    true_follows = after[1] == 't' && match.tag == value_tag::none;
  }
  if (!opens.none_from(rest)) return false;
  take_usual_key(begin, name, close, after, true_follows, tests, holds_playlists, match);
  return true;
}

// Reads a line that is only an indent and "<dict>" or "</dict>" at `element`, then CRs and
// LFs up to `end`, as every dictionary of the library opens and closes.
template <typename Opens>
[[gnu::always_inline]] inline bool read_dict_shape(const char* begin, const char* element,
                                                   const char* end, const Opens& opens,
                                                   const key_tests& tests, bool* holds_playlists,
                                                   key_match& match) {
  const bool closes = opens.holds(element, kDictEndWord);
  if (!closes && !opens.holds(element, kDictOpenWord)) return false;
  const char* const after = element + (closes ? kDictEnd.size() : kDictOpenWord.text.size());
  // Nearly every such line ends with its newline right after the element.
  if (after + 1 != end || *after != '\n') {
    for (const char* at = after; at < end; ++at) {
      if (*at != '\n' && *at != '\r') return false;
    }
  }
  take_dict_line(begin, after, closes, tests, holds_playlists, match);
  return true;
}

// Reads the line from `begin` to `end` whose first element, after its indent, is at `open`
// (its "<" taken from `opens` already), when it has one of the usual shapes: sets `match` to
// its key as find_piece_key finds it and returns true. Returns false, `match` left
// unfinished, for every other line.
template <typename Opens>
[[gnu::always_inline]] inline bool read_line_shape(const char* begin, const char* open,
                                                   const char* end, Opens& opens,
                                                   const key_tests& tests, bool* holds_playlists,
                                                   key_match& match) {
  if (open[1] == 'k') return read_key_shape(begin, open, opens, tests, holds_playlists, match);
  return read_dict_shape(begin, open, end, opens, tests, holds_playlists, match);
}

}  // namespace key_search
