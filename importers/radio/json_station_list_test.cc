/*
 * Checks which stations the JSON reader keeps, with what titles and links, and which texts it
 * refuses outright. Most cases go through one helper that flattens a result into short lines, so a
 * table row can state its whole expectation as strings. The rows cover the choice of codec and
 * link, values of the wrong type, repeated and nested keys, and malformed JSON. A last test uses
 * extreme nesting to show that depth costs neither a crash nor a station.
 */
#include "importers/radio/json_station_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// One line per MP3 station: its title, a tab and its link, or "-" for none; "no list" when
// the body is none.
std::vector<std::string> listed(std::string_view body) {
  const std::optional<std::vector<listed_station>> stations = read_json_station_list(body);
  // Kept apart from an empty vector, which stands for a valid list without an MP3 station, as " [
  // ] \r\n" gives.
  if (!stations) return {"no list"};
  std::vector<std::string> lines;
  // The title goes in unescaped, so a tab or line feed decoded from the JSON shows up in the
  // expected line as it is.
  for (const listed_station& s : *stations)
    lines.push_back(s.title + "\t" + (s.link ? *s.link : "-"));
  return lines;
}

TEST(IsJsonStationList, TheBodyBeginsWithABracket) {
  EXPECT_TRUE(is_json_station_list("[]"));
  // Only the first byte after the blanks is looked at, so the unfinished "[1" passes here and
  // would fail only in the parser.
  EXPECT_TRUE(is_json_station_list(" \r\n\t[1"));
  EXPECT_FALSE(is_json_station_list("{\"name\":1}"));
  // A UTF-8 byte order mark is no blank, so a body that starts with one is not taken for a list.
  EXPECT_FALSE(is_json_station_list("\xEF\xBB\xBF[]"));
  // The form feed is blank to isspace but not to JSON.
  EXPECT_FALSE(is_json_station_list("\f[]"));
  EXPECT_FALSE(is_json_station_list(""));
}

TEST(ReadJsonStationList, StationsTitlesAndLinks) {
  const struct {
    const char* what;
    std::string body;
    // Many of the malformed rows hold a complete MP3 station before the error and still expect "no
    // list", which pins down that no partial result is returned. The two number rows mark a
    // boundary: an integer of 30 digits exceeds 64 bits but still fits a double, while 1e400 does
    // not and refuses the text.
    std::vector<std::string> stations;
  } cases[] = {
      {"MP3 in any case, in order",
       R"([{"name":"A","codec":"MP3","url":"http://a/"},{"name":"B","codec":"AAC","url":"http://b/"},)"
       R"({"name":"C","codec":"mp3","url":"http://c/"},{"name":"D","codec":"Mp3","url":"http://d/"},)"
       R"({"name":"E","codec":"MP3 ","url":"http://e/"},{"name":"F","codec":"UNKNOWN","url":"http://f/"}])",
       {"A\thttp://a/", "C\thttp://c/", "D\thttp://d/"}},
      {"url_resolved first, when it is an http:// or https:// URL",
       R"([{"codec":"MP3","name":"A","url_resolved":"https://r/","url":"http://u/"},)"
       R"({"codec":"MP3","name":"B","url_resolved":"","url":"http://u/b"},)"
       R"({"codec":"MP3","name":"C","url_resolved":"ftp://r/","url":"https://u/c"},)"
       R"({"codec":"MP3","name":"D","url_resolved":"HTTP://r/","url":"mms://u/"},)"
       R"({"codec":"MP3","name":"E","url_resolved":" \n http://r/e \t","url":"http://u/"},)"
       R"({"codec":"MP3","name":"F"}])",
       {"A\thttps://r/", "B\thttp://u/b", "C\thttps://u/c", "D\t-", "E\thttp://r/e", "F\t-"}},
      {"values that are no strings count as empty",
       R"([{"codec":"MP3","name":5,"url":"http://a/"},{"codec":["MP3"],"name":"B","url":"http://b/"},)"
       R"({"codec":"MP3","name":"C","url_resolved":{"x":"http://r/"},"url":"http://c/"},)"
       R"({"codec":"MP3","name":"D","url":null}])",
       {"\thttp://a/", "C\thttp://c/", "D\t-"}},
      {"a key given twice counts with its last value",
       R"([{"codec":"MP3","name":"First","name":"Last","url":"http://a/","url":7},)"
       R"({"codec":"MP3","codec":"AAC","name":"B","url":"http://b/"}])",
       {"Last\t-"}},
      {"escapes decoded, surrogate pairs to UTF-8",
       R"([{"codec":"MP3","name":"Caf\u00e9 \"Q\" \\ \/ \ud83c\udfb5\t\n","url":"http://a\/b"}])",
       {"Caf\xC3\xA9 \"Q\" \\ / \xF0\x9F\x8E\xB5\t\n\thttp://a/b"}},
      {"raw UTF-8 names and names beginning with # or blanks",
       "[{\"codec\":\"MP3\",\"name\":\"  #1 R\xC3\xA1\x64io\",\"url\":\"http://a/\"}]",
       {"  #1 R\xC3\xA1\x64io\thttp://a/"}},
      {"keys of nested objects do not count",
       R"([{"codec":"AAC","extra":{"codec":"MP3","name":"X"},"name":"A","url":"http://a/"},)"
       R"({"codec":"MP3","list":[{"name":"Y"}],"name":"B","url":"http://b/"}])",
       {"B\thttp://b/"}},
      {"elements that are no objects are passed over",
       R"([1,"MP3",null,[{"codec":"MP3","name":"N","url":"http://n/"}],{"codec":"MP3","name":"A","url":"http://a/"},true])",
       {"A\thttp://a/"}},
      {"an empty list", " [ ] \r\n", {}},
      {"blanks around",
       "\n [{\"codec\":\"MP3\",\"name\":\"A\",\"url\":\"http://a/\"}]\t\n",
       {"A\thttp://a/"}},
      {"truncated",
       R"([{"codec":"MP3","name":"A","url":"http://a/"},{"codec":"MP3","na)",
       {"no list"}},
      {"an unclosed array", R"([{"codec":"MP3","name":"A","url":"http://a/"})", {"no list"}},
      {"trailing bytes", R"([{"codec":"MP3","name":"A","url":"http://a/"}] x)", {"no list"}},
      {"two arrays", "[][]", {"no list"}},
      {"invalid UTF-8",
       "[{\"codec\":\"MP3\",\"name\":\"Caf\xE9\",\"url\":\"http://a/\"}]",
       {"no list"}},
      {"an overlong form",
       "[{\"codec\":\"MP3\",\"name\":\"\xC0\xAF\",\"url\":\"http://a/\"}]",
       {"no list"}},
      {"a lone high surrogate",
       R"([{"codec":"MP3","name":"\ud83c","url":"http://a/"}])",
       {"no list"}},
      {"a lone low surrogate",
       R"([{"codec":"MP3","name":"\udfb5x","url":"http://a/"}])",
       {"no list"}},
      {"NaN", R"([{"codec":"MP3","name":"A","url":"http://a/","bitrate":NaN}])", {"no list"}},
      {"a number beyond a double", R"([{"codec":"MP3","name":"A","geo_lat":1e400}])", {"no list"}},
      {"a large integer is still a number",
       R"([{"codec":"MP3","name":"A","votes":123456789012345678901234567890,"url":"http://a/"}])",
       {"A\thttp://a/"}},
      {"a control byte inside a string",
       "[{\"codec\":\"MP3\",\"name\":\"A\x01\",\"url\":\"http://a/\"}]",
       {"no list"}},
      {"single quotes", "[{'codec':'MP3'}]", {"no list"}},
      {"a trailing comma", R"([{"codec":"MP3","name":"A","url":"http://a/"},])", {"no list"}},
      {"comments", "[/* c */]", {"no list"}},
      {"an object at the top", R"({"codec":"MP3","name":"A","url":"http://a/"})", {"no list"}},
  };
  // Each row is an independent check that prints its description on failure, and the later rows
  // still run.
  for (const auto& c : cases) EXPECT_EQ(listed(c.body), c.stations) << c.what;
}

// Nesting far deeper than any answer holds is read without recursion and passed over.
TEST(ReadJsonStationList, DeepNestingIsPassedOver) {
  const std::size_t depth = 1'000'000;
  std::string body = "[{\"codec\":\"MP3\",\"name\":\"A\",\"url\":\"http://a/\"},";
  // The nested arrays are the second element of the list and the final "]" closes the list itself,
  // so the text is valid and the station before them must survive.
  body += std::string(depth, '[') + std::string(depth, ']') + "]";
  EXPECT_EQ(listed(body), std::vector<std::string>{"A\thttp://a/"});
  // The opening bracket passes the first check, but the text ends with a million arrays open, so
  // the parser reports an error.
  EXPECT_EQ(listed(std::string(depth, '[')), std::vector<std::string>{"no list"});
}

}  // namespace
