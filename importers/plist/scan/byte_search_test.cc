#include "importers/plist/scan/byte_search.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/plist/scan/simd.h"

namespace {

// Every kernel of a search, the vector ones (the portable one where they are not built) and
// the word one that every other processor takes, finds the same byte, wherever it lies in the
// steps read and whatever follows the bytes searched.
TEST(ByteSearch, EveryKernelFindsTheSameByte) {
  const std::string bytes(200 + kScanPadding, 'a');
  for (const char wanted : {'\n', '<'}) {
    for (std::size_t size = 0; size <= 200; ++size) {
      for (std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{15},
                             std::size_t{16}, std::size_t{63}, size, size + 1, size + 15}) {
        std::string text = bytes;
        if (at < text.size()) text[at] = wanted;
        // The byte one above the wanted one flags falsely in a word search above a match.
        if (at + 1 < text.size()) text[at + 1] = static_cast<char>(wanted + 1);
        const std::size_t expected = at < size ? at : size;
        EXPECT_EQ(byte_offset<16>(text.data(), size, wanted), expected) << size << " " << at;
        EXPECT_EQ(byte_offset<32>(text.data(), size, wanted), expected) << size << " " << at;
        EXPECT_EQ(simd::byte_offset_sse2<16>(text.data(), size, wanted), expected) << size;
        EXPECT_EQ(simd::byte_offset_sse2<32>(text.data(), size, wanted), expected) << size;
        EXPECT_EQ(simd::byte_offset_portable(text.data(), size, wanted), expected) << size;
      }
    }
  }
}

// 64 bytes drawn from bytes that differ from a newline, "<" or ">" in one bit or in their
// high bit only.
std::vector<std::string> mark_texts() {
  constexpr char kBytes[] = {'\n', '<', '>', '\x0b', '=', ';', '\x8a', '\xbc', '\0', 'a', '\x7f',
                             ' ', '\t', '\r', '\x1f', '\xa0', '\xa9'};
  std::vector<std::string> texts;
  std::uint32_t state = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string text(64 + kScanPadding, 'a');
    for (std::size_t i = 0; i < 64; ++i) {
      state = state * 1103515245u + 12345u;
      text[i] = kBytes[(state >> 16) % sizeof kBytes];
    }
    texts.push_back(text);
  }
  return texts;
}

std::uint64_t marks_of(const std::string& text, char byte) {
  std::uint64_t marks = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    if (text[i] == byte) marks |= 1ull << i;
  }
  return marks;
}

// The marks of 64 bytes, by each kernel, are those of each byte.
TEST(ByteSearch, EveryKernelMarksTheSameBytes) {
  for (const std::string& text : mark_texts()) {
    const std::vector<simd::line_marks> found = {
        simd::line_marks_portable(text.data()), simd::line_marks_sse2(text.data()),
        simd::line_marks_avx2(text.data()), line_marks_of_line(text.data())};
    for (std::size_t way = 0; way < found.size(); ++way) {
      EXPECT_EQ(found[way].newlines, marks_of(text, '\n')) << way;
      EXPECT_EQ(found[way].opens, marks_of(text, '<')) << way;
    }
    const std::vector<simd::byte_pair_marks> pairs = {
        simd::byte_pair_marks_portable(text.data(), '<', '>'),
        simd::byte_pair_marks_sse2(text.data(), '<', '>'), byte_pair_marks_of(text.data(), '<', '>')};
    for (std::size_t way = 0; way < pairs.size(); ++way) {
      EXPECT_EQ(pairs[way].first, marks_of(text, '<')) << way;
      EXPECT_EQ(pairs[way].second, marks_of(text, '>')) << way;
    }
    const std::vector<simd::tag_marks> tags = {simd::tag_marks_portable(text.data()),
                                               simd::tag_marks_sse2(text.data()),
                                               simd::tag_marks_avx2(text.data()),
                                               tag_marks_of(text.data())};
    const std::uint64_t blanks =
        marks_of(text, ' ') | marks_of(text, '\t') | marks_of(text, '\n') | marks_of(text, '\r');
    for (std::size_t way = 0; way < tags.size(); ++way) {
      EXPECT_EQ(tags[way].opens, marks_of(text, '<')) << way;
      EXPECT_EQ(tags[way].blanks, blanks) << way;
    }
  }
}

// The decoder's step finds "%", "&" and, where asked, zero bytes among 16, on every processor.
TEST(ByteSearch, EscapeBitsOfSixteenBytes) {
  for (const std::string& text : mark_texts()) {
    std::string step = text.substr(0, 16);
    for (std::size_t i = 0; i < 16; i += 5) step[i] = i % 2 == 0 ? '%' : '&';
    unsigned escapes = 0;
    unsigned zeros = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      if (step[i] == '%' || step[i] == '&') escapes |= 1u << i;
      if (step[i] == '\0') zeros |= 1u << i;
    }
    EXPECT_EQ(simd::escape_bits16(step.data(), false), escapes);
    EXPECT_EQ(simd::escape_bits16(step.data(), true), escapes | zeros);
    char copy[16];
    simd::copy16(copy, step.data());
    EXPECT_EQ(std::string(copy, 16), step);
    char both[16];
    EXPECT_EQ(simd::copy16_escape_bits(both, step.data()), escapes | zeros);
    EXPECT_EQ(std::string(both, 16), step);
  }
}

}  // namespace
