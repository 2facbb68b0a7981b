/*
 * Turns a small text of "name = value" lines into the URL pattern the genre pages are asked for
 * with and the text station links begin with. The caller fills in defaults first, and the file
 * then overwrites what its lines give. Reading gathers the whole file before parsing it line by
 * line; a page_url passes its check before it is stored, so the later key replacement does no
 * checking of its own. Problems travel as strings, where the empty string means none.
 */
#include "importers/radio/radio_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/handles.h"
#include "common/retry.h"
#include "importers/radio/directory_settings.h"

namespace {

constexpr std::string_view kScheme = "http://";
constexpr std::string_view kKeyMark = "%s";

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Shrinks the view without copying, so the result points into the caller's text. Text of blanks
// alone gives an empty view. A CR is no blank here, which is why the parser takes it off first.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// A setting's value holds no byte that would end up as a blank or control byte in a
// request line or a station link.
bool holds_blank_or_control(std::string_view value) {
  for (const char c : value) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control bytes. With
    // the cast, 0xE9 is 233 and passes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return true;
  }
  return false;
}

std::size_t count_key_marks(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = text.find(kKeyMark); at != std::string_view::npos;
       at = text.find(kKeyMark, at + kKeyMark.size())) {
    ++count;
  }
  return count;
}

}  // namespace

radio_settings default_radio_settings() {
  radio_settings settings;
  settings.link_base = directory_base_url();
  settings.page_url = settings.link_base + "/directory/index.phtml?s=%s&numresult=50";
  return settings;
}

std::string settings_file_path() {
  const char* given = std::getenv(kSettingsVariable);
  return given != nullptr && *given != '\0' ? given : default_settings_path();
}

std::string link_base_of(std::string_view page_url) {
  const std::size_t slash = page_url.find('/', kScheme.size());
  return std::string(page_url.substr(0, slash));
}

std::string page_url_problem(std::string_view url) {
  if (!url.starts_with(kScheme)) return "page_url does not begin with \"http://\"";
  if (holds_blank_or_control(url)) return "page_url holds a blank or control byte";
  const std::string_view rest = url.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::size_t colon = authority.find(':');
  if (authority.substr(0, colon).empty()) return "page_url names no host";
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    unsigned long value = 0;
    // Five digits at most keep value at or below 99999, so it cannot overflow. The length is
    // checked before the value, so "000080" is refused while "00080" is port 80.
    bool digits = !port.empty() && port.size() <= 5;
    for (const char c : port) {
      digits = digits && c >= '0' && c <= '9';
      if (digits) value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (!digits || value == 0 || value > 65535) {
      return "page_url names no port from 1 to 65535 after its host";
    }
  }
  const std::size_t marks = count_key_marks(url);
  if (marks == 0) return "page_url holds no %s";
  if (marks > 1) return "page_url holds more than one %s";
  // The genre key goes into the path, which the request asks for; in the host or the port
  // it would name another server.
  if (slash == std::string_view::npos || count_key_marks(rest.substr(slash)) != 1) {
    return "page_url holds its %s before the path";
  }
  return "";
}

std::string page_url_for(std::string_view page_url, std::string_view key) {
  std::string url(page_url);
  const std::size_t mark = url.find(kKeyMark);
  // The key goes in as it is, without percent-encoding, and a "%s" inside it is not replaced
  // again.
  if (mark != std::string::npos) url.replace(mark, kKeyMark.size(), key);
  return url;
}

std::string parse_radio_settings(std::string_view text, std::string_view file,
                                 radio_settings& settings) {
  bool link_base_given = false;
  bool page_url_given = false;
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without LF takes all that is left. Without this case npos + 1 would wrap to 0,
    // nothing would be removed and the loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto failed = [&](const std::string& reason) {
      return std::string(file) + ":" + std::to_string(line_number) + ": " + reason;
    };
    const std::string_view content = trimmed(line);
    if (content.empty() || content.front() == '#') continue;
    // The first '=' splits the line, so later ones, as in "?s=%s", stay in the value.
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) return failed("no \"=\": not a setting");
    const std::string_view name = trimmed(content.substr(0, equals));
    const std::string_view value = trimmed(content.substr(equals + 1));
    if (name == "page_url") {
      const std::string problem = page_url_problem(value);
      if (!problem.empty()) return failed(problem);
      settings.page_url = value;
      page_url_given = true;
    } else if (name == "link_base") {
      if (holds_blank_or_control(value)) return failed("link_base holds a blank or control byte");
      settings.link_base = value;
      link_base_given = true;
    } else {
      std::string shown;
      for (const char c : name.substr(0, 40)) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte >= 0x20 && byte < 0x7F ? c : '?';
      }
      return failed("unknown setting \"" + shown + "\" (page_url or link_base)");
    }
  }
  // Done after the loop, so the order of lines does not matter and the last page_url counts. The
  // flag, not an empty string, tells whether link_base was given, because an empty link_base is a
  // valid value.
  if (page_url_given && !link_base_given) settings.link_base = link_base_of(settings.page_url);
  return "";
}

settings_read read_radio_settings(const std::string& path, radio_settings& settings,
                                  std::string& problem) {
  auto failed = [&](int error) {
    problem = path + ": " + std::strerror(error);
    return settings_read::failed;
  };
  // Opened without waiting, so that a FIFO without a writer cannot hold the run at its open;
  // the reads then wait as for any file.
  const unique_fd fd(
      retry_on_eintr([&] { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }));
  if (fd.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return settings_read::none;
    return failed(errno);
  }
  const int flags = fcntl(fd.fd, F_GETFL);
  // F_SETFL replaces the status flags as a set, so the current ones are read first and O_NONBLOCK
  // alone is cleared.
  if (flags < 0 || fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return failed(errno);
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = retry_on_eintr([&] { return read(fd.fd, chunk, sizeof chunk); });
    if (n == 0) break;
    // A directory can be opened for reading and fails here instead, with EISDIR.
    if (n < 0) return failed(errno);
    text.append(chunk, static_cast<std::size_t>(n));
  }
  problem = parse_radio_settings(text, path, settings);
  if (!problem.empty()) return settings_read::failed;
  settings.file = path;
  return settings_read::read;
}
