#include "importers/plist/scan/line_reader.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/stop_request.h"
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

TEST(LineReader, ReopensAtAPositionWithTheSamePieces) {
  // Lines of every length around the piece limit, some with zero bytes, across blocks: a
  // reader opened where another stood reads on exactly as that one does.
  std::string bytes;
  for (int i = 0; bytes.size() < (1u << 18) + 9000; ++i) {
    bytes += std::string(static_cast<std::size_t>(1 + (i * 389) % 2500), static_cast<char>('a' + i % 26));
    if (i % 11 == 0) bytes += std::string(1, '\0');
    bytes += '\n';
  }
  scratch_dir dir;
  write_file(dir / "lib", bytes);
  std::unique_ptr<line_reader> first = line_reader_open((dir / "lib").c_str());
  std::vector<std::string> pieces;
  std::vector<line_position> positions;
  std::string_view line;
  positions.push_back(line_reader_position(*first));
  while (line_reader_next(*first, line)) {
    pieces.emplace_back(line);
    positions.push_back(line_reader_position(*first));
  }
  ASSERT_GT(pieces.size(), 300u);
  for (std::size_t i = 0; i < positions.size(); i += 37) {
    std::unique_ptr<line_reader> again = line_reader_open((dir / "lib").c_str(), positions[i]);
    ASSERT_NE(again, nullptr);
    for (std::size_t k = i; k < i + 5 && k < pieces.size(); ++k) {
      ASSERT_TRUE(line_reader_next(*again, line)) << i;
      EXPECT_EQ(std::string(line), pieces[k]) << "from piece " << i << ", piece " << k;
    }
  }
}

// A library past 4 GiB, on a 32-bit processor too: a reader opened at a position past 4 GiB
// (as the Playlists section's second reader is) reads the lines there and stands past it. The
// file is sparse: it takes no room on the disk.
TEST(LineReader, ReopensAndReadsPast4GiB) {
  scratch_dir dir;
  const std::uint64_t tail_at = k4GiB + 4096;
  write_sparse_file(dir / "lib", "<plist>\n", tail_at, "\t<key>After</key>\n</plist>\n");
  std::unique_ptr<line_reader> reader = line_reader_open((dir / "lib").c_str(), {tail_at, 0});
  ASSERT_NE(reader, nullptr);
  std::string_view line;
  ASSERT_TRUE(line_reader_next(*reader, line));
  EXPECT_EQ(line, "\t<key>After</key>\n");
  EXPECT_EQ(line_reader_position(*reader).offset, tail_at + 18);
  ASSERT_TRUE(line_reader_next(*reader, line));
  EXPECT_EQ(line, "</plist>\n");
  EXPECT_FALSE(line_reader_next(*reader, line));
  EXPECT_FALSE(reader->failed);
  EXPECT_EQ(line_reader_position(*reader).offset, tail_at + 27);
  EXPECT_TRUE(line_reader_read_ends_with(*reader, "</plist>"));
}

TEST(LineReader, ReportsReadErrors) {
  // A process's own memory is a regular file whose first page can not be read.
  std::unique_ptr<line_reader> reader = line_reader_open("/proc/self/mem");
  ASSERT_NE(reader, nullptr);
  std::string_view line;
  EXPECT_FALSE(line_reader_next(*reader, line));
  EXPECT_TRUE(reader->failed);
}

// A stop request ends the reading at the next block's read, as a read error does; the
// pieces before it are whole.
TEST(LineReader, AStopRequestEndsTheReadingAtTheNextBlock) {
  struct forgotten_at_end {
    ~forgotten_at_end() { catch_stop_signals(); }  // the request is process-wide
  } forget;
  catch_stop_signals();
  scratch_dir dir;
  const std::string line = std::string(99, 'l') + "\n";
  std::string bytes;
  while (bytes.size() < (4u << 20)) bytes += line;  // many blocks
  write_file(dir / "lib", bytes);
  std::unique_ptr<line_reader> reader = line_reader_open((dir / "lib").c_str());
  ASSERT_NE(reader, nullptr);
  std::string_view piece;
  ASSERT_TRUE(line_reader_next(*reader, piece));
  std::size_t read = piece.size();
  kill(getpid(), SIGTERM);
  ASSERT_EQ(stop_signal(), SIGTERM);
  while (line_reader_next(*reader, piece)) {
    ASSERT_EQ(piece, line);
    read += piece.size();
  }
  EXPECT_TRUE(reader->failed);
  EXPECT_LE(read, 1u << 20) << "read on to the end, past the stop request";
}

TEST(LineReader, OpensRegularFilesOnly) {
  scratch_dir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const std::string& path : {dir.path, dir / "missing", dir / "fifo", std::string("/dev/zero")}) {
    EXPECT_EQ(line_reader_open(path.c_str()), nullptr) << path;
  }
}

TEST(LineReader, TellsTheEndOfWhatWasReadBeforeTrailingBlanks) {
  scratch_dir dir;
  // Around the size of one read block, so the end and the blanks after it fall into
  // different reads.
  constexpr std::size_t kBlock = 1 << 18;
  struct Case {
    std::string tail;
    bool complete;
  } cases[] = {
      {"</plist>", true},          {"</plist>\n", true},     {"</plist>\r\n \t", true},
      {"</plist>" + std::string(3000, ' '), true},          {"</plist", false},
      {"</plist>x", false},        {"</plist>\n\v", false},  {std::string("</plist>\0\n", 10), false},
      {"<plist>", false},
  };
  for (const Case& c : cases) {
    for (const std::size_t before : {std::size_t{0}, std::size_t{3}, kBlock - 9, kBlock - 4,
                                     kBlock, kBlock + 1, 2 * kBlock - 8}) {
      const std::string bytes = std::string(before, 'a') + c.tail;
      write_file(dir / "lib", bytes);
      std::unique_ptr<line_reader> reader = line_reader_open((dir / "lib").c_str());
      ASSERT_NE(reader, nullptr);
      std::string_view line;
      while (line_reader_next(*reader, line)) {
      }
      EXPECT_EQ(line_reader_read_ends_with(*reader, "</plist>"), c.complete)
          << before << " bytes, then " << c.tail.size();
    }
  }
}

}  // namespace
