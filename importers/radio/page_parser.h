#pragma once

// The directory page parser: walks a stored directory page (the raw answer of a fetch) from
// one fixed marker to the next, without parsing HTML, and writes the genre's station list:
// a header at the page's first MP3 station, then for every MP3 station a "#TITLE:" line
// (the title converted from Latin-1 to UTF-8) and a link line (the directory base URL and
// the link from "/sbin" on). Markers: "/sbin" begins a link, which runs to the next '"';
// "_scurl" lies in the tag that encloses a title, which runs from the next '>' to the next
// '<'; "MP3" after the title tag and before the next title marker makes an MP3 station.

#include <string>
#include <string_view>

#include "importers/radio/playlists_output.h"

// Returns the station link for the link text at the start of `from`: the directory base
// URL and the text up to the first '"', with every byte up to 0x20 left out, cut to 1023
// bytes in all. Sets `stop` to the offset in `from` where the copy stopped.
std::string station_link(std::string_view from, std::size_t& stop);

// Returns the title at the start of `from`, up to the first '<': bytes above 0x20 kept, a
// space kept only after a byte that is not a space, other bytes up to 0x20 dropped, at most
// 1023 bytes. Sets `stop` to the offset in `from` where the title ended.
std::string station_title(std::string_view from, std::size_t& stop);

// Writes the station list of the page file `page_path` for the genre `display_name` into
// `playlists`, counting the list and its entries there; a page that is empty or without MP3
// stations writes nothing at all. Returns 0, or -1 (having written nothing) with errno set
// for a null output or path (EINVAL), or a page file that cannot be sized, opened or read
// (the system's error). Failed writes to the output mark it failed, as playlists_put does.
int shoutcast_parse_page(playlists_output* playlists, std::string_view display_name,
                         const char* page_path);
