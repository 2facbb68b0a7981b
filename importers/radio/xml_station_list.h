#pragma once

// The station directory's XML station list: a body that begins, after blanks, an optional
// UTF-8 byte-order mark, an XML declaration and comments, with the element <stationlist>.
// Every <station> element outside comments is a station, in the list's order; its
// attributes are read as XML writes them (double or single quotes, a '>' inside quotes
// belonging to the value, blanks around '=', any order, the first of a repeated name
// counting). A station is an MP3 station when its "mt" is "audio/mpeg"; its title is its
// "name" (converted from Latin-1 first when the declaration names ISO-8859-1, latin1 or
// latin-1, in any case), its link the link base, the "base" of the list's first <tunein>
// ("/sbin/tunein-station.pls" without one), "?id=" and its "id", which must be digits.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "importers/radio/station_list.h"

// Returns true iff `body` is an XML station list.
bool is_xml_station_list(std::string_view body);

// Returns the MP3 stations of the XML station list `body`, in order; a station whose id is
// no digits has no link. `link_base` begins every link.
std::vector<listed_station> read_xml_station_list(std::string_view body,
                                                  std::string_view link_base);

// Returns `text` with XML's references decoded: "&lt;", "&gt;", "&amp;", "&apos;", "&quot;",
// and "&#" decimal ";" or "&#x" hexadecimal ";" for a character from 1 to 0x10FFFF outside
// D800-DFFF, as UTF-8. Every other '&' is kept with what follows it ("&#X41;", "&nbsp;").
std::string decode_xml_references(std::string_view text);

// One attribute of a tag, its value as the tag writes it (references not decoded).
struct xml_attribute {
  std::string_view name;
  std::string_view value;
};

// A tag's attributes and where the tag ends.
struct xml_tag {
  std::vector<xml_attribute> attributes;  // the first of each name, in order
  std::size_t end = 0;                    // the offset after the closing '>'
  bool closed = false;                    // a '>' outside quotes ends the tag
};

// Reads the attributes of the tag whose name ends at `at` in `text`, up to its '>', keeping
// those named in `wanted` (every one when it is empty).
xml_tag read_xml_tag(std::string_view text, std::size_t at,
                     std::initializer_list<std::string_view> wanted = {});

// Returns the value of the attribute `name` of `tag`, none when it has no such attribute.
const xml_attribute* find_xml_attribute(const xml_tag& tag, std::string_view name);
