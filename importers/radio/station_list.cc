/*
 * Cleans the titles and links of a page's stations and writes them as one list into the playlists
 * output. For each station station_list_put_listed calls station_list_mp3 before station_list_put,
 * so the header stands ahead of the first entry. The writer carries the state between calls:
 * whether the header is out, and which title was written last.
 */
#include "importers/radio/station_list.h"

#include <vector>

namespace {

bool utf8_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence that `lead` begins, 1 for any other byte.
std::size_t sequence_length(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  if (byte >= 0xF0 && byte <= 0xF7) return 4;
  if (byte >= 0xE0) return 3;
  if (byte >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string station_title_text(std::string_view raw) {
  std::string title;
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    // Compared as unsigned, since UTF-8 bytes are negative where char is signed and would be
    // dropped. A tab or line break leaves no space behind: "A\tB" becomes "AB".
    if (byte > 0x20) {
      title += c;
    } else if (byte == 0x20 && !title.empty() && title.back() != ' ') {
      title += ' ';
    }
  }
  if (title.size() > kStationTextMax) {
    // Back to the start of a sequence that the cut would split; bytes that begin no sequence
    // (a title need not be UTF-8) are cut where they are.
    std::size_t cut = kStationTextMax;
    // title[cut] is the first byte to go; unless it is a continuation byte, the cut already falls
    // between sequences.
    if (utf8_continuation(title[cut])) {
      for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
        const char lead = title[cut - back];
        if (utf8_continuation(lead)) continue;
        // With 1022 ASCII bytes and then C3 A9, back is 1 and the sequence length 2, so the cut
        // moves from 1023 to 1022.
        if (sequence_length(lead) > back) cut -= back;
        break;
      }
    }
    title.resize(cut);
  }
  return title;
}

std::string station_link_text(std::string_view raw) {
  std::string link;
  for (const char c : raw) {
    if (link.size() == kStationTextMax) break;
    if (static_cast<unsigned char>(c) > 0x20) link += c;
  }
  return link;
}

void station_list_mp3(station_list_writer& writer) {
  ++writer.mp3_stations;
  if (writer.header_written) return;
  std::string header = "#RADIO-STATIONS\n#NAME:";
  header += writer.display_name;
  header += '\n';
  if (writer.page_path.find("temp") == std::string_view::npos) {
    header += "#FILE:";
    header += writer.page_path;
    header += '\n';
  }
  playlists_put(*writer.playlists, header);
  ++writer.playlists->lists;
  writer.header_written = true;
}

bool station_list_put(station_list_writer& writer, const std::string& title,
                      std::string_view link) {
  if (title.empty() || title == writer.previous_title) return false;
  if (link.empty() || link.front() == '#' || link.find_first_of("\r\n") != std::string_view::npos) {
    return false;
  }
  std::string title_line = "#TITLE:";
  title_line += title;
  title_line += '\n';
  playlists_put(*writer.playlists, title_line);
  std::string link_line(link);
  link_line += '\n';
  playlists_put(*writer.playlists, link_line);
  ++writer.playlists->stations;
  writer.previous_title = title.substr(0, kStationTextMax);
  return true;
}

void station_list_put_listed(station_list_writer& writer,
                             const std::vector<listed_station>& stations) {
  for (const listed_station& station : stations) {
    station_list_mp3(writer);
    // The station is already counted and the header written, so a page whose stations all lack
    // links still yields a named, empty list.
    if (!station.link) continue;
    station_list_put(writer, station_title_text(station.title), station_link_text(*station.link));
  }
}
