#include "importers/plist/line_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

std::vector<std::string> pieces_of(const std::string& bytes) {
  scratch_dir dir;
  write_file(dir / "lib", bytes);
  std::unique_ptr<line_reader> reader = line_reader_open((dir / "lib").c_str());
  std::vector<std::string> pieces;
  std::string_view line;
  while (line_reader_next(*reader, line)) pieces.emplace_back(line);
  EXPECT_FALSE(reader->failed);
  return pieces;
}

TEST(LineReader, SplitsLinesIntoPiecesOf1023Bytes) {
  const std::string long_line = std::string(1023, 'a') + std::string(1030, 'b') + "\n";
  const std::vector<std::string> pieces = pieces_of("x\n" + long_line + "tail");
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0], "x\n");
  EXPECT_EQ(pieces[1], std::string(1023, 'a'));
  EXPECT_EQ(pieces[2], std::string(1023, 'b'));
  EXPECT_EQ(pieces[3], std::string(7, 'b') + "\n");
  EXPECT_EQ(pieces[4], "tail");
}

TEST(LineReader, LineOfExactly1023BytesLeavesItsNewlineAlone) {
  const std::vector<std::string> pieces = pieces_of(std::string(1023, 'c') + "\nnext\n");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], std::string(1023, 'c'));
  EXPECT_EQ(pieces[1], "\n");
  EXPECT_EQ(pieces[2], "next\n");
}

TEST(LineReader, ZeroByteEndsThePieceText) {
  const std::vector<std::string> pieces = pieces_of(std::string("ab\0cd\n\0\nef", 11));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "ab");
  EXPECT_EQ(pieces[1], "");
  EXPECT_EQ(pieces[2], "ef");
}

TEST(LineReader, LinesStraddlingReadBlocksStayWhole) {
  // Lines of 1000 bytes put line ends at every offset around the reader's block size.
  std::string bytes;
  std::vector<std::string> lines;
  for (int i = 0; bytes.size() < (3u << 18); ++i) {
    std::string line = std::to_string(i) + std::string(999 - std::to_string(i).size() - (i % 7), 'z') + "\n";
    lines.push_back(line);
    bytes += line;
  }
  EXPECT_EQ(pieces_of(bytes), lines);
}

TEST(LineReader, ZeroByteRightBeforeNewlineAndAcrossBlocks) {
  // Zero bytes near the reader's block boundaries: each ends its own piece's text only.
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; bytes.size() < (2u << 18) + 5000; ++i) {
    std::string line = "line" + std::to_string(i) + std::string(200 + i % 13, 'q');
    if (i % 97 == 0) {
      bytes += line + std::string("\0\n", 2);
    } else {
      bytes += line + "\n";
      line += "\n";
    }
    expected.push_back(line);
  }
  EXPECT_EQ(pieces_of(bytes), expected);
}

// What line_reader_skip_past passes over, and what the reader reads after it.
struct skip_result {
  bool found;
  std::string next;  // the piece read after the skip
};

skip_result skip_then_read(const std::string& bytes, std::string_view needle) {
  scratch_dir dir;
  write_file(dir / "lib", bytes);
  std::unique_ptr<line_reader> reader = line_reader_open((dir / "lib").c_str());
  skip_result result{line_reader_skip_past(*reader, needle), ""};
  std::string_view line;
  if (line_reader_next(*reader, line)) result.next = std::string(line);
  return result;
}

TEST(LineReaderSkipPast, StopsAfterThePieceThatHoldsTheKey) {
  const std::string key = "<key>Playlists</key>";
  struct Case {
    std::string bytes;
    bool found;
    std::string next;
  } cases[] = {
      {"a\n\t" + key + "\nnext\n", true, "next\n"},
      {"a\n" + key + "tail\nnext\n", true, "next\n"},
      {"no key here\n", false, ""},
      // The key split by a piece boundary (1023 bytes into its line) is no key; one later is.
      {std::string(1013, 'x') + key + "\n" + key + "\nafter\n", true, "after\n"},
      // A key alone in a later piece of a long line counts: the rest of the line follows.
      {std::string(1023, 'x') + key + std::string(1100, 'y') + "\n", true,
       std::string(1100 - (1023 - key.size()), 'y') + "\n"},
      // A zero byte before the key ends the piece's text.
      {std::string("ab\0", 3) + key + "\n" + "c" + key + "\nz\n", true, "z\n"},
      {std::string("ab\0", 3) + key + "\n", false, ""},
  };
  for (const Case& c : cases) {
    const skip_result result = skip_then_read(c.bytes, key);
    EXPECT_EQ(result.found, c.found) << c.bytes.substr(0, 40);
    EXPECT_EQ(result.next, c.next) << c.bytes.substr(0, 40);
  }
}

TEST(LineReaderSkipPast, FindsKeysAcrossReadBlocks) {
  // Put the key across each offset around the first block boundary, in lines of every
  // piece position, and check that the reader always stops right after it.
  const std::string key = "<key>Playlists</key>";
  for (std::size_t shift = 0; shift < 40; shift += 3) {
    std::string bytes;
    while (bytes.size() < (1u << 18) - key.size() + shift - 500) bytes += std::string(499, 'f') + "\n";
    bytes += std::string(500 - 20 + 1, 'g');  // the key starts near the block's end
    bytes += key + "\nafter\n";
    const skip_result result = skip_then_read(bytes, key);
    EXPECT_TRUE(result.found) << shift;
    EXPECT_EQ(result.next, "after\n") << shift;
  }
}

TEST(LineReader, ReportsReadErrors) {
  scratch_dir dir;
  std::unique_ptr<line_reader> reader = line_reader_open(dir.path.c_str());
  ASSERT_NE(reader, nullptr);
  std::string_view line;
  EXPECT_FALSE(line_reader_next(*reader, line));
  EXPECT_TRUE(reader->failed);
  EXPECT_EQ(line_reader_open((dir / "missing").c_str()), nullptr);
}

}  // namespace
