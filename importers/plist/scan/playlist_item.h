#pragma once

// Hot file: the reading of a playlist's usual item. Bench: `bench_import`; tests that must pass
// before and after a change: PlaylistItem.* (playlist_item_test.cc), ReferenceScanner.*,
// replay_scanner_diff, the end-to-end fixture cases.
//
// Nearly every line of the Playlists section belongs to an item of a playlist's Playlist
// Items, which iTunes writes as three lines: the dictionary's "<dict>", its Track ID line and
// its "</dict>", indented by four, five and four tabs:
//
//   \t\t\t\t<dict>
//   \t\t\t\t\t<key>Track ID</key><integer>1234</integer>
//   \t\t\t\t</dict>
//
// read_playlist_item reads such an item at once, when its bytes are exactly these, its id of
// one to eight digits, and they lie whole in the reader's block before any zero byte. By the
// rules of pieces and keys the three lines then are three pieces: one that opens a
// dictionary and holds no key, one whose only key is Track ID with that integer value, and
// one that holds "</dict>" and no key. Any other item, or an item near the end of the block,
// is left to the reading line by line, which follows the full rules.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "importers/plist/plist_value.h"
#include "importers/plist/scan/key_search.h"
#include "importers/plist/scan/line_reader.h"
#include "importers/plist/scan/words.h"

namespace playlist_item {

// The bytes before the id, and after it.
inline constexpr std::string_view kHead = "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>";
inline constexpr std::string_view kTail = "</integer>\n\t\t\t\t</dict>\n";
inline constexpr std::size_t kIdDigitsMax = 8;
inline constexpr std::size_t kLongest = kHead.size() + kIdDigitsMax + kTail.size();

// The text as little-endian words at `offsets` (each eight bytes of the text from there).
template <std::size_t N>
struct text_words {
  std::size_t offsets[N];
  std::uint64_t words[N];
};

template <std::size_t N>
constexpr text_words<N> make_text_words(std::string_view text, const std::size_t (&offsets)[N]) {
  text_words<N> t{};
  for (std::size_t i = 0; i < N; ++i) {
    t.offsets[i] = offsets[i];
    t.words[i] = key_search::word_at(text, offsets[i], 8);
  }
  return t;
}

// Words that cover the text, the last ending with it.
inline constexpr text_words<6> kHeadWords = make_text_words(kHead, {0, 8, 16, 24, 32, 36});
inline constexpr text_words<3> kTailWords = make_text_words(kTail, {0, 8, 15});
static_assert(kHead.size() == 44 && kTail.size() == 23);

// Whether the bytes at `at` hold the text of `t`.
template <std::size_t N>
[[gnu::always_inline]] inline bool holds_words(const char* at, const text_words<N>& t) {
  std::uint64_t differ = 0;
  for (std::size_t i = 0; i < N; ++i) differ |= load_word(at + t.offsets[i]) ^ t.words[i];
  return differ == 0;
}

}  // namespace playlist_item

// Reads the usual item (above) at the start of the unread bytes of `reader`: sets `track_id`
// to its id and returns true, the reader past its three pieces; returns false, the reader
// unchanged, for anything else.
[[gnu::always_inline]] inline bool read_playlist_item(line_reader& reader, std::int32_t& track_id) {
  using namespace playlist_item;
  // From `begin` on a whole piece, far longer than an item, lies in the block; no zero byte
  // may lie in the item.
  if (reader.begin >= reader.marks_end) return false;
  if (reader.zero_at != line_reader::kNoZero && reader.zero_at < reader.begin + kLongest) {
    return false;
  }
  const char* const begin = reader.block.get() + reader.begin;
  if (!holds_words(begin, kHeadWords)) return false;
  const char* const id = begin + kHead.size();
  // The digits end at the first byte that is none; the tail's "<" is none.
  const std::uint64_t word = load_word(id);
  const std::uint64_t low = word - 0x3030303030303030ull;
  const std::uint64_t not_digits =
      (low | (word + 0x4646464646464646ull)) & 0x8080808080808080ull;
  const std::size_t digits = not_digits != 0 ? lowest_flag(not_digits) : kIdDigitsMax;
  if (digits == 0 || !holds_words(id + digits, kTailWords)) return false;
  track_id = static_cast<std::int32_t>(digits_value(id, digits));
  reader.begin += kHead.size() + digits + kTail.size();
  reader.line_offset = 0;
  return true;
}
