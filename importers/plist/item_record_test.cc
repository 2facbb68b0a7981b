/*
 * Checks the text of item records, their buffered way to a stream, and the class tests. Short
 * records are compared with texts spelled out here; the long mixed run is compared with what
 * item_record_text gives for the same lists, so both ways of making a record must agree. Tests of
 * the stream read the file back only once it has been closed or flushed.
 */
#include "importers/plist/item_record.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "importers/plist/import_track.h"
#include "importers/plist/item_class.h"
#include "importers/plist/prop_list.h"
#include "tests/test_util.h"

namespace {

std::string record_of(const prop_list& list) {
  // Copied by length, so a line feed or zero byte in a value stays in the comparison.
  const strbuf_ptr text = item_record_text(&list);
  return std::string(text->data, text->length);
}

TEST(ItemRecordText, ListsFrontFirstAndLeavesOutEmptyValues) {
  prop_list list;
  prop_list_add(list, PROP_NAME, "Song");
  prop_list_add(list, PROP_ARTIST, "Band");
  prop_list_add(list, PROP_ALBUM, "");
  prop_list_add(list, PROP_DURATION, "0:03:35.000");
  prop_list_add(list, PROP_LOCATION, "/Users/me/Music/Song.mp3");
  prop_list_add(list, PROP_TRACK_TYPE, "d");
  prop_list_add(list, PROP_GENRE, std::nullopt);
  prop_list_add(list, PROP_ITEM_CLASS, "13");
  // The property added last leads. "3C018" is id 3C and length 018, the 24 bytes of the path.
  EXPECT_EQ(record_of(list),
            ">>>>\n0300213\n45001d\n3C018/Users/me/Music/Song.mp3\n3E00B0:03:35.000\n"
            "16004Band\n14004Song\n");
  EXPECT_EQ(item_record_text(nullptr), nullptr);
}

TEST(ItemRecordText, LengthCountsBytesAndLineFeeds) {
  prop_list list;
  prop_list_add(list, PROP_NAME, "Bj\xC3\xB6rk\nx");
  prop_list_add(list, PROP_ALBUM, std::string(300, 'a'));
  // 300 is 12C; the name counts 8 because its one accented letter takes two bytes and the line
  // feed one.
  EXPECT_EQ(record_of(list), ">>>>\n1A12C" + std::string(300, 'a') + "\n14008Bj\xC3\xB6rk\nx\n");
}

// Ids and lengths past the usual two and three digits take as many as they need.
TEST(ItemRecordText, WideIdsAndLengthsTakeMoreDigits) {
  prop_list list;
  prop_list_add(list, PROP_NAME, std::string(0x1000, 'n'));
  prop_list_add(list, -1, "x");
  prop_list_add(list, 0x100, std::string(0xFFF, 'v'));
  // 0xFFF is the longest length of three digits, 0x1000 the first of four. Id -1 is cut to 16
  // bits, FFFF, and its length is still padded to 001.
  EXPECT_EQ(record_of(list), ">>>>\n100FFF" + std::string(0xFFF, 'v') + "\nFFFF001x\n141000" +
                                 std::string(0x1000, 'n') + "\n");
}

TEST(WriteItemRecord, WritesTheRecordInOneGo) {
  scratch_dir dir;
  std::FILE* out = std::fopen((dir / "items").c_str(), "wb");
  prop_list list;
  prop_list_add(list, PROP_YEAR, "2012");
  write_item_record(&list, out);
  write_item_record(nullptr, out);
  write_item_record(&list, nullptr);
  std::fclose(out);
  EXPECT_EQ(read_file(dir / "items"), ">>>>\n210042012\n");
}

// Records gather in the output's buffer and reach the stream in order and whole, whatever
// their sizes: many small ones, and one larger than the buffer.
TEST(WriteItemRecord, KeepsRecordsInOrderAcrossTheBuffer) {
  scratch_dir dir;
  std::FILE* out = std::fopen((dir / "items").c_str(), "wb");
  std::string expected;
  {
    // The inner scope ends `items`, which flushes its last records, while `out` is still open.
    items_output items(out);
    for (int i = 0; i < 5000; ++i) {
      prop_list list;
      prop_list_add(list, PROP_NAME, std::string(static_cast<std::size_t>(i % 300), 'a'));
      prop_list_add(list, PROP_YEAR, std::to_string(i));
      // 3 MiB exceeds the 1 MiB buffer, so the records before it must be flushed first.
      if (i == 2500) prop_list_add(list, PROP_ALBUM, std::string(3 << 20, 'b'));
      write_item_record(&list, items);
      const strbuf_ptr text = item_record_text(&list);
      expected.append(text->data, text->length);
    }
  }
  std::fclose(out);
  EXPECT_EQ(read_file(dir / "items"), expected);
}

// Finishing the output leaves every record in the file before the output is gone.
TEST(WriteItemRecord, FinishingWritesEveryRecord) {
  scratch_dir dir;
  std::FILE* out = std::fopen((dir / "items").c_str(), "wb");
  items_output items(out);
  prop_list list;
  prop_list_add(list, PROP_YEAR, "2012");
  write_item_record(&list, items);
  items_output_finish(items);
  EXPECT_EQ(read_file(dir / "items"), ">>>>\n210042012\n");
  EXPECT_EQ(std::ferror(out), 0);
  items_output_finish(items);  // nothing more to write
  std::fclose(out);
  // `items` outlives the closed stream; without one, its destructor writes nothing.
  items.stream = nullptr;
  EXPECT_EQ(read_file(dir / "items"), ">>>>\n210042012\n");
}



TEST(ItemClassTests, SortClassesIntoThreeSets) {
  for (int value = -2; value <= 40; ++value) {
    const int a = value == 2 || value == 5 || value == 7 || value == 8 || value == 13 ||
                  value == 14 || value == 18;
    const int b = value == 3 || value == 6 || value == 12;
    const int c = value == 4 || value == 15 || value == 16 || value == 17;
    EXPECT_EQ(item_class_test_a(value), a) << value;
    EXPECT_EQ(item_class_test_b(value), b) << value;
    EXPECT_EQ(item_class_test_c(value), c) << value;
  }
  // As unsigned this is 0x8000000D, whose low bits are 13, a member: only the range check keeps it
  // out.
  EXPECT_EQ(item_class_test_a(-2147483647 - 1 + 13), 0);
}

}  // namespace
