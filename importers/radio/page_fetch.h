#pragma once

// Fetching one genre's directory page: the page URL of a genre, a TCP connection to the host
// of an "http://" URL, and an HTTP/1.0 GET whose raw answer (status line, headers and body,
// uninterpreted) is copied into a stream. Connect, send and receive each give up after the
// build's time limit, and an answer larger than 16 MiB is refused, so a fetch never hangs
// the media server's refresh.

#include <cstddef>
#include <cstdio>
#include <string>

#include "importers/radio/playlists_output.h"

// The largest answer a fetch takes.
inline constexpr std::size_t kMaxAnswerBytes = 16u << 20;

// Returns the page URL of the genre at `position`: the directory base URL,
// "/directory/index.phtml?s=", the genre key and "&numresult=50".
std::string genre_page_url(std::size_t position);

// Connects to the host and port of `url` ("http://host[:port][/path]", port 80 when none).
// Returns the connected IPv4 TCP socket, or -1 for a missing or non-"http://" URL, a failed
// lookup, or a connection that failed or did not come about within the time limit.
int http_connect(const char* url);

// Sends "GET /<path> HTTP/1.0" with the Accept and Connection lines to the host of `url`
// and writes every byte of the answer to `stream` until the peer closes the connection.
// Returns 0 for an answer received whole; -1 for a missing URL or stream, no connection,
// a request not sent whole, a failed or timed-out receive, an answer over kMaxAnswerBytes,
// or a failed write to the stream.
int http_get_to_file(const char* url, std::FILE* stream);

// Fetches the page of the genre at `position` into the temp page file `page_path`, parses it
// into `playlists` and removes the page file again. Logs "reading <key>..." when LOG_PLUGIN
// is enabled. Returns the fetch's result: 0, or -1 when there is no output, the page file
// cannot be created or written, or the fetch failed.
int shoutcast_read_genre(playlists_output* playlists, std::size_t position, const char* page_path);
