/*
 * Checks the text, length and capacity of a strbuf after each operation, with sizes chosen right
 * at the points where the buffer must grow.
 */
#include "common/strbuf.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Built from the length, so zero bytes inside the text are compared too.
std::string text_of(const strbuf& b) { return std::string(b.data, b.length); }

TEST(StrbufAppend, MakesDefaultBufferForMissingOne) {
  strbuf_ptr b = strbuf_append(nullptr, "abc");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->capacity, 256);
  EXPECT_EQ(b->length, 3);
  EXPECT_STREQ(b->data, "abc");

  strbuf_ptr empty = strbuf_append(nullptr, nullptr);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->capacity, 256);
  EXPECT_EQ(empty->length, 0);
  EXPECT_EQ(empty->data[0], '\0');
}

TEST(StrbufAppend, FillsCapacityLessOneThenDoubles) {
  // 255 bytes and the terminating zero fill the 256 exactly; the next byte needs 257 and doubles
  // the capacity.
  strbuf_ptr b = strbuf_append(nullptr, std::string(255, 'x').c_str());
  EXPECT_EQ(b->capacity, 256);
  b = strbuf_append(std::move(b), "y");
  EXPECT_EQ(b->capacity, 512);
  EXPECT_EQ(b->length, 256);
  EXPECT_EQ(text_of(*b), std::string(255, 'x') + "y");
  EXPECT_EQ(b->data[b->length], '\0');
}

TEST(StrbufAppend, GrowsToTwiceCapacityOrToNeed) {
  // After 200 bytes in 256, 300 more need 501 and get the doubled 512; 400 more need 601, beyond
  // the doubling, and get just that.
  struct Case {
    size_t appended;
    int capacity;
  } cases[] = {{300, 512}, {400, 601}};
  for (const Case& c : cases) {
    strbuf_ptr b = strbuf_append(nullptr, std::string(200, 'a').c_str());
    b = strbuf_append(std::move(b), std::string(c.appended, 'b').c_str());
    EXPECT_EQ(b->capacity, c.capacity) << c.appended;
    EXPECT_EQ(b->length, static_cast<int>(200 + c.appended));
    EXPECT_EQ(text_of(*b), std::string(200, 'a') + std::string(c.appended, 'b'));
  }
}

TEST(StrbufAppendBytes, KeepsZeroBytesAndTerminates) {
  strbuf_ptr b = strbuf_append_bytes(nullptr, "a\0b", 3);
  EXPECT_EQ(b->length, 3);
  EXPECT_EQ(b->data[3], '\0');
  // The string comparison stops at the inner zero byte; the next check covers all three bytes.
  EXPECT_STREQ(b->data, "a");
  EXPECT_EQ(std::string(b->data, 3), std::string("a\0b", 3));
  b = strbuf_append_bytes(std::move(b), "zz", 0);
  EXPECT_EQ(b->length, 3);
}

TEST(StrbufClear, KeepsCapacity) {
  // 301 bytes are needed, so the buffer has already grown to 512 and clearing must not fall back
  // to 256.
  strbuf_ptr b = strbuf_new(std::string(300, 'q').c_str(), 256);
  EXPECT_EQ(b->capacity, 512);
  strbuf_clear(b.get());
  EXPECT_EQ(b->capacity, 512);
  EXPECT_EQ(b->length, 0);
  EXPECT_STREQ(b->data, "");
  strbuf_clear(nullptr);
}

TEST(StrbufNew, KeepsOrGrowsGivenCapacity) {
  strbuf_ptr four = strbuf_new("abc", 4);
  EXPECT_EQ(four->capacity, 4);
  EXPECT_STREQ(four->data, "abc");
  // "abc" needs 4 bytes with its zero, so a capacity of 3 doubles to 6.
  strbuf_ptr three = strbuf_new("abc", 3);
  EXPECT_EQ(three->capacity, 6);
  EXPECT_STREQ(three->data, "abc");
  strbuf_ptr none = strbuf_new(nullptr, 8);
  EXPECT_EQ(none->length, 0);
  EXPECT_FALSE(strbuf_new("abc", 0));
}

}  // namespace
