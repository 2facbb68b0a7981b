#pragma once

// Reads the library file as text lines, the way the scanner sees them: a line longer than
// 1023 bytes comes in pieces of at most 1023 bytes (the last piece with the rest of the line
// and its newline), and each piece counts as a line of its own. A zero byte inside a piece
// ends that piece's text, as in a C string. The file is read in large blocks.

#include <cstddef>
#include <memory>
#include <string_view>

// Longest piece, in bytes, newline included.
inline constexpr std::size_t kLinePieceMax = 1023;

struct line_reader {
  int fd = -1;
  std::unique_ptr<char[]> block;
  std::size_t begin = 0;  // first unread byte in block
  std::size_t end = 0;    // one past the last byte read into block
  std::size_t line_offset = 0;  // offset of `begin` within its line: a multiple of 1023
  std::size_t zero_at = 0;      // first zero byte at or after `begin`, or `end`; valid while
  bool zero_known = false;      // zero_known is set
  bool at_eof = false;
  bool failed = false;    // a read error happened; reading stopped there

  line_reader() = default;
  line_reader(const line_reader&) = delete;
  line_reader& operator=(const line_reader&) = delete;
  ~line_reader();
};

// Opens `path` for reading. Returns null when it cannot be opened.
std::unique_ptr<line_reader> line_reader_open(const char* path);

// Reads the next piece and sets `line` to its text (up to its first zero byte, newline
// included). The text stays valid until the next call. Returns false at the end of the
// file and after a read error, which also sets `failed`.
bool line_reader_next(line_reader& reader, std::string_view& line);

// Passes over every piece up to and including the first one whose text holds `needle` (at
// most 1023 bytes, without newline), as reading piece by piece and testing each would, but
// at the speed of a substring search. Returns false when no piece holds it: the reader then
// stands at the end of the file (or after a read error, with `failed` set).
bool line_reader_skip_past(line_reader& reader, std::string_view needle);
