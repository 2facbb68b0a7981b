#pragma once

// Hot file: the runs of lines that iTunes writes the same way every time, read at once.
// Bench: `bench_import`; tests that must pass before and after a change: FixedLines.*
// (fixed_lines_test.cc), ReferenceScanner.*, replay_scanner_diff, the end-to-end fixture
// cases.
//
// Two runs of three lines make up most of the library's lines outside the tracks' values.
// Each track of the Tracks dictionary starts with its key, its dictionary's "<dict>" and its
// Track ID line, indented by two, two and three tabs:
//
//   \t\t<key>1234</key>
//   \t\t<dict>
//   \t\t\t<key>Track ID</key><integer>1234</integer>
//
// and each item of a playlist's Playlist Items is its dictionary's "<dict>", its Track ID
// line and its "</dict>", indented by four, five and four tabs:
//
//   \t\t\t\t<dict>
//   \t\t\t\t\t<key>Track ID</key><integer>1234</integer>
//   \t\t\t\t</dict>
//
// read_track_head and read_playlist_item read such a run at once, when its bytes are exactly
// these, each number one to eight digits, and they lie whole in the reader's block before
// any zero byte. By the rules of pieces and keys the three lines then are three pieces of
// known keys: a track's head holds no key string but its Track ID line's, nor the Playlists
// key; an item is one piece that opens a dictionary and holds no key, one whose only key is
// Track ID, and one that holds "</dict>" and no key; the Track ID line's integer value is
// its digits. Any other run, or a run near the end of the block, is left to the reading line
// by line, which follows the full rules.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "importers/plist/plist_value.h"
#include "importers/plist/scan/key_search.h"
#include "importers/plist/scan/line_reader.h"
#include "importers/plist/scan/words.h"

namespace fixed_lines {

inline constexpr std::size_t kDigitsMost = 8;

// Eight bytes of a text from each of `offsets` on, as little-endian words.
template <std::size_t N>
struct text_words {
  std::size_t size;
  std::size_t offsets[N];
  std::uint64_t words[N];
};

// The words of `text` (at least eight bytes) eight bytes apart, the last ending with it.
template <std::size_t N>
constexpr text_words<N> make_text_words(std::string_view text) {
  text_words<N> t{text.size(), {}, {}};
  for (std::size_t i = 0; i < N; ++i) {
    t.offsets[i] = i + 1 < N ? 8 * i : text.size() - 8;
    t.words[i] = key_search::word_at(text, t.offsets[i], 8);
  }
  return t;
}

// How many words cover a text of `size` bytes.
constexpr std::size_t words_for(std::size_t size) {
  return (size + 7) / 8;
}

// Whether the bytes at `at` hold the text of `t`.
template <std::size_t N>
[[gnu::always_inline]] inline bool holds_words(const char* at, const text_words<N>& t) {
  std::uint64_t differ = 0;
  for (std::size_t i = 0; i < N; ++i) differ |= load_word(at + t.offsets[i]) ^ t.words[i];
  return differ == 0;
}

// How many decimal digits start the eight bytes at `at`, 0 to 8: the digits end at the first
// byte that is none (see all_digits; the lowest byte flagged is exact).
[[gnu::always_inline]] inline std::size_t leading_digits(const char* at) {
  const std::uint64_t word = load_word(at);
  const std::uint64_t not_digits =
      ((word - 0x3030303030303030ull) | (word + 0x4646464646464646ull)) & 0x8080808080808080ull;
  return not_digits != 0 ? lowest_flag(not_digits) : kDigitsMost;
}

// Whether the reader's unread bytes hold at least `longest` bytes of a whole piece, with no
// zero byte among them.
[[gnu::always_inline]] inline bool plain_run_ahead(const line_reader& reader, std::size_t longest) {
  // While `begin` lies before marks_end, a whole piece, far longer than a run, lies in the
  // block from there on.
  return reader.begin < reader.marks_end &&
         (reader.zero_at == line_reader::kNoZero || reader.zero_at >= reader.begin + longest);
}

// Passes over the run of `size` bytes that ends with a newline.
[[gnu::always_inline]] inline void take_run(line_reader& reader, std::size_t size) {
  reader.begin += size;
  reader.line_offset = 0;
}

// The texts around the numbers.
inline constexpr std::string_view kHeadKey = "\t\t<key>";
inline constexpr std::string_view kHeadMiddle =
    "</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>";
inline constexpr std::string_view kItemHead =
    "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>";
inline constexpr std::string_view kIdEnd = "</integer>\n";
inline constexpr std::string_view kItemTail = "</integer>\n\t\t\t\t</dict>\n";

inline constexpr auto kHeadMiddleWords =
    make_text_words<words_for(kHeadMiddle.size())>(kHeadMiddle);
inline constexpr auto kItemHeadWords = make_text_words<words_for(kItemHead.size())>(kItemHead);
inline constexpr auto kIdEndWords = make_text_words<words_for(kIdEnd.size())>(kIdEnd);
inline constexpr auto kItemTailWords = make_text_words<words_for(kItemTail.size())>(kItemTail);
inline constexpr std::uint64_t kHeadKeyWord = key_search::word_at(kHeadKey, 0, 7);

inline constexpr std::size_t kHeadLongest =
    kHeadKey.size() + kDigitsMost + kHeadMiddle.size() + kDigitsMost + kIdEnd.size();
inline constexpr std::size_t kItemLongest = kItemHead.size() + kDigitsMost + kItemTail.size();

}  // namespace fixed_lines

// Reads a track's head (above) at the start of the unread bytes of `reader`: sets `track_id`
// to its Track ID and returns true, the reader past its three pieces; returns false, the
// reader unchanged, for anything else.
[[gnu::always_inline]] inline bool read_track_head(line_reader& reader, std::int32_t& track_id) {
  using namespace fixed_lines;
  if (!plain_run_ahead(reader, kHeadLongest)) return false;
  const char* const begin = reader.block.get() + reader.begin;
  if ((load_word(begin) & 0x00FFFFFFFFFFFFFFull) != kHeadKeyWord) return false;
  const std::size_t key_digits = leading_digits(begin + kHeadKey.size());
  const char* const middle = begin + kHeadKey.size() + key_digits;
  if (key_digits == 0 || !holds_words(middle, kHeadMiddleWords)) return false;
  const char* const id = middle + kHeadMiddle.size();
  const std::size_t digits = leading_digits(id);
  if (digits == 0 || !holds_words(id + digits, kIdEndWords)) return false;
  track_id = static_cast<std::int32_t>(digits_value(id, digits));
  take_run(reader, static_cast<std::size_t>(id + digits + kIdEnd.size() - begin));
  return true;
}

// Reads a playlist's usual item (above) at the start of the unread bytes of `reader`: sets
// `track_id` to its id and returns true, the reader past its three pieces; returns false,
// the reader unchanged, for anything else.
[[gnu::always_inline]] inline bool read_playlist_item(line_reader& reader, std::int32_t& track_id) {
  using namespace fixed_lines;
  if (!plain_run_ahead(reader, kItemLongest)) return false;
  const char* const begin = reader.block.get() + reader.begin;
  if (!holds_words(begin, kItemHeadWords)) return false;
  const char* const id = begin + kItemHead.size();
  const std::size_t digits = leading_digits(id);
  if (digits == 0 || !holds_words(id + digits, kItemTailWords)) return false;
  track_id = static_cast<std::int32_t>(digits_value(id, digits));
  take_run(reader, kItemHead.size() + digits + kItemTail.size());
  return true;
}
