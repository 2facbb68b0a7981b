#include "importers/plist/line_key.h"

#include "importers/plist/line_reader.h"

#include <bit>
#include <cstring>

namespace {

struct key_name {
  std::string_view name;  // the text between "<key>" and "</key>"
  line_key key;
  bool needs_true;  // the test wants "<true/>" right after "</key>"
};

constexpr key_name kKeyNames[] = {
    {"Track ID", line_key::track_id, false},
    {"Playlists", line_key::playlists, false},
    {"Name", line_key::name, false},
    {"Artist", line_key::artist, false},
    {"Album Artist", line_key::album_artist, false},
    {"Protected", line_key::protected_true, true},
    {"Composer", line_key::composer, false},
    {"Album", line_key::album, false},
    {"Rating", line_key::rating, false},
    {"Genre", line_key::genre, false},
    {"Size", line_key::size, false},
    {"Total Time", line_key::total_time, false},
    {"Track Number", line_key::track_number, false},
    {"Bit Rate", line_key::bit_rate, false},
    {"Sample Rate", line_key::sample_rate, false},
    {"Play Count", line_key::play_count, false},
    {"Disc Count", line_key::disc_count, false},
    {"Disc Number", line_key::disc_number, false},
    {"Date Modified", line_key::date_modified, false},
    {"Play Date UTC", line_key::play_date_utc, false},
    {"Track Type", line_key::track_type, false},
    {"Year", line_key::year, false},
    {"Has Video", line_key::has_video_true, true},
    {"Compilation", line_key::compilation_true, true},
    {"Location", line_key::location, false},
    {"Playlist Persistent ID", line_key::playlist_persistent_id, false},
    {"Parent Persistent ID", line_key::parent_persistent_id, false},
    {"Folder", line_key::folder_true, true},
    {"Playlist Items", line_key::playlist_items, false},
    {"Videos", line_key::videos_true, true},
};

// True when the `length` bytes at `a` and `b` are equal; names are short, so compared in place.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// A text of at most 24 bytes as little-endian words, made when the program is built, so that
// a comparison with the bytes of a line costs a few loads and compares.
struct word_text {
  std::string_view text;
  std::uint64_t first = 0;   // bytes 0 to 7 (fewer for a shorter text, the rest zero)
  std::uint64_t mask = 0;    // the bytes of `first` that belong to the text
  std::uint64_t middle = 0;  // bytes 8 to 15, for a text longer than 16
  std::uint64_t last = 0;    // bytes size-8 to size-1, for a text longer than 8
};

constexpr std::uint64_t word_at(std::string_view text, std::size_t from, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) {
    word |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[from + i])) << (8 * i);
  }
  return word;
}

constexpr word_text make_word_text(std::string_view text) {
  word_text w{text};
  const std::size_t head = text.size() < 8 ? text.size() : 8;
  w.first = word_at(text, 0, head);
  w.mask = head == 8 ? ~0ull : (1ull << (8 * head)) - 1;
  if (text.size() > 8) w.last = word_at(text, text.size() - 8, 8);
  if (text.size() > 16) w.middle = word_at(text, 8, 8);
  return w;
}

// True when the bytes at `at` are those of `t`; at least max(8, size) bytes can be read there.
[[gnu::always_inline]] inline bool equal_words(const char* at, const word_text& t) {
  const std::size_t size = t.text.size();
  if ((load_word(at) & t.mask) != t.first) return false;
  if (size <= 8) return true;
  if (load_word(at + size - 8) != t.last) return false;
  return size <= 16 || load_word(at + 8) == t.middle;
}

// True when the `end - at` bytes at `at` begin with `t`. Where whole words can be read, they
// are compared at once; near the end of a line, byte by byte.
[[gnu::always_inline]] inline bool starts_with(const char* at, const char* end,
                                               const word_text& t) {
  const std::size_t have = static_cast<std::size_t>(end - at);
  if (have < t.text.size()) return false;
  if (have >= 8) return equal_words(at, t);
  return same_bytes(at, t.text.data(), t.text.size());
}

// A small table of the names, by a hash of their length, second and last bytes; the build
// fails if two names ever share a slot. Each slot holds all that a lookup needs.
constexpr std::size_t kSlots = 64;

constexpr std::size_t slot_of(std::size_t length, unsigned char second, unsigned char last) {
  return (length + second * 10 + last) & (kSlots - 1);
}

struct name_slot {
  word_text word;  // the name; empty in a slot without one
  line_key key = line_key::none;
  bool needs_true = false;
};

struct name_table {
  std::array<name_slot, kSlots> slot{};
  bool collision = false;
};

constexpr name_table make_name_table() {
  name_table table{};
  for (const key_name& known : kKeyNames) {
    const std::string_view name = known.name;
    const std::size_t at = slot_of(name.size(), static_cast<unsigned char>(name[1]),
                                   static_cast<unsigned char>(name.back()));
    if (!table.slot[at].word.text.empty()) table.collision = true;
    table.slot[at] = name_slot{make_word_text(name), known.key, known.needs_true};
  }
  return table;
}

constexpr name_table kNames = make_name_table();
static_assert(!kNames.collision, "two key names share a slot: change slot_of");

// The known key whose name is the `length` bytes at `name`, or null. "</key>" follows the
// name and "<key>" comes before it, so its second and last bytes can be read whatever its
// length (the last of an empty name is the ">" before it), and eight bytes from its start
// when it is as long as a known name.
[[gnu::always_inline]] inline const name_slot* lookup(const char* name, std::size_t length) {
  const unsigned char last = static_cast<unsigned char>(name[static_cast<std::ptrdiff_t>(length) - 1]);
  const name_slot& slot =
      kNames.slot[slot_of(length, static_cast<unsigned char>(name[1]), last)];
  if (slot.word.text.size() != length || !equal_words(name, slot.word)) return nullptr;
  return &slot;
}

constexpr std::string_view kKeyOpen = "<key>";
constexpr std::string_view kKeyClose = "</key>";
constexpr std::string_view kDictEnd = "</dict>";
constexpr std::string_view kTrue = "<true/>";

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

// The same in a piece, past whose end kPieceSlack bytes can be read.
[[gnu::always_inline]] inline const char* find_lt_in_piece(const char* at, const char* end) {
  if (at >= end) return nullptr;
  const std::size_t size = static_cast<std::size_t>(end - at);
  const std::size_t offset = byte_offset(at, size, '<');
  return offset < size ? at + offset : nullptr;
}

constexpr word_text kKeyOpenWord = make_word_text(kKeyOpen);
constexpr word_text kKeyCloseWord = make_word_text(kKeyClose);
constexpr word_text kDictEndWord = make_word_text(kDictEnd);
constexpr word_text kTrueWord = make_word_text(kTrue);

// The value elements of the usual line shape: those whose content holds no "<" (string,
// integer, date, real, data), and the empty elements true and false.

struct value_element {
  word_text open;   // "<string>"
  word_text close;  // "</string>", or nothing for an empty element
  value_tag tag;    // none for an empty element
};

constexpr value_element make_value_element(std::string_view open, std::string_view close,
                                           value_tag tag) {
  return value_element{make_word_text(open), make_word_text(close), tag};
}

constexpr value_element kString = make_value_element("<string>", "</string>", value_tag::string);
constexpr value_element kInteger =
    make_value_element("<integer>", "</integer>", value_tag::integer);
constexpr value_element kDate = make_value_element("<date>", "</date>", value_tag::date);
constexpr value_element kData = make_value_element("<data>", "</data>", value_tag::data);
constexpr value_element kReal = make_value_element("<real>", "</real>", value_tag::real);
constexpr value_element kTrueElement = make_value_element("<true/>", "", value_tag::none);
constexpr value_element kFalseElement = make_value_element("<false/>", "", value_tag::none);

// The following read pieces, past whose end kPieceSlack bytes can be read: every test of a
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

  const name_slot* known = lookup(name, static_cast<std::size_t>(close - name));
  if (holds_playlists != nullptr) {
    *holds_playlists = known != nullptr && known->key == line_key::playlists;
  }
  match.usual_shape = true;
  if (known != nullptr &&
      tests.rank[static_cast<std::size_t>(known->key)] != key_tests::kNotTested &&
      (!known->needs_true || true_follows)) {
    match.key = known->key;
    match.value_from = static_cast<std::size_t>(after - begin);
  }
  return true;
}

constexpr word_text kDictOpenWord = make_word_text("<dict>");

// Reads a line that is only an indent and "<dict>" or "</dict>", as every dictionary of the
// library opens and closes: the line's one element decides it. Returns false for every other
// line.
[[gnu::always_inline]] inline bool read_dict_line(const char* begin, const char* element,
                                                  const char* end, const key_tests& tests,
                                                  bool* holds_playlists, key_match& match) {
  const bool closes = element_at(element, end, kDictEndWord);
  if (!closes && !element_at(element, end, kDictOpenWord)) return false;
  const char* after = element + (closes ? kDictEnd.size() : 6);
  for (const char* at = after; at < end; ++at) {
    if (*at != '\n' && *at != '\r') return false;
  }
  if (holds_playlists != nullptr) *holds_playlists = false;
  match.usual_shape = true;  // no value element: every tag's raw value is none
  if (closes && tests.rank[static_cast<std::size_t>(line_key::dict_end)] != key_tests::kNotTested) {
    match.key = line_key::dict_end;
    // "</dict>" is the line's first element.
    match.value_from = static_cast<std::size_t>(after - begin);
  }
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
            (!known->needs_true || starts_with(close + kKeyClose.size(), end, kTrueWord))) {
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

namespace {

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
    const char* after = open + (closes ? kDictEnd.size() : 6);
    // Only the newline may follow.
    if (after != begin + size - 1) return false;
    if (holds_playlists != nullptr) *holds_playlists = false;
    match.usual_shape = true;
    if (closes &&
        tests.rank[static_cast<std::size_t>(line_key::dict_end)] != key_tests::kNotTested) {
      match.key = line_key::dict_end;
      match.value_from = static_cast<std::size_t>(after - begin);
    }
    return true;
  }
  if (opens == 0 || !equal_words(open, kKeyOpenWord)) return false;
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
  const name_slot* known = lookup(name, static_cast<std::size_t>(close - name));
  if (holds_playlists != nullptr) {
    *holds_playlists = known != nullptr && known->key == line_key::playlists;
  }
  match.usual_shape = true;
  if (known != nullptr &&
      tests.rank[static_cast<std::size_t>(known->key)] != key_tests::kNotTested &&
      (!known->needs_true || true_follows)) {
    match.key = known->key;
    match.value_from = static_cast<std::size_t>(after - begin);
  }
  return true;
}

// read_keyed_piece for every other line.
[[gnu::noinline]] bool read_keyed_piece_slowly(line_reader& reader, const key_tests& tests,
                                               bool* holds_playlists, std::string_view& piece,
                                               key_match& match) {
  if (!line_reader_next(reader, piece)) return false;
  match = find_piece_key(piece, tests, holds_playlists);
  return true;
}

}  // namespace

bool read_keyed_piece(line_reader& reader, const key_tests& tests, bool* holds_playlists,
                      std::string_view& piece, key_match& match) {
  // A whole line of at most 64 bytes, indented with tabs, that lies in the block before any
  // zero byte is read from the marks of its newline and its "<": nearly every line is.
  if (reader.end - reader.begin >= kLinePieceMax && !reader.failed) {
    const char* const begin = reader.block.get() + reader.begin;
    const line_marks marks = line_marks_of(begin);
    std::uint64_t opens = marks.opens;
    const std::size_t size =
        marks.newlines != 0 ? static_cast<std::size_t>(__builtin_ctzll(marks.newlines)) + 1 : 0;
    if (size < 64) opens &= (1ull << size) - 1;
    if (opens != 0 && reader.zero_at >= reader.begin + size) {
      const std::size_t first = static_cast<std::size_t>(__builtin_ctzll(opens));
      // The indent: at most eight tabs, as skip_indent passes them.
      const std::uint64_t not_tabs = load_word(begin) ^ (kEveryByte * '\t');
      const std::size_t tabs = not_tabs != 0 ? lowest_flag(not_tabs) : 8;
      if (first <= tabs) {
        match = key_match{};
        if (read_marked_line(begin, size, opens, tests, holds_playlists, match)) {
          reader.begin += size;
          reader.line_offset = 0;
          piece = std::string_view(begin, size);
          return true;
        }
      }
    }
  }
  return read_keyed_piece_slowly(reader, tests, holds_playlists, piece, match);
}

key_match find_line_key(std::string_view line, const key_tests& tests, bool* holds_playlists) {
  if (line.size() > kLinePieceMax) return walk_line(line, tests, holds_playlists);
  // A copy of the line, with the slack past its end that the reading of a piece takes.
  std::array<char, kLinePieceMax + kPieceSlack> copy{};
  std::memcpy(copy.data(), line.data(), line.size());
  key_match match = find_piece_key(std::string_view(copy.data(), line.size()), tests,
                                   holds_playlists);
  if (match.value.data() != nullptr) {
    match.value = line.substr(static_cast<std::size_t>(match.value.data() - copy.data()),
                              match.value.size());
  }
  return match;
}
