#pragma once

// Fetching one genre's directory page: the page URL of a genre, a TCP connection to the host
// of an "http://" URL, and an HTTP/1.0 GET whose raw answer (status line, headers and body,
// uninterpreted) is copied into a stream. The build's time limit bounds one fetch as a whole:
// connect, send and every receive end by one deadline, so that no peer, however slow, holds
// up the media server's refresh. An answer larger than 16 MiB is refused, and so is one
// whose status line does not report success.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "importers/radio/playlists_output.h"

// The largest answer a fetch takes.
inline constexpr std::size_t kMaxAnswerBytes = 16u << 20;

// Reads the status line at the start of an answer, piece by piece as it arrives. A status
// line reports success when it is "HTTP/", a digit, '.', a digit, one or more spaces and a
// status code from 200 to 299 that a space, CR, LF or the end of the answer follows.
struct status_line_check {
  int step = 0;          // how far the line has matched; internal to status_line_feed
  bool decided = false;  // the line has been judged; later bytes do not count
  bool success = false;  // the judgement, once decided
};

// Takes the next bytes of the answer.
void status_line_feed(status_line_check& check, std::string_view bytes);

// Returns true iff the answer, ending after the bytes fed so far, reports success.
bool status_line_succeeded(const status_line_check& check);

// Returns true iff the answer `answer` (all of it, or its beginning up to at least the end
// of the status line) reports success.
bool answer_reports_success(std::string_view answer);

// Returns the page URL of the genre at `position`: the directory base URL,
// "/directory/index.phtml?s=", the genre key and "&numresult=50".
std::string genre_page_url(std::size_t position);

// Connects to the host and port of `url` ("http://host[:port][/path]", port 80 when none)
// by `deadline`. Returns the connected IPv4 TCP socket, non-blocking, or -1 for a missing or
// non-"http://" URL, a failed lookup, or a connection that failed or did not come about by
// the deadline.
int http_connect(const char* url, std::chrono::steady_clock::time_point deadline);

// Sends "GET /<path> HTTP/1.0" with the Accept and Connection lines to the host of `url`
// and writes every byte of the answer to `stream` until the peer closes the connection, all
// within the time limit. Returns 0 for an answer received whole whose status line reports
// success; -1 for a missing URL or stream, no connection, a request not sent whole, a failed
// receive, the time limit passing, an answer over kMaxAnswerBytes, a status line that does
// not report success (no answer at all among them), or a failed write to the stream.
int http_get_to_file(const char* url, std::FILE* stream);

// Fetches the page of the genre at `position` into the temp page file `page_path`, parses it
// into `playlists` and removes the page file again. Logs "reading <key>..." when LOG_PLUGIN
// is enabled. Returns 0, or -1 when there is no output, the fetch failed, or the page file
// could not be created, written, closed, opened again, sized or read.
int shoutcast_read_genre(playlists_output* playlists, std::size_t position, const char* page_path);
