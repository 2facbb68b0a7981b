/*
 * Runs the directory page parser on page files in a scratch directory and compares the station
 * list it writes, its counts and the page form it reports. Shorter tests cover the title, link and
 * body functions and the genre filter. HTML pages are put together from `row`, which lays out the
 * link, title and format markers in the order in which the parser walks them. The helpers write
 * the page, parse it into an output file, close that file and only then read it back. The page's
 * place matters: a path without "temp" is named in the list.
 */
#include "importers/radio/page_parser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "common/file.h"
#include "importers/radio/directory_settings.h"
#include "importers/radio/genre_table.h"
#include "tests/test_util.h"

namespace {

using namespace std::string_literals;

// The parse of a page with the directory base URL as the link base.
int parse_page(playlists_output* out, std::string_view name, const char* path) {
  // Dropped on return: the tests that use this wrapper look at the written list, the counts and
  // errno, not at the page's form.
  page_reading reading;
  return shoutcast_parse_page(out, name, path, directory_base_url(), reading);
}

std::string station_link_of(std::string_view from, std::size_t& stop) {
  return station_link(from, directory_base_url(), stop);
}

TEST(StationTitle, KeepsWordsAndSingleSpaces) {
  struct Case {
    std::string from;
    std::string title;
    // An offset into `from`, not into the title: "   Lead  and   trail  <" gives a title of 15
    // bytes but stops at 22, where the '<' stands. The title's last space stays, since a space is
    // checked only against the byte before it.
    std::size_t stop;
  } cases[] = {
      {"Radio One</a>", "Radio One", 9},
      {"   Lead  and   trail  <", "Lead and trail ", 22},
      {"Two\nLines<", "TwoLines", 9},
      {"tab\there\r<", "tabhere", 9},
      {"caf\xE9<", "caf\xE9", 4},
      {"<", "", 0},
      {"no end", "no end", 6},
      {std::string(1100, 't'), std::string(1023, 't'), 1023},
  };
  for (const Case& c : cases) {
    // A value that no case expects, so a stop that was never set would show, even in the "<" case,
    // which expects 0.
    std::size_t stop = 99;
    EXPECT_EQ(station_title(c.from, stop), c.title) << c.from.substr(0, 20);
    EXPECT_EQ(stop, c.stop) << c.from.substr(0, 20);
  }
}

TEST(StationLink, PrefixesBaseUrlDropsBlanksAndCuts) {
  const std::string base = directory_base_url();
  std::size_t stop = 0;
  EXPECT_EQ(station_link_of("/sbin/tunein.pls?id=1\" target", stop), base + "/sbin/tunein.pls?id=1");
  EXPECT_EQ(stop, 21u);
  EXPECT_EQ(station_link_of("/sbin/a b\n\tc&amp;d\"", stop), base + "/sbin/abc&amp;d");
  const std::string link = station_link_of("/sbin/" + std::string(2000, 'x'), stop);
  EXPECT_EQ(link.size(), 1023u);
  // The 1023 bytes include the base URL. No byte is dropped here, so with a base of, say, 20 bytes
  // the copy would take 1003 bytes of the link and stop there.
  EXPECT_EQ(stop, 1023 - base.size());
  EXPECT_EQ(station_link_of("/sbin/end", stop), base + "/sbin/end");
}

// Parses `page` for the display name Rock and returns what was written.
std::string parsed(const std::string& page) {
  scratch_dir dir;
  // The page goes under "temp" so that the list gets no #FILE line; the lists expected from this
  // helper hold none.
  make_dir(dir / "temp");
  write_file(dir / "temp/page.html", page);
  upnp_file_ptr file = upnp_file_open_write((dir / "temp/lists").c_str());
  playlists_output out{file.get()};
  EXPECT_EQ(parse_page(&out, "Rock", (dir / "temp/page.html").c_str()), 0);
  // Closes the output before it is read back. `out` keeps the old pointer, so from here on only
  // its flag may be used.
  file.reset();
  EXPECT_FALSE(out.failed);
  return read_file(dir / "temp/lists");
}

// Builds one station as the parser meets it: "/sbin" up to the quote is the link, "_scurl" lies in
// the tag before the title, and the format follows the title. The single line feed at the end
// makes no empty line, so a page of rows alone has an empty body and is walked as HTML.
std::string row(const std::string& link, const std::string& title, const std::string& format) {
  return "<a href=\"" + link + "\"><img></a><a id=\"listlinks\" target=\"_scurl\" href=\"x\">" +
         title + "</a><td>" + format + "</td>\n";
}

TEST(ShoutcastParsePage, WritesMp3StationsOnly) {
  const std::string base = directory_base_url();
  const std::string header = "#RADIO-STATIONS\n#NAME:Rock\n";
  // In "MP3 only after the next title" the next "_scurl" behind A's tag comes before the first
  // "MP3", so A is passed over and the walk goes on at "/sbin/b". A repeat is left out only right
  // after its own title; with another title between, both entries are written.
  struct Case {
    const char* what;
    std::string page;
    // A header without entries comes from the empty title: the parser reports the MP3 station,
    // which writes the header, before it tries to write the entry.
    std::string lists;
  } cases[] = {
      {"no link marker", "<html>nothing</html>", ""},
      {"no MP3", row("/sbin/a", "A", "AAC+") + row("/sbin/b", "B", "OGG"), ""},
      {"two stations", row("/sbin/a", "A", "MP3") + row("/sbin/b", "B", "MP3"),
       header + "#TITLE:A\n" + base + "/sbin/a\n#TITLE:B\n" + base + "/sbin/b\n"},
      {"MP3 only after the next title", row("/sbin/a", "A", "") + row("/sbin/b", "B", "MP3"),
       header + "#TITLE:B\n" + base + "/sbin/b\n"},
      {"repeat of the last title", row("/sbin/a", "Same", "MP3") + row("/sbin/b", "Same", "MP3"),
       header + "#TITLE:Same\n" + base + "/sbin/a\n"},
      {"repeat with one between",
       row("/sbin/a", "Same", "MP3") + row("/sbin/b", "Other", "MP3") +
           row("/sbin/c", "Same", "MP3"),
       header + "#TITLE:Same\n" + base + "/sbin/a\n#TITLE:Other\n" + base +
           "/sbin/b\n#TITLE:Same\n" + base + "/sbin/c\n"},
      {"empty title still writes the header", row("/sbin/a", "", "MP3"), header},
      {"Latin-1 title", row("/sbin/a", "Caf\xE9", "MP3"),
       header + "#TITLE:Caf\xC3\xA9\n" + base + "/sbin/a\n"},
      {"markers at the very end", "/sbin/x\" _scurl", ""},
      // Without a '>' the walk stands at the end of the text, where no "MP3" follows.
      {"title marker without '>'", "/sbin/x\" _scurl MP3", ""},
      {"zero byte ends the page", row("/sbin/a", "A", "MP3") + std::string(1, '\0') +
                                      row("/sbin/b", "B", "MP3"),
       header + "#TITLE:A\n" + base + "/sbin/a\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.page), c.lists) << c.what;
}

TEST(ShoutcastParsePage, NamesThePageOutsideTemp) {
  scratch_dir dir;
  write_file(dir / "page.html", row("/sbin/a", "A", "MP3"));
  upnp_file_ptr file = upnp_file_open_write((dir / "lists").c_str());
  playlists_output out{file.get()};
  EXPECT_EQ(parse_page(&out, "Jazz", (dir / "page.html").c_str()), 0);
  file.reset();
  const std::string path = dir / "page.html";
  // The scratch path itself must not hold "temp" for this case to mean anything.
  if (path.find("temp") != std::string::npos) GTEST_SKIP() << "scratch path holds \"temp\"";
  EXPECT_EQ(read_file(dir / "lists"), "#RADIO-STATIONS\n#NAME:Jazz\n#FILE:" + path + "\n#TITLE:A\n" +
                                          std::string(directory_base_url()) + "/sbin/a\n");
}

TEST(ShoutcastParsePage, FailedWritesMarkTheOutput) {
  scratch_dir dir;
  write_file(dir / "page.html", row("/sbin/a", "A", "MP3"));
  // This Linux device opens normally but fails writes for lack of space, so the failure arises
  // during the parse and not at the open.
  upnp_file_ptr full = upnp_file_open_write("/dev/full");
  ASSERT_TRUE(full);
  playlists_output out{full.get()};
  // The result is not checked: the parser returns 0 once the page has been read, and a failed
  // write shows only in `failed`.
  parse_page(&out, "Rock", (dir / "page.html").c_str());
  EXPECT_TRUE(out.failed);
}

// Once a write has failed, nothing more reaches the file: a list that lost a line must not
// go on as if it had not.
TEST(ShoutcastParsePage, NothingIsWrittenAfterAFailedWrite) {
  scratch_dir dir;
  write_file(dir / "lists", "");
  // Set up by hand and not through upnp_file_open_write, so that the descriptor can be exchanged
  // under the same playlists_output.
  upnp_file output{};
  output.descriptor = open((dir / "lists").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(output.descriptor, 0);
  playlists_output out{&output};
  playlists_put(out, "#RADIO-STATIONS\n#NAME:Pop\n");
  EXPECT_TRUE(out.failed);
  close(output.descriptor);
  // This descriptor does accept writes, so from here on only the flag set by the first failure
  // keeps the second list out of the file.
  output.descriptor = open((dir / "lists").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(output.descriptor, 0);
  playlists_put(out, "#RADIO-STATIONS\n#NAME:Rock\n");
  close(output.descriptor);
  EXPECT_TRUE(out.failed);
  EXPECT_EQ(read_file(dir / "lists"), "");
}

// The parse counts the list and its entries it wrote: a header once, every entry but a
// repeated title.
TEST(ShoutcastParsePage, CountsWhatItWrote) {
  const struct {
    std::string page;
    int lists;
    int stations;
  } cases[] = {
      {"<html>nothing</html>", 0, 0},
      {row("/sbin/a", "A", "AAC+"), 0, 0},
      {row("/sbin/a", "", "MP3"), 1, 0},
      {row("/sbin/a", "A", "MP3") + row("/sbin/b", "A", "MP3") + row("/sbin/c", "C", "MP3"), 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    scratch_dir dir;
    make_dir(dir / "temp");
    write_file(dir / "temp/page.html", c.page);
    upnp_file_ptr file = upnp_file_open_write((dir / "temp/lists").c_str());
    playlists_output out{file.get()};
    // Counts other than zero show that the parse adds to them: the last row, with two entries, has
    // to end at 6 lists and 9 stations.
    out.lists = 5;  // counts of the lists written before
    out.stations = 7;
    EXPECT_EQ(parse_page(&out, "Rock", (dir / "temp/page.html").c_str()), 0);
    EXPECT_EQ(out.lists, 5 + c.lists);
    EXPECT_EQ(out.stations, 7 + c.stations);
  }
}

// A page file that cannot be sized, opened or read fails the parse with the system's reason,
// and nothing is written; an empty one is a page without stations.
TEST(RadioPageFile, FailuresAreReported) {
  const std::string page = row("/sbin/a", "A", "MP3");
  const std::string list =
      "#RADIO-STATIONS\n#NAME:Rock\n#TITLE:A\n" + std::string(directory_base_url()) + "/sbin/a\n";
  // The three failing rows stop read_page at its three steps: a missing file cannot be sized, a
  // socket can be sized but not opened, and a directory can be opened but not read.
  const struct {
    const char* what;
    // Returns nothing because ASSERT_EQ, used in one of the lambdas, needs a function without a
    // result.
    std::function<void(const std::string&)> make;  // makes the page file at the path
    int result;
    std::string written;
    int error;  // errno after a failure
  } cases[] = {
      {"a readable page", [&](const std::string& path) { write_file(path, page); }, 0, list, 0},
      {"an empty page", [](const std::string& path) { write_file(path, ""); }, 0, "", 0},
      {"no page file: it cannot be sized", [](const std::string&) {}, -1, "", ENOENT},
      {"a socket: it cannot be opened",
       [](const std::string& path) { ASSERT_EQ(mknod(path.c_str(), S_IFSOCK | 0644, 0), 0); }, -1,
       "", ENXIO},
      {"a directory: it cannot be read",
       [&](const std::string& path) {
         make_dir(path);
         write_file(path + "/inside", page);
       },
       -1, "", EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    make_dir(dir / "temp");
    const std::string path = dir / "temp/page.html";
    c.make(path);
    upnp_file_ptr file = upnp_file_open_write((dir / "temp/lists").c_str());
    ASSERT_TRUE(file);
    playlists_output out{file.get()};
    // Cleared so that an error left by the set-up cannot pass for the parser's. It is compared
    // only after a failure, since a call that succeeds may leave any value in errno.
    errno = 0;
    EXPECT_EQ(parse_page(&out, "Rock", path.c_str()), c.result);
    if (c.result != 0) {
      EXPECT_EQ(errno, c.error);
    }
    file.reset();
    EXPECT_FALSE(out.failed);
    EXPECT_EQ(read_file(dir / "temp/lists"), c.written);
  }
  // The null output is refused before the page file is looked at, so the error is EINVAL whether
  // or not such a file exists.
  EXPECT_EQ(parse_page(nullptr, "Rock", "page.html"), -1);
  EXPECT_EQ(errno, EINVAL);
}

// genre_selected looks for a table key inside the filter text without splitting it into words:
// "RnBRap" selects both Rap and RnB, while "Trap" holds only "rap" and selects nothing. An empty
// filter selects no genre.
TEST(GenreSelected, SearchesKeysCaseSensitively) {
  struct Case {
    const char* filter;
    std::vector<std::string> keys;
  } cases[] = {
      {"Rock Pop 80s", {"Pop", "Rock", "80s"}},
      {"Dance House", {"Dance"}},
      {"The '80s", {"80s"}},
      {"Trap", {}},
      {"rock", {}},
      {"", {}},
      {"RnBRap", {"Rap", "RnB"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> selected;
    // Keys come out in table order, not in the order of the filter, so "Rock Pop 80s" gives Pop
    // first.
    for (std::size_t i = 0; i < kGenreTable.size(); ++i) {
      if (genre_selected(c.filter, i)) selected.emplace_back(kGenreTable[i].key);
    }
    EXPECT_EQ(selected, c.keys) << c.filter;
  }
}

// Parses `page` for the display name Rock with the link base "http://yp.example" and
// returns what was written; `reading` gets what the page was found to be.
std::string parsed_with_base(const std::string& page, page_reading& reading) {
  scratch_dir dir;
  make_dir(dir / "temp");
  write_file(dir / "temp/page", page);
  upnp_file_ptr file = upnp_file_open_write((dir / "temp/lists").c_str());
  playlists_output out{file.get()};
  EXPECT_EQ(shoutcast_parse_page(&out, "Rock", (dir / "temp/page").c_str(), "http://yp.example",
                                 reading),
            0);
  file.reset();
  return read_file(dir / "temp/lists");
}

TEST(PageBody, FollowsTheFirstEmptyLine) {
  // Only the first empty line divides the text; the second one here stays in the body.
  EXPECT_EQ(page_body("HTTP/1.0 200 OK\r\nA: b\r\n\r\n[1]\r\n\r\nx"), "[1]\r\n\r\nx");
  EXPECT_EQ(page_body("HTTP/1.0 200 OK\nA: b\n\n<x>"), "<x>");
  EXPECT_EQ(page_body("HTTP/1.0 200 OK\r\n\r\n"), "");
  EXPECT_EQ(page_body("HTTP/1.0 200 OK\r\nA: b\r\n"), "");
  EXPECT_EQ(page_body("HTTP/1.0 200 OK\n\r\n[]"), "");  // LF CR LF is no empty line
  EXPECT_EQ(page_body(""), "");
}

// The form is decided from the body: the XML list, a JSON array, or else the HTML page's
// markers over the whole text. What each page gives, and what the parse says of it.
TEST(ShoutcastParsePage, DecidesTheFormFromTheBody) {
  // The same plain text type stands before XML, JSON and HTML bodies: the parser does not read it
  // and goes by the body.
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
  const std::string header = "#RADIO-STATIONS\n#NAME:Rock\n";
  const std::string html_row = row("/sbin/a", "A", "MP3");
  const struct {
    const char* what;
    std::string page;
    std::string lists;
    // HTML markers are searched in the whole text, header lines included, so "/sbin" in a header
    // line alone makes the form html with no stations. A body that starts with '[' but breaks off,
    // as at the zero byte, is unreadable.
    page_form form;
    int mp3;
  } cases[] = {
      {"the XML list", head + "<stationlist><station name=\"X\" mt=\"audio/mpeg\" id=\"5\"/>",
       header + "#TITLE:X\nhttp://yp.example/sbin/tunein-station.pls?id=5\n", page_form::xml, 1},
      {"the XML list without MP3", head + "<stationlist><station name=\"X\" mt=\"audio/aacp\"/>",
       "", page_form::xml, 0},
      {"an empty XML list", head + "<?xml version=\"1.0\"?><stationlist/>", "", page_form::xml, 0},
      {"the XML list holds no HTML rows", head + "<stationlist>" + html_row, "", page_form::xml, 0},
      {"a JSON list", head + R"([{"codec":"MP3","name":"J","url":"http://j/"}])",
       header + "#TITLE:J\nhttp://j/\n", page_form::json, 1},
      {"a JSON list without MP3", head + R"([{"codec":"AAC","name":"J","url":"http://j/"}])", "",
       page_form::json, 0},
      {"an empty JSON list", head + "[]", "", page_form::json, 0},
      {"an MP3 station without entries", head + R"([{"codec":"MP3","name":"","url":"http://j/"}])",
       header, page_form::json, 1},
      {"a body that does not parse is not walked as HTML", head + "[" + html_row, "",
       page_form::unreadable, 0},
      {"a JSON object is the HTML page", head + R"({"stations":[]})", "", page_form::unreadable, 0},
      {"an HTML page", head + html_row, header + "#TITLE:A\nhttp://yp.example/sbin/a\n",
       page_form::html, 1},
      {"an HTML page without MP3", head + row("/sbin/a", "A", "AAC+"), "", page_form::html, 0},
      {"an HTML page without /sbin", head + "<html>moved</html>", "", page_form::unreadable, 0},
      {"/sbin in the header lines alone", "HTTP/1.0 200 OK\r\nX: /sbin\r\n\r\n<p>", "",
       page_form::html, 0},
      {"no empty line after the header lines: the HTML page",
       "HTTP/1.0 200 OK\r\n<stationlist>" + html_row, header + "#TITLE:A\nhttp://yp.example/sbin/a\n",
       page_form::html, 1},
      {"a zero byte ends the text before the JSON ends",
       head + "[{\"codec\":\"MP3\",\"name\":\"J\",\"url\":\"http://j/\"}\0]"s, "",
       page_form::unreadable, 0},
      {"an empty page", "", "", page_form::unreadable, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    page_reading reading;
    EXPECT_EQ(parsed_with_base(c.page, reading), c.lists);
    EXPECT_EQ(reading.form, c.form);
    EXPECT_EQ(reading.mp3_stations, c.mp3);
  }
}

// The fixtures of importers/radio/testdata, in the shapes of the directories' answers.
TEST(ShoutcastParsePage, FixturesOfEachForm) {
  const std::string dir = RADIO_TESTDATA_DIR;
  const std::string header = "#RADIO-STATIONS\n#NAME:Rock\n";
  const std::string tune_in = "http://yp.example/sbin/tunein-station.pls?id=";
  const struct {
    const char* file;
    // Some literals below are split, as in "\x9F" and "e", because a hex escape takes in every hex
    // digit that follows; written together, the e would become part of the escape.
    std::string lists;
    page_form form;
    // Counts stations, not entries: the first fixture has 6 MP3 stations but 4 entries, the JSON
    // one 8 and 6.
    int mp3;
  } cases[] = {
      {"directory-stationlist.page",
       header + "#TITLE:Smooth Jazz Florida - WSJF-DB\n" + tune_in + "1255771\n" +
           "#TITLE:Caf\xC3\xA9 \"Noir\" \xE2\x80\x94 Paris\n" + tune_in + "1461\n" +
           "#TITLE:Spaced Out \n" + tune_in + "7002\n" + "#TITLE:Upper Hex &#X41;\n" + tune_in +
           "88\n",
       page_form::xml, 6},
      {"directory-stationlist-latin1.page",
       header + "#TITLE:Caf\xC3\xA9 Cr\xC3\xA8me & Co\n" + tune_in + "501\n" +
           "#TITLE:Stra\xC3\x9F" + "e\n" + tune_in + "502\n",
       page_form::xml, 2},
      {"radio-browser-bytag.page",
       header + "#TITLE:Klassik am Abend\nhttp://klassik.example/stream.mp3\n" +
           "#TITLE:JazzFM \nhttps://jazz.example/live\n" +
           "#TITLE:Radio \xC3\x91" + "and\xC3\xBA\nhttp://nandu.example/a\n" +
           "#TITLE:Note \xC3\xA9 \xF0\x9F\x8E\xB5\nhttp://note.example/\n" +
           "#TITLE:Same Name\nhttp://same.example/1\n" + "#TITLE:#hashtag radio\nhttp://hash.example/\n",
       page_form::json, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string page = read_file(dir + "/" + c.file);
    ASSERT_FALSE(page.empty());
    page_reading reading;
    EXPECT_EQ(parsed_with_base(page, reading), c.lists);
    EXPECT_EQ(reading.form, c.form);
    EXPECT_EQ(reading.mp3_stations, c.mp3);
  }
}

// The real answers of the shared samples, where they are at hand.
TEST(ShoutcastParsePage, SharedSamplesOfBothForms) {
  const std::string dir = SHARED_SAMPLES_DIR;
  const std::string xml = read_file(dir + "/directory-xml-top500.xml");
  const std::string json = read_file(dir + "/radio-browser-topvote-5.json");
  if (xml.empty() || json.empty()) GTEST_SKIP() << "no samples in " << dir;
  // The samples are bare bodies; page_body needs the empty line at the end of this head to find
  // them.
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  page_reading reading;
  const std::string xml_lists = parsed_with_base(head + xml, reading);
  EXPECT_EQ(reading.form, page_form::xml);
  EXPECT_EQ(reading.mp3_stations, 6);
  EXPECT_TRUE(xml_lists.starts_with("#RADIO-STATIONS\n#NAME:Rock\n"
                                    "#TITLE:.977 The Hitz Channel-[SHOUTcast.com]\n"
                                    "http://yp.example/sbin/tunein-station.pls?id=9907\n"));
  EXPECT_TRUE(xml_lists.ends_with("#TITLE:The Alex Jones Show-[SHOUTcast.com]\n"
                                  "http://yp.example/sbin/tunein-station.pls?id=5516\n"));
  // `reading` is used again without a reset, which works because the parser clears it before
  // anything else.
  const std::string json_lists = parsed_with_base(head + json, reading);
  EXPECT_EQ(reading.form, page_form::json);
  EXPECT_EQ(reading.mp3_stations, 4);
  // These links are the stations' own and do not begin with the link base, which the parser hands
  // only to the XML and HTML readers.
  EXPECT_EQ(json_lists,
            "#RADIO-STATIONS\n#NAME:Rock\n#TITLE:MANGORADIO\n"
            "https://mangoradio.stream.laut.fm/mangoradio\n#TITLE:Dance Wave!\n"
            "https://dancewave.online/dance.mp3\n#TITLE:REYFM - #original\n"
            "https://reyfm.stream17.radiohost.de/reyfm-original_mp3-192?_art="
            "dD0xNzQ1NzIxODE3JmQ9NDBiZWZlZjZjNTc2MjBmMjNlZWM\n#TITLE:Classic Vinyl HD\n"
            "https://icecast.walmradio.com:8443/classic\n");
}

}  // namespace
