/*
 * Pins down the text, number, duration, base64, path and URL operations with tables of inputs and
 * exact results, where each loop prints the failing input. Null arguments are mostly checked after
 * the loop, because the loops stream the inputs into the failure message. Several operations are
 * checked through a buffer of the caller, both for the text left in it and for the returned count.
 * The hexadecimal and base64 tests also feed the output of one direction, or its expected text,
 * back through the other.
 */
#include "common/base64.h"
#include "common/textutil.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

// The cases of plistfeed; what plistfeed-base and radiofeed do otherwise is in
// textutil_base_test.cc and textutil_radio_test.cc.

namespace {

// The search tries every start in turn: "BAB" fails at the first a of "abab" and matches at
// position 1. "World!" matches five letters from position 6 and then meets the text's zero byte,
// which differs from the exclamation mark and ends that attempt without reading further.
TEST(StrFindNocase, FindsFirstMatchIgnoringAsciiCase) {
  struct Case {
    const char* text;
    const char* needle;
    int position;  // -1 for no match
  } cases[] = {
      {"Hello World", "WORLD", 6},
      {"Hello World", "o", 4},
      {"Hello World", "hello world", 0},
      {"Hello World", "World!", -1},
      {"abab", "BAB", 1},
      {"x\xC3\xA9y", "\xC3\xA9Y", 1},
      {"\xC3\xA9", "\xC3\x89", -1},  // é and É differ: only ASCII letters pair up
      {"", "a", -1},
      {"abc", "", -1},
      {"", "", -1},
  };
  for (const Case& c : cases) {
    const char* found = str_find_nocase(c.text, c.needle);
    if (c.position < 0) {
      EXPECT_EQ(found, nullptr) << c.text << " / " << c.needle;
    } else {
      // Both sides are char pointers, so this compares addresses: the result has to point into the
      // text that was passed in, not at an equal copy.
      EXPECT_EQ(found, c.text + c.position) << c.text << " / " << c.needle;
    }
  }
  EXPECT_EQ(str_find_nocase(nullptr, "a"), nullptr);
  EXPECT_EQ(str_find_nocase("a", nullptr), nullptr);
}

// Each step compares one key per text and moves both by one byte. For C3 A9 78 against 65 A9 58
// the keys are E, A9 and X on both sides, hence 0. Keys compare as unsigned bytes, so 0x85 sorts
// above the letters.
TEST(StrCompareFold, FoldsAccentedLettersAndAsciiCase) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"\xC3\xA9", "e", 1},  // E equals E, then 0xA9 meets the end of e
      {"\xC3\xA9", "f", -1},
      {"abc", "ABC", 0},
      {"a", "B", -1},
      {"\xC3\xA9x", "e\xA9X", 0},  // the pair's second byte is a key of its own
      {"\xC3\x85", "Zz", 1},       // Å folds to Z; then 0x85 is above Z
      {"\xC3\x85", "A\x85", 1},
      {"\xC2\xE9", "E\xE9", 0},
      {"\xC3\x9F", "\xC3\x9F", 0},  // ß folds to nothing and stays 0xC3
      {"\xC3", "\xC3", 0},          // a lead byte at the end pairs with the zero byte
      {"\xE9", "\xC9", 1},          // Latin-1 bytes are not case-folded
      {"", "", 0},
      {"a", "", 1},
      {"", "a", -1},
      {"abc", "abcd", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str_compare_fold(c.a, c.b), c.result) << c.a << " / " << c.b;
  }
  EXPECT_EQ(str_compare_fold(nullptr, "a"), -1);
  // Null and the empty text are different values here: null sorts first.
  EXPECT_EQ(str_compare_fold(nullptr, ""), -1);
  EXPECT_EQ(str_compare_fold("", nullptr), 1);
  EXPECT_EQ(str_compare_fold(nullptr, nullptr), 0);
}

// The value 3723004 is 1 * 3600000 + 2 * 60000 + 3 * 1000 + 4. Division truncates toward zero, so
// each nonzero field of a negative duration has its own minus sign, and the padding to three
// places counts that sign: -1 gives "-01" after the dot.
TEST(DurationToText, DropsZeroMillisecondsAndKeepsFourteenCharacters) {
  struct Case {
    std::int32_t ms;
    const char* text;
  } cases[] = {
      {3723004, "1:02:03.004"},
      {3723000, "1:02:03"},
      {90000000, "25:00:00"},
      {0, "0:00:00"},
      {5, "0:00:00.005"},
      {-1, "0:00:00.-01"},
      {INT32_MAX, "596:31:23.647"},
      {INT32_MIN, "-596:-31:-23.-"},  // "-596:-31:-23.-648" cut to 14 characters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(duration_to_text(c.ms), c.text) << c.ms;
  }
}

TEST(MsToHms, DropsMillisecondsAndPadsToTwoDigits) {
  struct Case {
    std::int32_t ms;
    const char* text;
  } cases[] = {
      {3723999, "01:02:03"},       {0, "00:00:00"}, {360000000, "100:00:00"}, {-1000, "00:00:-1"},
      {INT32_MIN, "-596:-31:-23"},
  };
  for (const Case& c : cases) {
    // The longest text, "-596:-31:-23" for INT32_MIN, has 12 characters, so with its zero byte it
    // fills these 13 bytes exactly.
    char buffer[MS_TO_HMS_BUFFER_SIZE];
    EXPECT_EQ(ms_to_hms(c.ms, buffer, sizeof buffer), static_cast<int>(std::string(c.text).size()))
        << c.ms;
    EXPECT_STREQ(buffer, c.text) << c.ms;
  }
}

// The full text "01:02:03" has 8 characters; a buffer of 5 keeps 4 of them and the zero byte, and
// the result is 4, not 8. With size 0 the buffer must keep what the call before left in it.
TEST(MsToHms, CutsToBufferAndCountsWhatItWrote) {
  char buffer[5] = "zzzz";
  EXPECT_EQ(ms_to_hms(3723999, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "01:0");
  EXPECT_EQ(ms_to_hms(3723999, buffer, 0), 0);
  EXPECT_STREQ(buffer, "01:0");
  EXPECT_EQ(ms_to_hms(3723999, nullptr, 5), 0);
}

// Each field is multiplied by its factor before the next colon is looked for, and what follows the
// third colon is added as it is; a fourth colon is never reached. For "597" the product 2149200000
// exceeds INT32_MAX, and taking off 4294967296 gives -2145767296.
TEST(HmsToMs, ReadsFieldsAfterEachColon) {
  struct Case {
    const char* text;
    std::int32_t ms;
  } cases[] = {
      {"1:02:03:004", 3723004},
      {"1:02:03.004", 3723000},  // the dot is no separator
      {"5", 18000000},
      {"", 0},
      {"abc", 0},
      {" +1:30", 5400000},
      {"-1:30", -1800000},  // the sign belongs to the hours alone
      {":30", 1800000},
      {"1::5", 3605000},
      {"1:02x:03", 3723000},  // a field ends at its first non-digit; the next ":" still counts
      {"1:2:3:4:5", 3723004},
      {"597", -2145767296},  // 597 hours wrap around in 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hms_to_ms(c.text), c.ms) << c.text;
  }
  EXPECT_EQ(hms_to_ms(nullptr), 0);
}

// One plus and then one minus are consumed, so in "-+12" the digit loop meets the plus and stops
// at 0. The sum is unsigned: 9223372036854775808 is 2^63 and reads back as INT64_MIN, and
// 18446744073709551617 is 2^64 + 1 and leaves 1.
TEST(TextToInt64, SkipsPlusThenMinusOnlyAndWraps) {
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"12345", 12345},
      {"+-12", -12},
      {"-+12", 0},
      {"--12", 0},
      {"++12", 0},
      {" 12", 0},  // no white space is skipped
      {"12abc", 12},
      {"", 0},
      {"-", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MIN},
      {"-9223372036854775808", INT64_MIN},
      {"18446744073709551617", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_to_int64(c.text), c.value) << c.text;
  }
  EXPECT_EQ(text_to_int64(nullptr), 0);
}

// Unlike ms_to_hms, the result is the length of the full text, so a result of size or more tells
// the caller that the text was cut: 5 for "12345" in 3 bytes, which hold "12".
TEST(Int64ToText, CutsToSizeAndReturnsFullLength) {
  struct Case {
    std::int64_t value;
    std::size_t size;
    const char* text;
    int result;
  } cases[] = {
      {12345, 3, "12", 5},
      {12345, 6, "12345", 5},
      {12345, 1, "", 5},
      {-7, 8, "-7", 2},
      {INT64_MIN, 32, "-9223372036854775808", 20},
  };
  for (const Case& c : cases) {
    char buffer[32];
    EXPECT_EQ(int64_to_text(c.value, buffer, c.size), c.result) << c.value << " " << c.size;
    EXPECT_STREQ(buffer, c.text) << c.value << " " << c.size;
  }
  char untouched[4] = "xyz";
  EXPECT_EQ(int64_to_text(12345, untouched, 0), 0);
  EXPECT_STREQ(untouched, "xyz");
  EXPECT_EQ(int64_to_text(12345, nullptr, 8), 0);
}

// The result 0 stands both for the digit 0 and for a byte that is no digit, so hex_to_uint64 has
// to test the byte before it asks for its value.
TEST(HexDigitValue, GivesZeroForNonDigits) {
  struct Case {
    unsigned char byte;
    int value;
  } cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'f', 15}, {'F', 15},
               {'g', 0}, {'G', 0}, {' ', 0},  {0xC3, 0}, {'\0', 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(hex_digit_value(c.byte), c.value) << static_cast<int>(c.byte);
  }
}

// "1fZ" stops at Z with 1 * 16 + 15 = 31, well before the count of 10. Of 17 digits the first is
// shifted out of the 64 bits, so 123456789abcdef01 keeps the value of its last 16.
TEST(HexToUint64, StopsAtCountOrFirstNonDigit) {
  struct Case {
    const char* text;
    std::size_t count;
    std::uint64_t value;
  } cases[] = {
      {"1fZ", 10, 31},
      {"1f", 1, 1},
      {"1f", 0, 0},
      {"", 4, 0},
      {"zz", 4, 0},
      {"DeadBeef", 8, 0xDEADBEEF},
      {"ffffffffffffffffff", 18, UINT64_MAX},  // wraps around
      {"123456789abcdef01", 17, 0x23456789abcdef01},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex_to_uint64(c.text, c.count), c.value) << c.text << " " << c.count;
  }
  EXPECT_EQ(hex_to_uint64(nullptr, 4), 0u);
}

// The ninth digit of "123456789" is not read; with it, the cut to 32 bits would leave 0x23456789.
TEST(Hex8ToUint32, ReadsAtMostEightDigits) {
  struct Case {
    const char* text;
    std::uint32_t value;
  } cases[] = {
      {"123456789", 0x12345678}, {"0000beef", 48879}, {"BEEF", 0xBEEF},
      {"ffffffff", 0xFFFFFFFF},  {"x1", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex8_to_uint32(c.text), c.value) << c.text;
  }
}

TEST(Uint32ToHex8, WritesEightLowerCaseDigits) {
  struct Case {
    std::uint32_t value;
    const char* text;
  } cases[] = {{48879, "0000beef"}, {0, "00000000"}, {0xFFFFFFFF, "ffffffff"}};
  for (const Case& c : cases) {
    char buffer[9];
    EXPECT_EQ(uint32_to_hex8(c.value, buffer), 8);
    EXPECT_STREQ(buffer, c.text);
    // Reading the digits back must give the starting value, which ties the two functions to the
    // same digit order.
    EXPECT_EQ(hex8_to_uint32(buffer), c.value);
  }
}

TEST(Base64Encode, PadsFinalGroup) {
  struct Case {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"", ""},        {"a", "YQ=="},          {"ab", "YWI="},
      {"abc", "YWJj"}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE", "//4="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64_encode(c.text), c.encoded) << c.text;
    EXPECT_EQ(base64_decode(c.encoded), c.text) << c.encoded;
  }
  EXPECT_EQ(base64_encode(nullptr), std::nullopt);
}

// For "YR" the 12 bits are 01100001 and 0001; the four left over are filled with zeros to
// 00010000, the byte 0x10. "YWJ" leaves 01, which becomes 0x40, the at sign. In "YQ" the leftover
// bits are all zero, and the zero byte they make ends the text after a.
TEST(Base64Decode, SkipsForeignBytesAndStopsAtPadding) {
  struct Case {
    const char* text;
    std::string decoded;
  } cases[] = {
      {"YWI=", "ab"},  {"YW\nI=", "ab"}, {"Y-W_I=", "ab"},   {" Zm9v\r\nYmFy ", "foobar"},
      {"=abc", ""},    {"", ""},         {"YWI=YWI=", "ab"}, {"YQ", "a"},
      {"YR", "a\x10"},                // the bits of an incomplete group fill one further byte
      {"YWJ", "ab@"},  {"AGE=", ""},  // a decoded zero byte ends the text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64_decode(c.text), c.decoded) << c.text;
  }
  EXPECT_EQ(base64_decode(nullptr), std::nullopt);
}

// The last dot is sought in the file name alone, so the one in the directory b.c does not shorten
// "track". In ".hidden" the last dot is also the first character, which leaves nothing and gives
// "No Title".
TEST(TitleFromPath, TakesFileNameWithoutLastExtension) {
  struct Case {
    const char* path;
    const char* title;
  } cases[] = {
      {"C:\\Music\\song.mp3", "song"},
      {"/a/b.c/track", "track"},
      {"/a/.hidden", "No Title"},
      {"/a/", "No Title"},
      {"", "No Title"},
      {"song.tar.gz", "song.tar"},
      {"plain", "plain"},
      {"a/b\\c.d", "c"},
      {"a\\b/c.d", "c"},
      {"dir/x.", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(title_from_path(c.path), c.title) << c.path;
  }
  EXPECT_EQ(title_from_path(nullptr), std::nullopt);
}

// A parameter with an empty value gives an empty text, while one without "=" gives none; comparing
// optionals keeps the two apart. A value runs to the next separator, so "b=c" keeps its own equals
// sign, and "%20" is not decoded.
TEST(UrlQueryValue, TakesFirstSegmentNamedExactly) {
  struct Case {
    const char* url;
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {"host/p?a=1&b=2", "b", "2"},
      {"host/p?a=1&b=2", "c", std::nullopt},
      {"host/p?ab=3", "a", std::nullopt},
      {"host/p?b=2&b=3", "b", "2"},
      {"a=1?b=2", "a", "1"},  // the part before the first separator is a segment too
      {"host/p?a=", "a", ""},
      {"host/p?a=b=c", "a", "b=c"},
      {"host/p?a=1%202", "a", "1%202"},
      {"host/p?A=1", "a", std::nullopt},
      {"host/p?a", "a", std::nullopt},
      {"host/p?x=1&&a=2", "a", "2"},
      {"", "a", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(url_query_value(c.url, c.name), c.value) << c.url << " / " << c.name;
  }
  EXPECT_EQ(url_query_value(nullptr, "a"), std::nullopt);
}

// Replacement goes byte by byte, so the two bytes of one accented letter become two underscores.
// The byte 0x7F lies just below the replaced range, and "*" is not in the list. The dot rule looks
// at the whole name: "..." and ".hidden" pass unchanged.
TEST(PathJoinSanitized, ReplacesForbiddenBytesOfFileName) {
  struct Case {
    const char* directory;
    const char* name;
    const char* joined;
  } cases[] = {
      {"/share", "AC/DC: Live?", "/share/AC_DC_ Live_"},
      {"/share/", "x", "/share/x"},
      {"C:\\share\\", "x", "C:\\share\\x"},
      {"/share", "R&B", "/share/R&B"},
      {"/share", "\xC3\xA9", "/share/__"},
      {"/share", "a<b>c|d\"e\\f", "/share/a_b_c_d_e_f"},
      {"/share", "\x7F~*", "/share/\x7F~*"},
      {"a:b", "c", "a:b/c"},  // the directory is copied as it is
      {"/share", ".", "/share/_"},
      {"/share", "..", "/share/__"},
      {"/share", "...", "/share/..."},
      {"/share", ".hidden", "/share/.hidden"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_join_sanitized(c.directory, c.name), c.joined) << c.directory << " + " << c.name;
  }
  EXPECT_EQ(path_join_sanitized(nullptr, "x"), std::nullopt);
  EXPECT_EQ(path_join_sanitized("", "x"), std::nullopt);
  EXPECT_EQ(path_join_sanitized("/share", nullptr), std::nullopt);
  EXPECT_EQ(path_join_sanitized("/share", ""), std::nullopt);
}

}  // namespace
