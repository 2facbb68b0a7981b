/*
 * Pins down how a directory page of radio stations is read, from the smallest step up: decoding
 * character references, reading the attributes of one tag, recognising a station list by its
 * opening, and turning the page into titles and links. Apart from the large-input test, the tests
 * are tables of inputs with expected results, and their checks do not stop at the first failing
 * row. They share no state. The final table goes through a helper that flattens the stations to
 * text lines, so that order, title and link are compared together.
 */
#include "importers/radio/xml_station_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// What is no valid reference must come back byte for byte; what is one becomes UTF-8, so 233
// (0xE9) gives C3 A9. The rows sit on the edges of the range: 0x10FFFF is accepted and 0x110000 is
// not, while 0xD800 and 57343 (0xDFFF) are the first and last surrogates. The twenty-digit number
// exceeds 64 bits and must not wrap round to a valid character.
TEST(DecodeXmlReferences, NamedAndNumericOnesOnly) {
  const struct {
    std::string text;
    std::string decoded;
  } cases[] = {
      {"Rock &amp; Roll", "Rock & Roll"},
      {"&lt;&gt;&apos;&quot;&amp;", "<>'\"&"},
      {"caf&#233;", "caf\xC3\xA9"},
      {"&#x41;&#x2014;&#x1F3B5;", "A\xE2\x80\x94\xF0\x9F\x8E\xB5"},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&#0065;", "A"},
      {"&#X41;", "&#X41;"},          // only a lower-case x makes a hexadecimal reference
      {"&#x110000;", "&#x110000;"},  // beyond Unicode
      {"&#xD800;&#57343;", "&#xD800;&#57343;"},  // surrogates
      {"&#0;&#x0;", "&#0;&#x0;"},
      {"&#;&#x;&#12a;", "&#;&#x;&#12a;"},
      {"&#99999999999999999999;", "&#99999999999999999999;"},
      {"&nbsp;&AMP;&amp", "&nbsp;&AMP;&amp"},
      {"a & b; &amp;", "a & b; &"},
      {"&&amp;", "&&"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_xml_references(c.text), c.decoded) << c.text;
}

// A peer chooses the bytes: a great many '&', or attributes, read in one pass.
TEST(ReadXmlStationList, ManyAmpersandsAndAttributesAreReadInOnePass) {
  // Searching for a ';' from each '&' to the end of this text would take about eight million
  // million steps.
  const std::string ampersands(4'000'000, '&');
  EXPECT_EQ(decode_xml_references(ampersands + ";"), ampersands + ";");
  // Only the last '&' belongs to a reference, and it decodes to one '&', so the count stays at two
  // million.
  EXPECT_EQ(decode_xml_references(std::string(2'000'000, '&') + "amp;"),
            std::string(2'000'000, '&'));
  std::string names;
  // The attributes that matter follow these 800,000 bytes, so finding the title shows that the
  // repeated bare name neither ends the tag nor hides later names.
  for (int i = 0; i < 400'000; ++i) names += " n";
  const std::string body =
      "<stationlist><station" + names + " name=\"A\" mt=\"audio/mpeg\" id=\"1\"/>";
  const std::vector<listed_station> stations = read_xml_station_list(body, "");
  // Stops the test here, because the next line would index an empty vector.
  ASSERT_EQ(stations.size(), 1u);
  EXPECT_EQ(stations[0].title, "A");
}

// A '>' inside quotes does not end the tag, blanks may surround the '=', and the first of two
// equal names wins. After b='it' the stray 's' adds no attribute. A value whose quote is never
// closed drops its attribute.
TEST(ReadXmlTag, AttributesAsXmlWritesThem) {
  const struct {
    std::string tag;  // from after the element's name
    std::vector<std::pair<std::string, std::string>> attributes;
    // True for both ">" and "/>". It is false when the text ends first, yet attributes completed
    // before that point are still returned, as in the last row.
    bool closed;
  } cases[] = {
      {" a=\"1\" b='2'>", {{"a", "1"}, {"b", "2"}}, true},
      {" a = \"x > y\"\tb\n=\r'it''s'/>", {{"a", "x > y"}, {"b", "it"}}, true},
      {" a=\"first\" a=\"second\">", {{"a", "first"}}, true},
      {" empty=\"\" bare other=plain>", {{"empty", ""}, {"bare", ""}, {"other", "plain"}}, true},
      {" a=\"never closed>", {}, false},
      {"/>", {}, true},
      {" a=\"1\"", {{"a", "1"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const xml_tag tag = read_xml_tag(c.tag, 0);
    // Plain pairs let one comparison cover number, order, names and values.
    std::vector<std::pair<std::string, std::string>> found;
    for (const xml_attribute& a : tag.attributes) found.emplace_back(a.name, a.value);
    EXPECT_EQ(found, c.attributes);
    EXPECT_EQ(tag.closed, c.closed);
  }
}

// Blanks, a byte order mark, comments and a single XML declaration may come before the list; a
// second declaration, a DOCTYPE or another element may not. The name is case-sensitive and must be
// complete, so a body ending right after "<stationlist" is refused.
TEST(IsXmlStationList, TheBodyMustOpenWithTheList) {
  const struct {
    std::string body;
    bool list;
  } cases[] = {
      {"<stationlist>", true},
      {"<stationlist/>", true},
      {"<stationlist\n>", true},
      {" \r\n\t<stationlist>", true},
      {"\xEF\xBB\xBF<stationlist>", true},
      {"\n\xEF\xBB\xBF<?xml version=\"1.0\"?><stationlist>", true},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a -->\n<!-- b --><stationlist>", true},
      {"<!-- first --><?xml version=\"1.0\"?><stationlist>", true},
      {"<stationlists>", false},
      {"<stationlist", false},
      {"<StationList>", false},
      {"<html><stationlist>", false},
      {"<?xml version=\"1.0\"?><?xml version=\"1.0\"?><stationlist>", false},
      {"<?xml version=\"1.0\"<stationlist>", false},
      {"<!-- never closed <stationlist>", false},
      {"<?xml-stylesheet href=\"a\"?><stationlist>", false},
      {"<!DOCTYPE stationlist><stationlist>", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_xml_station_list(c.body), c.list) << c.body;
}

// One line per station: its title, a tab and its link, or "-" for none.
std::vector<std::string> listed(std::string_view body) {
  std::vector<std::string> lines;
  for (const listed_station& s : read_xml_station_list(body, "http://yp.example")) {
    // A station without a usable id is still listed, and "-" cannot be mistaken for a link, which
    // starts with the address passed above.
    lines.push_back(s.title + "\t" + (s.link ? *s.link : "-"));
  }
  return lines;
}

TEST(ReadXmlStationList, StationsTitlesAndLinks) {
  // Rows without this element expect the same path, which is therefore also the default. Only the
  // first tune-in element counts: when it has no base, the default applies and not the second
  // one's base.
  const std::string tune_in = "<tunein base=\"/sbin/tunein-station.pls\"/>";
  // The id follows as written, so "0042" keeps its zeros.
  const std::string link = "http://yp.example/sbin/tunein-station.pls?id=";
  const struct {
    const char* what;
    // In the Latin-1 row the raw byte E9 and "&#233;" must both give C3 A9; decoding references
    // before converting would encode the second one twice. The media type is compared after
    // decoding, so "audio/&#109;peg" matches.
    std::string body;
    std::vector<std::string> stations;
  } cases[] = {
      {"MP3 stations only, in order",
       "<stationlist>" + tune_in +
           "<station name=\"A\" mt=\"audio/mpeg\" id=\"1\"/>"
           "<station name=\"B\" mt=\"audio/aacp\" id=\"2\"/>"
           "<station name=\"C\" mt=\"audio/mpeg\" id=\"3\"></station></stationlist>",
       {"A\t" + link + "1", "C\t" + link + "3"}},
      {"mt exactly audio/mpeg",
       "<stationlist><station name=\"A\" mt=\"Audio/MPEG\" id=\"1\"/>"
       "<station name=\"B\" mt=\" audio/mpeg\" id=\"2\"/><station name=\"C\" id=\"3\"/>"
       "<station name=\"D\" mt=\"audio/&#109;peg\" id=\"4\"/>",
       {"D\t" + link + "4"}},
      {"quotes, blanks, any order, the first of a name",
       "<stationlist><station id = '7' mt=\"audio/mpeg\" name='Say \"hi\" > go' name=\"No\"/>",
       {"Say \"hi\" > go\t" + link + "7"}},
      {"references in names, ids and the base",
       "<stationlist><tunein base=\"/sbin/t&amp;s.pls\"/><station name=\"Rock &amp; Roll "
       "&#233;&#X41;\" mt=\"audio/mpeg\" id=\"&#49;2\"/>",
       {"Rock & Roll \xC3\xA9&#X41;\thttp://yp.example/sbin/t&s.pls?id=12"}},
      {"odd and missing ids",
       "<stationlist><station name=\"A\" mt=\"audio/mpeg\" id=\"\"/>"
       "<station name=\"B\" mt=\"audio/mpeg\" id=\"-1\"/>"
       "<station name=\"C\" mt=\"audio/mpeg\" id=\"1 2\"/>"
       "<station name=\"D\" mt=\"audio/mpeg\"/>"
       "<station name=\"E\" mt=\"audio/mpeg\" id=\"0042\"/>",
       {"A\t-", "B\t-", "C\t-", "D\t-", "E\t" + link + "0042"}},
      {"no tune-in element, or one without a base",
       "<stationlist><tunein base-m3u=\"/sbin/x.m3u\"/><tunein base=\"/second\"/>"
       "<station name=\"A\" mt=\"audio/mpeg\" id=\"1\"/>",
       {"A\t" + link + "1"}},
      {"a tune-in element after the stations counts",
       "<stationlist><station name=\"A\" mt=\"audio/mpeg\" id=\"1\"/><tunein base=\"/late\"/>",
       {"A\thttp://yp.example/late?id=1"}},
      {"an empty base",
       "<stationlist><tunein base=\"\"/><station name=\"A\" mt=\"audio/mpeg\" id=\"1\"/>",
       {"A\thttp://yp.example?id=1"}},
      {"stations in comments are none",
       "<stationlist><!-- <station name=\"X\" mt=\"audio/mpeg\" id=\"9\"/> -->"
       "<station name=\"A\" mt=\"audio/mpeg\" id=\"1\"/><!-- <tunein base=\"/no\"/>",
       {"A\t" + link + "1"}},
      {"stations after the list's end and in other elements count",
       "<stationlist></stationlist><other><station name=\"A\" mt=\"audio/mpeg\" id=\"1\"/>",
       {"A\t" + link + "1"}},
      {"no name gives an empty title",
       "<stationlist><station mt=\"audio/mpeg\" id=\"1\"/>",
       {"\t" + link + "1"}},
      {"a tag the page ends inside is none",
       "<stationlist><station name=\"A\" mt=\"audio/mpeg\" id=\"1\"/><station name=\"B\" "
       "mt=\"audio/mpeg\" id=\"2\"",
       {"A\t" + link + "1"}},
      {"names as they stand otherwise: raw UTF-8 and raw Latin-1 bytes",
       "<stationlist><station name=\"Radio \xC3\x91\" mt=\"audio/mpeg\" id=\"1\"/>"
       "<station name=\"Caf\xE9\" mt=\"audio/mpeg\" id=\"2\"/>",
       {"Radio \xC3\x91\t" + link + "1", "Caf\xE9\t" + link + "2"}},
      {"a Latin-1 declaration converts names before references are decoded",
       "<?xml version=\"1.0\" encoding=\"LATIN-1\"?><stationlist>"
       "<station name=\"Caf\xE9 &#233;\" mt=\"audio/mpeg\" id=\"1\"/>",
       {"Caf\xC3\xA9 \xC3\xA9\t" + link + "1"}},
      {"ISO-8859-1 in any case",
       "<?xml version='1.0' encoding='iso-8859-1' ?><stationlist>"
       "<station name=\"\xDF\" mt=\"audio/mpeg\" id=\"1\"/>",
       {"\xC3\x9F\t" + link + "1"}},
      {"latin1",
       "<?xml encoding=\"latin1\"?><stationlist><station name=\"\xFF\" mt=\"audio/mpeg\" "
       "id=\"1\"/>",
       {"\xC3\xBF\t" + link + "1"}},
      {"another encoding keeps the bytes",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><stationlist>"
       "<station name=\"\xE9\" mt=\"audio/mpeg\" id=\"1\"/>",
       {"\xE9\t" + link + "1"}},
      {"no station list", "<html><station name=\"A\" mt=\"audio/mpeg\" id=\"1\"/>", {}},
      {"<stationlist> is no station",
       "<stationlist name=\"A\" mt=\"audio/mpeg\" id=\"1\"><stationx name=\"B\" "
       "mt=\"audio/mpeg\" id=\"2\"/>",
       {}},
  };
  // The description is printed on failure, since the bodies are long and differ in small details.
  for (const auto& c : cases) EXPECT_EQ(listed(c.body), c.stations) << c.what;
}

}  // namespace
