#pragma once

// radio-browser's JSON station list: a body that begins, after blanks, with '['. It is read
// as JSON (RFC 8259, UTF-8) by nlohmann's JSON library; a text the library refuses (invalid
// UTF-8, a lone surrogate escape, NaN, a number beyond a double, bytes after the array) is
// no station list. Each object of the top-level array is a station, in order, other elements
// passed over, a key given twice counting with its last value. A station is an MP3 station
// when its "codec" is "MP3" in any case; its title is its "name"; its link is its
// "url_resolved" with the bytes up to 0x20 left out when that then begins with "http://" or
// "https://", else its "url" taken the same way, else none. A value that is no string counts
// as empty. The stations are gathered while the text is read, never as a tree of the whole
// text, so that a deep or large text takes no more than its stations.

#include <optional>
#include <string_view>
#include <vector>

#include "importers/radio/station_list.h"

// Returns true iff `body`, after blanks (space, tab, CR, LF), begins with '['.
bool is_json_station_list(std::string_view body);

// Returns the MP3 stations of the JSON list `body`, in order; none when `body` is no JSON
// text whose top level is an array.
std::optional<std::vector<listed_station>> read_json_station_list(std::string_view body);
