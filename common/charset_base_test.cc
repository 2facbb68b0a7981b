#include "common/charset.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

namespace {

TEST(TextHighByteCheck, NeedsMoreThanHalfBesidesOneHighByte) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {nullptr, 0},
      {"", 0},
      {"\xC3\xA9", 0},      // 2 less one is 1, not above 1
      {"\xE2\x82\xAC", 1},  // 3 less one is 2, above 1
      {"abc\x85", 0},       // no early answer
      {"\x85", 0},
      {"\xA0\xA0\xA0", 1},
      {"\xA0\xA0\xA0\xA0" "abc", 0},  // 4 less one is 3, not above 3
      {"\xA0\xA0\xA0\xA0\xA0\xA0" "abc", 1},
      {"\x80\x80\x80", 0},  // 0x80 itself is not counted
  };
  for (const Case& c : cases) {
    // An exactly sized copy, so that a read past the end is caught.
    std::unique_ptr<char[]> text;
    if (c.text != nullptr) {
      text = std::make_unique<char[]>(std::strlen(c.text) + 1);
      std::memcpy(text.get(), c.text, std::strlen(c.text) + 1);
    }
    EXPECT_EQ(text_high_byte_check(text.get()), c.expected) << (c.text ? c.text : "null");
  }
}

}  // namespace
