#pragma once

// Hot file: the reading of the library in pieces. Tests: LineReader.*, ReadKeyedPiece.*,
// ReferenceScanner.*, replay_scanner_diff, the end-to-end fixture cases. Bench: `bench_import`
// (callgrind for instructions, paired runs for time); these tests must pass before and after a
// change.
//
// Reads the library file as text lines, the way the scanner sees them: a line longer than
// 1023 bytes comes in pieces of at most 1023 bytes (the last piece with the rest of the line
// and its newline), and each piece counts as a line of its own. A zero byte inside a piece
// ends that piece's text, as in a C string. The file is read in large blocks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "importers/plist/scan/block_reader.h"
#include "importers/plist/scan/byte_search.h"
#include "importers/plist/scan/plist_layout.h"

// Longest piece, in bytes, newline included.
inline constexpr std::size_t kLinePieceMax = 1023;


// Where a reader stands: the file offset of the next unread byte and that byte's offset
// within its line (a multiple of 1023 in the middle of a long line).
struct line_position {
  std::uint64_t offset = 0;
  std::size_t line_offset = 0;
};

// The pieces are read from a block reader (block_reader.h), of the file or of its laid-out
// text: `block`, `begin`, `end` and `block_offset` are its.
struct line_reader : block_reader {
  // For a library in another layout: its laid-out text, read instead of the file.
  plist_layout_ptr layout;
  // The library, when the reader opened it itself (line_reader_open with a path).
  std::unique_ptr<library_file> own_file;
  std::size_t line_offset = 0;  // offset of `begin` within its line: a multiple of 1023
  // The first zero byte at or after the start of the next piece, kNoZero for none: found
  // once per block, since zero bytes are rare.
  std::size_t zero_at = kNoZero;
  static constexpr std::size_t kNoZero = static_cast<std::size_t>(-1);
  // While `begin` lies before this offset, a whole piece lies in the block from `begin` on
  // and its first 64 bytes hold no zero byte, so that a line of at most 64 bytes read there
  // is whole and plain (marked_line.h). 0 after a read error.
  std::size_t marks_end = 0;
  // The last bytes read before any trailing blanks (space, tab, CR, LF), newest last, so that
  // the end of what was read can be told once the reading is over; and the last bytes read.
  std::array<char, 8> ending{};
  std::size_t ending_size = 0;
  std::array<char, 8> recent{};
  std::size_t recent_size = 0;

  line_reader() = default;
  line_reader(const line_reader&) = delete;
  line_reader& operator=(const line_reader&) = delete;
};

// Reads `file` (which must outlive the reader) from its start, or from `at`: a position that
// an earlier reader of the same file stood at, so that the pieces come as that reader's would.
std::unique_ptr<line_reader> line_reader_open(library_file& file, line_position at = {});

// Opens the file at `path` and reads it as line_reader_open does; for tests and tools that
// read a file of their own. Returns null when it cannot be opened or is no regular file.
std::unique_ptr<line_reader> line_reader_open(const char* path, line_position at = {});

// Reads the laid-out text of `file` (plist_layout.h), its spool at `spool_path`, from its
// start or from `at`, as line_reader_open does. Returns null when the library cannot be read
// up to `at`.
std::unique_ptr<line_reader> line_reader_open_laid_out(library_file& file, std::string spool_path,
                                                       line_position at = {});

// Returns where `reader` stands: the next piece it reads begins there.
line_position line_reader_position(const line_reader& reader);

// Returns true when the bytes read so far, with any trailing spaces, tabs, CRs and LFs left
// out, end with `tail` (at most 8 bytes).
bool line_reader_read_ends_with(const line_reader& reader, std::string_view tail);

// Reads the next piece and sets `line` to its text (up to its first zero byte, newline
// included). The text stays valid until the next call, and kScanPadding readable bytes
// follow it. Returns false at the end of the file and after a read error, which also sets
// `failed`; so does a stop request (common/stop_request.h), at the next block's read.
inline bool line_reader_next(line_reader& reader, std::string_view& line);

// What line_reader_next does when less than a whole piece is left in the block, or after a
// read error: it reads on first.
bool line_reader_next_after_refill(line_reader& reader, std::string_view& line);

// Returns the text's size of the piece that starts at `piece_start` and holds the zero byte
// `zero_at`, and finds the next zero byte.
std::size_t line_reader_cut_at_zero(line_reader& reader, std::size_t piece_start);

// Takes the piece at the start of the unread bytes, among the `window` bytes there (1 to
// 1023), and sets `line` to its text.
inline bool line_reader_take_piece(line_reader& reader, std::size_t window,
                                   std::string_view& line) {
  const std::size_t piece_start = reader.begin;
  const char* const start = reader.block.get() + piece_start;
  const std::size_t newline = byte_offset<32>(start, window, '\n');
  const std::size_t piece = newline < window ? newline + 1 : window;
  reader.line_offset = newline < window ? 0 : reader.line_offset + piece;
  reader.begin += piece;
  const std::size_t text =
      reader.zero_at < reader.begin ? line_reader_cut_at_zero(reader, piece_start) : piece;
  line = std::string_view(start, text);
  return true;
}

inline bool line_reader_next(line_reader& reader, std::string_view& line) {
  if (reader.end - reader.begin < kLinePieceMax || reader.failed) {
    return line_reader_next_after_refill(reader, line);
  }
  return line_reader_take_piece(reader, kLinePieceMax, line);
}
