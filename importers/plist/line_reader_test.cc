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
