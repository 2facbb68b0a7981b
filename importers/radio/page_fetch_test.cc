#include "importers/radio/page_fetch.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Which status lines report success, judged on the whole answer and on the answer as it
// arrives one byte at a time.
TEST(RadioStatusLine, OnlyTwoHundredsReportSuccess) {
  const struct {
    std::string answer;
    bool success;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>", true},
      {"HTTP/1.1 200 OK\r\n\r\n", true},
      {"HTTP/1.0 204 No Content\r\n\r\n", true},
      {"HTTP/1.0 299 Whatever\r\n", true},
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
    for (const char byte : c.answer) status_line_feed(check, std::string_view(&byte, 1));
    EXPECT_EQ(status_line_succeeded(check), c.success);
  }
}

}  // namespace
