#include "importers/plist/scan/line_key.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/plist/scan/line_reader.h"
#include "importers/plist/scan/marked_line.h"
#include "tests/piece_key.h"
#include "tests/test_util.h"

namespace {

constexpr key_tests kTrackTests = make_key_tests(
    {line_key::dict_end, line_key::name, line_key::artist, line_key::album_artist,
     line_key::protected_true, line_key::composer, line_key::album, line_key::rating,
     line_key::location});

TEST(FindLineKey, FirstTestInOrderWinsWhateverItsPlace) {
  struct Case {
    std::string line;
    line_key key;
  } cases[] = {
      {"\t\t\t<key>Name</key><string>Song</string>\n", line_key::name},
      {"<key>Artist</key><string>x</string><key>Name</key><string>y</string>", line_key::name},
      {"<key>Location</key><string>a</string></dict>", line_key::dict_end},
      {"<key>Album Artist</key><string>a</string>", line_key::album_artist},
      {"<key>Album</key><key>Album Artist</key>", line_key::album_artist},
      {"<key>Protected</key><true/>", line_key::protected_true},
      {"<key>Protected</key><false/>", line_key::none},
      {"<key>Protected</key> <true/>", line_key::none},
      {"<key>Composer</key><key>Protected</key><true/>", line_key::protected_true},
      {"<key>Sort Name</key><string>x</string>", line_key::none},
      {"<key>name</key><string>x</string>", line_key::none},
      {"<key><key>Name</key>", line_key::name},
      {"<key>Na<key>Name</key>", line_key::name},
      {"<<key>Rating</key>", line_key::rating},
      {"<key>Name</key", line_key::none},
      {"<key>Name", line_key::none},
      {"</dic", line_key::none},
      {"<key>Track ID</key><integer>1</integer>", line_key::none},  // not tested by this scan
      {"", line_key::none},
  };
  for (const Case& c : cases) EXPECT_EQ(find_line_key(c.line, kTrackTests).key, c.key) << c.line;
}

TEST(FindLineKey, ValuePartKeepsTheFirstValueElement) {
  struct Case {
    std::string line;
    std::string value;
  } cases[] = {
      {"\t<key>Name</key><string>Song</string>", "<string>Song</string>"},
      // A value element ahead of the key stays in the part.
      {"<string>a</string><key>Name</key><string>b</string>",
       "<string>a</string><key>Name</key><string>b</string>"},
      {"<key>Artist</key><string>x</string><key>Name</key><string>y</string>",
       "<key>Artist</key><string>x</string><key>Name</key><string>y</string>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_part(c.line, find_line_key(c.line, kTrackTests)), c.value) << c.line;
  }
}

TEST(FindLineKey, TellsWhetherTheLineHoldsThePlaylistsKey) {
  constexpr key_tests kTopTests = make_key_tests({line_key::track_id, line_key::playlists});
  struct Case {
    std::string line;
    line_key key;
    bool holds;
  } cases[] = {
      {"\t<key>Playlists</key>\n", line_key::playlists, true},
      // The first test has won, and the walk still goes on to the end of the line.
      {"<key>Track ID</key><integer>1</integer><key>Playlists</key>", line_key::track_id, true},
      {"<key>Playlists</key ", line_key::none, false},
      {"<key>Playlist</key>", line_key::none, false},
      {"<key>Track ID</key><integer>1</integer>", line_key::track_id, false},
  };
  for (const Case& c : cases) {
    bool holds = !c.holds;
    EXPECT_EQ(find_line_key(c.line, kTopTests, &holds).key, c.key) << c.line;
    EXPECT_EQ(holds, c.holds) << c.line;
  }
  // Tests that do not look for the key still tell it.
  bool holds = false;
  EXPECT_EQ(find_line_key("</dict><key>Playlists</key>", kTrackTests, &holds).key,
            line_key::dict_end);
  EXPECT_TRUE(holds);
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
        EXPECT_EQ(match.value.data() - piece.data(),
                  expected.value.data() - expected_piece.data())
            << shown;
      }
      EXPECT_EQ(match.value.size(), expected.value.size()) << shown;
    }
    EXPECT_FALSE(line_reader_next(*plain, expected_piece));
  }
}

}  // namespace
