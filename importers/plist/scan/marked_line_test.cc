#include "importers/plist/scan/marked_line.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/plist/import_track.h"
#include "importers/plist/scan/key_search.h"
#include "importers/plist/scan/line_reader.h"
#include "tests/test_util.h"

namespace {

// Reads the lines, each with a newline, with read_keyed_piece and piece by piece, and
// expects the same pieces and what find_piece_key finds in each, for several scans.
void expect_keyed_reads_agree(const std::vector<std::string>& lines) {
  const std::vector<key_tests> scans = {
      kTrackTests,
      make_key_tests({line_key::track_id, line_key::playlists}),
      make_key_tests({line_key::playlists, line_key::dict_end, line_key::compilation_true}),
  };
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\n";
  bytes += "<key>Name</key><string>last, no newline</string>";
  scratch_dir dir;
  write_file(dir / "lib", bytes);
  for (std::size_t s = 0; s < scans.size(); ++s) {
    const std::unique_ptr<line_reader> keyed = line_reader_open((dir / "lib").c_str());
    const std::unique_ptr<line_reader> plain = line_reader_open((dir / "lib").c_str());
    std::string_view piece;
    std::string_view expected_piece;
    key_match match;
    bool holds = false;
    while (read_keyed_piece(*keyed, scans[s], &holds, piece, match)) {
      ASSERT_TRUE(line_reader_next(*plain, expected_piece));
      ASSERT_EQ(piece, expected_piece);
      bool expected_holds = !holds;
      const key_match expected = find_piece_key(expected_piece, scans[s], &expected_holds);
      const std::string shown = "scan " + std::to_string(s) + ": " + std::string(piece);
      EXPECT_EQ(match.key, expected.key) << shown;
      EXPECT_EQ(holds, expected_holds) << shown;
      EXPECT_EQ(match.usual_shape, expected.usual_shape) << shown;
      EXPECT_EQ(match.value_from, expected.value_from) << shown;
      EXPECT_EQ(match.tag, expected.tag) << shown;
      ASSERT_EQ(match.value.data() == nullptr, expected.value.data() == nullptr) << shown;
      if (match.value.data() != nullptr) {
        EXPECT_EQ(match.value.data() - piece.data(), expected.value.data() - expected_piece.data())
            << shown;
      }
      EXPECT_EQ(match.value.size(), expected.value.size()) << shown;
    }
    EXPECT_FALSE(line_reader_next(*plain, expected_piece));
  }
}

// The import reads each piece with its key at once, most lines from the marks of their
// newline and "<": it finds what find_piece_key finds in the piece, for lines of every shape
// near the usual ones.
TEST(ReadKeyedPiece, FindsWhatFindPieceKeyFindsInThePiece) {
  const std::vector<std::string> lines = {
      "\t\t\t<key>Name</key><string>Song</string>",
      // A track's key lines, told by their first eight bytes, in shapes near the usual one.
      "\t\t\t<key>Name</key>", "\t\t\t<key>Name</key><string>x</string>tail", "\t\t\t<key>",
      "\t\t\t<key>Name<key>", "\t\t\t<key></key>", "\t\t\t<key>Protected</key><true/>",
      "\t\t\t<key>Name</key><string>a</string><b>", "\t\t\t<key>Na</key>",
      "\t\t<dict>", "\t\t</dict>", "<dict>", "</dict>", "\t</dict>\r", "\t<dict> ",
      "\t\t</dict></dict>", "\t\t<dict><key>Name</key>", "\t\t</dic>", "\t\t<dicts>",
      "\t \t<key>Name</key><string>a</string>", " <key>Name</key><string>a</string>",
      "\t\t\t\t\t\t\t\t<key>Name</key><string>a</string>",
      "\t\t\t\t\t\t\t\t\t<key>Name</key><string>a</string>",
      "<key>Name</key>", "<key>Name</key>junk", "<key>Name</key> <string>x</string>",
      "<key>Name</key><string>x</string><string>y</string>",
      "<key>Name</key><string>x</string>tail", "<key>Name</key><string>x</strin>",
      "<key>Name</key><string>x", "<key>Name</key><string>", "<key>Name</key><str>x</str>",
      "<key>Name</key><string>x</integer>", "<key>Name</key><string>a<b</string>",
      "<key>Protected</key><true/>", "<key>Protected</key><false/>",
      "<key>Protected</key><true/>x", "<key>Protected</key><true/><true/>",
      "<key>Protected</key><true>", "<key>Compilation</key><true/>",
      "<key>Name</key><date>x</date>", "<key>Name</key><data>x</data>",
      "<key>Name</key><dat>x</dat>", "<key>Name</key><dates>x</dates>",
      "<key>Name</key><real>1</real>", "<key>Name</key><integer>12</integer>",
      "<key>Name</key><integer>1</integer2>", "<key>Playlists</key>",
      "<key>Playlists</key><array>", "<key>Name</key", "<keyName</key>", "<key>Name<key>",
      "x<key>Name</key>", "<kez>Name</key>", "<k", "<", "no element", "",
      "<key></key><string>x</string>", "<key>N</key><string>x</string>",
      "<key>Playlist Persistent ID</key><string>ABC</string>",
      "<key>Track ID</key><integer>1</integer>", "<string>a</string><key>Name</key>",
      "<key>Name</key><string>" + std::string(40, 'x') + "</string>",
      "\t<key>Name</key><string>" + std::string(32, 'x') + "</string>",
      "\t<key>Name</key><string>" + std::string(33, 'x') + "</string>",
      "\t<key>Name</key><string>" + std::string(34, 'x') + "</string>",
      "<key>Name</key><string>a" + std::string(1, '\0') + "b</string>",
      "<key>Location</key><string>" + std::string(1100, 'x') + "</string>",
  };
  expect_keyed_reads_agree(lines);
}

// Lines longer than 64 bytes are read from the marks of their steps of 64 bytes where they
// have the usual shapes: the same pieces and keys, with every "<" wherever it falls, up to
// and past the longest piece, with a zero byte after the first 64 bytes.
TEST(ReadKeyedPiece, ReadsLongLinesAsFindPieceKeyDoes) {
  const std::string tabs = "\t\t\t";
  std::vector<std::string> lines;
  for (const std::size_t size :
       {std::size_t{40}, std::size_t{57}, std::size_t{58}, std::size_t{59}, std::size_t{60},
        std::size_t{100}, std::size_t{121}, std::size_t{122}, std::size_t{123}, std::size_t{185},
        std::size_t{186}, std::size_t{187}, std::size_t{500}, std::size_t{990}, std::size_t{991},
        std::size_t{992}, std::size_t{993}, std::size_t{1100}}) {
    const std::string value(size, 'v');
    lines.push_back(tabs + "<key>Location</key><string>" + value + "</string>");
    lines.push_back(tabs + "<key>Name</key><string>" + value + "</string>\r");
    lines.push_back(tabs + "<key>Name</key><string>" + value + "</string><x>");
    lines.push_back(tabs + "<key>Name</key><string>" + value + "</string>tail");
    lines.push_back(tabs + "<key>Name</key><string>" + value + "<a>b</string>");
    lines.push_back(tabs + "<key>Name</key><string>" + value + "</strin>");
    lines.push_back(tabs + "<key>Name" + value + "</key><string>x</string>");
    lines.push_back(tabs + "<key>Name</key><string>x</string>" + value);
    lines.push_back("\t\t<key>Playlists</key>" + value);
    lines.push_back("\t\t<key>Name</key><integer>" + value + "</integer>");
    lines.push_back("\t\t</dict>" + std::string(size, '\r'));
    lines.push_back("\t\t<dict>" + std::string(size, ' '));
    lines.push_back(std::string(size, '\t') + "<key>Name</key><string>x</string>");
    lines.push_back(tabs + "<key>Name</key><string>" + value.substr(0, size / 2) +
                    std::string(1, '\0') + value + "</string>");
  }
  lines.push_back(std::string(2000, 'z'));
  expect_keyed_reads_agree(lines);
}

// A key name longer than 16 bytes is compared whole: its first, middle and last words. Names
// that differ from a known one only in the bytes that its middle word alone covers are no
// known key.
TEST(EqualWords, ComparesEveryByteOfALongName) {
  using key_search::equal_words;
  using key_search::make_word_text;
  for (const std::string_view name : {"Playlist Persistent ID", "Parent Persistent ID"}) {
    // With 16 bytes or fewer the first and last words would cover the whole name, and the middle
    // word would go untested.
    ASSERT_GT(name.size(), 16u);
    const key_search::word_text word = make_word_text(name);
    std::string padded(name);
    // Keeps word reads that run past the name inside the string.
    padded.append(16, '\0');
    EXPECT_TRUE(equal_words(padded.data(), word)) << name;
    for (std::size_t i = 0; i < name.size(); ++i) {
      std::string changed = padded;
      // Flipping one bit always gives a different byte: a letter changes case, a space becomes
      // NUL.
      changed[i] = static_cast<char>(changed[i] ^ 0x20);
      EXPECT_FALSE(equal_words(changed.data(), word)) << name << " at " << i;
    }
  }
  // Nor does a line with such a name hold the key.
  const key_tests tests = make_key_tests({line_key::playlist_persistent_id});
  // The X is byte 10 of a 22-byte name; the first word covers bytes 0 to 7 and the last 14 to 21,
  // so only the middle word sees it.
  std::string line = "\t\t\t<key>Playlist PXrsistent ID</key><string>A</string>\n";
  line.append(kScanPadding, '\0');
  // The view leaves out the padding, which must still be readable past its end.
  EXPECT_EQ(find_piece_key(std::string_view(line.data(), line.size() - kScanPadding), tests).key,
            line_key::none);
  // Offset 18 is the X: three tabs, five bytes of "<key>", then ten of the name. Mending that one
  // byte must be enough for the key to be found.
  line[18] = 'e';
  EXPECT_EQ(find_piece_key(std::string_view(line.data(), line.size() - kScanPadding), tests).key,
            line_key::playlist_persistent_id);
}

}  // namespace
