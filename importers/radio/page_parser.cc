#include "importers/radio/page_parser.h"

#include <cerrno>
#include <memory>
#include <optional>

#include "common/charset.h"
#include "common/file.h"
#include "importers/radio/json_station_list.h"
#include "importers/radio/station_list.h"
#include "importers/radio/xml_station_list.h"

namespace {

// Limits the link with its base URL, the title before its conversion, and the title remembered for
// comparison.
constexpr std::size_t kTextMax = 1023;
constexpr std::string_view kLinkMarker = "/sbin";
constexpr std::string_view kTitleMarker = "_scurl";
constexpr std::string_view kFormatMarker = "MP3";
constexpr std::size_t kReadChunk = 64 * 1024;

// Reads the whole page file: its size first, then every byte up to its end; only the
// bytes actually read count. The text ends at its first zero byte. None, with `error` set to
// the system's error number, when the file cannot be sized, opened or read.
std::optional<std::string> read_page(const char* path, int& error) {
  upnp_file_info info;
  if (upnp_file_stat(path, &info) != 0) {
    error = errno;
    return std::nullopt;
  }
  upnp_file_ptr file = upnp_file_open_read(path);
  if (!file) {
    error = errno;
    return std::nullopt;
  }
  std::string page;
  // The size is only a hint for the reservation; the loop below reads to the end of the file even
  // if that size is wrong.
  page.reserve(info.size > 0 ? static_cast<std::size_t>(info.size) : 0);
  char chunk[kReadChunk];
  for (;;) {
    const std::int64_t n = upnp_file_read(file.get(), chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      // Saved before the return releases `file`, which could change errno.
      error = errno;
      return std::nullopt;
    }
    page.append(chunk, static_cast<std::size_t>(n));
  }
  const std::size_t zero = page.find('\0');
  if (zero != std::string::npos) page.resize(zero);
  return page;
}

}  // namespace

std::string_view page_body(std::string_view text) {
  for (std::size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', at + 1)) {
    if ((at >= 1 && text[at - 1] == '\n') ||
        (at >= 3 && text[at - 1] == '\r' && text[at - 2] == '\n' && text[at - 3] == '\r')) {
      return text.substr(at + 1);
    }
  }
  return {};
}

std::string station_link(std::string_view from, std::string_view link_base, std::size_t& stop) {
  std::string link(link_base);
  if (link.size() > kTextMax) link.resize(kTextMax);
  std::size_t i = 0;
  for (; i < from.size() && from[i] != '"' && link.size() < kTextMax; ++i) {
    if (static_cast<unsigned char>(from[i]) > 0x20) link += from[i];
  }
  stop = i;
  return link;
}

std::string station_title(std::string_view from, std::size_t& stop) {
  std::string title;
  std::size_t i = 0;
  for (; i < from.size() && from[i] != '<' && title.size() < kTextMax; ++i) {
    // Without the cast, Latin-1 letters from 0x80 up would be negative where char is signed, and
    // would be dropped as control bytes.
    const unsigned char c = static_cast<unsigned char>(from[i]);
    if (c > 0x20) {
      title += static_cast<char>(c);
    } else if (c == 0x20 && !title.empty() && title.back() != ' ') {
      title += ' ';
    }
  }
  stop = i;
  return title;
}

namespace {

// Walks the HTML page `text` from marker to marker and writes its stations.
void parse_html(std::string_view text, std::string_view link_base, station_list_writer& writer) {
  std::size_t at = text.find(kLinkMarker);
  while (at != std::string_view::npos) {
    std::size_t stop = 0;
    const std::string link = station_link(text.substr(at), link_base, stop);
    const std::size_t title_marker = text.find(kTitleMarker, at + stop);
    if (title_marker == std::string_view::npos) break;
    std::size_t tag_end = text.find('>', title_marker);
    if (tag_end == std::string_view::npos) tag_end = text.size();

    const std::size_t format = text.find(kFormatMarker, tag_end);
    const std::size_t next_title = text.find(kTitleMarker, tag_end);
    const bool mp3 = format != std::string_view::npos &&
                     (next_title == std::string_view::npos || format < next_title);
    if (!mp3) {
      at = text.find(kLinkMarker, tag_end);
      continue;
    }

    const std::size_t title_start = tag_end < text.size() ? tag_end + 1 : text.size();
    const std::string title = station_title(text.substr(title_start), stop);
    at = text.find(kLinkMarker, title_start + stop);

    // The header comes at the page's first MP3 station, even one that then gives no entry.
    station_list_mp3(writer);
    const std::optional<std::string> converted = latin1_to_utf8(title.c_str());
    if (converted) station_list_put(writer, *converted, link);
  }
}

}  // namespace

int shoutcast_parse_page(playlists_output* playlists, std::string_view display_name,
                         const char* page_path, std::string_view link_base,
                         page_reading& reading) {
  reading = {};
  if (playlists == nullptr || page_path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  int error = 0;
  const std::optional<std::string> page = read_page(page_path, error);
  if (!page) {
    errno = error;
    return -1;
  }
  const std::string_view text(*page);
  const std::string_view body = page_body(text);

  station_list_writer writer;
  writer.playlists = playlists;
  writer.display_name = display_name;
  writer.page_path = page_path;
  if (is_xml_station_list(body)) {
    reading.form = page_form::xml;
    station_list_put_listed(writer, read_xml_station_list(body, link_base));
  } else if (is_json_station_list(body)) {
    // A body that begins as a JSON list but is no JSON text is no station list: it is not
    // walked as an HTML page either.
    if (const std::optional<std::vector<listed_station>> stations = read_json_station_list(body)) {
      reading.form = page_form::json;
      station_list_put_listed(writer, *stations);
    }
  } else {
    reading.form = text.find(kLinkMarker) != std::string_view::npos ? page_form::html
                                                                    : page_form::unreadable;
    parse_html(text, link_base, writer);
  }
  reading.mp3_stations = writer.mp3_stations;
  return 0;
}
