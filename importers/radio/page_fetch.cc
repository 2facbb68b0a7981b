#include "importers/radio/page_fetch.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "common/file.h"
#include "common/handles.h"
#include "common/log.h"
#include "common/log_text.h"
#include "importers/radio/directory_settings.h"
#include "importers/radio/genre_table.h"
#include "importers/radio/page_parser.h"

namespace {

constexpr std::string_view kScheme = "http://";
constexpr std::size_t kReceiveChunk = 1023;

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

timeval time_limit() {
  const int ms = net_timeout_ms();
  timeval limit{};
  limit.tv_sec = ms / 1000;
  limit.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return limit;
}

// Connects `fd` to `address` within the time limit.
bool connect_within_limit(int fd, const sockaddr* address, socklen_t length) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  if (connect(fd, address, length) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd wait{fd, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&wait, 1, net_timeout_ms());
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;  // the time limit passed, or poll failed
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
  }
  return fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

std::string genre_page_url(std::size_t position) {
  std::string url = directory_base_url();
  url += "/directory/index.phtml?s=";
  url += kGenreTable[position].key;
  url += "&numresult=50";
  return url;
}

int http_connect(const char* url) {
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

  unique_fd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (sock.fd < 0) return -1;
  if (!connect_within_limit(sock.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address)) {
    return -1;
  }
  const timeval limit = time_limit();
  if (setsockopt(sock.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
      setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
    return -1;
  }
  return sock.release();
}

int http_get_to_file(const char* url, std::FILE* stream) {
  if (url == nullptr || stream == nullptr) return -1;
  unique_fd sock(http_connect(url));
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

  ssize_t sent;
  do {
    sent = send(sock.fd, request.data(), request.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  bool ok = sent == static_cast<ssize_t>(request.size());

  std::size_t total = 0;
  char chunk[kReceiveChunk];
  while (ok) {
    const ssize_t n = recv(sock.fd, chunk, sizeof chunk, 0);
    if (n == 0) break;  // the peer closed: the answer is complete
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;  // a failed receive, or the time limit passed
      break;
    }
    total += static_cast<std::size_t>(n);
    if (total > kMaxAnswerBytes ||
        std::fwrite(chunk, 1, static_cast<std::size_t>(n), stream) != static_cast<std::size_t>(n)) {
      ok = false;
    }
  }
  shutdown(sock.fd, SHUT_RDWR);
  return ok ? 0 : -1;
}

int shoutcast_read_genre(playlists_output* playlists, std::size_t position, const char* page_path) {
  if (page_path == nullptr || position >= kGenreTable.size()) return -1;
  file_ptr page(std::fopen(page_path, "wb"));
  if (playlists == nullptr || !page) return -1;

  const genre& entry = kGenreTable[position];
  const std::string url = genre_page_url(position);
  if (upnp_log_check(LOG_PLUGIN, 1)) {
    upnp_log_text(0, "LOG_PLUGIN:shoutcast: reading %.*s...", static_cast<int>(entry.key.size()),
                  entry.key.data());
  }
  int result = http_get_to_file(url.c_str(), page.get());
  // A page that did not reach its file whole is a failed fetch, not a shorter page.
  if (std::fclose(page.release()) != 0) result = -1;
  if (result >= 0) shoutcast_parse_page(playlists, entry.display_name, page_path);
  upnp_unlink(page_path);
  return result;
}
