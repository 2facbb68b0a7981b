#include "importers/radio/page_fetch.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "common/file.h"
#include "common/handles.h"
#include "common/log.h"
#include "common/log_radiofeed.h"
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
};

// Reads the host and the port after "http://": the host ends at the first ':' or '/', the
// port is the number after a ':' (read again at each further ':' before the '/').
host_port parse_host_port(std::string_view rest) {
  host_port out;
  std::size_t host_end = std::string_view::npos;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == ':') {
      if (host_end == std::string_view::npos) host_end = i;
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

// Waits until `fd` is ready for `events` (or has an error or hang-up to report, which the
// next call on it then returns). Returns false when the deadline passed first or poll failed.
bool ready_by(int fd, short events, steady::time_point deadline) {
  for (;;) {
    const int left = ms_left(deadline);
    if (left == 0) return false;
    pollfd wait{fd, events, 0};
    const int ready = poll(&wait, 1, left);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Connects the non-blocking socket `fd` to `address` by the deadline.
bool connect_by(int fd, const sockaddr* address, socklen_t length, steady::time_point deadline) {
  if (connect(fd, address, length) == 0) return true;
  if (errno != EINPROGRESS && errno != EINTR) return false;
  if (!ready_by(fd, POLLOUT, deadline)) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// Sends all of `bytes` on the non-blocking socket `fd` by the deadline.
bool send_by(int fd, std::string_view bytes, steady::time_point deadline) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (!ready_by(fd, POLLOUT, deadline)) return false;
    const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return false;
    }
  }
  return true;
}

}  // namespace

void status_line_feed(status_line_check& check, std::string_view bytes) {
  for (const char c : bytes) {
    if (check.decided) return;
    const bool digit = c >= '0' && c <= '9';
    bool matches = false;
    switch (check.step) {
      case 0: case 1: case 2: case 3: case 4:  // "HTTP/"
        matches = c == kStatusPrefix[static_cast<std::size_t>(check.step)];
        break;
      case 5: case 7:  // the version's digits
        matches = digit;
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
      case 10: case 11:
        matches = digit;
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

std::string genre_page_url(std::size_t position) {
  std::string url = directory_base_url();
  url += "/directory/index.phtml?s=";
  url += kGenreTable[position].key;
  url += "&numresult=50";
  return url;
}

int http_connect(const char* url, std::chrono::steady_clock::time_point deadline) {
  if (url == nullptr || std::strncmp(url, kScheme.data(), kScheme.size()) != 0) return -1;
  const host_port target = parse_host_port(std::string_view(url).substr(kScheme.size()));

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (getaddrinfo(target.host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return -1;
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  freeaddrinfo(found);
  address.sin_port = htons(target.port);

  unique_fd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
  if (sock.fd < 0) return -1;
  if (!connect_by(sock.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address,
                  deadline)) {
    return -1;
  }
  return sock.release();
}

int http_get_to_file(const char* url, std::FILE* stream) {
  if (url == nullptr || stream == nullptr) return -1;
  // One deadline for the whole fetch: a peer that keeps sending a byte now and then must not
  // hold the run beyond the limit.
  const steady::time_point deadline = steady::now() + std::chrono::milliseconds(net_timeout_ms());
  unique_fd sock(http_connect(url, deadline));
  if (sock.fd < 0) return -1;

  // The path starts after the first '/' from the ninth character on: past the scheme and
  // the host's first character.
  const std::string_view whole(url);
  const std::size_t slash = whole.size() > 8 ? whole.find('/', 8) : std::string_view::npos;
  const std::string_view path =
      slash == std::string_view::npos ? std::string_view() : whole.substr(slash + 1);
  std::string request = "GET /";
  request += path;
  request += " HTTP/1.0\r\nAccept: */*\r\nConnection: Close\r\n\r\n";

  bool ok = send_by(sock.fd, request, deadline);
  status_line_check status;
  std::size_t total = 0;
  char chunk[kReceiveChunk];
  while (ok) {
    if (!ready_by(sock.fd, POLLIN, deadline)) {
      ok = false;  // the time limit passed
      break;
    }
    const ssize_t n = recv(sock.fd, chunk, sizeof chunk, 0);
    if (n == 0) break;  // the peer closed: the answer is complete
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      ok = false;  // a failed receive
      break;
    }
    const std::string_view received(chunk, static_cast<std::size_t>(n));
    status_line_feed(status, received);
    total += received.size();
    if ((status.decided && !status.success) || total > kMaxAnswerBytes ||
        std::fwrite(received.data(), 1, received.size(), stream) != received.size()) {
      ok = false;
    }
  }
  shutdown(sock.fd, SHUT_RDWR);
  // An answer that does not report success (an error page, nothing at all) is no page.
  return ok && status_line_succeeded(status) ? 0 : -1;
}

int shoutcast_read_genre(playlists_output* playlists, std::size_t position, const char* page_path) {
  if (page_path == nullptr || position >= kGenreTable.size()) return -1;
  file_ptr page(std::fopen(page_path, "wb"));
  if (playlists == nullptr || !page) return -1;

  const genre& entry = kGenreTable[position];
  const std::string url = genre_page_url(position);
  if (upnp_log_check(LOG_PLUGIN, LOG_LEVEL_INFO)) {
    upnp_log_text(LOG_LEVEL_LINE, "LOG_PLUGIN:shoutcast: reading %.*s...", static_cast<int>(entry.key.size()),
                  entry.key.data());
  }
  int result = http_get_to_file(url.c_str(), page.get());
  // A page that did not reach its file whole is a failed fetch, not a shorter page.
  if (std::fclose(page.release()) != 0) result = -1;
  if (result >= 0) result = shoutcast_parse_page(playlists, entry.display_name, page_path);
  upnp_unlink(page_path);
  return result;
}
