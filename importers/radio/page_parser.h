#pragma once

// The directory page parser: reads a stored directory page (the raw answer of a fetch),
// decides its form from its body (the bytes after the header lines' empty line; the page
// text ends at its first zero byte) and writes the genre's station list through
// importers/radio/station_list.h:
//
// - a body that is the station directory's XML station list (importers/radio/xml_station_list.h);
// - a body that begins with '[', radio-browser's JSON list (importers/radio/json_station_list.h),
//   or no station list at all when it is no JSON text;
// - anything else, the HTML directory page, walked from one fixed marker to the next without
//   parsing HTML: "/sbin" begins a link, which runs to the next '"'; "_scurl" lies in the tag
//   that encloses a title, which runs from the next '>' to the next '<'; "MP3" after the title
//   tag and before the next title marker makes an MP3 station. Its titles are converted from
//   Latin-1 to UTF-8, its links are the link base and the link from "/sbin" on.

#include <string>
#include <string_view>

#include "importers/radio/playlists_output.h"

// What a page was found to be.
enum class page_form {
  html,        // an HTML page holding "/sbin"
  xml,         // the XML station list
  json,        // a JSON array
  unreadable,  // a body that does not parse as JSON, or a page of no form radiofeed reads
};

// What a parse found on its page.
struct page_reading {
  page_form form = page_form::unreadable;
  int mp3_stations = 0;  // MP3 stations on the page, with entries or without
};

// Returns the body of the page text `text`: what follows its first empty line (LF LF or
// CR LF CR LF); empty when there is none.
std::string_view page_body(std::string_view text);

// Returns the station link for the link text at the start of `from`: `link_base` and the
// text up to the first '"', with every byte up to 0x20 left out, cut to 1023 bytes in all.
// Sets `stop` to the offset in `from` where the copy stopped.
std::string station_link(std::string_view from, std::string_view link_base, std::size_t& stop);

// Returns the title at the start of `from`, up to the first '<': bytes above 0x20 kept, a
// space kept only after a byte that is not a space, other bytes up to 0x20 dropped, at most
// 1023 bytes. Sets `stop` to the offset in `from` where the title ended.
std::string station_title(std::string_view from, std::size_t& stop);

// Writes the station list of the page file `page_path` for the genre `display_name` into
// `playlists`, counting the list and its entries there, every link of the HTML page and the
// XML list beginning with `link_base`; a page that is empty or without MP3 stations writes
// nothing at all. Sets `reading` to what the page was found to be. Returns 0, or -1 (having
// written nothing) with errno set for a null output or path (EINVAL), or a page file that
// cannot be sized, opened or read (the system's error). Failed writes to the output mark it
// failed, as playlists_put does.
int shoutcast_parse_page(playlists_output* playlists, std::string_view display_name,
                         const char* page_path, std::string_view link_base,
                         page_reading& reading);
