#include "importers/radio/page_fetch.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "common/file.h"
#include "common/handles.h"
#include "common/log.h"
#include "common/log_radiofeed.h"
#include "common/behaviour.h"
#include "common/stop_request.h"
#include "importers/radio/directory_settings.h"
#include "importers/radio/genre_table.h"
#include "importers/radio/page_parser.h"

namespace {

constexpr std::string_view kScheme = "http://";
// Large enough that a page of megabytes takes few receives within the time limit.
constexpr std::size_t kReceiveChunk = 64 * 1024;

struct host_port {
  std::string host;
  unsigned short port = 80;
  bool port_given = false;  // the URL names a port after a ':'
};

// Reads the host and the port after "http://": the host ends at the first ':' or '/', the
// port is the number after a ':' (read again at each further ':' before the '/').
host_port parse_host_port(std::string_view rest) {
  host_port out;
  std::size_t host_end = std::string_view::npos;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == ':') {
      if (host_end == std::string_view::npos) host_end = i;
      out.port_given = true;
      unsigned long port = 0;
      for (std::size_t j = i + 1; j < rest.size() && rest[j] >= '0' && rest[j] <= '9'; ++j) {
        port = port * 10 + static_cast<unsigned long>(rest[j] - '0');
        port &= 0xFFFFFFFFul;
      }
      out.port = static_cast<unsigned short>(port);
    } else if (rest[i] == '/') {
      if (host_end == std::string_view::npos) host_end = i;
      break;
    }
  }
  out.host = std::string(rest.substr(0, host_end));
  return out;
}

using steady = std::chrono::steady_clock;

constexpr std::string_view kStatusPrefix = "HTTP/";

// The milliseconds left until `deadline`, rounded up; 0 once it has passed.
int ms_left(steady::time_point deadline) {
  const steady::duration left = deadline - steady::now();
  if (left <= steady::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// How a wait on a socket ended.
enum class wait_result { ready, time_up, stopped, failed };

// The longest one poll of a wait lasts: a stop signal that comes just before poll is called
// (or is taken by another thread) ends the wait this soon; one that interrupts poll ends it
// at once.
constexpr int kStopLookMs = 200;

// Waits until `fd` is ready for `events` (or has an error or hang-up to report, which the
// next call on it then returns). Returns time_up when the deadline passed first, stopped
// when a stop was requested, failed (errno set) when poll failed.
wait_result ready_by(int fd, short events, steady::time_point deadline) {
  for (;;) {
    if (stop_signal() != 0) return wait_result::stopped;
    const int left = ms_left(deadline);
    if (left == 0) return wait_result::time_up;
    pollfd wait{fd, events, 0};
    const int ready = poll(&wait, 1, std::min(left, kStopLookMs));
    if (ready > 0) return wait_result::ready;
    if (ready < 0 && errno != EINTR) return wait_result::failed;
  }
}

// Sets `why` to the failure of the connection to `target` that `wait` or the error number
// `error` tells of: the time limit, a refusal, or another failure.
void connection_failed(fetch_result& why, const host_port& target, wait_result wait, int error) {
  why.host = target.host;
  why.port = target.port;
  if (wait == wait_result::time_up) {
    why.failure = fetch_failure::time_limit;
    why.limit_ms = net_timeout_ms();
  } else if (wait == wait_result::stopped) {
    why.failure = fetch_failure::stopped;
  } else if (error == ECONNREFUSED) {
    why.failure = fetch_failure::refused;
  } else {
    why.failure = fetch_failure::connection;
    why.error = error;
  }
}

// Connects the non-blocking socket `fd` to `address` by the deadline. Returns ready, or
// time_up, or stopped, or failed with `error` set.
wait_result connect_by(int fd, const sockaddr* address, socklen_t length,
                       steady::time_point deadline, int& error) {
  if (connect(fd, address, length) == 0) return wait_result::ready;
  error = errno;
  if (error != EINPROGRESS && error != EINTR) return wait_result::failed;
  const wait_result wait = ready_by(fd, POLLOUT, deadline);
  error = errno;
  if (wait != wait_result::ready) return wait;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
    error = errno;
    return wait_result::failed;
  }
  return error == 0 ? wait_result::ready : wait_result::failed;
}

// Sends all of `bytes` on the non-blocking socket `fd` by the deadline. Returns ready, or
// time_up, or stopped, or failed with `error` set.
wait_result send_by(int fd, std::string_view bytes, steady::time_point deadline, int& error) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const wait_result wait = ready_by(fd, POLLOUT, deadline);
    if (wait != wait_result::ready) {
      error = errno;
      return wait;
    }
    const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      error = errno;
      return wait_result::failed;
    }
  }
  return wait_result::ready;
}

// The name of a Content-Length header line, in lower case, with its colon.
constexpr std::string_view kLengthName = "content-length:";
// Where a header line stands (answer_check::header_step): below kLengthName.size() the
// number of bytes of the name matched so far, then one of these.
constexpr int kValueLead = 100;    // blanks before the value's digits
constexpr int kValueDigits = 101;  // the digits
constexpr int kValueTrail = 102;   // blanks after them
constexpr int kValueCr = 103;      // a CR, which only the line feed may follow
constexpr int kOtherLine = 104;    // a line of another name, read to its end
constexpr int kBadValue = 105;     // a Content-Length value that is no number
// Bytes kept of the first line: one more than are shown, so that the CR before the line feed
// of a line of exactly the shown length is not taken for a byte of the line.
constexpr std::size_t kFirstLineKept = kShownLineBytes + 1;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Takes one byte of a header line other than its line feed.
void header_byte(answer_check& check, char c) {
  int& step = check.header_step;
  if (step < static_cast<int>(kLengthName.size())) {
    if (ascii_lower(c) != kLengthName[static_cast<std::size_t>(step)]) {
      step = kOtherLine;
    } else if (++step == static_cast<int>(kLengthName.size())) {
      step = kValueLead;
    }
    return;
  }
  const bool digit = c >= '0' && c <= '9';
  switch (step) {
    case kValueLead:
    case kValueDigits:
      if (digit) {
        step = kValueDigits;
        check.value_digits = true;
        const auto d = static_cast<std::uint64_t>(c - '0');
        constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
        check.value = check.value > (kMost - d) / 10 ? kMost : check.value * 10 + d;
      } else if (is_blank(c)) {
        if (step == kValueDigits) step = kValueTrail;
      } else {
        step = c == '\r' ? kValueCr : kBadValue;
      }
      break;
    case kValueTrail:
      if (!is_blank(c)) step = c == '\r' ? kValueCr : kBadValue;
      break;
    case kValueCr:
      step = kBadValue;
      break;
    default:  // kOtherLine, kBadValue: nothing more to learn from the line
      break;
  }
}

// Ends the header line being read at its line feed: a Content-Length line gives its value.
void end_header_line(answer_check& check) {
  const int step = check.header_step;
  if (step >= kValueLead && step <= kValueCr) {
    if (!check.value_digits || (check.length && *check.length != check.value)) {
      check.length_unusable = true;
    } else {
      check.length = check.value;
    }
  } else if (step == kBadValue) {
    check.length_unusable = true;
  }
  check.header_step = 0;
  check.value_digits = false;
  check.value = 0;
}

// Says what a page without an MP3 station held: a list of a form radiofeed reads, or none.
void log_empty_page(std::string_view key, page_form form) {
  const int length = static_cast<int>(key.size());
  if (form != page_form::unreadable) {
    if (upnp_log_check(LOG_PLUGIN, LOG_LEVEL_INFO)) {
      upnp_log_text(LOG_LEVEL_LINE, "LOG_PLUGIN:shoutcast: %.*s: the page lists no MP3 station",
                    length, key.data());
    }
    return;
  }
  const std::string text = std::string(key) + ": the page is no station list radiofeed can read";
  if (upnp_log_check(LOG_PLUGIN, LOG_LEVEL_INFO)) {
    upnp_log_text(LOG_LEVEL_LINE, "LOG_PLUGIN:shoutcast: %s", text.c_str());
  }
  upnp_log_echo_notice(text.c_str());
}

}  // namespace

void status_line_feed(status_line_check& check, std::string_view bytes) {
  for (const char c : bytes) {
    if (check.decided) return;
    bool matches = false;
    switch (check.step) {
      case 0: case 1: case 2: case 3: case 4:  // "HTTP/"
        matches = c == kStatusPrefix[static_cast<std::size_t>(check.step)];
        break;
      case 5: case 7:  // the version's digits
        matches = c >= '0' && c <= '9';
        break;
      case 6:
        matches = c == '.';
        break;
      case 8:  // the first space
        matches = c == ' ';
        break;
      case 9:  // more spaces, or the code's first digit
        if (c == ' ') continue;
        matches = c == '2';
        break;
      case 10: case 11:  // "00"
        matches = c == '0';
        break;
      default:  // after the three digits of the code
        check.decided = true;
        check.success = c == ' ' || c == '\r' || c == '\n';
        continue;
    }
    if (matches) {
      ++check.step;
    } else {
      check.decided = true;
      check.success = false;
    }
  }
}

bool status_line_succeeded(const status_line_check& check) {
  return check.decided ? check.success : check.step == 12;
}

bool answer_reports_success(std::string_view answer) {
  status_line_check check;
  status_line_feed(check, answer);
  return status_line_succeeded(check);
}

std::string shown_line(std::string_view line) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : line.substr(0, kShownLineBytes)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E) {
      shown += c;
    } else {
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 0xF];
    }
  }
  return shown;
}

std::string fetch_failure_text(const fetch_result& result) {
  const std::string peer = result.host + ":" + std::to_string(result.port);
  switch (result.failure) {
    case fetch_failure::none:
      return "";
    case fetch_failure::bad_url:
      return "no http:// URL: " + result.url;
    case fetch_failure::lookup:
      return "name lookup failed for " + result.host;
    case fetch_failure::refused:
      return "connection to " + peer + " refused";
    case fetch_failure::connection:
      return "connection to " + peer + " failed: " + std::strerror(result.error);
    case fetch_failure::time_limit:
      return "no answer within " + std::to_string(result.limit_ms) + " ms";
    case fetch_failure::stopped:
      return "stopped by a signal";
    case fetch_failure::too_large:
      return "answer over 16 MiB";
    case fetch_failure::status:
      return "answered \"" + shown_line(result.status_line) + "\"";
    case fetch_failure::bad_length:
      return "unusable Content-Length";
    case fetch_failure::empty:
      return "empty answer";
    case fetch_failure::cut_short:
      return "answer cut short (" + std::to_string(result.got) + " of " +
             std::to_string(result.length) + " bytes)";
    case fetch_failure::page_file:
      return "page file " + result.path + ": " + std::strerror(result.error);
    case fetch_failure::not_followed:
      return "moved to " + shown_line(result.location) + ", which radiofeed does not follow";
    case fetch_failure::redirects: {
      // Appended piece by piece: g++ 12 sees an overlap that is not there in the sum of a
      // literal and a temporary on 32-bit targets.
      std::string text = "more than ";
      text += std::to_string(kMaxRedirects);
      text += " redirects";
      return text;
    }
  }
  return "";
}

void answer_feed(answer_check& check, std::string_view bytes) {
  status_line_feed(check.status, bytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (check.in_body) {
      // Past the header lines every byte is body.
      check.body += bytes.size() - i;
      check.total += bytes.size() - i;
      return;
    }
    const char c = bytes[i];
    ++check.total;
    if (check.head.size() < kHeadKept) check.head += c;
    if (!check.first_line_ended) {
      if (c == '\n') {
        check.first_line_ended = true;
      } else if (check.first_line.size() < kFirstLineKept) {
        check.first_line += c;
      }
    } else if (c == '\n') {
      end_header_line(check);
    } else {
      header_byte(check, c);
    }
    // The first empty line ends the header lines: CR LF CR LF or LF LF.
    if (c == '\n' && (check.last[2] == '\n' ||
                      (check.last[2] == '\r' && check.last[1] == '\n' && check.last[0] == '\r'))) {
      check.in_body = true;
    }
    check.last[0] = check.last[1];
    check.last[1] = check.last[2];
    check.last[2] = c;
  }
}

namespace {

// Returns true iff the status line has failed and the bytes it is shown by have come.
bool status_failed(const answer_check& check) {
  const bool line_kept = check.first_line_ended || check.first_line.size() >= kFirstLineKept;
  return check.status.decided && !check.status.success && line_kept;
}

// Returns true iff the answer is a redirect that may be followed.
bool is_redirect(const answer_check& check) {
  return status_failed(check) && redirect_code(check.first_line) != 0;
}

}  // namespace

bool answer_refused(const answer_check& check) {
  // A redirect is read up to the end of its header lines, which hold its Location.
  if (is_redirect(check)) return check.in_body || check.head.size() >= kHeadKept;
  return status_failed(check) || check.length_unusable;
}

int redirect_code(std::string_view line) {
  std::size_t at = kStatusPrefix.size();
  if (!line.starts_with(kStatusPrefix) || line.size() < at + 4) return 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(line[at]) || line[at + 1] != '.' || !digit(line[at + 2]) || line[at + 3] != ' ') {
    return 0;
  }
  at += 3;
  while (at < line.size() && line[at] == ' ') ++at;
  if (line.size() < at + 3 || !digit(line[at]) || !digit(line[at + 1]) || !digit(line[at + 2])) {
    return 0;
  }
  if (line.size() > at + 3 && line[at + 3] != ' ' && line[at + 3] != '\r') return 0;
  const int code = (line[at] - '0') * 100 + (line[at + 1] - '0') * 10 + (line[at + 2] - '0');
  switch (code) {
    case 301: case 302: case 303: case 307: case 308:
      return code;
    default:
      return 0;
  }
}

std::optional<std::string> location_of(std::string_view head) {
  static constexpr std::string_view kName = "location:";
  std::size_t at = head.find('\n');  // past the status line
  while (at != std::string_view::npos) {
    const std::size_t start = at + 1;
    const std::size_t end = head.find('\n', start);
    if (end == std::string_view::npos) break;  // a line the answer ended inside
    std::string_view line = head.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the end of the header lines
    bool named = line.size() >= kName.size();
    for (std::size_t i = 0; named && i < kName.size(); ++i) {
      named = ascii_lower(line[i]) == kName[i];
    }
    if (named) {
      std::string_view value = line.substr(kName.size());
      while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
      while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
      return std::string(value);
    }
    at = end;
  }
  return std::nullopt;
}

std::optional<std::string> redirect_target(std::string_view url, std::string_view location) {
  // A peer chooses the location: none of its bytes may end up as a blank or control byte in
  // the next request line.
  for (const char c : location) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return std::nullopt;
  }
  if (location.starts_with(kScheme)) return std::string(location);
  if (!location.starts_with('/') || !url.starts_with(kScheme)) return std::nullopt;
  const host_port from = parse_host_port(url.substr(kScheme.size()));
  std::string target(kScheme);
  target += from.host;
  if (from.port_given) {
    target += ':';
    target += std::to_string(from.port);
  }
  target += location;
  return target;
}

fetch_result answer_judgement(const answer_check& check) {
  fetch_result result;
  if (check.total == 0) {
    result.failure = fetch_failure::empty;
  } else if (!status_line_succeeded(check.status)) {
    result.failure = fetch_failure::status;
    result.status_line = check.first_line;
    if (result.status_line.size() > kShownLineBytes) {
      result.status_line.resize(kShownLineBytes);
    } else if (check.first_line_ended && !result.status_line.empty() &&
               result.status_line.back() == '\r') {
      result.status_line.pop_back();
    }
  } else if (check.length_unusable) {
    result.failure = fetch_failure::bad_length;
  } else if (check.length && check.body < *check.length) {
    result.failure = fetch_failure::cut_short;
    result.got = check.body;
    result.length = *check.length;
  } else if (check.body == 0) {
    result.failure = fetch_failure::empty;
  }
  return result;
}

std::string genre_page_url(const radio_settings& settings, std::size_t position) {
  return page_url_for(settings.page_url, kGenreTable[position].key);
}

std::string http_request(std::string_view url) {
  const std::string_view rest = url.starts_with(kScheme) ? url.substr(kScheme.size()) : url;
  const host_port target = parse_host_port(rest);
  // The path starts after the first '/' from the ninth character on: past the scheme and
  // the host's first character.
  const std::size_t slash = url.size() > 8 ? url.find('/', 8) : std::string_view::npos;
  const std::string_view path =
      slash == std::string_view::npos ? std::string_view() : url.substr(slash + 1);
  std::string request = "GET /";
  request += path;
  request += " HTTP/1.0\r\nHost: ";
  request += target.host;
  if (target.port_given) {
    request += ':';
    request += std::to_string(target.port);
  }
  request += "\r\nUser-Agent: radiofeed/";
  request += kVersion;
  request += "\r\nAccept: */*\r\nConnection: Close\r\n\r\n";
  return request;
}

int http_connect(const char* url, std::chrono::steady_clock::time_point deadline,
                 fetch_result& why) {
  if (url == nullptr || std::strncmp(url, kScheme.data(), kScheme.size()) != 0) {
    why.failure = fetch_failure::bad_url;
    why.url = url != nullptr ? url : "";
    return -1;
  }
  const host_port target = parse_host_port(std::string_view(url).substr(kScheme.size()));

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (getaddrinfo(target.host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    why.failure = fetch_failure::lookup;
    why.host = target.host;
    return -1;
  }
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  freeaddrinfo(found);
  address.sin_port = htons(target.port);

  unique_fd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
  if (sock.fd < 0) {
    connection_failed(why, target, wait_result::failed, errno);
    return -1;
  }
  int error = 0;
  const wait_result connected = connect_by(sock.fd, reinterpret_cast<const sockaddr*>(&address),
                                           sizeof address, deadline, error);
  if (connected != wait_result::ready) {
    connection_failed(why, target, connected, error);
    return -1;
  }
  return sock.release();
}

namespace {

// One request of a fetch and its answer: none for a page written whole to the stream, a
// redirect to follow (`next` set), or what failed.
fetch_result fetch_once(const std::string& url, std::FILE* stream, steady::time_point deadline,
                        std::optional<std::string>& next) {
  fetch_result result;
  next.reset();
  unique_fd sock(http_connect(url.c_str(), deadline, result));
  if (sock.fd < 0) return result;
  const host_port target = parse_host_port(std::string_view(url).substr(kScheme.size()));
  const std::string request = http_request(url);

  int error = 0;
  wait_result wait = send_by(sock.fd, request, deadline, error);
  bool failed = wait != wait_result::ready;
  if (failed) connection_failed(result, target, wait, error);
  answer_check answer;
  bool refused = false;
  // Bytes go to the stream once the status line has reported success, so that a redirect
  // or an error page never reaches it; until then they wait here.
  std::string waiting;
  bool writing = false;
  auto write = [&](std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size()) return true;
    result.failure = fetch_failure::page_file;
    result.error = errno;
    return false;
  };
  char chunk[kReceiveChunk];
  while (!failed && !refused) {
    wait = ready_by(sock.fd, POLLIN, deadline);
    if (wait != wait_result::ready) {
      connection_failed(result, target, wait, errno);
      failed = true;
      break;
    }
    const ssize_t n = recv(sock.fd, chunk, sizeof chunk, 0);
    if (n == 0) break;  // the peer closed: the answer is complete
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      connection_failed(result, target, wait_result::failed, errno);  // a failed receive
      failed = true;
      break;
    }
    const std::string_view received(chunk, static_cast<std::size_t>(n));
    answer_feed(answer, received);
    if (answer.total > kMaxAnswerBytes) {
      result.failure = fetch_failure::too_large;
      failed = true;
    } else if (answer_refused(answer)) {
      // An error page, a redirect, or header lines that make it none: no need to wait for
      // the rest.
      refused = true;
    } else if (writing) {
      failed = !write(received);
    } else {
      waiting += received;
      if (answer.status.decided && answer.status.success) {
        writing = true;
        failed = !write(waiting);
        waiting.clear();
      }
    }
  }
  shutdown(sock.fd, SHUT_RDWR);
  if (failed) return result;
  if (is_redirect(answer)) {
    const std::optional<std::string> location = location_of(answer.head);
    // A redirect that names no place is an answer like any other that is no page.
    if (!location || location->empty()) return answer_judgement(answer);
    next = redirect_target(url, *location);
    if (!next) {
      result.failure = fetch_failure::not_followed;
      result.location = *location;
    }
    return result;
  }
  // An answer that is no complete 200 (an error page, nothing at all, a body cut short) is
  // no page.
  result = answer_judgement(answer);
  if (result.failure == fetch_failure::none && !writing) write(waiting);
  return result;
}

}  // namespace

fetch_result http_get_to_file(const char* url, std::FILE* stream) {
  fetch_result result;
  if (url == nullptr) {
    result.failure = fetch_failure::bad_url;
    return result;
  }
  if (stream == nullptr) {
    result.failure = fetch_failure::page_file;
    result.error = EINVAL;
    return result;
  }
  // One deadline for the whole fetch, redirects included: a peer that keeps sending a byte
  // now and then, or one redirect after another, must not hold the run beyond the limit.
  const steady::time_point deadline = steady::now() + std::chrono::milliseconds(net_timeout_ms());
  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    std::optional<std::string> next;
    result = fetch_once(current, stream, deadline, next);
    if (!next) return result;
    if (redirects == kMaxRedirects) {
      result.failure = fetch_failure::redirects;
      return result;
    }
    current = std::move(*next);
  }
}

fetch_result shoutcast_read_genre(playlists_output* playlists, std::size_t position,
                                  const char* page_path, const radio_settings& settings) {
  fetch_result result;
  // Every failure of the page file names it, with the system's reason.
  auto page_failed = [&](int error) {
    result.failure = fetch_failure::page_file;
    result.path = page_path != nullptr ? page_path : "";
    result.error = error;
    return result;
  };
  if (playlists == nullptr || page_path == nullptr || position >= kGenreTable.size()) {
    return page_failed(EINVAL);
  }
  file_ptr page(std::fopen(page_path, "wb"));
  if (!page) return page_failed(errno);

  const genre& entry = kGenreTable[position];
  const std::string url = genre_page_url(settings, position);
  if (upnp_log_check(LOG_PLUGIN, LOG_LEVEL_INFO)) {
    upnp_log_text(LOG_LEVEL_LINE, "LOG_PLUGIN:shoutcast: reading %.*s...", static_cast<int>(entry.key.size()),
                  entry.key.data());
  }
  result = http_get_to_file(url.c_str(), page.get());
  // A page that did not reach its file whole is a failed fetch, not a shorter page.
  if (std::fclose(page.release()) != 0 && result.failure == fetch_failure::none) {
    page_failed(errno);
  }
  if (result.failure == fetch_failure::page_file) result.path = page_path;
  page_reading reading;
  if (result.failure == fetch_failure::none) {
    if (shoutcast_parse_page(playlists, entry.display_name, page_path, settings.link_base,
                             reading) != 0) {
      page_failed(errno);
    } else if (reading.mp3_stations == 0) {
      log_empty_page(entry.key, reading.form);
    }
  }
  upnp_unlink(page_path);
  return result;
}
