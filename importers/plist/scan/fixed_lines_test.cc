#include "importers/plist/scan/fixed_lines.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

std::string item_with_id(const std::string& id) {
  return "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>" + id +
         "</integer>\n\t\t\t\t</dict>\n";
}

std::string head_with(const std::string& key, const std::string& id) {
  return "\t\t<key>" + key + "</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>" + id +
         "</integer>\n";
}

struct run_case {
  std::string bytes;
  std::optional<std::int32_t> id;  // none: left to the reading line by line
};

using run_reader = bool (*)(line_reader&, std::int32_t&);

// Each run is taken at once where its bytes are the usual ones, with its id, the reader past
// its three pieces, where a reading piece by piece stands; anything else is left, the reader
// where it was.
void expect_runs_read(run_reader read, const std::vector<run_case>& cases) {
  const std::string filler =
      "\t\t\t<key>Name</key><string>" + std::string(2000, 'x') + "</string>\n";
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.bytes);
    scratch_dir dir;
    const std::string path = dir / "lib";
    write_file(path, c.bytes + filler);
    const std::unique_ptr<line_reader> reader = line_reader_open(path.c_str());
    const std::unique_ptr<line_reader> pieces = line_reader_open(path.c_str());
    ASSERT_TRUE(reader && pieces);
    // The first piece read makes the reader take its first block, which holds the whole
    // file; the run is then read from the front.
    std::string_view line;
    ASSERT_TRUE(line_reader_next(*reader, line));
    reader->begin = 0;
    reader->line_offset = 0;
    std::int32_t id = -1;
    const bool taken = read(*reader, id);
    EXPECT_EQ(taken, c.id.has_value());
    if (!taken) {
      EXPECT_EQ(line_reader_position(*reader).offset, 0u);
      continue;
    }
    EXPECT_EQ(id, *c.id);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(line_reader_next(*pieces, line));
    EXPECT_EQ(line_reader_position(*reader).offset, line_reader_position(*pieces).offset);
    EXPECT_EQ(line_reader_position(*reader).line_offset, 0u);
  }
}

TEST(FixedLines, TakesThePlaylistsUsualItemAndLeavesEveryOther) {
  expect_runs_read(
      read_playlist_item,
      {
          {item_with_id("1234"), 1234},
          {item_with_id("7"), 7},
          {item_with_id("0"), 0},
          {item_with_id("0042"), 42},
          {item_with_id("99999999"), 99999999},
          // Nine digits, none, a sign, a blank, an escape: the integer is read by the full rules.
          {item_with_id("123456789"), std::nullopt},
          {item_with_id(""), std::nullopt},
          {item_with_id("-5"), std::nullopt},
          {item_with_id(" 5"), std::nullopt},
          {item_with_id("5%30"), std::nullopt},
          // Other indents, line ends and lines.
          {"\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>5</integer>\n\t\t\t\t</dict>\n",
           std::nullopt},
          {"\t\t\t\t<dict>\r\n\t\t\t\t\t<key>Track "
           "ID</key><integer>5</integer>\r\n\t\t\t\t</dict>\r\n",
           std::nullopt},
          {"\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>5</integer>\n\t\t\t\t</dict>",
           std::nullopt},
          {"\t\t\t\t<dict>\n\t\t\t\t\t<key>Track "
           "ID</key><integer>5</integer><true/>\n\t\t\t\t</dict>\n",
           std::nullopt},
          {"\t\t\t\t<dict>\n\t\t\t\t\t<key>Track Id</key><integer>5</integer>\n\t\t\t\t</dict>\n",
           std::nullopt},
          {"\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>5</integer>\n\t\t\t\t</dict>x\n",
           std::nullopt},
          {"\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><string>5</string>\n\t\t\t\t</dict>\n",
           std::nullopt},
          // A zero byte in the item, or just past it, ends a piece's text.
          {std::string("\t\t\t\t<dict>\n\t\t\t\t\t<key>Track "
                       "ID</key><integer>5</integer>\n\t\t\t\t</dict>\n\0",
                       69),
           std::nullopt},
          {std::string("\t\t\t\t<dict>\n\t\t\t\t\t<key>Track "
                       "ID</key><integer>5\0</integer>\n\t\t\t\t</dict>\n",
                       69),
           std::nullopt},
      });
}

TEST(FixedLines, TakesATracksUsualHeadAndLeavesEveryOther) {
  expect_runs_read(
      read_track_head,
      {
          {head_with("1234", "1234"), 1234},
          {head_with("1", "2"), 2},
          {head_with("12345678", "99999999"), 99999999},
          {head_with("00", "0042"), 42},
          // A key of no digits or of nine, an id the full rules read.
          {head_with("", "5"), std::nullopt},
          {head_with("123456789", "5"), std::nullopt},
          {head_with("x", "5"), std::nullopt},
          {head_with("5", "123456789"), std::nullopt},
          {head_with("5", ""), std::nullopt},
          {head_with("5", "-5"), std::nullopt},
          {head_with("5", "5 "), std::nullopt},
          // A Playlists key where the track's key stands, other indents, line ends and lines.
          {"\t\t<key>Playlists</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>5</integer>\n",
           std::nullopt},
          {"\t<key>5</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>5</integer>\n",
           std::nullopt},
          {"\t\t<key>5</key>\r\n\t\t<dict>\r\n\t\t\t<key>Track ID</key><integer>5</integer>\r\n",
           std::nullopt},
          {"\t\t<key>5</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>5</integer>",
           std::nullopt},
          {"\t\t<key>5</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>5</integer><x>\n",
           std::nullopt},
          {"\t\t<key>5</key>\n\t\t<dict>\n\t\t\t<key>Name</key><integer>5</integer>\n",
           std::nullopt},
          {std::string(
               "\t\t<key>5</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>5</integer>\n\0",
               65),
           std::nullopt},
      });
}

// Near the end of the block, where less than a whole piece is left, a run is left to the
// reading line by line, which reads on first.
TEST(FixedLines, LeavesARunNearTheEndOfTheFile) {
  for (const std::string& bytes : {item_with_id("5"), head_with("5", "5")}) {
    scratch_dir dir;
    const std::string path = dir / "lib";
    write_file(path, bytes);
    const std::unique_ptr<line_reader> reader = line_reader_open(path.c_str());
    ASSERT_TRUE(reader);
    std::string_view line;
    ASSERT_TRUE(line_reader_next(*reader, line));
    reader->begin = 0;
    std::int32_t id = -1;
    EXPECT_FALSE(read_playlist_item(*reader, id));
    EXPECT_FALSE(read_track_head(*reader, id));
  }
}

// The mark of the library's own list stands in a playlist's head: no run read at once takes
// its line, so the playlists' scan always sees it.
TEST(FixedLines, NoRunTakesTheMasterMark) {
  const std::string mark = "\t\t\t<key>Master</key><true/>\n";
  expect_runs_read(read_playlist_item,
                   {
                       {mark + item_with_id("5"), std::nullopt},
                       {"\t\t\t\t<dict>\n\t\t\t\t\t<key>Master</key><true/>\n\t\t\t\t</dict>\n",
                        std::nullopt},
                   });
  expect_runs_read(read_track_head, {{mark + head_with("5", "5"), std::nullopt}});
}

}  // namespace
