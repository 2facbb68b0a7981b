#pragma once

// A station directory on the loopback interface for the end-to-end tests of radiofeed. It
// listens on 127.0.0.1, on a port the system picks, so that any number of servers (of one
// test process or of many) run side by side. It takes connections one after the other on a
// thread of its own, reads each request up to its blank line, records the request's bytes,
// and answers by the genre key of the request's query ("s=<key>") with the reply configured
// for that key, or by the request's target (its path and query) where one is configured for
// it. It never talks to any other address, and it stops by itself when its
// lifetime is over and when it is destroyed; every wait inside it is bounded by that lifetime.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/handles.h"

// What the server does with a connection once it has read the request.
enum class reply_kind {
  answer,             // sends the bytes, then closes its side and waits for the peer to close
  close_at_once,      // closes its side without sending anything
  never_answer,       // sends nothing and holds the connection until the peer or the server ends
  answer_then_reset,  // sends the bytes, then resets the connection
};

// One configured reply. The bytes are the raw response (status line, header lines, blank
// line, body), sent exactly as given; they may hold zero bytes.
struct directory_reply {
  reply_kind kind = reply_kind::answer;
  std::string bytes;
  std::size_t piece_size = 0;          // 0: sent in one go; else in pieces of this many bytes
  std::chrono::milliseconds pause{0};  // pause before every piece after the first
  // Run on the server's thread once the request is read, before the reply; none when empty.
  // Lets a test change the files of the run that waits for this answer.
  std::function<void()> before_reply;
};

// Returns a reply that sends `bytes` and closes.
directory_reply answer(std::string bytes);
// Returns a reply that sends `bytes` in pieces of `piece_size` bytes with `pause` between them.
directory_reply answer_in_pieces(std::string bytes, std::size_t piece_size,
                                 std::chrono::milliseconds pause);
// Returns a reply that closes the connection without sending a byte.
directory_reply close_at_once();
// Returns a reply that never sends anything and keeps the connection open.
directory_reply never_answer();
// Returns a reply that sends `bytes` and then resets the connection (a failing receive).
directory_reply answer_then_reset(std::string bytes);
// Returns a reply that sends `bytes` one byte at a time with `pause` between them.
directory_reply trickle(std::string bytes, std::chrono::milliseconds pause);
// Answers that are no pages, as hostile or broken directories send them: each sends its
// bytes and closes.
// Returns a reply of "HTTP/1.0 204 No Content" with header lines and no body.
directory_reply no_content();
// Returns a reply of "HTTP/1.0 200 OK" with header lines and no body.
directory_reply empty_ok();
// Returns a reply of "HTTP/1.1 206 Partial Content" with the first half of `body`, as a
// server sends a range of it.
directory_reply partial_content(const std::string& body);
// Returns a reply of "HTTP/1.0 200 OK" with all of `body` and a Content-Length that gives
// `missing` bytes more.
directory_reply short_content_length(const std::string& body, std::size_t missing);
// Returns `reply` with `action` to run before it is sent.
directory_reply with_action(directory_reply reply, std::function<void()> action);

struct directory_config {
  std::map<std::string, directory_reply> replies;  // by genre key
  // By the request line's target ("/json/stations/bytag/Rock"); these come before `replies`.
  std::map<std::string, directory_reply> by_target;
  // The reply for keys that are not in `replies`, and for requests without a key: a page
  // without a single station.
  directory_reply fallback = answer(
      "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
      "<html><body><p>No stations in this genre.</p></body></html>\n");
  std::chrono::milliseconds lifetime{5000};  // the server stops by itself after this
};

// One request as the server read it.
struct directory_request {
  std::string bytes;      // everything read up to and including the blank line
  std::string genre_key;  // the value of "s=" in the query; empty when there is none
  std::string target;     // the request line's target, such as "/directory/index.phtml?s=Pop"
};

// A listening socket on 127.0.0.1, on a port the system picked.
struct loopback_listener {
  unique_fd fd;  // -1 when no socket could be had
  int port = 0;  // 0 when no socket could be had
};

// Returns a socket bound to 127.0.0.1 port 0 and listening, with the port it got.
loopback_listener listen_on_loopback();

// A port of 127.0.0.1 where nothing listens: a socket bound to it but not listening, so that
// a connection to it is refused, and no other socket can have the port while this one holds
// it. `port` is 0 when no socket could be had.
struct closed_port {
  unique_fd fd;
  int port = 0;
  closed_port();
};

// Returns "http://127.0.0.1:<port>", the directory base URL of a server on `port`.
std::string loopback_url(int port);

// The running server. Construction takes a listening socket (by default a fresh one from
// listen_on_loopback) and starts the thread; destruction stops it, joins the thread and
// closes every socket.
struct directory_server {
  explicit directory_server(directory_config config);
  directory_server(loopback_listener listener, directory_config config);
  ~directory_server();
  directory_server(const directory_server&) = delete;
  directory_server& operator=(const directory_server&) = delete;

  // Returns true iff the server had a listening socket and is (or was) serving.
  bool listening() const { return port_ != 0; }
  // Returns the port it listens on (0 when it is not listening).
  int port() const { return port_; }
  // Returns its directory base URL: "http://127.0.0.1:<port>".
  std::string url() const { return loopback_url(port_); }
  // Returns a copy of the requests read so far, in the order they arrived.
  std::vector<directory_request> requests() const;
  // Returns the genre keys of the requests read so far, in order.
  std::vector<std::string> genre_keys() const;
  // Returns the targets of the requests read so far, in order.
  std::vector<std::string> targets() const;
  // Stops serving: ends the connection in hand, joins the thread. Idempotent.
  void stop();

 private:
  void run();
  void serve(const unique_fd& connection);
  bool stopping() const;

  directory_config config_;
  std::chrono::steady_clock::time_point deadline_;
  unique_fd listen_fd_;  // closed by the server's thread when it ends
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<directory_request> requests_;
  std::thread thread_;
};

// Returns the target of a request: the request line's text between its first two spaces.
std::string target_of(const std::string& request);

// Returns the genre key of a request: the value of the query key "s" in its request line, up
// to the next '&' or space; the empty string when there is none.
std::string genre_key_of(const std::string& request);
