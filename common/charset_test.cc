/*
 * Checks the conversions between Latin-1, UTF-8 and 16-bit units, the growth of a strbuf during a
 * converting append, and accent folding. Most tests run a table of inputs and expected results
 * through one function. Byte texts mostly pass through c_text, so the rows with sequences cut
 * short by the end of the text also show whether a converter stops there. Null does not fit the
 * string_view tables and is checked apart from them.
 */
#include "common/charset.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

// An exactly sized heap copy of `bytes` and its zero byte, so that a read past the end of
// the text is caught by the address sanitizer.
std::unique_ptr<char[]> c_text(std::string_view bytes) {
  auto text = std::make_unique<char[]>(bytes.size() + 1);
  std::memcpy(text.get(), bytes.data(), bytes.size());
  return text;
}

// Goes by the stored length, not by a zero byte, so a wrong length shows in the comparison; the
// terminator needs its own check.
std::string text_of(const strbuf& b) { return std::string(b.data, b.length); }

struct TextCase {
  std::string_view in;
  std::string_view out;
};

// 0xE9 splits into its top two bits and its low six: 0xC0 + 3 gives 0xC3, and 0x80 + 0x29 gives
// 0xA9.
TEST(Latin1ToUtf8, WritesHighBytesInTwoByteForm) {
  const TextCase cases[] = {
      {"caf\xE9", "caf\xC3\xA9"},
      {"plain ascii", "plain ascii"},
      {"\x7F\x80\xBF\xC0\xFF", "\x7F\xC2\x80\xC2\xBF\xC3\x80\xC3\xBF"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(latin1_to_utf8(c_text(c.in).get()), std::string(c.out)) << c.in;
  }
}

TEST(Latin1ToUtf8, GivesNoneForNullOrEmpty) {
  EXPECT_EQ(latin1_to_utf8(nullptr), std::nullopt);
  EXPECT_EQ(latin1_to_utf8(c_text("").get()), std::nullopt);
}

TEST(Utf8Repair, KeepsWholeSequencesAndEncodesOtherBytes) {
  // Literals are split where a hex digit follows an escape, which would otherwise take it in.
  // After E2 two continuation bytes are due; with only 82 there, E2 and 82 are each encoded alone
  // and the A stays.
  const TextCase cases[] = {
      {"", ""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xF8\x88\x80\x80\x80\xFC\x84\x80\x80\x80\x80",
       "\xF8\x88\x80\x80\x80\xFC\x84\x80\x80\x80\x80"},
      {"\xE9", "\xC3\xA9"},
      {"\xE2\x82" "A", "\xC3\xA2\xC2\x82" "A"},
      {"\xFF", "\xC3\xBF"},
      {"\xFE" "a", "\xC3\xBE" "a"},
      {"\xC0\x80", "\xC0\x80"},  // overlong, but of the right shape
      {"\x80", "\xC2\x80"},
      // A lead whose sequence is cut short by the end of the text.
      {"\xC3", "\xC3\x83"},
      {"A\xE2\x82", "A\xC3\xA2\xC2\x82"},
      {"\xF0\x9F\x98", "\xC3\xB0\xC2\x9F\xC2\x98"},
      // The bytes after a broken lead are examined afresh.
      {"\xE2\xC3\xA9", "\xC3\xA2\xC3\xA9"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(utf8_repair(c_text(c.in).get()), std::string(c.out)) << c.in;
  }
  EXPECT_EQ(utf8_repair(nullptr), std::nullopt);
}

TEST(Utf8ToLatin1, KeepsLatin1AndMarksWiderCharacters) {
  // After 0xC2 the second byte is kept; after 0xC3 it gains 0x40 in eight bits: A9 becomes E9, 41
  // becomes 81, and C0 passes 0xFF and becomes zero. A longer lead gives one "?" and takes its
  // full length whatever follows: FC swallows 12345 and leaves X.
  const TextCase cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xE9"},
      {"\xC2\xA0\xC3\xBF", "\xA0\xFF"},
      {"\xE2\x82\xAC", "?"},
      {"\xCE\xB1", ""},  // two-byte characters outside Latin-1 vanish
      {"\xC3\x41", "\x81"},
      {"\xC2\x41", "A"},
      {"\xE2" "AB", "?"},
      {"\xF0\x9F\x98\x80!", "?!"},
      {"\xFC" "12345X", "?X"},
      {"\x80\xBF\xC0\xC1\xC4\xDF\xFE\xFF", ""},
      // 0xC3 0xC0 makes a zero byte, which ends the text.
      {"A\xC3\xC0" "B", "A"},
      // Sequences cut short by the end of the text.
      {"x\xC3", "x"},
      {"x\xC2", "x"},
      {"\xE2", "?"},
      {"\xE2\x82", "?"},
      {"\xFC" "12", "?"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(utf8_to_latin1(c_text(c.in).get()), std::string(c.out)) << c.in;
  }
  EXPECT_EQ(utf8_to_latin1(nullptr), std::nullopt);
}

TEST(StrbufAppendConverted, MakesDefaultBufferForMissingOne) {
  strbuf_ptr empty = strbuf_append_converted(nullptr, nullptr, 1);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->capacity, 256);
  EXPECT_EQ(empty->length, 0);
  EXPECT_EQ(empty->data[0], '\0');

  // A new buffer grows by the rule of strbuf_append, without the reserve.
  const std::string long_text(200, 'a');
  strbuf_ptr b = strbuf_append_converted(nullptr, c_text(long_text).get(), 1);
  EXPECT_EQ(b->capacity, 256);
  EXPECT_EQ(text_of(*b), long_text);
}

TEST(StrbufAppendConverted, ReservesTwiceTheAppendedLength) {
  // Length plus twice the appended count must stay below the capacity. Failing that, the capacity
  // doubles if the text and its zero byte fit: for 200 that is 401 bytes in 512. For 312 it is
  // 513, one too many, hence 200 + 624 + 1 = 825.
  struct Case {
    std::size_t appended;
    int capacity;
  } cases[] = {
      {27, 256},   // 200 + 54 still fits below 256
      {28, 512},   // 200 + 56 does not, though 228 bytes would
      {30, 512},
      {200, 512},  // 200 + 201 fits in twice the capacity, the reserve does not
      {312, 825},  // 200 + 313 exceeds 512: length + 2n + 1
  };
  for (const Case& c : cases) {
    strbuf_ptr b = strbuf_new(std::string(200, 'a').c_str(), 256);
    ASSERT_EQ(b->capacity, 256);
    const std::string appended(c.appended, 'b');
    // The append takes ownership, so `b` is empty until it is set from the result.
    b = strbuf_append_converted(std::move(b), c_text(appended).get(), 1);
    EXPECT_EQ(b->capacity, c.capacity) << c.appended;
    EXPECT_EQ(text_of(*b), std::string(200, 'a') + appended);
    EXPECT_EQ(b->data[b->length], '\0');
  }
}

// Flag 1 repairs instead of encoding blindly: C3 A9 stays as it is, where a plain Latin-1
// conversion would make four bytes of it.
TEST(StrbufAppendConverted, ConvertsByFlag) {
  struct Case {
    std::string_view text;
    int to_utf8;
    std::string_view appended;
  } cases[] = {
      {"caf\xE9", 1, "caf\xC3\xA9"},
      {"caf\xC3\xA9", 1, "caf\xC3\xA9"},
      {"caf\xC3\xA9", 0, "caf\xE9"},
      {"\xE2\x82\xAC\xCE\xB1", 0, "?"},
      {"x\xC3", 0, "x"},
      {"", 7, ""},
  };
  for (const Case& c : cases) {
    strbuf_ptr b = strbuf_new("head:", 256);
    b = strbuf_append_converted(std::move(b), c_text(c.text).get(), c.to_utf8);
    EXPECT_EQ(text_of(*b), "head:" + std::string(c.appended)) << c.text;
  }
}

TEST(StrbufAppendConverted, LeavesBufferUnchangedWithoutText) {
  // Capacity 4 is exactly "abc" and its zero byte, so any reserve would need a larger area and
  // show in the capacity.
  strbuf_ptr b = strbuf_new("abc", 4);
  const strbuf* before = b.get();
  const char* data = b->data;
  b = strbuf_append_converted(std::move(b), nullptr, 0);
  EXPECT_EQ(b.get(), before);
  EXPECT_EQ(b->data, data);
  EXPECT_EQ(b->capacity, 4);
  EXPECT_EQ(text_of(*b), "abc");
}

TEST(StrbufAppendConverted, FillsBufferWithoutDataArea) {
  strbuf_ptr b(new strbuf{});
  b = strbuf_append_converted(std::move(b), c_text("caf\xE9").get(), 1);
  ASSERT_NE(b->data, nullptr);
  EXPECT_EQ(text_of(*b), "caf\xC3\xA9");
  // The 5 is the length after conversion; counting the four input bytes would give 9.
  EXPECT_EQ(b->capacity, 11);  // length 0 + 2 * 5 + 1
  EXPECT_EQ(b->data[b->length], '\0');

  strbuf_ptr empty(new strbuf{});
  empty = strbuf_append_converted(std::move(empty), c_text("").get(), 0);
  ASSERT_NE(empty->data, nullptr);
  EXPECT_EQ(empty->capacity, 1);
  EXPECT_EQ(empty->length, 0);
  EXPECT_EQ(empty->data[0], '\0');
}

TEST(Ucs2Length, CountsUnitsBeforeZero) {
  struct Case {
    std::vector<std::uint16_t> units;
    std::size_t length;
  } cases[] = {{{0}, 0}, {{0x41, 0xE9, 0}, 2}, {{0x41, 0, 0x42, 0}, 1}};
  for (const Case& c : cases) EXPECT_EQ(ucs2_length(c.units.data()), c.length);
  EXPECT_EQ(ucs2_length(nullptr), 0u);
}

TEST(Ucs2ToUtf8, EncodesEveryUnit) {
  // The last row stands on both sides of each change in length, 0x7F to 0x80 and 0x7FF to 0x800.
  // 0xD83D takes the three-byte form like any other unit of its size.
  struct Case {
    std::vector<std::uint16_t> units;  // with the terminating zero unit
    std::string_view utf8;
  } cases[] = {
      {{0}, ""},
      {{0x41, 0xE9, 0x20AC, 0}, "\x41\xC3\xA9\xE2\x82\xAC"},
      {{0xD83D, 0}, "\xED\xA0\xBD"},  // surrogates are not combined
      {{0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0}, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ucs2_to_utf8(c.units.data()), std::string(c.utf8)) << c.utf8;
  }
}

TEST(Utf8ToUcs2, DecodesByFirstByteAlone) {
  // A continuation byte gives its low six bits: C3 and A make 3 * 64 + 1 = 0xC1. F0 counts as a
  // three-byte lead with no bits of its own: 0x1F * 64 + 0x18 = 0x07D8, and the leftover 80 pairs
  // with A to make 1.
  struct Case {
    std::string_view utf8;
    std::vector<std::uint16_t> units;  // with the terminating zero unit
  } cases[] = {
      {"", {0}},
      {"A", {0x41, 0}},
      {"\xE2\x82\xAC", {0x20AC, 0}},
      {"\xC3\xA9", {0x00E9, 0}},
      {"caf\xC3\xA9", {0x63, 0x61, 0x66, 0xE9, 0}},
      // Continuation bytes give their low bits whatever they hold.
      {"\xC3" "A", {0xC1, 0}},
      {"\xC0\x80" "A", {0, 0x41, 0}},
      // A four-byte sequence reads as a three-byte character, then a two-byte one.
      {"\xF0\x9F\x98\x80" "A", {0x07D8, 0x0001, 0}},
      // A stray continuation byte begins a two-byte character.
      {"\x80" "A", {0x0001, 0}},
      // Characters cut short by the end of the text give no unit.
      {"A\xE2\x82", {0x41, 0}},
      {"A\xE9", {0x41, 0}},
      {"\xC3", {0}},
      {"\xF0\x9F\x98\x80", {0x07D8, 0}},
  };
  for (const Case& c : cases) {
    const ucs2_ptr units = utf8_to_ucs2(c_text(c.utf8).get());
    ASSERT_TRUE(units) << c.utf8;
    // Takes the units by the expected count, terminator included; ucs2_length would not do, as C0
    // 80 puts a zero unit in front of the A.
    const std::vector<std::uint16_t> got(units.get(), units.get() + c.units.size());
    EXPECT_EQ(got, c.units) << c.utf8;
  }
}

TEST(Utf8ToUcs2, RoundTripsPlaneZeroText) {
  const std::string_view text = "Caf\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5 \xCE\xB1";
  const ucs2_ptr units = utf8_to_ucs2(c_text(text).get());
  ASSERT_TRUE(units);
  EXPECT_EQ(ucs2_length(units.get()), 10u);
  EXPECT_EQ(ucs2_to_utf8(units.get()), std::string(text));
}

TEST(TextHighByteCheck, AnswersAtOnceOrByMajority) {
  // A byte such as 0x85 or 0x9F answers 1 however many plain letters surround it. Otherwise the
  // counted high bytes must outnumber the plain ones: one against three in "caf\xE9" gives 0, four
  // against three gives 1.
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {nullptr, 0},
      {"", 0},
      {"abc\x85", 1},
      {"\x85" "abcdefghij", 1},
      {"\x9F", 1},
      {"\xC3\xA9", 1},
      {"caf\xE9", 0},
      {"\xA0", 1},
      {"\x80\x80\x80", 0},   // 0x80 itself is not counted
      {"\xA0\xA0\xA0" "abc", 0},  // 3 is not above 3
      {"\xA0\xA0\xA0\xA0" "abc", 1},
      {"\xE2\x82\xAC", 1},
  };
  for (const Case& c : cases) {
    // A string_view must not be made from a null pointer, so null skips the copy; the named owner
    // keeps the text alive for the next statement.
    const auto text = c.text ? c_text(c.text) : nullptr;
    EXPECT_EQ(text_high_byte_check(text.get()), c.expected) << (c.text ? c.text : "null");
  }
}

TEST(AccentFoldLetter, FoldsTwoByteLatin1Letters) {
  // The pair stands for one Latin-1 character: both C3 A9 and C2 E9 lead to E9, hence E. Where
  // that character has no letter, or the first byte is neither C2 nor C3, the first byte comes
  // back.
  struct Case {
    unsigned char first;
    unsigned char second;
    unsigned char expected;
  } cases[] = {
      {0xC3, 0xA9, 'E'},  {0xC3, 0x89, 'E'},  {0xC3, 0x85, 'Z'}, {0xC3, 0xA5, 'Z'},
      {0xC3, 0x97, 'O'},  {0xC3, 0xB7, 'O'},  {0xC3, 0x9F, 0xC3}, {0xC3, 0x90, 0xC3},
      {0xC3, 0xBC, 'U'},  {0xC3, 0xBD, 0xC3}, {0xC3, 0xBF, 0xC3}, {0xC3, 0xC0, 0xC3},
      {0xC3, 0x81, 'A'},  {0xC3, 0xB1, 'N'},
      {0x61, 0xA9, 0x61}, {0x61, 0x00, 0x61}, {0xE2, 0x82, 0xE2},
      {0xC2, 0xE9, 'E'},  {0xC2, 0xC5, 'Z'},  {0xC2, 0x80, 0xC2}, {0xC2, 0xBF, 0xC2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accent_fold_letter(c.first, c.second), c.expected)
        << std::hex << int{c.first} << " " << int{c.second};
  }
}

TEST(AccentFoldTable, MapsEveryLatin1Character) {
  struct Range {
    int first;
    int last;
    unsigned char letter;
  } ranges[] = {
      {0xC0, 0xC4, 'A'}, {0xE0, 0xE4, 'A'}, {0xC5, 0xC5, 'Z'}, {0xE5, 0xE5, 'Z'},
      {0xC6, 0xC6, 'A'}, {0xE6, 0xE6, 'A'}, {0xC7, 0xC7, 'C'}, {0xE7, 0xE7, 'C'},
      {0xC8, 0xCB, 'E'}, {0xE8, 0xEB, 'E'}, {0xCC, 0xCF, 'I'}, {0xEC, 0xEF, 'I'},
      {0xD1, 0xD1, 'N'}, {0xF1, 0xF1, 'N'}, {0xD2, 0xD8, 'O'}, {0xF2, 0xF8, 'O'},
      {0xD9, 0xDC, 'U'}, {0xF9, 0xFC, 'U'},
  };
  // All zero at first, so characters outside the ranges, such as 0xD0 and 0xDF, must map to 0.
  unsigned char expected[256] = {};
  for (const Range& r : ranges) {
    for (int c = r.first; c <= r.last; ++c) expected[c] = r.letter;
  }
  // The counter is an int: an unsigned char would wrap from 255 to 0 and the loop would not end.
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(accent_fold_table(static_cast<unsigned char>(c)), expected[c]) << std::hex << c;
  }
}

}  // namespace
