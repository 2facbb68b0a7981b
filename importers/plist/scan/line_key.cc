#include "importers/plist/scan/line_key.h"

#include "importers/plist/scan/key_search.h"
#include "importers/plist/scan/line_reader.h"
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

// The same in a piece, past whose end kScanPadding bytes can be read.
[[gnu::always_inline]] inline const char* find_lt_in_piece(const char* at, const char* end) {
  if (at >= end) return nullptr;
  const std::size_t size = static_cast<std::size_t>(end - at);
  const std::size_t offset = byte_offset(at, size, '<');
  return offset < size ? at + offset : nullptr;
}

static_assert(16 <= kScanPadding, "a piece's key tests read up to two words past its end");

// The following read pieces, past whose end kScanPadding bytes can be read: every test of a
// few bytes is a word or two compared at once.

// True when `t` lies at `at`, in the `end - at` bytes left of the piece.
[[gnu::always_inline]] inline bool element_at(const char* at, const char* end,
                                              const word_text& t) {
  return static_cast<std::size_t>(end - at) >= t.text.size() && equal_words(at, t);
}

// Reads the value element `element` whose open tag is at `at`: sets the match's tag and
// value and returns where the element ends, or null when it does not end on the line as it
// should. Each kind of element is read with its own tags as constants.
template <const value_element& element>
[[gnu::always_inline]] inline const char* read_element(const char* at, const char* end,
                                                       key_match& match) {
  const char* value = at + element.open.text.size();
  if constexpr (element.tag == value_tag::none) {
    return value;
  } else {
    const char* value_end = find_lt_in_piece(value, end);
    if (value_end == nullptr || !element_at(value_end, end, element.close)) return nullptr;
    match.tag = element.tag;
    match.value = std::string_view(value, static_cast<std::size_t>(value_end - value));
    return value_end + element.close.text.size();
  }
}

// Reads the value element that opens at `at`, or returns null; see read_element. The open
// tags are compared in turn, the most frequent first: the processor foresees these tests
// better than a jump through a table.
[[gnu::always_inline]] inline const char* read_value_element(const char* at, const char* end,
                                                             key_match& match) {
  if (element_at(at, end, kString.open)) return read_element<kString>(at, end, match);
  if (element_at(at, end, kInteger.open)) return read_element<kInteger>(at, end, match);
  if (element_at(at, end, kDate.open)) return read_element<kDate>(at, end, match);
  if (element_at(at, end, kTrueElement.open)) return read_element<kTrueElement>(at, end, match);
  if (element_at(at, end, kFalseElement.open)) return read_element<kFalseElement>(at, end, match);
  if (element_at(at, end, kData.open)) return read_element<kData>(at, end, match);
  if (element_at(at, end, kReal.open)) return read_element<kReal>(at, end, match);
  return nullptr;
}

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

// Reads a line of the usual shape in one pass: an indent, a key element, and then at most
// one value element of a plain kind and no further "<". Returns false, leaving the line to
// the full walk, for every other line.
[[gnu::always_inline]] inline bool read_usual_shape(const char* begin, const char* open,
                                                    const char* end, const key_tests& tests,
                                                    bool* holds_playlists, key_match& match) {
  if (!element_at(open, end, kKeyOpenWord)) return false;
  const char* name = open + kKeyOpen.size();
  const char* close = find_lt_in_piece(name, end);
  if (close == nullptr || !element_at(close, end, kKeyCloseWord)) return false;
  const char* after = close + kKeyClose.size();

  bool true_follows = false;
  const char* rest = after;
  if (after < end && *after == '<') {
    rest = read_value_element(after, end, match);
    if (rest == nullptr) return false;
    true_follows = after[1] == 't' && match.tag == value_tag::none;
  }
  // Most lines end right after their last element.
  if (!(rest == end || (rest + 1 == end && *rest == '\n')) && find_lt_in_piece(rest, end)) {
    return false;
  }

  take_usual_key(begin, name, close, after, true_follows, tests, holds_playlists, match);
  return true;
}

// Reads a line that is only an indent and "<dict>" or "</dict>", as every dictionary of the
// library opens and closes: the line's one element decides it. Returns false for every other
// line.
[[gnu::always_inline]] inline bool read_dict_line(const char* begin, const char* element,
                                                  const char* end, const key_tests& tests,
                                                  bool* holds_playlists, key_match& match) {
  const bool closes = element_at(element, end, kDictEndWord);
  if (!closes && !element_at(element, end, kDictOpenWord)) return false;
  const char* after = element + (closes ? kDictEnd.size() : kDictOpenWord.text.size());
  for (const char* at = after; at < end; ++at) {
    if (*at != '\n' && *at != '\r') return false;
  }
  take_dict_line(begin, after, closes, tests, holds_playlists, match);
  return true;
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
  if (end - open >= 2 && open[1] == 'k') {
    if (read_usual_shape(begin, open, end, tests, holds_playlists, match)) return match;
    match = key_match{};  // what the shape test filled in before it gave up
  } else if (read_dict_line(begin, open, end, tests, holds_playlists, match)) {
    return match;
  }
  return walk_line(piece, tests, holds_playlists);
}

bool read_keyed_piece_slowly(line_reader& reader, const key_tests& tests, bool* holds_playlists,
                             std::string_view& piece, key_match& match) {
  if (!line_reader_next(reader, piece)) return false;
  match = find_piece_key(piece, tests, holds_playlists);
  return true;
}

key_match find_line_key(std::string_view line, const key_tests& tests, bool* holds_playlists) {
  if (line.size() > kLinePieceMax) return walk_line(line, tests, holds_playlists);
  // A copy of the line, with the slack past its end that the reading of a piece takes.
  std::array<char, kLinePieceMax + kScanPadding> copy{};
  std::memcpy(copy.data(), line.data(), line.size());
  key_match match = find_piece_key(std::string_view(copy.data(), line.size()), tests,
                                   holds_playlists);
  if (match.value.data() != nullptr) {
    match.value = line.substr(static_cast<std::size_t>(match.value.data() - copy.data()),
                              match.value.size());
  }
  return match;
}
