/*
 * Checks find_line_key, which picks one key out of a line of library text by a list of tests made
 * with make_key_tests, and value_part, which cuts the line down to the part that holds its value.
 * Each test walks a table of lines with expected results, and most of them share kTrackTests. The
 * order of the list decides which key is reported when a line matches several tests, so the
 * expected keys hold only for the order written here.
 */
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

// The order matters: name stands before artist, album_artist before album, and protected_true
// before composer, and the cases below rely on each of these pairs. Neither track_id nor playlists
// is in the list, which other cases need.
constexpr key_tests kTrackTests = make_key_tests(
    {line_key::dict_end, line_key::name, line_key::artist, line_key::album_artist,
     line_key::protected_true, line_key::composer, line_key::album, line_key::rating,
     line_key::location});

// A line with Artist and then Name gives name, since the order of the tests counts and not the
// place in the line. A key matches only as a whole, with exact case: "Sort Name", "name" and an
// unfinished "</key" give none, while a stray "<key>Na" ahead of a whole key does no harm.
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

// In the first case the tab and the key are dropped, as the first value element follows them. In
// the third, Artist's string comes before the winning Name key, so the part is the whole line.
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
  // With track_id ahead of playlists, a line holding both reports track_id, so the flag is the
  // only sign of the second key.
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
    // Starts as the opposite of the expected answer, so a call that leaves the flag unwritten
    // fails in the true and the false cases alike.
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

// The mark of the library's own list is tested as the video marks are: the key and a true
// element right after it, "<true/>" or with blanks before its "/>".
TEST(FindLineKey, TheMasterMarkIsTestedAsTheVideoMarks) {
  // name comes first, so a line with Master and then Name gives name.
  constexpr key_tests kMarks =
      make_key_tests({line_key::name, line_key::videos_true, line_key::master_true});
  struct Case {
    std::string line;
    line_key key;
  } cases[] = {
      {"\t\t\t<key>Master</key><true/>\n", line_key::master_true},
      {"\t\t\t<key>Master</key><true />\n", line_key::master_true},
      {"\t\t\t<key>Master</key><true\t/>\n", line_key::master_true},
      {"\t\t\t<key>Videos</key><true />\n", line_key::videos_true},
      {"\t\t\t<key>Master</key><false/>\n", line_key::none},
      {"\t\t\t<key>Master</key>\n", line_key::none},
      {"<key>Master</key> <true/>", line_key::none},
      {"<key>master</key><true/>", line_key::none},
      {"<key>Master</key><true/><key>Name</key><string>x</string>", line_key::name},
      {"<key>Name</key><string>Master</string>", line_key::name},
  };
  for (const Case& c : cases) EXPECT_EQ(find_line_key(c.line, kMarks).key, c.key) << c.line;
}

}  // namespace
