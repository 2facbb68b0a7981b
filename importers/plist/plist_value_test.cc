#include "importers/plist/plist_value.h"

#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Numbers that XML does not allow fall back to one byte, the number modulo 256: 1114113 is
// 0x110001 and gives the byte 1, while 55296 is 0xD800 and gives a zero byte, which ends the text
// before the "x". A missing semicolon also selects this rule, so "&#233" is one byte and "&#233;"
// two. "&#X41;" reads as number 0, because only a small "x" marks hexadecimal. "50%4Z" stays whole
// only where kLaxPercent is false.
TEST(DecodeValue, DecodesEscapesAndNumericReferencesAndKeepsPlus) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"Rock+Roll", "Rock+Roll"},
      {"Florence%20+%20The%20Machine", "Florence + The Machine"},
      {"3+ Stars", "3+ Stars"},
      {"%2B+", "++"},
      {"AC%2FDC", "AC/DC"},
      {"R&#38;B", "R&B"},
      {"x&#38", "x&"},
      {"100%4", "100%4"},
      {"50%ZZ", "50%ZZ"},
      {"50%4Z", "50%4Z"},
      {"caf&#233;", "caf\xC3\xA9"},
      {"&#8217;s", "\xE2\x80\x99s"},
      {"a&#x41;b", "aAb"},
      {"&#x1F3B5;&#X41;", "\xF0\x9F\x8E\xB5"},
      {"&#127;&#128;&#2047;&#2048;&#65535;&#65536;&#1114111;",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"&#1114113;x", "\x01x"},
      {"&#55296;x", ""},
      {"&#xD7FF;&#xE000;", "\xED\x9F\xBF\xEE\x80\x80"},
      {"&#xD800;x", ""},
      {"&#x;x", ""},
      {"&#x0;x", ""},
      {"&#0000233;", "\xC3\xA9"},
      {"&#+233;", "\xE9"},
      {"&#233", "\xE9"},
      {"&#x41", ""},
      {"&#xe9;&#xE9;", "\xC3\xA9\xC3\xA9"},
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"&amp;#38;", "&#38;"},
      {"&AMP;&amp&ampx;&nbsp;", "&AMP;&amp&ampx;&nbsp;"},
      {"R&amp;B+&#39;", "R&B+'"},
      {"a%00b", "a"},
      {"&#-1;x", "\xFFx"},
      {"&#99999999999;", "\xFF"},
      {"a&b", "a&b"},
      {"%e9%C3%A9", "\xE9\xC3\xA9"},
      {"%", "%"},
      {"&#", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    decode_value(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(ExtractValue, TakesDecodedTextBetweenFirstTags) {
  EXPECT_EQ(extract_value("<key>Name</key><string>R&#38;B+x</string>", "string"), "R&B+x");
  // An empty element gives an empty value, which callers can tell from the none of a missing tag.
  EXPECT_EQ(extract_value("<key>Name</key><string></string>", "string"), "");
  EXPECT_EQ(extract_value("<string>a</string><string>b</string>", "string"), "a");
  // The closing tag is searched from position 17, just after the opening one, so the stray
  // "</string>" at the start is passed over.
  EXPECT_EQ(extract_value("</string><string>a</string>", "string"), "a");
  EXPECT_EQ(extract_value("<key>Name</key><string>open", "string"), std::nullopt);
  EXPECT_EQ(extract_value("<key>Name</key>", "string"), std::nullopt);
  EXPECT_EQ(extract_value("<key>Size</key><integer>12</integer>", "string"), std::nullopt);
}

// Ten digits are too many for the short path and reach the clamping loop, which holds the running
// value at 2147483648: enough to clamp to either bound without overflowing 64 bits. "12 34" starts
// on the short path, meets the blank and is parsed again from the beginning.
TEST(ParseInt32, ReadsLikeTheLibraryIntegers) {
  struct Case {
    const char* in;
    std::int32_t out;
  } cases[] = {
      {"42", 42},          {"  -17", -17},       {"+5x", 5},
      {"", 0},             {"abc", 0},           {"12 34", 12},
      {"2147483647", 2147483647}, {"2147483648", 2147483647},
      {"5000000000", 2147483647}, {"-2147483648", -2147483647 - 1},
      {"-99999999999999999999", -2147483647 - 1}, {"\t\n 7", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_int32(c.in), c.out) << c.in;
}

TEST(LineIntegerValue, NoneWithoutIntegerElement) {
  EXPECT_EQ(line_integer_value("<key>Track ID</key><integer>180</integer>"), 180);
  EXPECT_EQ(line_integer_value("<key>Track ID</key><integer></integer>"), 0);
  EXPECT_EQ(line_integer_value("<key>Track ID</key><string>180</string>"), std::nullopt);
}

// The vector decoder and the word decoder that every other processor takes decode alike,
// wherever in their steps of sixteen and eight bytes an escape, a zero byte or the end of
// the text falls.
TEST(DecodeInto, VectorAndWordDecodersAgree) {
  const std::string_view pieces[] = {"%20", "&#65;", "%", "&", "&#", std::string_view("\0", 1),
                                     "%4", "%zz", "+"};
  for (std::size_t before = 0; before <= 33; ++before) {
    for (const std::string_view piece : pieces) {
      for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{9}, std::size_t{17}}) {
        std::string text = std::string(before, 'a') + std::string(piece) + std::string(after, 'b');
        const std::size_t size = text.size();
        text.append(kScanPadding, '%');  // what follows a value must not count
        std::string vector_out(size + kScanPadding, '?');
        std::string word_out(size + kScanPadding, '?');
        vector_out.resize(static_cast<std::size_t>(
            decode_into(vector_out.data(), std::string_view(text.data(), size)) -
            vector_out.data()));
        word_out.resize(static_cast<std::size_t>(
            decode_into_portable(word_out.data(), std::string_view(text.data(), size)) -
            word_out.data()));
        std::string short_out(size + kScanPadding, '?');
        short_out.resize(static_cast<std::size_t>(
            decode_short_into(short_out.data(), std::string_view(text.data(), size)) -
            short_out.data()));
        std::string expected = text.substr(0, size);
        decode_value(expected);
        EXPECT_EQ(vector_out, expected) << before << " " << piece << " " << after;
        EXPECT_EQ(word_out, expected) << before << " " << piece << " " << after;
        EXPECT_EQ(short_out, expected) << before << " " << piece << " " << after;
      }
    }
  }
}

// The space escape is told by a word read at its "%": bytes past the text that would
// complete one ("%2" and then "0") do not count.
TEST(DecodeInto, SpaceEscapeEndsWithTheText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a%2", "a%2"}, {"a%", "a%"}, {"%2", "%2"}, {"a%20", "a "}, {"%20%2", " %2"}};
  for (const auto& [text, expected] : cases) {
    std::string padded = std::string(text) + "0" + std::string(kScanPadding, '0');
    std::string out(text.size() + kScanPadding, '?');
    for (char* (*decode)(char*, std::string_view) : {decode_into, decode_into_portable}) {
      const char* end = decode(out.data(), std::string_view(padded.data(), text.size()));
      EXPECT_EQ(std::string_view(out.data(), static_cast<std::size_t>(end - out.data())), expected)
          << text;
    }
  }
}

// Whether a text needs decoding is told in steps of sixteen or eight bytes, the last one
// overlapping the one before it: an escape is seen wherever it falls, and bytes around the
// text never count.
TEST(NeedsDecoding, SeesAnEscapeWhereverItFalls) {
  for (std::size_t size = 0; size <= 40; ++size) {
    const std::string around = "%%%%%%%%%%%%%%%%" + std::string(size, 'a') + "&&&&&&&&&&&&&&&&";
    const std::string_view plain(around.data() + 16, size);
    EXPECT_FALSE(needs_decoding(plain)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (const char escape : {'%', '&'}) {
        std::string text(size, 'a');
        text[at] = escape;
        EXPECT_TRUE(needs_decoding(text)) << size << " " << at << " " << escape;
        const std::string padded = text + std::string(kScanPadding, 'a');
        EXPECT_TRUE(needs_decoding_short(std::string_view(padded.data(), size)))
            << size << " " << at << " " << escape;
      }
    }
    // The short test reads the padding past the text, which must not count.
    const std::string padded = std::string(size, 'a') + std::string(kScanPadding, '%');
    EXPECT_FALSE(needs_decoding_short(std::string_view(padded.data(), size))) << size;
  }
}

// One to eight digits are told and read a word at a time: every length, digits of every
// value in every place, and bytes next to the digits' range that are none.
TEST(PlainDigits, TellsAndReadsEveryLength) {
  // A fixed seed makes a failing round repeat on the next run.
  std::uint32_t state = 7;
  for (std::size_t size = 1; size <= 8; ++size) {
    for (int round = 0; round < 500; ++round) {
      std::string text(size, '0');
      std::uint32_t expected = 0;
      for (char& c : text) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>('0' + (state >> 16) % 10);
        expected = expected * 10 + static_cast<std::uint32_t>(c - '0');
      }
      // Nine more bytes also let eight be read from a text of one digit, as both functions
      // require.
      text += "<ABCDEFGH";  // what follows the digits never counts
      ASSERT_TRUE(all_digits(text.data(), size)) << text;
      // "123" is filled up to "00000123", whose pairs 00, 00, 01 and 23 join to 123.
      EXPECT_EQ(digits_value(text.data(), size), expected) << text;
      // "/" and ":" sit just outside the digits, and 0xB0 and 0xB9 are "0" and "9" with the high
      // bit set.
      for (const char other : {'/', ':', '\0', '\x80', '\xb0', '\xb9', '\xff', ' ', 'a'}) {
        std::string wrong = text;
        wrong[static_cast<std::size_t>(round) % size] = other;
        EXPECT_FALSE(all_digits(wrong.data(), size)) << wrong;
      }
    }
  }
  EXPECT_EQ(digits_value("99999999", 8), 99999999u);
  EXPECT_EQ(digits_value("00000000", 8), 0u);
}

}  // namespace
