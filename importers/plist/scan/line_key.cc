#include "importers/plist/scan/line_key.h"

// Hot file: the key search of a piece. Tests: FindLineKey.*, ReadKeyedPiece.*,
// ReferenceScanner.*, replay_scanner_diff, the end-to-end fixture cases. Bench: `bench_import`
// (callgrind for instructions, paired runs for time); these tests must pass before and after a
// change.

#include "importers/plist/scan/key_search.h"
#include "importers/plist/scan/line_reader.h"
#include "importers/plist/scan/line_shape.h"
#include "importers/plist/scan/marked_line.h"

#include <bit>
#include <cstring>

namespace {

using namespace key_search;

// Returns the first "<" in [at, end), or null. Lines are short, so eight bytes are tested at
// a time in place rather than through a library call per "<".
[[gnu::always_inline]] inline const char* find_lt(const char* at, const char* end) {
  while (end - at >= 8) {
    if (const std::uint64_t found = byte_flags(load_word(at), '<')) {
      return at + lowest_flag(found);
    }
    at += 8;
  }
  for (; at < end; ++at) {
    if (*at == '<') return at;
  }
  return nullptr;
}

static_assert(16 <= kScanPadding, "a piece's key tests read up to two words past its end");

// The first byte at or after `at` that is neither a tab nor a space. The library indents with
// a few tabs, which one word passes at once.
[[gnu::always_inline]] inline const char* skip_indent(const char* at, const char* end) {
  constexpr std::uint64_t kTabs = kEveryByte * '\t';
  while (at < end) {
    if (const std::uint64_t other = load_word(at) ^ kTabs) {  // zero bytes where tabs are
      at += static_cast<std::size_t>(__builtin_ctzll(other)) >> 3;
      break;
    }
    at += 8;
  }
  if (at > end) at = end;
  while (at < end && (*at == '\t' || *at == ' ')) ++at;
  return at;
}

// The full rules, for a line of any shape: every key element and every "</dict>" of the
// line is looked at, and the one whose test comes first is kept.
key_match walk_line(std::string_view line, const key_tests& tests, bool* holds_playlists) {
  key_match best;
  if (holds_playlists != nullptr) *holds_playlists = false;
  // Looking for the Playlists key means walking the whole line, whatever the tests found.
  bool watching = holds_playlists != nullptr;
  std::uint8_t best_rank = key_tests::kNotTested;
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  const char* first_element = nullptr;
  // `element` is where the key string starts, `after` where it ends.
  auto consider = [&](line_key key, const char* element, const char* after) {
    const std::uint8_t rank = tests.rank[static_cast<std::size_t>(key)];
    if (rank < best_rank) {
      best_rank = rank;
      best.key = key;
      // Only the key element lies before `after`, so no value element starts there.
      best.value_from = element == first_element ? static_cast<std::size_t>(after - begin) : 0;
    }
  };

  const char* at = begin;
  // Every key string starts with "<": visiting each "<" of the line finds every occurrence.
  while ((best_rank != 0 || watching) && (at = find_lt(at, end)) != nullptr) {
    if (first_element == nullptr) first_element = at;
    if (starts_with(at, end, kKeyOpenWord)) {
      const char* name = at + kKeyOpen.size();
      const char* close = find_lt(name, end);
      if (close == nullptr) break;
      // No key name holds "<", so only a "</key>" at the next "<" can end a name we know.
      if (starts_with(close, end, kKeyCloseWord)) {
        const name_slot* known = lookup(name, static_cast<std::size_t>(close - name));
        if (watching && known != nullptr && known->key == line_key::playlists) {
          *holds_playlists = true;
          watching = false;
        }
        if (known != nullptr &&
            (!known->needs_true || true_element_at(close + kKeyClose.size(), end))) {
          consider(known->key, at, close + kKeyClose.size());
        }
        at = close + kKeyClose.size();
      } else {
        at = close;
      }
    } else {
      if (starts_with(at, end, kDictEndWord))
        consider(line_key::dict_end, at, at + kDictEnd.size());
      ++at;
    }
  }
  return best;
}

}  // namespace

std::string_view tag_name(value_tag tag) {
  switch (tag) {
    case value_tag::string: return "string";
    case value_tag::integer: return "integer";
    case value_tag::date: return "date";
    case value_tag::data: return "data";
    case value_tag::real: return "real";
    case value_tag::none: break;
  }
  return {};
}

key_match find_piece_key(std::string_view piece, const key_tests& tests, bool* holds_playlists) {
  const char* const begin = piece.data();
  const char* const end = begin + piece.size();
  key_match match;
  // The first element after the indent tells a key line from a dictionary's first or last.
  const char* const open = skip_indent(begin, end);
  searched_opens opens{end};
  if (read_line_shape(begin, open, end, opens, tests, holds_playlists, match)) return match;
  return walk_line(piece, tests, holds_playlists);
}

bool read_keyed_piece_slowly(line_reader& reader, const key_tests& tests, bool* holds_playlists,
                             std::string_view& piece, key_match& match) {
  // A line longer than 64 bytes, most of them a track's Location line, is read from its
  // marks too, 64 bytes at a time, where it has one of the usual shapes.
  if (reader.begin < reader.marks_end) {
    const line_marks first = line_marks_of_line(reader.block.get() + reader.begin);
    if (first.newlines == 0 &&
        read_long_marked_piece(reader, first, tests, holds_playlists, piece, match)) {
      return true;
    }
  }
  if (!line_reader_next(reader, piece)) return false;
  match = find_piece_key(piece, tests, holds_playlists);
  return true;
}
