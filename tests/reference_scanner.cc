/*
 * Checks the importer's line reading, key search and value decoding on one file against a plain
 * implementation of the same rules, which cuts the bytes into pieces and searches them with simple
 * finds. scanner_difference walks the file with both sides in step: one reader for each scan takes
 * a piece together with its key, and another takes pieces alone, which are then searched in
 * several ways. Further readers then take runs of fixed lines at once or start in the middle of
 * the file, at positions noted during the walk. The first difference goes into a single finding
 * that ends the comparison, and its text is the result; an empty text means that both sides agree.
 */
#include "tests/reference_scanner.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <set>
#include <sstream>

#include "importers/plist/import_track.h"
#include "importers/plist/playlists_writer.h"
#include "importers/plist/scan/line_reader.h"
#include "importers/plist/scan/marked_line.h"
#include "importers/plist/scan/fixed_lines.h"
#include "tests/piece_key.h"
#include "tests/utf8_text.h"
#include "importers/plist/plist_behaviour.h"
#include "importers/plist/plist_value.h"

namespace {

// The most bytes one piece takes, the line feed included. A line of 2000 bytes is read as two
// pieces, of 1023 and 977 bytes.
constexpr std::size_t kPieceMax = 1023;

struct key_string {
  line_key key;
  std::string_view text;
};

// The strings are searched anywhere in a piece, and the tags around a name keep similar names
// apart: "<key>Artist</key>" is not found in "<key>Album Artist</key>". The order of this table
// decides nothing; which key wins in a piece that holds several is up to the order of each scan.
constexpr key_string kKeyStrings[] = {
    {line_key::dict_end, "</dict>"},
    {line_key::track_id, "<key>Track ID</key>"},
    {line_key::playlists, "<key>Playlists</key>"},
    {line_key::tracks, "<key>Tracks</key>"},
    {line_key::name, "<key>Name</key>"},
    {line_key::artist, "<key>Artist</key>"},
    {line_key::album_artist, "<key>Album Artist</key>"},
    {line_key::protected_true, "<key>Protected</key><true/>"},
    {line_key::composer, "<key>Composer</key>"},
    {line_key::album, "<key>Album</key>"},
    {line_key::rating, "<key>Rating</key>"},
    {line_key::genre, "<key>Genre</key>"},
    {line_key::size, "<key>Size</key>"},
    {line_key::total_time, "<key>Total Time</key>"},
    {line_key::track_number, "<key>Track Number</key>"},
    {line_key::bit_rate, "<key>Bit Rate</key>"},
    {line_key::sample_rate, "<key>Sample Rate</key>"},
    {line_key::play_count, "<key>Play Count</key>"},
    {line_key::disc_count, "<key>Disc Count</key>"},
    {line_key::disc_number, "<key>Disc Number</key>"},
    {line_key::date_modified, "<key>Date Modified</key>"},
    {line_key::play_date_utc, "<key>Play Date UTC</key>"},
    {line_key::track_type, "<key>Track Type</key>"},
    {line_key::year, "<key>Year</key>"},
    {line_key::has_video_true, "<key>Has Video</key><true/>"},
    {line_key::compilation_true, "<key>Compilation</key><true/>"},
    {line_key::location, "<key>Location</key>"},
    {line_key::playlist_persistent_id, "<key>Playlist Persistent ID</key>"},
    {line_key::parent_persistent_id, "<key>Parent Persistent ID</key>"},
    {line_key::folder_true, "<key>Folder</key><true/>"},
    {line_key::playlist_items, "<key>Playlist Items</key>"},
    {line_key::videos_true, "<key>Videos</key><true/>"},
    {line_key::movies_true, "<key>Movies</key><true/>"},
    {line_key::tv_shows_true, "<key>TV Shows</key><true/>"},
    {line_key::master_true, "<key>Master</key><true/>"},
};

// Gives -1 for a character that is no hexadecimal digit; the callers test the sign before they use
// the value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The order is one of precedence: a piece that holds both "<key>Name</key>" and "</dict>" counts
// as dict_end. With kAlbumArtist it has to agree with the importer's kTrackTests, which
// scanner_difference compares first. Without album_artist the keys after it move up one rank,
// protected_true from 4 to 3.
std::vector<line_key> track_order(bool album_artist) {
  std::vector<line_key> order = {
      line_key::dict_end,      line_key::name,          line_key::artist,
      line_key::album_artist,  line_key::protected_true, line_key::composer,
      line_key::album,         line_key::rating,        line_key::genre,
      line_key::size,          line_key::total_time,    line_key::track_number,
      line_key::bit_rate,      line_key::sample_rate,   line_key::play_count,
      line_key::disc_count,    line_key::disc_number,   line_key::date_modified,
      line_key::play_date_utc, line_key::track_type,    line_key::year,
      line_key::has_video_true, line_key::compilation_true, line_key::location};
  if (!album_artist) std::erase(order, line_key::album_artist);
  return order;
}

// Without the Folder key, a piece that holds no other key of this order counts as a piece without
// key.
std::vector<line_key> folder_order(bool folder_key) {
  std::vector<line_key> order = {line_key::name, line_key::playlist_persistent_id,
                                 line_key::parent_persistent_id, line_key::folder_true,
                                 line_key::playlist_items};
  if (!folder_key) std::erase(order, line_key::folder_true);
  return order;
}

// The tests of the playlists file's scan: the names and ids, the marks of video lists and of
// the library's own list, the tracks.
std::vector<line_key> playlist_order() {
  // track_id stands last, so a piece that holds a name and a Track ID counts as the name. The
  // importer's kPlaylistTests must have the same ranks.
  return {line_key::name,          line_key::playlist_persistent_id, line_key::videos_true,
          line_key::movies_true,   line_key::tv_shows_true,          line_key::master_true,
          line_key::track_id};
}

// Turns an order into the table the importer's search takes: the first key gets rank 0, the next
// 1, and keys outside the order stay kNotTested. A key must not stand twice in an order, as it
// would get the later rank here while first_held takes the earlier place.
key_tests tests_of(const std::vector<line_key>& order) {
  key_tests tests{};
  tests.rank.fill(key_tests::kNotTested);
  std::uint8_t rank = 0;
  for (line_key key : order) tests.rank[static_cast<std::size_t>(key)] = rank++;
  return tests;
}

// Makes bytes readable in a message: anything but printable ASCII becomes \x and two digits, so
// the UTF-8 letter C3 A9 shows as \xc3\xa9. The backslash is written as \x5c, which keeps such a
// form apart from the same characters in the file. After 120 bytes the text is cut and "..."
// added.
std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 120)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  if (text.size() > 120) out += "...";
  return out;
}

// The quotes tell an empty value, shown as "", from one that was not found, shown as none.
std::string shown_value(const std::optional<std::string_view>& value) {
  if (!value) return "none";
  std::string out = "\"";
  out += shown(*value);
  out += '"';
  return out;
}

std::string key_name(line_key key) {
  const std::string_view text = reference_key_string(key);
  return text.empty() ? "none" : std::string(text);
}

// Which key strings `text` holds, by key.
using held_keys = std::array<bool, static_cast<std::size_t>(line_key::count)>;

// Whether `text` holds `key_string`; a key string that ends with "<true/>" is also held
// where spaces or tabs stand before the "/>" ("<key>Protected</key><true />").
bool holds_key_string(std::string_view text, std::string_view key_string) {
  constexpr std::string_view kTrue = "<true/>";
  if (!key_string.ends_with(kTrue)) return text.find(key_string) != std::string_view::npos;
  const std::string_view key = key_string.substr(0, key_string.size() - kTrue.size());
  // Goes on after an occurrence that does not fit, because a later one may: in
  // "<key>Folder</key><false/><key>Folder</key><true />" the second makes the key held.
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    std::string_view rest = text.substr(at + key.size());
    if (!rest.starts_with("<true")) continue;
    // Drops the five characters of "<true". After the blanks that may follow, "/>" has to come at
    // once, so "<true x/>" does not count.
    rest.remove_prefix(5);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.starts_with("/>")) return true;
  }
  return false;
}

// Looks for all the key strings once for each text, so that several scans can pick their key from
// the same result.
held_keys keys_held(std::string_view text) {
  held_keys held{};
  for (const key_string& entry : kKeyStrings) {
    held[static_cast<std::size_t>(entry.key)] = holds_key_string(text, entry.text);
  }
  return held;
}

// The first key of `order` among those held.
line_key first_held(const held_keys& held, const std::vector<line_key>& order) {
  // The place in `order` decides, not the place in the text: with name before artist, a piece
  // where the Artist key stands in front of the Name key still gives name.
  for (line_key key : order) {
    if (held[static_cast<std::size_t>(key)]) return key;
  }
  return line_key::none;
}

// Collects the first difference; later ones are not looked for.
struct finding {
  std::ostringstream text;
  bool found = false;
  // Marks the finding and writes which piece it is about; the caller appends what differs to the
  // stream returned. A second call would add to the first message, so callers return or stop once
  // `found` is set.
  std::ostream& at(std::size_t index, const reference_piece& piece) {
    found = true;
    text << "piece " << index << " (offset " << piece.begin << ", \"" << shown(piece.text)
         << "\"): ";
    return text;
  }
};

// Compares what a reader read, `got` telling whether it read a piece and `read` its text,
// with the reference's piece (none at the end). Returns true when both read the same piece;
// false at the end of both, and for a difference, which goes into `out` after `what`.
bool same_piece(bool got, std::string_view read, const line_reader& reader,
                const std::optional<reference_piece>& piece, std::size_t index,
                const std::string& what, finding& out) {
  // One side has a piece where the other is at its end. No text can be compared then, so the
  // message names the piece by its index.
  if (got != piece.has_value()) {
    out.found = true;
    out.text << what << "piece " << index << (got ? " read past the end" : " missing");
    return false;
  }
  // Both sides are at the end: false, but without a finding. The callers leave their loops on
  // false, and `found` tells this end from a difference.
  if (!got) return false;
  // The position has to agree as well as the text, because the text alone does not show how far
  // the reader went: it stops at a zero byte, while the piece's end lies behind the whole line.
  const line_position position = line_reader_position(reader);
  if (read != piece->text || position.offset != piece->end ||
      position.line_offset != piece->line_offset) {
    out.at(index, *piece) << what << "read \"" << shown(read) << "\" up to " << position.offset
                          << "/" << position.line_offset << ", the reference up to "
                          << piece->end << "/" << piece->line_offset;
    return false;
  }
  return true;
}

// The integer must stay at index 1, where compare_scans takes the raw value for its integer check.
constexpr std::string_view kTags[] = {"string", "integer", "date"};

// Compares every scan's key and value elements of one piece, as the reader read it (`read`,
// with the bytes that follow it in the reader's block) and as a text of its own.
void compare_scans(const reference_piece& piece, std::string_view read, std::size_t index,
                   const std::vector<reference_scan>& scans,
                   const std::vector<key_tests>& fast_tests, finding& out) {
  const std::string_view text = piece.text;
  // Worked out once for the piece, from its whole text and without regard to a scan, as the values
  // must come out the same whichever key a scan finds.
  std::optional<std::string_view> reference_raw[std::size(kTags)];
  for (std::size_t t = 0; t < std::size(kTags); ++t) {
    reference_raw[t] = reference_raw_value(text, kTags[t]);
  }
  const held_keys held = keys_held(text);
  const bool reference_holds = held[static_cast<std::size_t>(line_key::playlists)];
  for (std::size_t s = 0; s < scans.size(); ++s) {
    // Starts as the opposite of the right answer, so a search that leaves the flag unset shows up
    // as a difference. piece_holds below and expected_holds in compare_keyed_read start in the
    // same way.
    bool holds = !reference_holds;
    const key_match match = find_line_key(text, fast_tests[s], &holds);
    const line_key expected = first_held(held, scans[s].order);
    if (match.key != expected) {
      out.at(index, piece) << "scan " << scans[s].name << " finds " << key_name(match.key)
                           << ", the reference " << key_name(expected);
      return;
    }
    if (holds != reference_holds) {
      out.at(index, piece) << "scan " << scans[s].name << " says the Playlists key is "
                           << (holds ? "there" : "not there");
      return;
    }
    // The import's own search, on the piece in the reader's block.
    bool piece_holds = !reference_holds;
    const key_match in_block = find_piece_key(read, fast_tests[s], &piece_holds);
    // `read` and `text` lie in different buffers, so the values are compared by their distance
    // from the start of each. A value without data has no such distance and is compared as missing
    // on both sides first.
    if (in_block.key != match.key || piece_holds != holds ||
        in_block.value_from != match.value_from || in_block.usual_shape != match.usual_shape ||
        in_block.tag != match.tag || in_block.value.size() != match.value.size() ||
        (in_block.value.data() == nullptr) != (match.value.data() == nullptr) ||
        (in_block.value.data() != nullptr &&
         in_block.value.data() - read.data() != match.value.data() - text.data())) {
      out.at(index, piece) << "scan " << scans[s].name << " finds " << key_name(in_block.key)
                           << " in the reader's block, " << key_name(match.key) << " in the text";
      return;
    }
    // These lookups may use what the match found out about the piece, while the reference searches
    // the plain text for the tags; the two must agree for every tag, not just for the one in the
    // match.
    for (const value_tag tag : {value_tag::string, value_tag::integer, value_tag::date}) {
      const std::optional<std::string_view> fast_raw =
          raw_value(value_part(read, in_block), in_block, tag);
      const std::optional<std::string_view> expected_raw = reference_raw_value(text, tag_name(tag));
      if (fast_raw != expected_raw) {
        out.at(index, piece) << "scan " << scans[s].name << ": " << tag_name(tag)
                             << " value in the reader's block " << shown_value(fast_raw)
                             << ", the reference " << shown_value(expected_raw);
        return;
      }
    }
    if (match.value_from > text.size()) {
      out.at(index, piece) << "scan " << scans[s].name << " puts the values past the end";
      return;
    }
    const std::string_view part = value_part(text, match);
    // Looks in the part that the match gives, while the reference values come from the whole text,
    // so a match that skips over a value is caught here.
    for (std::size_t t = 0; t < std::size(kTags); ++t) {
      const std::optional<std::string_view> fast = raw_value(part, kTags[t]);
      if (fast != reference_raw[t]) {
        out.at(index, piece) << "scan " << scans[s].name << ": " << kTags[t] << " value "
                             << shown_value(fast) << ", the reference "
                             << shown_value(reference_raw[t]);
        return;
      }
    }
    const std::optional<std::int32_t> integer = line_integer_value(part);
    // The raw value is decoded before it is parsed: "<integer>1%32</integer>" is first "12" and
    // then the number 12. A piece without an integer element gives no number, which is not the
    // same as 0.
    const std::optional<std::int32_t> expected_integer =
        reference_raw[1] ? std::optional<std::int32_t>(reference_parse_int(
                               reference_decode(*reference_raw[1], kLaxPercent)))
                         : std::nullopt;
    if (integer != expected_integer) {
      out.at(index, piece) << "scan " << scans[s].name << ": integer "
                           << (integer ? std::to_string(*integer) : "none") << ", the reference "
                           << (expected_integer ? std::to_string(*expected_integer) : "none");
      return;
    }
  }
  for (std::size_t t = 0; t < std::size(kTags); ++t) {
    // Extraction takes no key and no scan, so it is checked once for each tag after the scans.
    const std::optional<std::string> fast = extract_value(text, kTags[t]);
    if (fast.has_value() != reference_raw[t].has_value()) {
      out.at(index, piece) << kTags[t] << " value found by only one";
      return;
    }
    if (!fast) continue;
    const std::string expected = reference_decode(*reference_raw[t], kLaxPercent);
    // The same raw value is also decoded within its own string, and both ways must give the
    // reference's text. Such a decoder writes over bytes it has already read, so it needs a copy.
    std::string in_place(*reference_raw[t]);
    decode_value(in_place);
    if (*fast != expected || in_place != expected) {
      out.at(index, piece) << "decoded " << kTags[t] << " value \"" << shown(*fast) << "\" (in place \""
                           << shown(in_place) << "\"), the reference \"" << shown(expected)
                           << "\"";
      return;
    }
  }
}

// Reads the next piece with `reader`, as the import does, with the key of `tests` in it, and
// compares both with the reference's piece (none at the end) and with the key that
// find_piece_key finds in that piece.
void compare_keyed_read(line_reader& reader, const std::optional<reference_piece>& piece,
                        std::size_t index, const reference_scan& scan, const key_tests& tests,
                        finding& out) {
  std::string_view read;
  key_match match;
  bool holds = false;
  // Moves the reader on by one piece, so this has to be called once for each piece of the walk to
  // keep the reader in step with the reference.
  const bool got = read_keyed_piece(reader, tests, &holds, read, match);
  const std::string what = "scan " + std::string(scan.name) + ", the keyed read: ";
  if (!same_piece(got, read, reader, piece, index, what, out)) return;
  bool expected_holds = !holds;
  const key_match expected = find_piece_key(read, tests, &expected_holds);
  // Both matches are views of the same bytes in the reader's block, so their data pointers can be
  // compared directly, which compare_scans can not do.
  if (match.key != expected.key || holds != expected_holds ||
      match.value_from != expected.value_from || match.usual_shape != expected.usual_shape ||
      match.tag != expected.tag || match.value.data() != expected.value.data() ||
      match.value.size() != expected.value.size()) {
    out.at(index, *piece) << "scan " << scan.name << ": the keyed read finds "
                          << key_name(match.key) << (match.usual_shape ? " (usual shape)" : "")
                          << ", find_piece_key " << key_name(expected.key)
                          << (expected.usual_shape ? " (usual shape)" : "");
  }
}

// Reads from `at` with a reader opened there and compares up to `limit` pieces (all when
// `limit` is 0) with the reference.
void compare_reopened(const std::string& path, std::string_view bytes, line_position at,
                      std::size_t limit, finding& out) {
  const std::unique_ptr<line_reader> reader = line_reader_open(path.c_str(), at);
  if (!reader) {
    out.found = true;
    out.text << "cannot reopen at offset " << at.offset;
    return;
  }
  std::size_t offset = static_cast<std::size_t>(at.offset);
  // A reader opened within a long line goes on counting from the bytes of that line already
  // passed: opened at offset 1023 of a 1500 byte first line, it starts with 1023 here, not with 0.
  std::size_t line_offset = at.line_offset;
  for (std::size_t n = 0; limit == 0 || n < limit; ++n) {
    const std::optional<reference_piece> piece = reference_next_piece(bytes, offset, line_offset);
    std::string_view line;
    const bool got = line_reader_next(*reader, line);
    const std::string what = "reopened at offset " + std::to_string(at.offset) + ": ";
    // Also ends the loop at the end of the file, which is the way out when `limit` is 0.
    if (!same_piece(got, line, *reader, piece, n, what, out)) return;
    offset = piece->end;
    line_offset = piece->line_offset;
  }
}

// Reads the whole file with a reader that takes each run of fixed lines at once
// (fixed_lines.h: a track's head, a playlist's usual item) and every other piece as
// line_reader_next reads it, and compares both with the reference: a run taken at once must
// be three pieces that the reference's scans read as the run's lines. A track's head: no key
// of the top level's scan but the Track ID of the third piece, and no Playlists key; an item:
// a "<dict>" without key of the folder and playlists scans, a Track ID line, and a piece
// without key or "<dict>". The Track ID line's integer is the id.
void compare_fixed_lines(const std::string& path, std::string_view bytes, finding& out) {
  const std::unique_ptr<line_reader> reader = line_reader_open(path.c_str());
  if (!reader) {
    out.found = true;
    out.text << "cannot open " << path;
    return;
  }
  // track_id comes before playlists, so this order alone does not show a Playlists key in a piece
  // that also holds a Track ID.
  const std::vector<line_key> top = {line_key::track_id, line_key::playlists, line_key::tracks};
  const std::vector<line_key> folders = folder_order(!kFoldersAtItemsOnly);
  const std::vector<line_key> playlists = playlist_order();
  const auto has = [](const reference_piece& piece, std::string_view text) {
    return piece.text.find(text) != std::string_view::npos;
  };
  std::size_t offset = 0;
  std::size_t line_offset = 0;
  for (std::size_t index = 0;; ++index) {
    std::int32_t id = 0;
    const bool head = read_track_head(*reader, id);
    // A head is tried first, then an item. When neither is read, the reader has to stand where it
    // stood before, as the plain read below is compared with the piece at the old offset.
    if (head || read_playlist_item(*reader, id)) {
      std::optional<reference_piece> three[3];
      // Steps through the three pieces with positions of its own, so that `offset` still names the
      // start of the run in a message and moves on once the run is confirmed.
      std::size_t at = offset;
      std::size_t at_line = line_offset;
      for (std::optional<reference_piece>& piece : three) {
        piece = reference_next_piece(bytes, at, at_line);
        if (!piece) {
          out.found = true;
          out.text << "the run read at once at offset " << offset << " runs past the end";
          return;
        }
        at = piece->end;
        at_line = piece->line_offset;
      }
      // In a head the Track ID is the third line, in an item the second, behind "<dict>".
      const reference_piece& id_line = head ? *three[2] : *three[1];
      const std::optional<std::string_view> raw = reference_raw_value(id_line.text, "integer");
      bool same = raw && reference_parse_int(reference_decode(*raw, kLaxPercent)) == id;
      if (head) {
        for (const std::optional<reference_piece>& piece : three) {
          // The Playlists key is searched on its own, as the scan would report the third piece as
          // a Track ID even if it held both keys.
          same = same && !has(*piece, "<key>Playlists</key>") &&
                 reference_line_key(piece->text, top) ==
                     (&piece == &three[2] ? line_key::track_id : line_key::none);
        }
      } else {
        const auto keyless = [&](const reference_piece& piece) {
          return reference_line_key(piece.text, folders) == line_key::none &&
                 reference_line_key(piece.text, playlists) == line_key::none;
        };
        // The Track ID line has no key in the folders scan, whose order leaves track_id out, but
        // is the key of the playlists scan; both have to see the run as they would see its single
        // lines.
        same = same && has(*three[0], "<dict>") && keyless(*three[0]) &&
               reference_line_key(three[1]->text, folders) == line_key::none &&
               reference_line_key(three[1]->text, playlists) == line_key::track_id &&
               !has(*three[1], "<dict>") && keyless(*three[2]) && !has(*three[2], "<dict>");
      }
      // The reader must stand behind the third piece, with the same count of bytes in the line, or
      // each later read would be compared with the wrong piece.
      const line_position position = line_reader_position(*reader);
      if (!same || position.offset != at || position.line_offset != at_line) {
        out.at(index, *three[0]) << "the " << (head ? "track's head" : "playlist item")
                                 << " read at once (Track ID " << id << ", up to "
                                 << position.offset << ") is not the reference's three pieces"
                                 << " (up to " << at << ")";
        return;
      }
      // A run counts as one in `index`, so an index in this function's messages is no piece number
      // once a run was taken; the offset gives the place.
      offset = at;
      line_offset = at_line;
      continue;
    }
    const std::optional<reference_piece> piece = reference_next_piece(bytes, offset, line_offset);
    std::string_view line;
    const bool got = line_reader_next(*reader, line);
    if (!same_piece(got, line, *reader, piece, index, "reading runs at once: ", out)) return;
    offset = piece->end;
    line_offset = piece->line_offset;
  }
}

}  // namespace

// A piece ends behind a line feed, after kPieceMax bytes or at the end of the file, whichever
// comes first. Each piece takes at least one byte, so stepping from end to end comes to a stop; at
// the end of the file there is none.
std::optional<reference_piece> reference_next_piece(std::string_view bytes, std::size_t at,
                                                    std::size_t line_offset) {
  if (at >= bytes.size()) return std::nullopt;
  reference_piece piece;
  piece.begin = at;
  piece.end = at;
  bool newline = false;
  while (piece.end < bytes.size() && piece.end - at < kPieceMax && !newline) {
    newline = bytes[piece.end] == '\n';
    ++piece.end;
  }
  piece.text = bytes.substr(at, piece.end - at);
  // A zero byte ends the text but not the piece: for "ab", a zero byte, "cd" and a line feed, the
  // text is "ab" while the end is 6, so the next piece starts on the next line.
  const std::size_t zero = piece.text.find('\0');
  if (zero != std::string_view::npos) piece.text = piece.text.substr(0, zero);
  // Counts the bytes of the current line passed so far. A line of 1030 bytes gives 1023 after its
  // first piece and 0 after its second, which holds the line feed.
  piece.line_offset = newline ? 0 : line_offset + (piece.end - at);
  return piece;
}

std::string_view reference_key_string(line_key key) {
  for (const key_string& entry : kKeyStrings) {
    if (entry.key == key) return entry.text;
  }
  return {};
}

line_key reference_line_key(std::string_view text, const std::vector<line_key>& order) {
  return first_held(keys_held(text), order);
}

// Takes the first opening tag and the first closing tag behind it, so a stray closing tag in front
// does no harm. Both must stand in `text`, or there is no value; "<string></string>" has an empty
// one. The result is a view into `text`.
std::optional<std::string_view> reference_raw_value(std::string_view text, std::string_view tag) {
  std::string open = "<";
  open += tag;
  open += '>';
  std::string close = "</";
  close += tag;
  close += '>';
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t from = start + open.size();
  const std::size_t stop = text.find(close, from);
  if (stop == std::string_view::npos) return std::nullopt;
  return text.substr(from, stop - from);
}

// Takes blanks, one sign and the digits up to the first other character: " -12x" gives -12, and a
// text without digits gives 0. Values outside 32 bits become the nearest limit.
std::int32_t reference_parse_int(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\v' || text[i] == '\f' || text[i] == '\r')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Digits past this bound are skipped without being added, which keeps a long run from
    // overflowing. Twenty nines stop at 99,999,999,999, still beyond 32 bits, so the result is the
    // largest value, 2147483647.
    if (value < 10'000'000'000LL) value = value * 10 + (text[i] - '0');
  }
  // Negated before the limits are applied, as -2147483648 fits in 32 bits and its positive
  // counterpart does not.
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

namespace {

// The UTF-8 form of the character `code`.
std::string reference_utf8(std::uint32_t code) {
  std::string out;
  append_utf8(out, code);
  return out;
}

}  // namespace

// Reads one reference at the very start of `text` and returns its character in UTF-8 with the
// number of bytes it took: "&#233;x" gives C3 A9 and 6. None means that the caller has to treat
// the "&" in another way.
std::optional<std::pair<std::string, std::size_t>> reference_xml_reference(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (const auto& [name, byte] : kNamed) {
    if (text.starts_with(name)) return std::pair{std::string(1, byte), name.size()};
  }
  const bool hex = text.starts_with("&#x");
  if (!hex && !text.starts_with("&#")) return std::nullopt;
  const std::size_t first = hex ? 3 : 2;
  const std::size_t semicolon = text.find(';', first);
  if (semicolon == std::string_view::npos || semicolon == first) return std::nullopt;
  std::uint64_t code = 0;
  for (std::size_t i = first; i < semicolon; ++i) {
    const int digit = hex ? hex_value(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    // Held at 0x110000, one above the highest character, so any number of digits fits and a number
    // that is too large is still refused below.
    code = std::min<std::uint64_t>(code * (hex ? 16 : 10) + static_cast<unsigned>(digit), 0x110000);
  }
  // Decimal numbers below 128 are left to reference_decode, which writes them as a single byte;
  // hexadecimal ones count from 1. Surrogates, D800 to DFFF, are no characters of their own.
  if (code < (hex ? 1 : 128) || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  return std::pair{reference_utf8(static_cast<std::uint32_t>(code)), semicolon + 1};
}

// Works through the text once from the left, and what it writes is not decoded again: "&amp;lt;"
// gives "&lt;". The order of the branches matters, as each later one takes what the earlier ones
// refused; a "%" or "&" that fits none is copied as it stands.
std::string reference_decode(std::string_view raw, bool lax_percent) {
  std::string out;
  std::size_t i = 0;
  while (i < raw.size()) {
    const bool two_follow = i + 2 < raw.size();
    if (raw[i] == '%' && two_follow && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
      i += 3;
    } else if (raw[i] == '%' && two_follow && lax_percent && hex_value(raw[i + 1]) >= 0) {
      // One hexadecimal digit is enough here, but three bytes are still taken: "%4Z" gives the
      // byte 4 and the Z is lost. With fewer than two characters behind it, the "%" stays as it
      // is.
      out += static_cast<char>(hex_value(raw[i + 1]));
      i += 3;
    } else if (const std::optional<std::pair<std::string, std::size_t>> xml =
                   reference_xml_reference(raw.substr(i))) {
      out += xml->first;
      i += xml->second;
    } else if (raw[i] == '&' && i + 1 < raw.size() && raw[i + 1] == '#') {
      const std::string_view number = raw.substr(i + 2);
      // Keeps the low byte of the number, so "&#65;" gives "A". Without digits the number is 0,
      // and that zero byte then ends the whole text below.
      out += static_cast<char>(reference_parse_int(number) & 0xFF);
      const std::size_t semicolon = number.find(';');
      // Goes on behind the semicolon, whatever stands in front of it. Without one the rest of the
      // text is dropped: "a&#65 b" gives "aA".
      i = semicolon == std::string_view::npos ? raw.size() : i + 2 + semicolon + 1;
    } else {
      out += raw[i];
      ++i;
    }
  }
  // A zero byte ends the value, however it came about: "a%00b" gives "a".
  const std::size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  return out;
}

std::vector<reference_scan> reference_scans() {
  std::vector<line_key> every;
  // Starts at 1, so the line_key with the value 0 is in no scan.
  for (std::size_t k = 1; k < static_cast<std::size_t>(line_key::count); ++k) {
    every.push_back(static_cast<line_key>(k));
  }
  // The track scan must stay second and keep its name, as scanner_difference finds it by both. The
  // "other program's" scans turn kAlbumArtist and kFoldersAtItemsOnly round, so both forms of
  // these orders are checked with either setting. The reversed order must pick a different key
  // wherever a piece holds two.
  return {
      {"top", {line_key::track_id, line_key::playlists, line_key::tracks}},
      {"track", track_order(kAlbumArtist)},
      {"folders", folder_order(!kFoldersAtItemsOnly)},
      {"playlists", playlist_order()},
      {"other program's track", track_order(!kAlbumArtist)},
      {"other program's folders", folder_order(kFoldersAtItemsOnly)},
      {"every key", every},
      {"every key, last first", std::vector<line_key>(every.rbegin(), every.rend())},
  };
}

// The readers open `path` while the reference works on `bytes`, so both must be the same content.
// Returns the first difference, or an empty string when there is none.
std::string scanner_difference(const std::string& path, std::string_view bytes,
                               const scanner_check_options& options) {
  const std::vector<reference_scan> scans = reference_scans();
  std::vector<key_tests> fast_tests;
  for (const reference_scan& scan : scans) {
    // The track scan runs with the importer's own table, the others with tables made from their
    // orders.
    fast_tests.push_back(scan.name == "track" ? kTrackTests : tests_of(scan.order));
  }
  finding out;
  // Checked before any reading, so that a changed order in the importer is reported as such and
  // not as a difference in some piece.
  if (tests_of(scans[1].order).rank != kTrackTests.rank) {
    return "the importer's track tests are not in the reference's order";
  }
  if (tests_of(playlist_order()).rank != kPlaylistTests.rank) {
    return "the importer's playlist tests are not in the reference's order";
  }

  // Where the reopenings start: the beginnings of pieces spread over the file.
  std::size_t count = 0;
  // Counts the pieces; the offset within the line is passed as 0 because the end of a piece does
  // not depend on it.
  for (std::size_t at = 0; at < bytes.size(); ++count) at = reference_next_piece(bytes, at, 0)->end;
  std::set<std::size_t> reopen_at;
  for (std::size_t j = 0; j < options.reopenings && count > 0; ++j) {
    // Spreads the starts evenly: 100 pieces and 3 reopenings give the pieces 25, 50 and 75. In a
    // short file some coincide and the set keeps one: 2 pieces give 0 and 1.
    reopen_at.insert(count * (j + 1) / (options.reopenings + 1));
  }
  std::vector<line_position> reopenings;
  std::optional<line_position> after_playlists;

  const std::unique_ptr<line_reader> reader = line_reader_open(path.c_str());
  if (!reader) return "cannot open " + path;
  // A reader for each scan, read as the import reads: a piece and its key at once.
  std::vector<std::unique_ptr<line_reader>> keyed;
  for (std::size_t s = 0; s < scans.size(); ++s) {
    // Each scan needs its own reader, since a keyed read moves its reader on and all the scans are
    // to see the same piece.
    keyed.push_back(line_reader_open(path.c_str()));
    if (!keyed.back()) return "cannot open " + path;
  }
  std::size_t offset = 0;
  std::size_t line_offset = 0;
  for (std::size_t index = 0;; ++index) {
    // Noted before the piece is read, so the position is the piece's beginning, with the bytes of
    // its line already passed.
    if (reopen_at.count(index) != 0) reopenings.push_back({offset, line_offset});
    const std::optional<reference_piece> piece = reference_next_piece(bytes, offset, line_offset);
    for (std::size_t s = 0; s < scans.size() && !out.found; ++s) {
      compare_keyed_read(*keyed[s], piece, index, scans[s], fast_tests[s], out);
    }
    if (out.found) break;
    std::string_view line;
    const bool got = line_reader_next(*reader, line);
    if (!same_piece(got, line, *reader, piece, index, "", out)) break;
    const line_position position = line_reader_position(*reader);
    // Has to come before the next read with `reader`, as `line` lies in that reader's block.
    compare_scans(*piece, line, index, scans, fast_tests, out);
    if (out.found) break;
    // Keeps the position behind the first piece with the Playlists key; from there the file is
    // read again to its end.
    if (!after_playlists && piece->text.find("<key>Playlists</key>") != std::string_view::npos) {
      after_playlists = position;
    }
    offset = piece->end;
    line_offset = piece->line_offset;
  }
  // A reader that failed also stops giving pieces, so an end that agrees with the reference does
  // not yet mean that the reading went well.
  if (!out.found && reader->failed) return "the reader failed";
  if (!out.found) {
    // Blanks and line breaks behind the last tag do not count, so a file that ends with "</plist>"
    // and CR LF ends with the tag. The reader is asked once it has come to the end of the file.
    std::size_t last = bytes.size();
    while (last > 0 && (bytes[last - 1] == ' ' || bytes[last - 1] == '\t' ||
                        bytes[last - 1] == '\r' || bytes[last - 1] == '\n')) {
      --last;
    }
    const bool ends = bytes.substr(0, last).ends_with("</plist>");
    if (line_reader_read_ends_with(*reader, "</plist>") != ends) {
      return std::string("the reader says the file ") + (ends ? "does not end" : "ends") +
             " with </plist>";
    }
  }
  if (!out.found) compare_fixed_lines(path, bytes, out);
  if (!out.found && after_playlists) compare_reopened(path, bytes, *after_playlists, 0, out);
  for (const line_position& at : reopenings) {
    if (out.found) break;
    // Each reopening reads a limited number of pieces, unlike the one behind the Playlists key
    // above, where 0 means up to the end.
    compare_reopened(path, bytes, at, options.pieces_after_reopening, out);
  }
  return out.text.str();
}
