#pragma once

// Hot file: the texts and the grammar table of the key search. Tests: FindLineKey.*,
// ReadKeyedPiece.*, EqualWords.*, ReferenceScanner.*, replay_scanner_diff, the end-to-end
// fixture cases. Bench: `bench_import` (callgrind for instructions, paired runs for time);
// these tests must pass before and after a change.
//
// The texts that the key search of the library's lines compares, and how: the known key
// names with a table to find them by, and the tags of the key and value elements, each as
// little-endian words made when the program is built, so that testing the bytes of a line
// for one costs a few loads and compares. For the key search (line_key.cc) and the reading
// of a line from its marks (marked_line.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "importers/plist/scan/byte_search.h"
#include "importers/plist/scan/line_key.h"

namespace key_search {

struct key_name {
  std::string_view name;  // the text between "<key>" and "</key>"
  line_key key;
  bool needs_true;  // the test wants "<true/>" right after "</key>"
};

inline constexpr key_name kKeyNames[] = {
    {"Track ID", line_key::track_id, false},
    {"Playlists", line_key::playlists, false},
    {"Tracks", line_key::tracks, false},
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
    {"Movies", line_key::movies_true, true},
    {"TV Shows", line_key::tv_shows_true, true},
    {"Master", line_key::master_true, true},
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

// A small table of the names, by a hash of their length, first and second bytes; the build
// fails if two names ever share a slot. Each slot holds all that a lookup needs.
inline constexpr std::size_t kSlots = 128;

constexpr std::size_t slot_of(std::size_t length, unsigned char first, unsigned char second) {
  return (length * 2 + first * 5 + second * 3) & (kSlots - 1);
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
    const std::size_t at = slot_of(name.size(), static_cast<unsigned char>(name[0]),
                                   static_cast<unsigned char>(name[1]));
    if (!table.slot[at].word.text.empty()) table.collision = true;
    table.slot[at] = name_slot{make_word_text(name), known.key, known.needs_true};
  }
  return table;
}

inline constexpr name_table kNames = make_name_table();
static_assert(!kNames.collision, "two key names share a slot: change slot_of");

// The known key whose name is the `length` bytes at `name`, or null. "</key>" follows the
// name, so its first and second bytes can be read whatever its length (those of an empty
// name are the "</" after it), and eight bytes from its start when it is as long as a known
// name.
[[gnu::always_inline]] inline const name_slot* lookup(const char* name, std::size_t length) {
  const name_slot& slot = kNames.slot[slot_of(length, static_cast<unsigned char>(name[0]),
                                              static_cast<unsigned char>(name[1]))];
  if (slot.word.text.size() != length || !equal_words(name, slot.word)) return nullptr;
  return &slot;
}

// Finishes the match of a line of the usual shape: its key element's name is the bytes
// from `name` to `close` (its "</key>"), its value elements start at `after`, and
// `true_follows` tells whether "<true/>" does. The key is the name's when the tests test
// it; the line holds the Playlists key when the name is that key's.
[[gnu::always_inline]] inline void take_usual_key(const char* begin, const char* name,
                                                  const char* close, const char* after,
                                                  bool true_follows, const key_tests& tests,
                                                  bool* holds_playlists, key_match& match) {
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
}

// Finishes the match of a line that is only an indent and "<dict>", or "</dict>" when
// `closes`, which ends at `after`: the line holds no value element, so every tag's raw value
// is none, and its key is dict_end when the line closes a dictionary and the tests test it.
[[gnu::always_inline]] inline void take_dict_line(const char* begin, const char* after, bool closes,
                                                  const key_tests& tests, bool* holds_playlists,
                                                  key_match& match) {
  if (holds_playlists != nullptr) *holds_playlists = false;
  match.usual_shape = true;
  if (closes && tests.rank[static_cast<std::size_t>(line_key::dict_end)] != key_tests::kNotTested) {
    match.key = line_key::dict_end;
    // "</dict>" is the line's first element.
    match.value_from = static_cast<std::size_t>(after - begin);
  }
}

inline constexpr std::string_view kKeyOpen = "<key>";
inline constexpr std::string_view kKeyClose = "</key>";
inline constexpr std::string_view kDictEnd = "</dict>";
inline constexpr std::string_view kTrue = "<true/>";

inline constexpr word_text kKeyOpenWord = make_word_text(kKeyOpen);
inline constexpr word_text kKeyCloseWord = make_word_text(kKeyClose);
inline constexpr word_text kDictEndWord = make_word_text(kDictEnd);
inline constexpr word_text kTrueWord = make_word_text(kTrue);

// True when the `end - at` bytes at `at` begin with a true element: "<true/>", or "<true"
// and spaces or tabs before its "/>", as some writers put it.
[[gnu::always_inline]] inline bool true_element_at(const char* at, const char* end) {
  if (starts_with(at, end, kTrueWord)) return true;
  constexpr std::string_view kTrueOpen = "<true";
  if (static_cast<std::size_t>(end - at) < kTrueOpen.size() ||
      !same_bytes(at, kTrueOpen.data(), kTrueOpen.size())) {
    return false;
  }
  at += kTrueOpen.size();
  while (at < end && (*at == ' ' || *at == '\t')) ++at;
  return end - at >= 2 && at[0] == '/' && at[1] == '>';
}

// The grammar of the usual line shapes, written once; line_shape.h reads a line by it, for
// the key search and for the reading of a line from its marks alike.
//
// The value elements of the usual key line: those whose content holds no "<" (string,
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

// In the order in which a line's value element is tested, the most frequent first: the
// processor foresees these tests better than a jump through a table. Adding, removing or
// reordering an element is an edit of this list alone.
inline constexpr value_element kValueElements[] = {
    make_value_element("<string>", "</string>", value_tag::string),
    make_value_element("<integer>", "</integer>", value_tag::integer),
    make_value_element("<date>", "</date>", value_tag::date),
    make_value_element("<true/>", "", value_tag::none),
    make_value_element("<false/>", "", value_tag::none),
    make_value_element("<data>", "</data>", value_tag::data),
    make_value_element("<real>", "</real>", value_tag::real),
};

// The key line: an indent, "<key>", the name, "</key>", then at most one value element and
// no other "<". A dictionary's first and last lines: an indent, "<dict>" or "</dict>", and
// only CRs and LFs after it. A track's key lines start with three tabs and "<key>", which
// eight bytes tell.
inline constexpr word_text kDictOpenWord = make_word_text("<dict>");
inline constexpr std::uint64_t kTrackKeyHead = word_at("\t\t\t<key>", 0, 8);

}  // namespace key_search
