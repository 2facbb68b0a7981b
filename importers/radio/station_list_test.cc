/*
 * Checks the text rules for titles and links on their own, then the lists that come out when whole
 * station vectors are written to a scratch file and read back. The helper written() gives the list
 * tests a fresh writer per case, so no remembered title or header flag passes from one case to the
 * next.
 */
#include "importers/radio/station_list.h"

#include <gtest/gtest.h>

#include <string>

#include "common/file.h"
#include "tests/test_util.h"

namespace {

// For a four-byte sequence after 1020 letters, the first byte dropped is its last one; three steps
// back find F0, whose length 4 exceeds 3, so the cut falls to 1020. After 1019 letters the
// sequence ends exactly at 1023 and stays. In a run of A9 bytes three steps find no lead byte, so
// the cut stays at 1023.
TEST(StationTitleText, BlanksAndTheCutAtASequence) {
  const struct {
    std::string raw;
    std::string title;
  } cases[] = {
      {"Radio One", "Radio One"},
      {"   Lead  and   trail  ", "Lead and trail "},
      {"Two\nLines\r\n\tTabbed", "TwoLinesTabbed"},
      {" \n A", "A"},
      {"B\n C", "B C"},
      {"Ctl\x01\x1F\x7F", "Ctl\x7F"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {" \t\r\n ", ""},
      {std::string(1100, 't'), std::string(1023, 't')},
      // A sequence that the 1023rd byte would split goes whole.
      {std::string(1022, 'a') + "\xC3\xA9" + "z", std::string(1022, 'a')},
      {std::string(1021, 'a') + "\xE2\x80\x94" + "z", std::string(1021, 'a')},
      {std::string(1020, 'a') + "\xF0\x9F\x8E\xB5" + "z", std::string(1020, 'a')},
      {std::string(1019, 'a') + "\xF0\x9F\x8E\xB5" + "z",
       std::string(1019, 'a') + "\xF0\x9F\x8E\xB5"},
      {std::string(1021, 'a') + "\xC3\xA9" + "z", std::string(1021, 'a') + "\xC3\xA9"},
      // Bytes that begin no sequence are cut where they are.
      {std::string(1100, '\xA9'), std::string(1023, '\xA9')},
      {std::string(1022, 'a') + "\xC3", std::string(1022, 'a') + "\xC3"},
  };
  // Prints at most 30 bytes of the input, as some cases are over a thousand bytes long.
  for (const auto& c : cases) EXPECT_EQ(station_title_text(c.raw), c.title) << c.raw.substr(0, 30);
}

TEST(StationLinkText, BlanksLeftOutAndCut) {
  EXPECT_EQ(station_link_text(" http://a/b c\r\n\t"), "http://a/bc");
  EXPECT_EQ(station_link_text("http://" + std::string(2000, 'x')),
            "http://" + std::string(1016, 'x'));
  // An input of blanks and control bytes gives an empty link, which station_list_put refuses.
  EXPECT_EQ(station_link_text(" \x01 "), "");
}

// Writes `stations` as the list of Rock and returns what was written.
std::string written(const std::vector<listed_station>& stations, int* mp3 = nullptr) {
  scratch_dir dir;
  upnp_file_ptr file = upnp_file_open_write((dir / "lists").c_str());
  playlists_output out{file.get()};
  station_list_writer writer;
  writer.playlists = &out;
  writer.display_name = "Rock";
  // The path contains "temp", so the headers expected from this helper have no "#FILE:" line.
  writer.page_path = "out/temp/page";
  station_list_put_listed(writer, stations);
  file.reset();
  if (mp3 != nullptr) *mp3 = writer.mp3_stations;
  // The header counts as one list however many stations follow it; without stations none is
  // written.
  EXPECT_EQ(out.lists, stations.empty() ? 0 : 1);
  return read_file(dir / "lists");
}

// In the repeat case the second "Same" is dropped, but the one after "Other" is written, because
// just the last written title is compared. The entry without a link leaves that title in place, so
// the final "Same" is dropped too.
TEST(StationList, EntriesByThePlaylistsFilesRules) {
  const std::string header = "#RADIO-STATIONS\n#NAME:Rock\n";
  const struct {
    const char* what;
    std::vector<listed_station> stations;
    std::string lists;
  } cases[] = {
      {"no station", {}, ""},
      {"a station without a link still writes the header", {{"A", std::nullopt}}, header},
      {"titles and links taken by their rules",
       {{"  A  \tB", " http://a/\n"}},
       header + "#TITLE:A B\nhttp://a/\n"},
      {"an empty title or link gives no entry",
       {{" \n", "http://a/"}, {"B", " "}, {"C", "http://c/"}},
       header + "#TITLE:C\nhttp://c/\n"},
      {"only a repeat of the title written last is left out",
       {{"Same", "http://1/"},
        {" Same", "http://2/"},
        {"Other", "http://3/"},
        {"Same", "http://4/"},
        {"Same", std::nullopt},
        {"Same", "http://5/"}},
       header + "#TITLE:Same\nhttp://1/\n#TITLE:Other\nhttp://3/\n#TITLE:Same\nhttp://4/\n"},
      {"a repeat is told after the cut",
       {{std::string(1100, 'T'), "http://1/"}, {std::string(1023, 'T') + "U", "http://2/"}},
       header + "#TITLE:" + std::string(1023, 'T') + "\nhttp://1/\n"},
      {"a link beginning with # gives no entry",
       {{"A", "#EXTM3U"}, {"B", "http://b/"}},
       header + "#TITLE:B\nhttp://b/\n"},
      {"a title beginning with # is a title",
       {{"#1 Hits", "http://a/"}},
       header + "#TITLE:#1 Hits\nhttp://a/\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.stations), c.lists) << c.what;
}

TEST(StationList, NamesThePageOutsideTemp) {
  scratch_dir dir;
  upnp_file_ptr file = upnp_file_open_write((dir / "lists").c_str());
  playlists_output out{file.get()};
  station_list_writer writer;
  writer.playlists = &out;
  writer.display_name = "Jazz";
  writer.page_path = "/srv/page.html";
  station_list_put_listed(writer, {{"A", "http://a/"}});
  // Lets go of the file before it is read back, as written() does.
  file.reset();
  EXPECT_EQ(read_file(dir / "lists"),
            "#RADIO-STATIONS\n#NAME:Jazz\n#FILE:/srv/page.html\n#TITLE:A\nhttp://a/\n");
  EXPECT_EQ(out.stations, 1);
}

}  // namespace
