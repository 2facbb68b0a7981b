/*
 * Checks the texts and numbers an item record takes from a track: durations, plain decimals, date
 * seconds and local paths. The expected values are literals worked out from the documented
 * formulas, except for the decimals, which are compared with the standard library's own rendering.
 * The cases crowd around the points where a result changes shape: a field rolling over, a sign, a
 * new digit, a text one character too short. The tests share no state and can run in any order.
 */
#include "importers/plist/track_values.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(FormatDuration, SplitsMilliseconds) {
  EXPECT_EQ(format_duration(215000), "0:03:35.000");
  // 3725004 is 1 * 3600000 + 2 * 60000 + 5 * 1000 + 4, one non-zero amount for each field.
  EXPECT_EQ(format_duration(3725004), "1:02:05.004");
  EXPECT_EQ(format_duration(0), "0:00:00.000");
  EXPECT_EQ(format_duration(2147483647), "596:31:23.647");
  // Either side of ten hours, and every field at its largest.
  EXPECT_EQ(format_duration(35999999), "9:59:59.999");
  // The hours have no fixed width, so the text grows by a character here.
  EXPECT_EQ(format_duration(36000000), "10:00:00.000");
  EXPECT_EQ(format_duration(284621), "0:04:44.621");
  EXPECT_EQ(format_duration(3599999), "0:59:59.999");
  EXPECT_EQ(format_duration(3600000), "1:00:00.000");
  EXPECT_EQ(format_duration(60009), "0:01:00.009");
}

// Negative durations keep the signs that the truncating divisions leave in every field.
TEST(FormatDuration, NegativeDurationsKeepTheirSigns) {
  // The width of "%03ld" counts the sign, so -1 becomes "-01"; the other fields truncate to 0 and
  // lose the sign.
  EXPECT_EQ(format_duration(-1), "0:00:00.-01");
  EXPECT_EQ(format_duration(-3725004), "-1:-2:-5.-04");
  EXPECT_EQ(format_duration(-2147483648L), "-596:-31:-23.-648");
}

// The numbers of an item record are written as "%ld" writes them, for every width of long.
TEST(PutDecimal, WritesAsPrintfDoes) {
  // Held as long long so that the same list compiles where long has 32 bits; the values that do
  // not fit are dropped below.
  std::vector<long long> candidates = {0,
                                       1,
                                       9,
                                       10,
                                       99,
                                       100,
                                       1234,
                                       99999999,
                                       100000000,
                                       894795630,
                                       999999999,
                                       1000000000,
                                       2147483647,
                                       4294967295,
                                       4294967296,
                                       -1,
                                       -10,
                                       -894795630,
                                       -2147483648LL,
                                       -4294967295,
                                       -4294967296,
                                       std::numeric_limits<long>::max(),
                                       std::numeric_limits<long>::min()};
  // The digit count changes at powers of ten: around 100 this adds 99, 100, 101 and -100.
  for (long long power = 1; power <= 1000000000000LL; power *= 10) {
    candidates.insert(candidates.end(), {power - 1, power, power + 1, -power});
  }
  std::vector<long> values;
  for (const long long candidate : candidates) {
    if (std::in_range<long>(candidate)) values.push_back(static_cast<long>(candidate));
  }
  for (const long value : values) {
    char text[kDecimalRoom];
    char* const end = put_decimal(text, value);
    // The text is cut at the returned end, so the test needs no terminating NUL from put_decimal.
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(end - text)), std::to_string(value))
        << value;
  }
}

TEST(PlistDateSeconds, CountsDaysFrom1980) {
  // January 1 already counts 1 * 31 + 1 = 32 days, and 32 * 86400 = 2764800.
  EXPECT_EQ(plist_date_seconds("1980-01-01T00:00:00Z"), 2764800);
  EXPECT_EQ(plist_date_seconds("2008-03-15T10:20:30Z"), 894795630);
  // December 31 lies 403 days into its year, after January 1 of the next.
  EXPECT_GT(plist_date_seconds("2010-12-31T00:00:00Z"), plist_date_seconds("2011-01-01T00:00:00Z"));
  // 24895 days make 2150928000 seconds, past 2147483647, so the signed 32-bit result wraps to
  // -2144039296.
  EXPECT_LT(plist_date_seconds("2047-12-01T00:00:00Z"), 0);
  // The closing "Z" is not needed: 19 characters hold every field, while the 18 of the next case
  // give 0.
  EXPECT_EQ(plist_date_seconds("2008-03-15T10:20:30"), 894795630);
  EXPECT_EQ(plist_date_seconds("2008-03-15T10:20:3"), 0);
  EXPECT_EQ(plist_date_seconds(""), 0);
}

TEST(LocationToPath, DropsPrefixDriveSlashAndServer) {
  struct Case {
    const char* value;
    const char* path;
  } cases[] = {
      {"file://localhost/Users/me/Music/a.mp3", "/Users/me/Music/a.mp3"},
      {"file://localhost/C:/Music/a.mp3", "C:/Music/a.mp3"},
      {"file://localhost//server/share/a.mp3", "/share/a.mp3"},
      {"file:///Users/me/Music/a.mp3", "/Users/me/Music/a.mp3"},
      {"file:///C:/Music/a.mp3", "/C:/Music/a.mp3"},
      {"file://server/share/a.mp3", "/share/a.mp3"},
      {"file://localhost/Users/me/Music/Album/", "/Users/me/Music/Album"},
      {"file:///Users/localhost/a.mp3", "/Users/localhost/a.mp3"},
      {"file://localhost\\\\server\\share\\a.mp3", "\\share\\a.mp3"},
      {"file://localhost//server", ""},
      {"file:", ""},
      {"abc", ""},
      {"", ""},
      {"file://localhost", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(location_to_path(c.value), c.path) << c.value;
}

}  // namespace
