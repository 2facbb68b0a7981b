/*
 * Checks how a page fetch judges a server's answer, words its failures, picks redirect targets and
 * builds requests, on strings in memory alone. Tables of inputs and expected values carry the bulk
 * of the tests. The answer tests share two helpers, one that feeds an answer in a single call and
 * one that feeds it byte by byte, since a stream may split an answer anywhere and both ways have
 * to give the same result. The judgement is asked for last, once the whole answer has been fed.
 */
#include "importers/radio/page_fetch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "importers/radio/directory_settings.h"

namespace {

using namespace std::string_literals;

// Which status lines report success, judged on the whole answer and on the answer as it
// arrives one byte at a time.
TEST(RadioStatusLine, OnlyTwoHundredReportsSuccess) {
  // Success takes "HTTP/", a version with a digit on each side of its dot, at least one space and
  // exactly 200, followed by a space, a line end or the end of the answer. So a bare "200" passes,
  // while "2000", "200OK" and a tab as separator fail.
  const struct {
    std::string answer;
    bool success;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>", true},
      {"HTTP/1.1 200 OK\r\n\r\n", true},
      {"HTTP/1.0 204 No Content\r\n\r\n", false},
      {"HTTP/1.1 206 Partial Content\r\n\r\n", false},
      {"HTTP/1.0 201 Created\r\n", false},
      {"HTTP/1.0 299 Whatever\r\n", false},
      {"HTTP/1.0 210 OK\r\n", false},
      {"HTTP/1.0 100 Continue\r\n", false},
      {"HTTP/1.0    200   OK\r\n", true},
      {"HTTP/2.0 200 OK\r\n", true},
      {"HTTP/1.0 200\r\n\r\n", true},
      {"HTTP/1.0 200\n\n", true},
      {"HTTP/1.0 200", true},
      {"HTTP/1.0 200 ", true},
      {"HTTP/1.0 200 OK\r\n\0after a zero byte"s, true},
      {"HTTP/1.0 199 Early\r\n", false},
      {"HTTP/1.0 300 Multiple Choices\r\n", false},
      {"HTTP/1.0 302 Found\r\nLocation: /elsewhere\r\n\r\n", false},
      {"HTTP/1.0 404 Not Found\r\n\r\n", false},
      {"HTTP/1.0 500 Internal Server Error\r\n\r\n", false},
      {"HTTP/1.0 503 Service Unavailable\r\n\r\n", false},
      {"HTTP/1.0 2000 OK\r\n", false},
      {"HTTP/1.0 20 OK\r\n", false},
      {"HTTP/1.0 2", false},
      {"HTTP/1.0 20", false},
      {"HTTP/1.0 2001 OK\r\n", false},
      {"HTTP/1.0 200OK\r\n", false},
      {"HTTP/1.0 200\tOK\r\n", false},
      {"HTTP/1.0\t200 OK\r\n", false},
      {"HTTP/1.0200 OK\r\n", false},
      {"HTTP/1.0 ", false},
      {"HTTP/1.0", false},
      {"HTTP/10 200 OK\r\n", false},
      {"HTTP/1. 200 OK\r\n", false},
      {"HTTP/a.0 200 OK\r\n", false},
      {"HTTP 200 OK\r\n", false},
      {"http/1.0 200 OK\r\n", false},
      {" HTTP/1.0 200 OK\r\n", false},
      {"\r\nHTTP/1.0 200 OK\r\n", false},
      {"ICY 200 OK\r\n", false},
      {"<html><body>HTTP/1.0 200 OK</body></html>", false},
      {"HTTP/1.0 +200 OK\r\n", false},
      {"\0HTTP/1.0 200 OK\r\n"s, false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.answer));
    EXPECT_EQ(answer_reports_success(c.answer), c.success);
    status_line_check check;
    // The view covers only the loop variable, so the check has to take what it needs from the byte
    // before the call returns.
    for (const char byte : c.answer) status_line_feed(check, std::string_view(&byte, 1));
    EXPECT_EQ(status_line_succeeded(check), c.success);
  }
}

// Feeds the answer in one call. Nothing marks its end, so the judgement takes what has come as the
// whole answer: a 200 status line alone is judged empty.
fetch_result judged(std::string_view answer) {
  answer_check check;
  answer_feed(check, answer);
  return answer_judgement(check);
}

fetch_result judged_byte_by_byte(std::string_view answer) {
  answer_check check;
  // Goes on feeding even after a refusal, so a failure once found has to stand: the body that
  // follows a 503 must not change the result.
  for (const char byte : answer) answer_feed(check, std::string_view(&byte, 1));
  return answer_judgement(check);
}

// Which answers are pages: a 200, header lines ended by an empty line, a body that is not
// empty and not shorter than a Content-Length. Judged whole and one byte at a time.
TEST(RadioAnswer, OnlyCompleteTwoHundredsArePages) {
  const std::string ok = "HTTP/1.0 200 OK\r\n";
  const std::string body = "<html>0123456789</html>\n";  // 24 bytes
  // The expected failure also shows which check wins. An unmet length comes before an empty body:
  // Content-Length 10 with no body is cut_short with 0 of 10 bytes, while a length of 0 with no
  // body is empty.
  const struct {
    std::string answer;
    fetch_failure failure;
    // Stays 0 in the rows that are not cut short, and the loop compares it there too: with
    // Content-Length 24 and all 24 bytes received, both counts are still 0.
    std::uint64_t got = 0;
    // A number too large for 64 bits stops at the largest value and does not wrap:
    // 99999999999999999999999 becomes 18446744073709551615, so the 24-byte body still counts as
    // cut short.
    std::uint64_t length = 0;
  } cases[] = {
      {ok + "Content-Type: text/html\r\n\r\n" + body, fetch_failure::none},
      {ok + "\r\n" + body, fetch_failure::none},
      {"HTTP/1.0 200\n\n" + body, fetch_failure::none},
      {ok + "X: y\n\n" + body, fetch_failure::none},
      {ok + "\r\nx", fetch_failure::none},
      // The body begins after the first empty line; later empty lines are body.
      {ok + "\r\n\r\n\r\n", fetch_failure::none},
      {ok + "\n\r\n\r\n", fetch_failure::none},
      {"", fetch_failure::empty},
      {ok, fetch_failure::empty},
      {ok + "\r\n", fetch_failure::empty},
      {ok + "Content-Type: text/html\r\n\r\n", fetch_failure::empty},
      {ok + "Content-Type: text/html\r\n" + body, fetch_failure::empty},
      {"HTTP/1.0 200", fetch_failure::empty},
      // A CR between two line feeds ends no header lines of either kind.
      {ok + "X: y\n\r\n" + body, fetch_failure::empty},
      {"HTTP/1.0 204 No Content\r\n\r\n", fetch_failure::status},
      {"HTTP/1.1 206 Partial Content\r\n\r\n" + body, fetch_failure::status},
      {"HTTP/1.0 503 Service Unavailable\r\n\r\n" + body, fetch_failure::status},
      {body, fetch_failure::status},
      // Content-Length: the name in any case, digits with blanks around them.
      {ok + "Content-Length: 24\r\n\r\n" + body, fetch_failure::none},
      {ok + "content-LENGTH:24\r\n\r\n" + body, fetch_failure::none},
      {ok + "Content-Length: \t 0024 \t\r\n\r\n" + body, fetch_failure::none},
      {ok + "Content-Length: 24\nContent-Length: 24\n\n" + body, fetch_failure::none},
      {ok + "Content-Length: 3\r\n\r\n" + body, fetch_failure::none},
      {ok + "Content-Length: 0\r\n\r\n" + body, fetch_failure::none},
      {ok + "Content-Length: 0\r\n\r\n", fetch_failure::empty},
      {ok + "Content-Length: 25\r\n\r\n" + body, fetch_failure::cut_short, 24, 25},
      {ok + "CONTENT-LENGTH: 1000\r\n\r\n" + body, fetch_failure::cut_short, 24, 1000},
      {ok + "Content-Length: 10\r\n\r\n", fetch_failure::cut_short, 0, 10},
      {ok + "Content-Length: 10\r\n", fetch_failure::cut_short, 0, 10},
      {ok + "Content-Length: 99999999999999999999999\r\n\r\n" + body, fetch_failure::cut_short, 24,
       18446744073709551615u},
      {ok + "Content-Length:\r\n\r\n" + body, fetch_failure::bad_length},
      {ok + "Content-Length:  \r\n\r\n" + body, fetch_failure::bad_length},
      {ok + "Content-Length: 0x18\r\n\r\n" + body, fetch_failure::bad_length},
      {ok + "Content-Length: 12 12\r\n\r\n" + body, fetch_failure::bad_length},
      {ok + "Content-Length: 12, 12\r\n\r\n" + body, fetch_failure::bad_length},
      {ok + "Content-Length: +24\r\n\r\n" + body, fetch_failure::bad_length},
      {ok + "Content-Length: 24\rx\r\n\r\n" + body, fetch_failure::bad_length},
      {ok + "Content-Length: 10\r\nContent-Length: 11\r\n\r\n" + body, fetch_failure::bad_length},
      {ok + "Content-Length: 24\r\nContent-Length: 024x\r\n\r\n" + body, fetch_failure::bad_length},
      // Lines of other names, and a Content-Length in the body, are not looked at.
      {ok + "X-Content-Length: 99\r\nContent-Lengths: 99\r\n\r\n" + body, fetch_failure::none},
      {ok + "Content-Length : 99\r\n\r\n" + body, fetch_failure::none},
      {ok + "\r\nContent-Length: 99\r\n", fetch_failure::none},
      {"HTTP/1.0 200 Content-Length: 99\r\n\r\n" + body, fetch_failure::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.answer));
    for (const fetch_result& result : {judged(c.answer), judged_byte_by_byte(c.answer)}) {
      EXPECT_EQ(result.failure, c.failure);
      EXPECT_EQ(result.got, c.got);
      EXPECT_EQ(result.length, c.length);
    }
  }
}

// An answer is refused as soon as its status line or a Content-Length makes it no page, and
// a failing status line is read up to its end or as far as it is shown.
TEST(RadioAnswer, RefusedAsSoonAsItIsNoPage) {
  // The 81 '<' bytes are a first line without an end: after 80 bytes the answer still stands, and
  // the 81st refuses it, so such a line is not read without limit. A bad Content-Length is refused
  // at its line feed, not at the byte that spoils it.
  const struct {
    std::string head;  // refused once this much has come, not before its last byte
    // False rows may still become a page. A length of 10 with no body yet would be judged cut
    // short if the answer ended there, but more bytes can follow.
    bool refused;
  } cases[] = {
      {"HTTP/1.0 503 Service Unavailable\r\n", true},
      {"HTTP/1.0 204\n", true},
      {"HTTP/1.0 2000\n", true},
      {"HTTP/1.0 200 OK\r\n", false},
      {std::string(81, '<'), true},
      {"HTTP/1.0 200 OK\r\nContent-Length: x", false},
      {"HTTP/1.0 200 OK\r\nContent-Length: x\n", true},
      {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.head));
    answer_check check;
    // All but the last byte goes in first and must not be refused, which pins the refusal to that
    // byte and not just to somewhere in the head.
    answer_feed(check, c.head.substr(0, c.head.size() - 1));
    EXPECT_FALSE(answer_refused(check));
    answer_feed(check, c.head.substr(c.head.size() - 1));
    EXPECT_EQ(answer_refused(check), c.refused);
  }
}

// The status line a failure names: the first line without its line end, cut to 80 bytes.
TEST(RadioAnswer, NamesTheFirstLine) {
  const std::string long_line(100, 'L');
  const std::string eighty(80, 'E');
  const struct {
    // A CR is dropped only as part of CR LF. In the middle of the line, or at the end of an answer
    // with no line feed after it, it stays. An answer that starts with CR LF has an empty first
    // line.
    std::string answer;
    std::string line;
  } cases[] = {
      {"HTTP/1.0 503 Service Unavailable\r\n\r\nbody", "HTTP/1.0 503 Service Unavailable"},
      {"HTTP/1.0 404 Not Found\nX: y\n\n", "HTTP/1.0 404 Not Found"},
      {"HTTP/1.0 20", "HTTP/1.0 20"},
      {"HTTP/1.0 204 No Content\r", "HTTP/1.0 204 No Content\r"},
      {"HTTP/1.0 500 a\rb\r\n", "HTTP/1.0 500 a\rb"},
      {"\r\nHTTP/1.0 200 OK\r\n", ""},
      {"\x8f\x02\xff garbage\r\n\r\n", "\x8f\x02\xff garbage"},
      {"\0HTTP/1.0 200 OK\r\n"s, "\0HTTP/1.0 200 OK"s},
      {long_line + "\r\n", long_line.substr(0, 80)},
      {long_line, long_line.substr(0, 80)},
      {eighty + "\r\n", eighty},
      {eighty + "\n", eighty},
      {eighty + "X\r\n", eighty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.answer));
    for (const fetch_result& result : {judged(c.answer), judged_byte_by_byte(c.answer)}) {
      EXPECT_EQ(result.failure, fetch_failure::status);
      EXPECT_EQ(result.status_line, c.line);
    }
  }
}

// shown_line keeps the bytes from 0x20 to 0x7E and turns others into \x and two upper-case hex
// digits. Quotes and backslashes stay as they are, so the result is for reading and cannot be
// turned back into the bytes for certain.
TEST(RadioAnswer, ShownLineEscapesWhatIsNotPrintable) {
  EXPECT_EQ(shown_line("HTTP/1.0 503 Service Unavailable"), "HTTP/1.0 503 Service Unavailable");
  EXPECT_EQ(shown_line(" ~\x1f\x7f\x80\xff\r\t\"\\"), " ~\\x1F\\x7F\\x80\\xFF\\x0D\\x09\"\\");
  EXPECT_EQ(shown_line("\0a\0"s), "\\x00a\\x00");
  // The cut counts bytes before escaping: 79 letters and the first 0xE9 make 80, the second is
  // dropped, and the text shown has 79 + 4 = 83 characters.
  EXPECT_EQ(shown_line(std::string(79, 'a') + "\xE9\xE9"), std::string(79, 'a') + "\\xE9");
  EXPECT_EQ(shown_line(std::string(200, '\x01')), [] {
    std::string shown;
    for (int i = 0; i < 80; ++i) shown += "\\x01";
    return shown;
  }());
  EXPECT_EQ(shown_line(""), "");
}

// What a user is told of each failure.
TEST(RadioFetchFailure, TextsNameTheCause) {
  auto with = [](fetch_failure failure, auto&& fill) {
    fetch_result result;
    result.failure = failure;
    fill(result);
    return result;
  };
  auto nothing = [](fetch_result&) {};
  const struct {
    fetch_result result;
    std::string text;
  } cases[] = {
      {fetch_result{}, ""},
      {with(fetch_failure::bad_url, [](fetch_result& r) { r.url = "ftp://x"; }),
       "no http:// URL: ftp://x"},
      {with(fetch_failure::lookup, [](fetch_result& r) { r.host = "dir.example"; }),
       "name lookup failed for dir.example"},
      {with(fetch_failure::refused,
            [](fetch_result& r) {
              r.host = "127.0.0.1";
              r.port = 8000;
            }),
       "connection to 127.0.0.1:8000 refused"},
      {with(fetch_failure::connection,
            [](fetch_result& r) {
              r.host = "dir.example";
              r.port = 80;
              // The message ends in the system's text for this number, so the expectation calls
              // strerror too and does not depend on the platform's wording.
              r.error = ECONNRESET;
            }),
       "connection to dir.example:80 failed: " + std::string(std::strerror(ECONNRESET))},
      {with(fetch_failure::time_limit, [](fetch_result& r) { r.limit_ms = 30000; }),
       "no answer within 30000 ms"},
      {with(fetch_failure::too_large, nothing), "answer over 16 MiB"},
      {with(fetch_failure::status,
            [](fetch_result& r) { r.status_line = "HTTP/1.0 503 \"Busy\"\x01"; }),
       "answered \"HTTP/1.0 503 \"Busy\"\\x01\""},
      {with(fetch_failure::status, [](fetch_result& r) { r.status_line = std::string(90, 'x'); }),
       "answered \"" + std::string(80, 'x') + "\""},
      {with(fetch_failure::bad_length, nothing), "unusable Content-Length"},
      {with(fetch_failure::empty, nothing), "empty answer"},
      {with(fetch_failure::cut_short,
            [](fetch_result& r) {
              r.got = 100;
              r.length = 4096;
            }),
       "answer cut short (100 of 4096 bytes)"},
      {with(fetch_failure::page_file,
            [](fetch_result& r) {
              r.path = "out/temp/shoutcast.temp.html";
              r.error = ENOSPC;
            }),
       "page file out/temp/shoutcast.temp.html: " + std::string(std::strerror(ENOSPC))},
      {with(fetch_failure::not_followed,
            [](fetch_result& r) { r.location = "https://dir.example/x\x7F" + std::string(90, 'y'); }),
       "moved to https://dir.example/x\\x7F" + std::string(80 - 22, 'y') +
           ", which radiofeed does not follow"},
      {with(fetch_failure::redirects, nothing), "more than 5 redirects"},
  };
  for (const auto& c : cases) EXPECT_EQ(fetch_failure_text(c.result), c.text);
}

// redirect_code returns 301, 302, 303, 307 or 308 as it stands and 0 for other lines, so 0 means
// nothing to follow. The line is read as strictly as for success: "3020", "302Found" and a tab
// before 302 give 0.
TEST(RadioRedirect, CodesThatAreFollowed) {
  const struct {
    std::string line;
    int code;
  } cases[] = {
      {"HTTP/1.0 301 Moved Permanently", 301}, {"HTTP/1.1 302 Found", 302},
      {"HTTP/1.1 303", 303},                   {"HTTP/1.1 307 Temporary Redirect\r", 307},
      {"HTTP/2.0   308 Permanent", 308},       {"HTTP/1.1 300 Multiple Choices", 0},
      {"HTTP/1.1 304 Not Modified", 0},        {"HTTP/1.1 305 Use Proxy", 0},
      {"HTTP/1.1 3020 Found", 0},              {"HTTP/1.1 302Found", 0},
      {"HTTP/11 302 Found", 0},                {"http/1.1 302 Found", 0},
      {"HTTP/1.1 30", 0},                      {"HTTP/1.1 200 OK", 0},
      {"HTTP/1.1\t302 Found", 0},              {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(redirect_code(c.line), c.code) << c.line;
}

// location_of reads the header lines between the first line and the empty line. The first Location
// wins, its name matches in any case, and blanks and tabs are trimmed at both ends but kept
// inside.
TEST(RadioRedirect, LocationOfTheHeaderLines) {
  const struct {
    std::string head;
    // An empty string and no value differ: "Location:" with nothing behind it gives an empty
    // string, while a space before the colon, a Location in the body or a line without its line
    // feed gives no value.
    std::optional<std::string> location;
  } cases[] = {
      {"HTTP/1.0 302 Found\r\nLocation: http://a/b\r\n\r\n", "http://a/b"},
      {"HTTP/1.0 302 Found\nX: 1\nlocation:\t /b c \t\n\n", "/b c"},
      {"HTTP/1.0 302 Found\r\nLOCATION:/x\r\nLocation: /y\r\n\r\n", "/x"},
      {"HTTP/1.0 302 Found\r\nLocation:\r\n\r\n", ""},
      {"HTTP/1.0 302 Found\r\nLocation : /x\r\n\r\n", std::nullopt},
      {"HTTP/1.0 302 Found\r\nX-Location: /x\r\n\r\n", std::nullopt},
      {"HTTP/1.0 302 Found\r\n\r\nLocation: /body\r\n", std::nullopt},
      {"HTTP/1.0 302 Found\r\nLocation: /cut", std::nullopt},
      {"Location: /first-line", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(location_of(c.head), c.location) << c.head;
}

TEST(RadioRedirect, TargetsThatAreFollowed) {
  const struct {
    std::string url;
    std::string location;
    // No value means the redirect is not followed. Blanks and control bytes rule a target out:
    // http_request copies the path into its request line as it stands, where a space or CR would
    // split that line.
    std::optional<std::string> target;
  } cases[] = {
      {"http://a.example/x", "http://b.example:81/y?z", "http://b.example:81/y?z"},
      {"http://a.example/x", "/y?z=1", "http://a.example/y?z=1"},
      {"http://a.example:8000/x", "/y", "http://a.example:8000/y"},
      {"http://a.example:80/x", "//b/y", "http://a.example:80//b/y"},
      {"http://a.example/x", "https://a.example/x", std::nullopt},
      {"http://a.example/x", "HTTP://a.example/x", std::nullopt},
      {"http://a.example/x", "y", std::nullopt},
      {"http://a.example/x", "ftp://a/", std::nullopt},
      {"http://a.example/x", "/a b", std::nullopt},
      {"http://a.example/x", "/a\rHost: evil", std::nullopt},
      {"http://a.example/x", "http://a/\x7F", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(redirect_target(c.url, c.location), c.target) << c.location;
}

TEST(RadioRequest, NamesTheHostTheAgentAndThePath) {
  const std::string agent = "User-Agent: radiofeed/" UPNP_VERSION "\r\n";
  const std::string tail = "Accept: */*\r\nConnection: Close\r\n\r\n";
  const struct {
    std::string url;
    std::string request;
  } cases[] = {
      {"http://de1.api.example/json/stations/bytag/Rock?codec=MP3",
       "GET /json/stations/bytag/Rock?codec=MP3 HTTP/1.0\r\nHost: de1.api.example\r\n" + agent +
           tail},
      {"http://127.0.0.1:8000/x", "GET /x HTTP/1.0\r\nHost: 127.0.0.1:8000\r\n" + agent + tail},
      {"http://h:80/", "GET / HTTP/1.0\r\nHost: h:80\r\n" + agent + tail},
      {"http://h", "GET / HTTP/1.0\r\nHost: h\r\n" + agent + tail},
      {"http://h/a/%s%%", "GET /a/%s%% HTTP/1.0\r\nHost: h\r\n" + agent + tail},
  };
  for (const auto& c : cases) EXPECT_EQ(http_request(c.url), c.request) << c.url;
}

TEST(RadioRequest, GenrePageUrlFromTheSettings) {
  radio_settings settings = default_radio_settings();
  EXPECT_EQ(genre_page_url(settings, 12),
            std::string(directory_base_url()) + "/directory/index.phtml?s=Rock&numresult=50");
  // A page_url that is set replaces the directory's address as a whole. Only its %s changes, to
  // the text of the chosen genre; number 15 gives "80s".
  settings.page_url = "http://api.example/legacy/genresearch?k=KEY&genre=%s&limit=50";
  EXPECT_EQ(genre_page_url(settings, 15),
            "http://api.example/legacy/genresearch?k=KEY&genre=80s&limit=50");
}

// A redirect is read to the end of its header lines, where its Location is, and then refused.
TEST(RadioAnswer, RedirectsAreReadToTheEndOfTheirHeaderLines) {
  answer_check check;
  // A 404 is refused at the end of its status line, as the last part of this test shows. For a 302
  // the check has to go on, since the Location may still come.
  answer_feed(check, "HTTP/1.0 302 Found\r\nX: y\r\n");
  EXPECT_FALSE(answer_refused(check));
  // The Location comes in a later call than the status line, so `head` has to gather header lines
  // over several calls for location_of to find it.
  answer_feed(check, "Location: /z\r\n\r\nbody");
  EXPECT_TRUE(answer_refused(check));
  EXPECT_EQ(location_of(check.head), "/z");
  answer_check other;
  answer_feed(other, "HTTP/1.0 404 Not Found\r\n");
  EXPECT_TRUE(answer_refused(other));
}

}  // namespace
