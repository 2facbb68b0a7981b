// Fetching one genre's directory page: the page URL of a genre, a TCP connection to the host
// of an "http://" URL, and an HTTP/1.0 GET whose raw answer (status line, headers and body,
// uninterpreted) is copied into a stream. A redirect (301, 302, 303, 307 or 308) to an
// "http://" URL, or to a path on the same host and port, is followed, at most 5 times in one
// fetch; the stream then holds the last answer only. The build's time limit bounds one fetch as a whole:
// connect, send and every receive end by one deadline, so that no peer, however slow, holds
// up the media server's refresh; a stop request (common/stop_request.h) ends every wait too.
// Only a complete 200 answer is a page: one larger than 16 MiB is refused, and so is one
// whose status line is no 200, that has no body, or whose body is shorter than its
// Content-Length. A failed fetch comes back as a value that says why, for the caller to tell
// the user.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "importers/radio/playlists_output.h"
#include "importers/radio/radio_settings.h"

// The largest answer a fetch takes.
inline constexpr std::size_t kMaxAnswerBytes = 16u << 20;

// Reads the status line at the start of an answer, piece by piece as it arrives. A status
// line reports success when it is "HTTP/", a digit, '.', a digit, one or more spaces and
// the status code 200 that a space, CR, LF or the end of the answer follows.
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

// Why a fetch failed, or none.
enum class fetch_failure {
  none,        // the page was fetched (and, by shoutcast_read_genre, parsed)
  bad_url,     // the URL is missing or no "http://" URL
  lookup,      // the host's name could not be looked up
  refused,     // the host refused the connection
  connection,  // the connection could not be made or broke (`error`)
  time_limit,  // the time limit (`limit_ms`) passed before the answer was whole
  stopped,     // a stop request (common/stop_request.h) ended a wait of the fetch
  too_large,   // the answer was larger than kMaxAnswerBytes
  status,      // the status line (`status_line`) is no 200, or there is none
  bad_length,  // a Content-Length that is not digits, or two different ones
  empty,       // no byte at all, or no body after the header lines
  cut_short,   // fewer body bytes (`got`) than the Content-Length (`length`)
  page_file,   // the temp page file (`path`) failed (`error`)
  not_followed,  // a redirect to `location`, which is no http:// URL or path on the same host
  redirects,     // more than kMaxRedirects redirects
};

// The most redirects one fetch follows.
inline constexpr int kMaxRedirects = 5;

// The outcome of a fetch: the failure and the details its message names.
struct fetch_result {
  fetch_failure failure = fetch_failure::none;
  std::string url;           // bad_url: the URL, "" for none
  std::string host;          // lookup, refused, connection
  unsigned short port = 0;   // refused, connection
  int error = 0;             // connection, page_file: the system's error number
  int limit_ms = 0;          // time_limit
  std::string status_line;   // status: the first line, raw, without its line end, cut to 80 bytes
  std::uint64_t got = 0;     // cut_short: body bytes received
  std::uint64_t length = 0;  // cut_short: the Content-Length
  std::string path;          // page_file
  std::string location;      // not_followed: the Location value, raw
};

// Returns what the user is told of a failed fetch, such as "name lookup failed for HOST",
// "connection to HOST:PORT refused", "connection to HOST:PORT failed: REASON", "no answer
// within N ms", "answer over 16 MiB", "answered \"STATUS LINE\"" (shown_line of the
// status line), "unusable Content-Length", "empty answer", "answer cut short (GOT of
// LENGTH bytes)", "page file PATH: REASON", "no http:// URL: URL", "moved to LOCATION,
// which radiofeed does not follow" (shown_line of the location) or "more than 5
// redirects"; "" for none.
std::string fetch_failure_text(const fetch_result& result);

// The bytes of a peer's line that a message shows.
inline constexpr std::size_t kShownLineBytes = 80;

// Returns `line` cut to kShownLineBytes bytes, every byte outside 0x20 to 0x7E written as
// "\x" and two upper-case hexadecimal digits, since a peer chooses the bytes.
std::string shown_line(std::string_view line);

// Reads a whole answer as it arrives and judges whether it is a page: its status line
// reports success, the header lines end with an empty line (CR LF CR LF or LF LF), a body
// follows that is not empty, and the body holds at least as many bytes as a Content-Length
// header line gives. A Content-Length line is one whose name is "Content-Length" in any
// case, then ':', then digits with blanks (spaces, tabs) around them allowed; any other
// value, or two different values, make the answer no page. Bytes beyond the length count
// like the others. The members are internal to the three functions below.
struct answer_check {
  status_line_check status;
  std::string first_line;               // the first line's first bytes, without its line feed
  bool first_line_ended = false;        // the first line's line feed has come
  std::uint64_t total = 0;              // every byte of the answer
  char last[3] = {};                    // the three bytes before the next, newest last
  bool in_body = false;                 // the empty line after the header lines has come
  std::uint64_t body = 0;               // bytes after that empty line
  int header_step = 0;                  // where the current header line stands; see answer_feed
  bool value_digits = false;            // the current Content-Length value has a digit
  std::uint64_t value = 0;              // the current Content-Length value, saturated
  std::optional<std::uint64_t> length;  // the Content-Length given
  bool length_unusable = false;         // a Content-Length value was no number, or differed
  std::string head;                     // the first kHeadKept bytes of the header lines
};

// The bytes of an answer's status and header lines that are kept to find a redirect's
// Location in.
inline constexpr std::size_t kHeadKept = 16 * 1024;

// Returns the status code of a redirect that is followed (301, 302, 303, 307 or 308) when
// `first_line` is "HTTP/", a digit, '.', a digit, one or more spaces and that code, which a
// space, CR or the line's end follows; else 0.
int redirect_code(std::string_view first_line);

// Returns the value of the first complete "Location" header line of `head` (the name in any
// case, then ':', the value without the blanks around it), or none.
std::optional<std::string> location_of(std::string_view head);

// Returns the URL a redirect from `url` to `location` leads to: `location` itself when it
// begins with "http://", "http://", the host and port of `url` and `location` when it
// begins with "/"; none for any other location, or one holding a blank or control byte.
std::optional<std::string> redirect_target(std::string_view url, std::string_view location);

// Takes the next bytes of the answer.
void answer_feed(answer_check& check, std::string_view bytes);

// Returns true iff the bytes fed so far already make the answer no page, whatever follows,
// and hold what its judgement names (a failing status line up to its end or its shown bytes).
bool answer_refused(const answer_check& check);

// Returns the judgement of the answer that ended after the bytes fed so far: none for a
// page, else status, bad_length, empty or cut_short with their details.
fetch_result answer_judgement(const answer_check& check);

// Returns the page URL of the genre at `position`: the page_url of `settings` with the
// genre key in place of its "%s".
std::string genre_page_url(const radio_settings& settings, std::size_t position);

// Returns the request for `url`: "GET /<path> HTTP/1.0", then the Host line (the host, and
// ":" and the port when the URL names one), the User-Agent line ("radiofeed/" and the
// version), "Accept: */*" and "Connection: Close", each ended by CR LF, and an empty line.
std::string http_request(std::string_view url);

// Connects to the host and port of `url` ("http://host[:port][/path]", port 80 when none)
// by `deadline`. Returns the connected IPv4 TCP socket, non-blocking, or -1 with `why` set
// (bad_url, lookup, refused, connection or time_limit).
int http_connect(const char* url, std::chrono::steady_clock::time_point deadline,
                 fetch_result& why);

// Sends http_request(url) to the host of `url` and writes every byte of the answer to
// `stream` until the peer closes the connection, following redirects (the stream emptied
// before each new request), all within one time limit. Returns none for a complete 200 answer (see answer_check) received
// whole and written whole; otherwise what failed: a missing URL (bad_url) or stream
// (page_file), no connection, a request not sent whole or a failed receive (connection),
// the time limit passing, an answer over kMaxAnswerBytes, an answer that is no page, a
// redirect that is not followed or one too many, or a failed write to the stream (page_file,
// without a path).
fetch_result http_get_to_file(const char* url, std::FILE* stream);

// Fetches the page of the genre at `position` from the page_url of `settings` into the temp
// page file `page_path`, parses it into `playlists` with the link base of `settings` and
// removes the page file again. Logs "reading <key>..." when LOG_PLUGIN is enabled, and, for
// a page without an MP3 station, "<key>: the page lists no MP3 station", or "<key>: the page
// is no station list radiofeed can read" (shown on standard error too while failures are). Returns none, or what failed: the fetch, or the page file (page_file, with
// `page_path`), which could not be created, written, closed, opened again, sized or read;
// a call without output, page path or genre is refused as page_file with EINVAL.
fetch_result shoutcast_read_genre(playlists_output* playlists, std::size_t position,
                                  const char* page_path, const radio_settings& settings);
