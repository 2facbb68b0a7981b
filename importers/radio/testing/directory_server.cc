#include "importers/radio/testing/directory_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace {

using steady = std::chrono::steady_clock;

// Every wait is cut into steps of this length, so that a stop is seen soon.
constexpr int kStepMs = 20;
// At most this many connections are served in one lifetime.
constexpr int kMaxConnections = 256;
// A request longer than this is not read further.
constexpr std::size_t kMaxRequest = 64 * 1024;
// How long a connection may take to send its request, and to close after the answer.
constexpr auto kRequestTime = std::chrono::milliseconds(2000);
constexpr auto kCloseTime = std::chrono::milliseconds(3000);

// Returns true iff `fd` is ready for `events` within `wait_ms` milliseconds.
bool ready(const unique_fd& fd, short events, int wait_ms) {
  pollfd entry{fd.fd, events, 0};
  return poll(&entry, 1, wait_ms) > 0;
}

// Returns a TCP socket bound to 127.0.0.1 port 0, with the port it got; none on failure. No
// SO_REUSEADDR: the port is the socket's alone.
loopback_listener bind_loopback() {
  unique_fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      size != sizeof address || address.sin_port == 0) {
    return {};
  }
  return {std::move(fd), ntohs(address.sin_port)};
}

}  // namespace

loopback_listener listen_on_loopback() {
  loopback_listener listener = bind_loopback();
  if (listener.fd.fd < 0 || listen(listener.fd.fd, 16) != 0) return {};
  return listener;
}

closed_port::closed_port() {
  loopback_listener bound = bind_loopback();
  fd = std::move(bound.fd);
  port = bound.port;
}

std::string loopback_url(int port) {
  return "http://127.0.0.1:" + std::to_string(port);
}

directory_reply answer(std::string bytes) {
  directory_reply reply;
  reply.bytes = std::move(bytes);
  return reply;
}

directory_reply answer_in_pieces(std::string bytes, std::size_t piece_size,
                                 std::chrono::milliseconds pause) {
  directory_reply reply = answer(std::move(bytes));
  reply.piece_size = piece_size;
  reply.pause = pause;
  return reply;
}

directory_reply close_at_once() {
  directory_reply reply;
  reply.kind = reply_kind::close_at_once;
  return reply;
}

directory_reply never_answer() {
  directory_reply reply;
  reply.kind = reply_kind::never_answer;
  return reply;
}

directory_reply answer_then_reset(std::string bytes) {
  directory_reply reply = answer(std::move(bytes));
  reply.kind = reply_kind::answer_then_reset;
  return reply;
}

directory_reply trickle(std::string bytes, std::chrono::milliseconds pause) {
  return answer_in_pieces(std::move(bytes), 1, pause);
}

directory_reply no_content() {
  return answer("HTTP/1.0 204 No Content\r\nContent-Type: text/html\r\n\r\n");
}

directory_reply empty_ok() {
  return answer("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n");
}

directory_reply partial_content(const std::string& body) {
  const std::size_t half = body.size() / 2;
  return answer(
      "HTTP/1.1 206 Partial Content\r\nContent-Type: text/html\r\nContent-Range: bytes 0-" +
      std::to_string(half == 0 ? 0 : half - 1) + "/" + std::to_string(body.size()) +
      "\r\nContent-Length: " + std::to_string(half) + "\r\n\r\n" + body.substr(0, half));
}

directory_reply short_content_length(const std::string& body, std::size_t missing) {
  return answer("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                std::to_string(body.size() + missing) + "\r\n\r\n" + body);
}

directory_reply with_action(directory_reply reply, std::function<void()> action) {
  reply.before_reply = std::move(action);
  return reply;
}

std::string target_of(const std::string& request) {
  const std::string line = request.substr(0, request.find("\r\n"));
  const std::size_t first = line.find(' ');
  if (first == std::string::npos) return "";
  const std::size_t second = line.find(' ', first + 1);
  return line.substr(first + 1, second == std::string::npos ? std::string::npos
                                                           : second - first - 1);
}

std::string genre_key_of(const std::string& request) {
  const std::string line = request.substr(0, request.find("\r\n"));
  const std::size_t query = line.find('?');
  if (query == std::string::npos) return "";
  const std::size_t query_end = std::min(line.find(' ', query), line.size());
  std::size_t at = query + 1;
  while (at < query_end) {
    const std::size_t end = std::min(line.find('&', at), query_end);
    if (line.compare(at, 2, "s=") == 0) return line.substr(at + 2, end - at - 2);
    at = end + 1;
  }
  return "";
}

directory_server::directory_server(directory_config config)
    : directory_server(listen_on_loopback(), std::move(config)) {}

directory_server::directory_server(loopback_listener listener, directory_config config)
    : config_(std::move(config)),
      deadline_(steady::now() + config_.lifetime),
      listen_fd_(std::move(listener.fd)) {
  if (listen_fd_.fd < 0 || listener.port == 0) return;
  port_ = listener.port;
  thread_ = std::thread([this] { run(); });
}

directory_server::~directory_server() {
  stop();
}

void directory_server::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<directory_request> directory_server::requests() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return requests_;
}

std::vector<std::string> directory_server::targets() const {
  std::vector<std::string> found;
  for (const directory_request& request : requests()) found.push_back(request.target);
  return found;
}

std::vector<std::string> directory_server::genre_keys() const {
  std::vector<std::string> keys;
  for (const directory_request& request : requests()) keys.push_back(request.genre_key);
  return keys;
}

bool directory_server::stopping() const {
  return stop_ || steady::now() >= deadline_;
}

void directory_server::run() {
  int served = 0;
  while (served < kMaxConnections && !stopping()) {
    if (!ready(listen_fd_, POLLIN, kStepMs)) continue;
    const unique_fd connection(
        accept4(listen_fd_.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (connection.fd < 0) continue;
    ++served;
    serve(connection);
  }
  // Closing the listening socket here refuses every later connection, and resets those still
  // waiting in the backlog, so that nothing waits on a server that has ended.
  listen_fd_.close();
}

void directory_server::serve(const unique_fd& connection) {
  // The request, up to its blank line, the peer's close, or a short deadline.
  std::string request;
  const steady::time_point request_end = std::min(deadline_, steady::now() + kRequestTime);
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest &&
         !stopping() && steady::now() < request_end) {
    if (!ready(connection, POLLIN, kStepMs)) continue;
    char chunk[4096];
    const ssize_t n = recv(connection.fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      request.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      break;
    }
  }
  const std::string key = genre_key_of(request);
  const std::string target = target_of(request);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    requests_.push_back({request, key, target});
  }
  const auto by_target = config_.by_target.find(target);
  const auto found = config_.replies.find(key);
  const directory_reply& reply = by_target != config_.by_target.end() ? by_target->second
                                 : found != config_.replies.end()     ? found->second
                                                                      : config_.fallback;
  if (reply.before_reply) reply.before_reply();

  // Waits `pause`, or less when the server stops; returns false when it stopped.
  auto wait = [this](std::chrono::milliseconds pause) {
    const steady::time_point end = steady::now() + pause;
    while (!stopping() && steady::now() < end) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - steady::now());
      usleep(static_cast<useconds_t>(std::clamp<long>(left.count(), 1, kStepMs) * 1000));
    }
    return !stopping();
  };
  // Sends the reply's bytes in its pieces; returns false when the peer or the server ended.
  auto send_all = [&]() {
    const std::string& bytes = reply.bytes;
    const std::size_t piece = reply.piece_size == 0 ? bytes.size() : reply.piece_size;
    std::size_t at = 0;
    while (at < bytes.size()) {
      if (at > 0 && reply.pause.count() > 0 && !wait(reply.pause)) return false;
      const std::size_t piece_end = std::min(bytes.size(), at + piece);
      while (at < piece_end) {
        if (stopping()) return false;
        if (!ready(connection, POLLOUT, kStepMs)) continue;
        const ssize_t n = send(connection.fd, bytes.data() + at, piece_end - at, MSG_NOSIGNAL);
        if (n > 0) {
          at += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          return false;
        }
      }
    }
    return true;
  };
  // Reads and drops whatever the peer sends until it closes, the server stops or `end`.
  auto until_peer_closes = [&](steady::time_point end) {
    while (!stopping() && steady::now() < end) {
      if (!ready(connection, POLLIN, kStepMs)) continue;
      char chunk[4096];
      const ssize_t n = recv(connection.fd, chunk, sizeof chunk, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
    }
  };
  // Closes our side with a FIN and lets the peer close first, so that no reset is sent.
  auto finish = [&]() {
    shutdown(connection.fd, SHUT_WR);
    until_peer_closes(std::min(deadline_, steady::now() + kCloseTime));
  };

  switch (reply.kind) {
    case reply_kind::answer:
      if (send_all()) finish();
      break;
    case reply_kind::close_at_once:
      finish();
      break;
    case reply_kind::never_answer:
      until_peer_closes(deadline_);
      break;
    case reply_kind::answer_then_reset: {
      send_all();
      const linger reset{1, 0};
      setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      break;
    }
  }
}
