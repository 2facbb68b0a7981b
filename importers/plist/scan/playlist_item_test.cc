#include "importers/plist/scan/playlist_item.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

const std::string kItem =
    "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>1234</integer>\n\t\t\t\t</dict>\n";

std::string item_with_id(const std::string& id) {
  return "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>" + id +
         "</integer>\n\t\t\t\t</dict>\n";
}

// The usual item is taken at once, with its id, the reader past its three pieces, where a
// reading piece by piece would stand; anything else is left, the reader where it was.
TEST(PlaylistItem, TakesTheUsualItemAndLeavesEveryOther) {
  struct item_case {
    std::string bytes;
    std::optional<std::int32_t> id;  // none: left to the reading line by line
  };
  const std::vector<item_case> cases = {
      {kItem, 1234},
      {item_with_id("7"), 7},
      {item_with_id("0"), 0},
      {item_with_id("0042"), 42},
      {item_with_id("99999999"), 99999999},
      // Nine digits, none, a sign, a blank: the line's integer is read by the full rules.
      {item_with_id("123456789"), std::nullopt},
      {item_with_id(""), std::nullopt},
      {item_with_id("-5"), std::nullopt},
      {item_with_id(" 5"), std::nullopt},
      {item_with_id("5%30"), std::nullopt},
      // Other indents, line ends and lines.
      {"\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>5</integer>\n\t\t\t\t</dict>\n",
       std::nullopt},
      {"\t\t\t\t<dict>\r\n\t\t\t\t\t<key>Track ID</key><integer>5</integer>\r\n\t\t\t\t</dict>\r\n",
       std::nullopt},
      {"\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>5</integer>\n\t\t\t\t</dict>",
       std::nullopt},
      {"\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>5</integer><true/>\n\t\t\t\t</dict>\n",
       std::nullopt},
      {"\t\t\t\t<dict>\n\t\t\t\t\t<key>Track Id</key><integer>5</integer>\n\t\t\t\t</dict>\n",
       std::nullopt},
      {"\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>5</integer>\n\t\t\t\t</dict>x\n",
       std::nullopt},
      {"\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><string>5</string>\n\t\t\t\t</dict>\n",
       std::nullopt},
      // A zero byte in the item, or just past it, ends a piece's text.
      {std::string("\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>5</integer>\n\t\t\t\t</dict>\n\0",
                   69),
       std::nullopt},
      {std::string("\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>5\0</integer>\n\t\t\t\t</dict>\n", 69),
       std::nullopt},
  };
  const std::string filler = "\t\t\t<key>Name</key><string>" + std::string(2000, 'x') + "</string>\n";
  for (const item_case& c : cases) {
    SCOPED_TRACE(c.bytes);
    scratch_dir dir;
    const std::string path = dir / "lib";
    write_file(path, c.bytes + filler);
    const std::unique_ptr<line_reader> reader = line_reader_open(path.c_str());
    ASSERT_TRUE(reader);
    // The first piece read makes the reader take its first block.
    const std::unique_ptr<line_reader> pieces = line_reader_open(path.c_str());
    ASSERT_TRUE(pieces);
    std::string_view line;
    ASSERT_TRUE(line_reader_next(*reader, line));
    ASSERT_TRUE(line_reader_next(*pieces, line));
    // Starting again from the front: the reader's block holds the whole file.
    reader->begin = 0;
    reader->line_offset = 0;
    std::int32_t id = -1;
    const bool taken = read_playlist_item(*reader, id);
    EXPECT_EQ(taken, c.id.has_value());
    if (!taken) {
      EXPECT_EQ(line_reader_position(*reader).offset, 0u);
      continue;
    }
    EXPECT_EQ(id, *c.id);
    ASSERT_TRUE(line_reader_next(*pieces, line));
    ASSERT_TRUE(line_reader_next(*pieces, line));
    EXPECT_EQ(line_reader_position(*reader).offset, line_reader_position(*pieces).offset);
    EXPECT_EQ(line_reader_position(*reader).line_offset, 0u);
  }
}

// Near the end of the block, where less than a whole piece is left, the item is left to the
// reading line by line, which reads on first.
TEST(PlaylistItem, LeavesAnItemNearTheEndOfTheFile) {
  scratch_dir dir;
  const std::string path = dir / "lib";
  write_file(path, kItem);
  const std::unique_ptr<line_reader> reader = line_reader_open(path.c_str());
  ASSERT_TRUE(reader);
  std::string_view line;
  ASSERT_TRUE(line_reader_next(*reader, line));
  reader->begin = 0;
  std::int32_t id = -1;
  EXPECT_FALSE(read_playlist_item(*reader, id));
}

}  // namespace
