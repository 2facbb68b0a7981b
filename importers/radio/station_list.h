#pragma once

// The station list of one page as every page form writes it into the temp playlists file:
// the list header "#RADIO-STATIONS\n#NAME:<display name>\n" (with "#FILE:<page path>\n"
// when the page file lies outside a "temp" folder) at the page's first MP3 station, then one
// "#TITLE:" line and one link line per station entry. A station gives no entry when its
// title is empty or the same as the title of the entry written last for the page, or when
// its link is empty, begins with '#' or holds a CR or LF (a line the playlists file would
// misread).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "importers/radio/playlists_output.h"

// The longest title and link kept, in bytes.
inline constexpr std::size_t kStationTextMax = 1023;

struct station_list_writer {
  playlists_output* playlists = nullptr;
  std::string_view display_name;
  std::string_view page_path;
  bool header_written = false;
  std::string previous_title;  // of the entry written last, cut to kStationTextMax bytes
  int mp3_stations = 0;        // MP3 stations met on the page
};

// A station of the XML or JSON list: its title as the list gives it (UTF-8, references and
// escapes decoded) and its link, none when the station can give no entry.
struct listed_station {
  std::string title;
  std::optional<std::string> link;
};

// Returns `raw` as a title: bytes above 0x20 kept, a space kept only after a byte that is
// not a space, every other byte left out; then cut to at most kStationTextMax bytes, never
// inside a UTF-8 sequence.
std::string station_title_text(std::string_view raw);

// Returns `raw` as a link: bytes up to 0x20 left out, cut to at most kStationTextMax bytes.
std::string station_link_text(std::string_view raw);

// Counts an MP3 station of the page and writes the list header before the first one.
void station_list_mp3(station_list_writer& writer);

// Writes the entry of `title` and `link` unless the rules above leave it out; returns true
// iff it was written. Writes the header first when it has not been written.
bool station_list_put(station_list_writer& writer, const std::string& title, std::string_view link);

// Writes the stations of an XML or JSON list, every one of them an MP3 station, with their
// titles and links taken by station_title_text and station_link_text.
void station_list_put_listed(station_list_writer& writer,
                             const std::vector<listed_station>& stations);
