/*
 * Runs the read-ahead thread against a source held in memory and checks what the reader gets.
 * make_some hands out a made_text in pieces on that thread, while the test body takes bytes
 * through read_ahead_produce. Each source is declared before its read_ahead, so the thread is
 * joined before the source goes away.
 */
#include "importers/plist/scan/read_ahead.h"

#include <new>
#include <string>

#include <gtest/gtest.h>

namespace {

// A text made in pieces of a few bytes each, that ends as `ending` says once it is made.
struct made_text {
  std::string text;
  std::size_t made = 0;
  enum class ending { end, failure, out_of_storage } how = ending::end;
};

ssize_t make_some(void* state, char* into, std::size_t room) {
  made_text& source = *static_cast<made_text*>(state);
  if (source.made == source.text.size()) {
    if (source.how == made_text::ending::out_of_storage) throw std::bad_alloc();
    return source.how == made_text::ending::failure ? -1 : 0;
  }
  // Pieces of 1 to 97 bytes before the limits below: 1, 2, then 4 bytes as made goes 0, 1, 3.
  std::size_t size = 1 + source.made % 97;
  if (size > room) size = room;
  if (size > source.text.size() - source.made) size = source.text.size() - source.made;
  source.text.copy(into, size, source.made);
  source.made += size;
  return static_cast<ssize_t>(size);
}

std::string long_text() {
  std::string text;
  // At least 3 MiB, twelve buffers' worth, so the four buffers are reused.
  for (int i = 0; text.size() < (3u << 20); ++i) text += std::to_string(i) + "\n";
  return text;
}

TEST(ReadAhead, HandsOnTheTextInOrderAndHowItEnded) {
  const std::string text = long_text();
  for (const made_text::ending how : {made_text::ending::end, made_text::ending::failure}) {
    made_text source{text, 0, how};
    const read_ahead_ptr ahead = read_ahead_start(byte_source{nullptr, make_some, &source});
    ASSERT_NE(ahead, nullptr);
    std::string got;
    char block[1000];
    ssize_t n = 0;
    while ((n = read_ahead_produce(ahead.get(), block, sizeof block)) > 0) {
      got.append(block, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, text);
    EXPECT_EQ(n, how == made_text::ending::end ? 0 : -1);
  }
}

TEST(ReadAhead, ASourceOutOfStorageThrowsInTheReader) {
  made_text source{"short text", 0, made_text::ending::out_of_storage};
  const read_ahead_ptr ahead = read_ahead_start(byte_source{nullptr, make_some, &source});
  ASSERT_NE(ahead, nullptr);
  char block[64];
  // The ten bytes are made in the same fill that throws, so they never count as filled and the
  // first call throws.
  EXPECT_THROW(
      while (read_ahead_produce(ahead.get(), block, sizeof block) > 0) {
      },
      std::bad_alloc);
}

// A reader that goes away early stops the thread, which may be waiting for room.
TEST(ReadAhead, AReaderThatGoesAwayEarlyEndsTheThread) {
  made_text source{long_text(), 0, made_text::ending::end};
  read_ahead_ptr ahead = read_ahead_start(byte_source{nullptr, make_some, &source});
  ASSERT_NE(ahead, nullptr);
  char block[10];
  EXPECT_GT(read_ahead_produce(ahead.get(), block, sizeof block), 0);
  ahead.reset();
  // Read only after reset has joined the thread. No buffer was taken whole, so at most four, 1
  // MiB, were filled.
  EXPECT_LT(source.made, source.text.size());
}

}  // namespace
