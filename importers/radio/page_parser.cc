/*
 * Turns a stored directory page into station list lines. The whole page is read into memory before
 * anything is written, so a page that cannot be read leaves the output untouched. One offset then
 * moves forward through the text from link to title to the next link; station_link and
 * station_title copy out the texts and report through `stop` how far they got, and the next search
 * starts there. The header waits for the first MP3 station.
 */
#include "importers/radio/page_parser.h"

#include <cerrno>
#include <memory>
#include <optional>

#include "common/charset.h"
#include "common/file.h"
#include "importers/radio/directory_settings.h"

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

std::string station_link(std::string_view from, std::size_t& stop) {
  std::string link = directory_base_url();
  if (link.size() > kTextMax) link.resize(kTextMax);
  std::size_t i = 0;
  for (; i < from.size() && from[i] != '"' && link.size() < kTextMax; ++i) {
    if (static_cast<unsigned char>(from[i]) > 0x20) link += from[i];
  }
  // Counts bytes of `from`, including the dropped ones: "/sbin/a b" followed by a quote stops at 9
  // although 8 bytes were copied.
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

int shoutcast_parse_page(playlists_output* playlists, std::string_view display_name,
                         const char* page_path) {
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
  // Looks at the whole path, directories included, not just the file name.
  const bool in_temp = std::string_view(page_path).find("temp") != std::string_view::npos;

  std::string previous_title;
  bool header_written = false;
  std::size_t at = text.find(kLinkMarker);
  while (at != std::string_view::npos) {
    std::size_t stop = 0;
    const std::string link = station_link(text.substr(at), stop);
    const std::size_t title_marker = text.find(kTitleMarker, at + stop);
    if (title_marker == std::string_view::npos) break;
    std::size_t tag_end = text.find('>', title_marker);
    // With the offset at the end of the text, the searches below find nothing and the loop ends.
    if (tag_end == std::string_view::npos) tag_end = text.size();

    const std::size_t format = text.find(kFormatMarker, tag_end);
    const std::size_t next_title = text.find(kTitleMarker, tag_end);
    // An "MP3" behind the next title marker belongs to a later station and must not count for this
    // one.
    const bool mp3 = format != std::string_view::npos &&
                     (next_title == std::string_view::npos || format < next_title);
    if (!mp3) {
      at = text.find(kLinkMarker, tag_end);
      continue;
    }

    const std::size_t title_start = tag_end < text.size() ? tag_end + 1 : text.size();
    const std::string title = station_title(text.substr(title_start), stop);
    // Has to move on before the `continue` below; otherwise a skipped title would be parsed again
    // without end.
    at = text.find(kLinkMarker, title_start + stop);

    if (!header_written) {
      std::string header = "#RADIO-STATIONS\n#NAME:";
      header += display_name;
      header += '\n';
      if (!in_temp) {
        header += "#FILE:";
        header += page_path;
        header += '\n';
      }
      playlists_put(*playlists, header);
      ++playlists->lists;
      header_written = true;
    }
    const std::optional<std::string> converted = latin1_to_utf8(title.c_str());
    // Compares with the last written title only, so A, B, A gives three entries. The first
    // comparison is with an empty string, which is why a page whose one station has an empty title
    // gets a header and no entry.
    if (!converted || *converted == previous_title) continue;
    std::string title_line = "#TITLE:";
    title_line += *converted;
    title_line += '\n';
    playlists_put(*playlists, title_line);
    std::string link_line = link;
    link_line += '\n';
    playlists_put(*playlists, link_line);
    ++playlists->stations;
    previous_title = converted->substr(0, kTextMax);
  }
  return 0;
}
