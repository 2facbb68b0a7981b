// What the importer does differently when built as plistfeed-base.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "importers/plist/import_library.h"
#include "importers/plist/plist_value.h"
#include "importers/plist/track_index.h"
#include "tests/test_util.h"

namespace {

// Two characters must follow a "%" before it is decoded, so "100%4" stays as it is. In "50%4Zx"
// the "4" is a digit and the "Z" is not: the byte is 4 and all three characters are consumed, so
// the "x" comes next.
TEST(DecodeValueBase, SingleHexDigitBeforeAnotherCharacterCounts) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"AC%2FDC", "AC/DC"}, {"50%4Z", "50\x04"}, {"50%4Zx", "50\x04x"},
      {"50%ZZ", "50%ZZ"},   {"100%4", "100%4"},  {"Rock+Roll", "Rock+Roll"},
      {"R&#38;B", "R&B"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    decode_value(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// Id 3 is added after id 5, so the lookup must also work when ids do not arrive in ascending
// order.
TEST(TrackIndexBase, FindsLastAddedAmongEqualIds) {
  track_index index;
  track_index_add(index, "/first.mp3", "First", 5);
  track_index_add(index, "/second.mp3", "Second", 5);
  track_index_add(index, "/other.mp3", "Other", 3);
  ASSERT_TRUE(track_index_find(index, 5));
  EXPECT_EQ(track_index_find(index, 5)->location, "/second.mp3");
  EXPECT_EQ(track_index_find(index, 3)->location, "/other.mp3");
}

// Imports one track dictionary and returns its item record.
std::string record_of(const std::string& dictionary) {
  scratch_dir dir;
  write_file(dir / "lib", "<key>Tracks</key>\n<key>Track ID</key><integer>1</integer>\n" +
                              dictionary + "</plist>\n");
  std::FILE* items = std::fopen((dir / "items").c_str(), "wb");
  std::FILE* playlists = std::fopen((dir / "playlists").c_str(), "wb");
  // A fatal ASSERT cannot stand in a function that returns a value, so a failed import is recorded
  // and the helper goes on.
  EXPECT_EQ(import_library((dir / "lib").c_str(), items, playlists), import_result::done);
  // Closing flushes the buffered record, which must reach the disk before it is read back.
  std::fclose(items);
  std::fclose(playlists);
  return read_file(dir / "items");
}

// A started twenty earns its star: 61 and 80 give four, 81 gives five, while 20, 0 and -5 all give
// one. Four stars are written as property 20, length 004, then the text.
TEST(ImportTrackBase, RatesWithStarsAndHasNoAlbumArtist) {
  const std::string location =
      "<key>Location</key><string>file://localhost/a.mp3</string>\n</dict>\n";
  struct Case {
    const char* rating;
    const char* stars;  // the 0x20 line, or "" for none
  } cases[] = {
      {"100", "20005*****\n"}, {"81", "20005*****\n"}, {"80", "20004****\n"},
      {"61", "20004****\n"},   {"60", "20003***\n"},   {"21", "20002**\n"},
      {"20", "20001*\n"},      {"0", "20001*\n"},      {"-5", "20001*\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(record_of(std::string("<key>Rating</key><integer>") + c.rating + "</integer>\n" +
                        "<key>Album Artist</key><string>Band</string>\n" + location),
              std::string(">>>>\n0300213\n45001d\n3C006/a.mp3\n") + c.stars)
        << c.rating;
  }
  // A rating in a string element has no integer value, so the 0x20 line is missing, whereas a
  // rating of 0 still shows one star.
  EXPECT_EQ(record_of("<key>Rating</key><string>80</string>\n" + location),
            ">>>>\n0300213\n45001d\n3C006/a.mp3\n");
}

}  // namespace
