#include "importers/plist/line_key.h"

#include <bit>
#include <cstring>

namespace {

struct key_name {
  std::string_view name;  // the text between "<key>" and "</key>"
  line_key key;
  bool needs_true;        // the test wants "<true/>" right after "</key>"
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

constexpr std::size_t kLongestName = 22;

// A small table of the names, by a hash of their length, second and last bytes; the build
// fails if two names ever share a slot.
constexpr std::size_t kSlots = 64;

constexpr std::size_t slot_of(std::size_t length, unsigned char second, unsigned char last) {
  return (length + second * 10 + last) & (kSlots - 1);
}

struct name_table {
  std::array<std::uint8_t, kSlots> slot{};  // index into kKeyNames plus 1, 0 for empty
  bool collision = false;
};

constexpr name_table make_name_table() {
  name_table table{};
  for (std::size_t i = 0; i < std::size(kKeyNames); ++i) {
    const std::string_view name = kKeyNames[i].name;
    const std::size_t at = slot_of(name.size(), static_cast<unsigned char>(name[1]),
                                   static_cast<unsigned char>(name.back()));
    if (table.slot[at] != 0) table.collision = true;
    table.slot[at] = static_cast<std::uint8_t>(i + 1);
  }
  return table;
}

constexpr name_table kNames = make_name_table();
static_assert(!kNames.collision, "two key names share a slot: change slot_of");

// True when the `length` bytes at `a` and `b` are equal; names are short, so compared in place.
inline bool same_bytes(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

const key_name* lookup(const char* name, std::size_t length) {
  if (length < 2 || length > kLongestName) return nullptr;
  const std::uint8_t entry = kNames.slot[slot_of(length, static_cast<unsigned char>(name[1]),
                                                 static_cast<unsigned char>(name[length - 1]))];
  if (entry == 0) return nullptr;
  const key_name& candidate = kKeyNames[entry - 1];
  if (candidate.name.size() != length || !same_bytes(candidate.name.data(), name, length)) {
    return nullptr;
  }
  return &candidate;
}

constexpr std::string_view kKeyOpen = "<key>";
constexpr std::string_view kKeyClose = "</key>";
constexpr std::string_view kDictEnd = "</dict>";
constexpr std::string_view kTrue = "<true/>";

// Returns the first "<" in [at, end), or null. Lines are short, so eight bytes are tested at
// a time in place rather than through a library call per "<".
const char* find_lt(const char* at, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  constexpr std::uint64_t kLt = kOnes * static_cast<unsigned char>('<');
  while (end - at >= 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    const std::uint64_t x = word ^ kLt;  // a zero byte where the byte is "<"
    const std::uint64_t found = (x - kOnes) & ~x & kHighs;
    if (found != 0) {
      // The lowest flagged byte is exact; flags above it may be false, so only it is used.
      if constexpr (std::endian::native == std::endian::little) {
        return at + (__builtin_ctzll(found) >> 3);
      } else {
        for (int i = 0; i < 8; ++i) {
          if (at[i] == '<') return at + i;
        }
      }
    }
    at += 8;
  }
  for (; at < end; ++at) {
    if (*at == '<') return at;
  }
  return nullptr;
}

// The first bytes of `text` (at most 8) as one little-endian word, and the mask of them.
constexpr std::uint64_t word_of(std::string_view text) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < text.size() && i < 8; ++i) {
    word |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
  }
  return word;
}

constexpr std::uint64_t mask_of(std::size_t length) {
  return length >= 8 ? ~0ull : (1ull << (8 * length)) - 1;
}

// True when the `end - at` bytes at `at` begin with `text` (at most 8 bytes long). Where a
// whole word can be read, one masked comparison tells.
inline bool starts_with(const char* at, const char* end, std::string_view text) {
  const std::size_t have = static_cast<std::size_t>(end - at);
  if (have < text.size()) return false;
  if (std::endian::native == std::endian::little && have >= 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return (word & mask_of(text.size())) == word_of(text);
  }
  return same_bytes(at, text.data(), text.size());
}

}  // namespace

key_match find_line_key(std::string_view line, const key_tests& tests, bool* holds_playlists) {
  if (holds_playlists != nullptr) *holds_playlists = false;
  // Looking for the Playlists key means walking the whole line, whatever the tests found.
  bool watching = holds_playlists != nullptr;
  key_match best;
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
    if (starts_with(at, end, kKeyOpen)) {
      const char* name = at + kKeyOpen.size();
      const char* close = find_lt(name, end);
      if (close == nullptr) break;
      // No key name holds "<", so only a "</key>" at the next "<" can end a name we know.
      if (starts_with(close, end, kKeyClose)) {
        const key_name* known = lookup(name, static_cast<std::size_t>(close - name));
        if (watching && known != nullptr && known->key == line_key::playlists) {
          *holds_playlists = true;
          watching = false;
        }
        if (known != nullptr &&
            (!known->needs_true || starts_with(close + kKeyClose.size(), end, kTrue))) {
          consider(known->key, at, close + kKeyClose.size());
        }
        at = close + kKeyClose.size();
      } else {
        at = close;
      }
    } else {
      if (starts_with(at, end, kDictEnd)) consider(line_key::dict_end, at, at + kDictEnd.size());
      ++at;
    }
  }
  return best;
}
