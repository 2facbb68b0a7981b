/*
 * Checks the import file readers and formatters against literal file contents, mostly as tables of
 * cases that one loop runs through. Accepted inputs are compared with the complete parsed result;
 * refused ones with the place of the error, a part of its message and an empty result. One test
 * feeds the reader text made by the importer's own item_record_text, and another compares the
 * property names with the importer's PROP_ constants, so the two sides cannot drift apart
 * unnoticed there. properties_of and blocks_of turn parsed structs into types that can be compared
 * with ==.
 */
#include "tools/importshow/import_files.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "importers/plist/import_track.h"
#include "importers/plist/item_record.h"
#include "importers/plist/prop_list.h"

namespace {

using namespace std::string_literals;

using properties = std::vector<std::pair<int, std::string>>;

// item_property has no operator==, while vectors of pairs compare directly and googletest can
// print them when they differ. The order of the file is kept, so the tests check it too.
properties properties_of(const item_record& record) {
  properties out;
  for (const item_property& property : record.properties) out.emplace_back(property.id, property.value);
  return out;
}

// ---------------------------------------------------------------------------------------
// Which file.

TEST(ImportFileKind, DecidesByTheFirstBytes) {
  // The unknown cases sit close to the valid ones: a start mark without its line feed, one '>' too
  // few, and "#PLAYLISTS", which would pass if the kind were matched as a prefix. "#VIDEOLIST\n"
  // counts as a playlists file although read_playlists would refuse it for its missing name.
  const struct {
    std::string bytes;
    import_file_kind kind;
  } cases[] = {
      {"", import_file_kind::empty},
      {">>>>\n", import_file_kind::items},
      {">>>>\n0300213\n", import_file_kind::items},
      {"#PLAYLIST\n#NAME:a\n", import_file_kind::playlists},
      {"#VIDEOLIST\n", import_file_kind::playlists},
      {"#RADIO-STATIONS\n#NAME:Rock\n", import_file_kind::playlists},
      {">>>>", import_file_kind::unknown},
      {">>>\n", import_file_kind::unknown},
      {"#PLAYLIST", import_file_kind::unknown},  // no line feed
      {"#PLAYLISTS\n", import_file_kind::unknown},
      {"#NAME:a\n", import_file_kind::unknown},
      {"<?xml version=\"1.0\"?>\n", import_file_kind::unknown},
      {"\n", import_file_kind::unknown},
  };
  for (const auto& c : cases) {
    // The bytes go into the failure message escaped, so a case with line feeds still prints on one
    // line.
    EXPECT_EQ(import_file_kind_of(c.bytes), c.kind) << '"' << escape_value(c.bytes) << '"';
  }
}

// ---------------------------------------------------------------------------------------
// Items files.

TEST(ReadItems, TakesValuesByTheirLength) {
  // The length 00D in the nested case is 13 bytes: 5 for ">>>>\n", 6 for "1400Ax", a line feed and
  // "A". The record start after that value is a real one and opens an empty record. 12C is 300 and
  // FFF, the largest length three digits can hold, is 4095. The id 0x50 has no name in the table
  // of properties but is still read. The `s` suffix keeps the zero byte, at which a plain literal
  // would end.
  const struct {
    std::string bytes;
    std::vector<properties> records;
  } cases[] = {
      {"", {}},
      {">>>>\n", {{}}},
      {">>>>\n0300213\n", {{{0x03, "13"}}}},
      {">>>>\n0300213\n45001d\n>>>>\n0300215\n",
       {{{0x03, "13"}, {0x45, "d"}}, {{0x03, "15"}}}},
      // A value holding line feeds, a record start and what looks like property lines.
      {">>>>\n1400D>>>>\n1400Ax\nA\n>>>>\n", {{{0x14, ">>>>\n1400Ax\nA"}}, {}}},
      {">>>>\n14000\n", {{{0x14, ""}}}},
      {">>>>\n14003\0\xFF\r\n"s, {{{0x14, "\0\xFF\r"s}}}},
      {">>>>\n1a00bAbc Def Ghi\n", {{{0x1A, "Abc Def Ghi"}}}},
      {">>>>\n500011\n", {{{0x50, "1"}}}},
      {">>>>\n1A12C" + std::string(300, 'a') + "\n", {{{0x1A, std::string(300, 'a')}}}},
      {">>>>\n14FFF" + std::string(4095, 'n') + "\n", {{{0x14, std::string(4095, 'n')}}}},
  };
  for (const auto& c : cases) {
    const items_result result = read_items(c.bytes);
    // ASSERT rather than EXPECT, since comparing the records of a refused file would say nothing
    // more; the message of the reader is printed instead.
    ASSERT_FALSE(result.error) << escape_value(c.bytes) << ": " << result.error->message;
    std::vector<properties> records;
    for (const item_record& record : result.records) records.push_back(properties_of(record));
    EXPECT_EQ(records, c.records) << escape_value(c.bytes);
  }
}

// The offset depends on what is wrong: the start of the property line for a bad id or a value that
// runs past the end, two bytes further for a bad length, and the byte found in place of the line
// feed for a value of the wrong length.
TEST(ReadItems, RefusesMalformedFilesWithThePlace) {
  const struct {
    std::string bytes;
    std::size_t offset;
    std::size_t line;
    // A part of the message is enough, so that the wording around it can change without touching
    // the table.
    std::string message_part;
  } cases[] = {
      {"0300213\n", 0, 1, "must begin with \">>>>\""},
      {">>>>0300213\n", 0, 1, "must begin with \">>>>\""},
      {">>>>\n>>>>", 5, 2, "two hex digits of property id"},
      {">>>>\nG300213\n", 5, 2, "two hex digits of property id"},
      {">>>>\n0", 5, 2, "two hex digits of property id"},
      {">>>>\n\n", 5, 2, "two hex digits of property id"},
      {">>>>\n03002", 5, 2, "run past the end"},  // no value, no line feed
      {">>>>\n030021", 5, 2, "run past the end"},
      {">>>>\n0300213", 5, 2, "run past the end"},  // the final line feed is missing
      {">>>>\n03\n", 7, 2, "three hex digits of value length"},
      {">>>>\n030G213\n", 7, 2, "three hex digits of value length"},
      {">>>>\n03-02ab\n", 7, 2, "three hex digits of value length"},
      {">>>>\n0300313\n>>>>\n", 13, 3, "not followed by a line feed"},  // length one too long
      {">>>>\n0300113\n", 11, 2, "not followed by a line feed"},  // length one too short
      {">>>>\n0300213\n>>>>\n45002d\n", 18, 4, "run past the end"},
      {">>>>\n0300213\n>>>>x\n", 13, 3, "two hex digits of property id"},
      {">>>>\n0300213\ngarbage\n", 13, 3, "two hex digits of property id"},
      {">>>>\n0300213\n\n", 13, 3, "two hex digits of property id"},
  };
  for (const auto& c : cases) {
    const items_result result = read_items(c.bytes);
    ASSERT_TRUE(result.error) << escape_value(c.bytes);
    EXPECT_EQ(result.error->offset, c.offset) << escape_value(c.bytes);
    EXPECT_EQ(result.error->line, c.line) << escape_value(c.bytes);
    EXPECT_NE(result.error->message.find(c.message_part), std::string::npos)
        << escape_value(c.bytes) << ": " << result.error->message;
    // Records read before the error must be gone as well, as in the cases whose first record is
    // well formed.
    EXPECT_TRUE(result.records.empty());
  }
}

// What the importer writes reads back as the properties it was given, in record order.
TEST(ReadItems, ReadsWhatTheImporterWrites) {
  prop_list list;
  prop_list_add(list, PROP_NAME, "Line\none");
  // 1023 is 0x3FF, a length that needs all three digits.
  prop_list_add(list, PROP_ALBUM, std::string(1023, 'a'));
  prop_list_add(list, PROP_DURATION, "0:03:35.000");
  // Holds a record start inside a value, which a reader that searched for ">>>>" would take for a
  // new record.
  prop_list_add(list, PROP_LOCATION, ">>>>\n/m/Song.mp3");
  prop_list_add(list, PROP_TRACK_TYPE, "d");
  prop_list_add(list, PROP_ITEM_CLASS, "13");
  const strbuf_ptr text = item_record_text(&list);
  ASSERT_NE(text, nullptr);
  // Built from the pointer and the length, so the string does not depend on a terminating zero.
  const std::string record(text->data, text->length);
  // The same record twice, to check that the reader finds the second start right after the last
  // value of the first.
  const items_result result = read_items(record + record);
  ASSERT_FALSE(result.error) << result.error->message;
  // The reverse of the order of the prop_list_add calls above: the property added last is expected
  // first in the record.
  const properties expected = {{PROP_ITEM_CLASS, "13"},
                               {PROP_TRACK_TYPE, "d"},
                               {PROP_LOCATION, ">>>>\n/m/Song.mp3"},
                               {PROP_DURATION, "0:03:35.000"},
                               {PROP_ALBUM, std::string(1023, 'a')},
                               {PROP_NAME, "Line\none"}};
  // ASSERT, because the lines below index both records.
  ASSERT_EQ(result.records.size(), 2u);
  EXPECT_EQ(properties_of(result.records[0]), expected);
  EXPECT_EQ(properties_of(result.records[1]), expected);
}

// ---------------------------------------------------------------------------------------
// Playlists files.

struct expected_block {
  std::string kind;
  std::string name;
  // nullopt stands for a block without a #FILE: line, "" for a "#FILE:" line with nothing after
  // it.
  std::optional<std::string> file;
  // Each entry is its title, if it has one, and its location.
  std::vector<std::pair<std::optional<std::string>, std::string>> entries;
  // Compares member by member, the optional file and titles included; playlist_block has no such
  // operator, hence this mirror of it.
  bool operator==(const expected_block&) const = default;
};

std::vector<expected_block> blocks_of(const playlists_result& result) {
  std::vector<expected_block> out;
  for (const playlist_block& block : result.blocks) {
    expected_block b{block.kind, block.name, block.file, {}};
    for (const playlist_entry& entry : block.entries) b.entries.emplace_back(entry.title, entry.location);
    out.push_back(std::move(b));
  }
  return out;
}

TEST(ReadPlaylists, ReadsEveryBlockKind) {
  // Covers the choices that are easy to break: a radio block with and without a file, a title that
  // applies to the next location alone, an empty title kept apart from none, and a radio block
  // with no entries directly followed by another. In the last case a prefix is removed once and
  // the rest taken as it stands, so "#NAME:#FILE:x" gives the name "#FILE:x". A carriage return
  // before the line feed stays part of the value.
  const struct {
    std::string bytes;
    std::vector<expected_block> blocks;
  } cases[] = {
      {"", {}},
      {"#PLAYLIST\n#NAME:Mix\n#FILE:library.xml\n/m/Song.mp3\n",
       {{"#PLAYLIST", "Mix", "library.xml", {{std::nullopt, "/m/Song.mp3"}}}}},
      {"#PLAYLIST\n#NAME:\n#FILE:\n", {{"#PLAYLIST", "", "", {}}}},
      {"#VIDEOLIST\n#NAME:Films\n#FILE:l.xml\n#TITLE:One\n/v/1.mp4\n/v/2.mp4\n",
       {{"#VIDEOLIST", "Films", "l.xml", {{"One", "/v/1.mp4"}, {std::nullopt, "/v/2.mp4"}}}}},
      {"#RADIO-STATIONS\n#NAME:Rock\n#RADIO-STATIONS\n#NAME:Jazz\n#TITLE:J 1\nhttp://d/sbin/1\n",
       {{"#RADIO-STATIONS", "Rock", std::nullopt, {}},
        {"#RADIO-STATIONS", "Jazz", std::nullopt, {{"J 1", "http://d/sbin/1"}}}}},
      {"#RADIO-STATIONS\n#NAME:Pop\n#FILE:/tmp/page\n#TITLE:\nhttp://d/sbin/2\n",
       {{"#RADIO-STATIONS", "Pop", "/tmp/page", {{"", "http://d/sbin/2"}}}}},
      {"#PLAYLIST\n#NAME:Trips/Summer/Road\n#FILE:l\n/a\n#VIDEOLIST\n#NAME:V\n#FILE:l\n/b\n",
       {{"#PLAYLIST", "Trips/Summer/Road", "l", {{std::nullopt, "/a"}}},
        {"#VIDEOLIST", "V", "l", {{std::nullopt, "/b"}}}}},
      // Names, titles and locations may hold any byte but a line feed.
      {"#PLAYLIST\n#NAME:a\r\0b\n#FILE:l\n/m/\xFF\r\n"s,
       {{"#PLAYLIST", "a\r\0b"s, "l", {{std::nullopt, "/m/\xFF\r"}}}}},
      {"#PLAYLIST\n#NAME:#FILE:x\n#FILE:#NAME:y\nTitle: z\n",
       {{"#PLAYLIST", "#FILE:x", "#NAME:y", {{std::nullopt, "Title: z"}}}}},
  };
  for (const auto& c : cases) {
    const playlists_result result = read_playlists(c.bytes);
    ASSERT_FALSE(result.error) << escape_value(c.bytes) << ": " << result.error->message;
    EXPECT_EQ(blocks_of(result), c.blocks) << escape_value(c.bytes);
  }
}

// Only the line is compared here, not the offset.
TEST(ReadPlaylists, RefusesMalformedFilesWithThePlace) {
  const struct {
    std::string bytes;
    std::size_t line;
    std::string message_part;
  } cases[] = {
      {"#PLAYLIST", 1, "no line feed"},
      {"#NAME:a\n", 1, "must begin with #PLAYLIST"},
      {"#playlist\n#NAME:a\n#FILE:l\n", 1, "must begin with #PLAYLIST"},
      {"#PLAYLIST\n", 2, "followed by a #NAME: line"},
      {"#PLAYLIST\n#FILE:l\n#NAME:a\n", 2, "followed by a #NAME: line"},
      {"#PLAYLIST\n#NAME:a", 2, "no line feed"},
      {"#PLAYLIST\n#NAME:a\n", 3, "followed by a #FILE: line"},
      {"#VIDEOLIST\n#NAME:a\n/v/1.mp4\n", 3, "followed by a #FILE: line"},
      {"#PLAYLIST\n#NAME:a\n#FILE:l", 3, "no line feed"},
      {"#PLAYLIST\n#NAME:a\n#FILE:l\n/m/a.mp3", 4, "no line feed"},
      {"#PLAYLIST\n#NAME:a\n#FILE:l\n\n", 4, "empty line"},
      {"#PLAYLIST\n#NAME:a\n#FILE:l\n#NAME:b\n", 4, "where a #TITLE: or a location line"},
      {"#PLAYLIST\n#NAME:a\n#FILE:l\n#FILE:m\n", 4, "where a #TITLE: or a location line"},
      {"#RADIO-STATIONS\n#NAME:Rock\n#TITLE:A\n", 4, "no location line after it"},
      {"#RADIO-STATIONS\n#NAME:Rock\n#TITLE:A\n#TITLE:B\nhttp://x\n", 4,
       "where a #TITLE: or a location line"},
      {"#RADIO-STATIONS\n#NAME:Rock\n#TITLE:A\n#RADIO-STATIONS\n#NAME:Pop\n", 4,
       "where a #TITLE: or a location line"},
      {"#RADIO-STATIONS\n#NAME:Rock\n#TITLE:A\nhttp://x", 4, "no line feed"},
      {"#RADIO-STATIONS\n#NAME:Rock\n#TITLE:A\n\n", 4, "empty line"},
      {"#PLAYLIST\n#NAME:a\n#FILE:l\n/a\n#PLAYLIST\n#NAME:b\n", 7, "followed by a #FILE: line"},
  };
  for (const auto& c : cases) {
    const playlists_result result = read_playlists(c.bytes);
    ASSERT_TRUE(result.error) << escape_value(c.bytes);
    EXPECT_EQ(result.error->line, c.line) << escape_value(c.bytes) << ": " << result.error->message;
    EXPECT_NE(result.error->message.find(c.message_part), std::string::npos)
        << escape_value(c.bytes) << ": " << result.error->message;
    EXPECT_TRUE(result.blocks.empty());
  }
}

// ---------------------------------------------------------------------------------------
// Readable forms.

TEST(PropertyName, NamesEveryPropertyThatTheImporterWrites) {
  // The ids come from the importer's header, while property_name has them as plain numbers, so a
  // constant changed on one side fails here. The last three ids have no name and must give an
  // empty one.
  const struct {
    int id;
    std::string_view name;
  } cases[] = {
      {PROP_ITEM_CLASS, "Item Class"},     {PROP_NAME, "Name"},
      {PROP_ARTIST, "Artist"},             {PROP_COMPOSER, "Composer"},
      {PROP_GENRE, "Genre"},               {PROP_ALBUM, "Album"},
      {PROP_ALBUM_ARTIST, "Album Artist"}, {PROP_TRACK_NUMBER, "Track Number"},
      {PROP_PLAY_COUNT, "Play Count"},     {PROP_RATING, "Rating"},
      {PROP_YEAR, "Year"},                 {PROP_DATE_MODIFIED, "Date Modified"},
      {PROP_PLAY_DATE, "Play Date"},       {PROP_COMPILATION, "Compilation"},
      {PROP_LOCATION, "Location"},         {PROP_SIZE, "Size"},
      {PROP_DURATION, "Duration"},         {PROP_BIT_RATE, "Bit Rate"},
      {PROP_SAMPLE_RATE, "Sample Rate"},   {PROP_TRACK_TYPE, "Track Type"},
      {PROP_DISC_COUNT, "Disc Count"},     {PROP_DISC_NUMBER, "Disc Number"},
      {0x00, ""},                          {0x15, ""},
      {0xFF, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(property_name(c.id), c.name) << c.id;
}

TEST(EscapeValue, KeepsOnePropertyOnOneLine) {
  // Each refused sequence is escaped byte by byte: ED A0 80 fails on its second byte, and the A0
  // and 80 left over cannot begin a sequence either. C2 85 and C2 A0 lie on the two sides of
  // U+009F. In the last case the 'x' after a cut sequence must come through unchanged.
  const struct {
    std::string value;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"Caf\xC3\xA9 Nocturne", "Caf\xC3\xA9 Nocturne"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"C:\\Music\\x", "C:\\\\Music\\\\x"},
      {"\0\x01\x1F\x7F"s, "\\x00\\x01\\x1F\\x7F"},
      {"Caf\xE9", "Caf\\xE9"},                          // Latin-1
      {"\xC2\x85|\xC2\xA0", "\\xC2\\x85|\xC2\xA0"},     // U+0085 is a control character
      {"\xE2\x82\xAC \xF0\x9F\x8E\xB5", "\xE2\x82\xAC \xF0\x9F\x8E\xB5"},
      {"\xC0\xAF", "\\xC0\\xAF"},                       // over-long
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},              // over-long
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},              // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},     // above U+10FFFF
      {"\xE2\x82", "\\xE2\\x82"},                       // cut short
      {"\xE2\x82x", "\\xE2\\x82x"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_value(c.value), c.shown) << c.shown;
}

TEST(FormatItems, PrintsNamedPropertiesPerRecord) {
  // The lengths have to match the values when this text is edited: 008 for "/m/a.mp3" and for
  // "Line\none", 00B for the 11 bytes of the duration.
  const items_result result = read_items(
      ">>>>\n0300213\n45001d\n3C008/m/a.mp3\n3E00B0:03:35.000\n14008Line\none\n500011\n"
      ">>>>\n0300215\n45001h\n200015\n"s);
  ASSERT_FALSE(result.error);
  // Values line up in one column: "  Item Class:" takes 13 characters and gets 4 blanks, "
  // Property 0x50:" takes 16 and gets 1. The blank line stands between the records, with none
  // after the last.
  EXPECT_EQ(format_items(result.records),
            "Item 1\n"
            "  Item Class:    13 (audio)\n"
            "  Track Type:    d (file)\n"
            "  Location:      /m/a.mp3\n"
            "  Duration:      0:03:35.000\n"
            "  Name:          Line\\none\n"
            "  Property 0x50: 1\n"
            "\n"
            "Item 2\n"
            "  Item Class:    15 (video)\n"
            "  Track Type:    h (URL)\n"
            "  Rating:        5\n");
  EXPECT_EQ(format_items({}), "");
}

TEST(FormatPlaylists, PrintsNameKindAndEntries) {
  // One block of each kind, and the radio one has neither file nor entries.
  const playlists_result result = read_playlists(
      "#PLAYLIST\n#NAME:Trips/Summer/Road\n#FILE:library.xml\n/m/a.mp3\n"
      "#VIDEOLIST\n#NAME:Films\n#FILE:library.xml\n#TITLE:One\n/v/1.mp4\n"
      "#RADIO-STATIONS\n#NAME:Rock\n");
  ASSERT_FALSE(result.error);
  // The third list shows the two cases of absence: no File line at all, but an Entries line with
  // 0. The title has a deeper indent, yet its value begins in the same column, since 10 characters
  // are followed by 7 blanks.
  EXPECT_EQ(format_playlists(result.blocks),
            "List 1\n"
            "  Name:          Trips/Summer/Road\n"
            "  Kind:          playlist\n"
            "  File:          library.xml\n"
            "  Entries:       1\n"
            "  Entry 1:       /m/a.mp3\n"
            "\n"
            "List 2\n"
            "  Name:          Films\n"
            "  Kind:          video list\n"
            "  File:          library.xml\n"
            "  Entries:       1\n"
            "  Entry 1:       /v/1.mp4\n"
            "    Title:       One\n"
            "\n"
            "List 3\n"
            "  Name:          Rock\n"
            "  Kind:          radio stations\n"
            "  Entries:       0\n");
}

}  // namespace
