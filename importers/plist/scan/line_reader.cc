#include "importers/plist/scan/line_reader.h"

// Hot file: the reading of the library in pieces. Tests: LineReader.*, ReadKeyedPiece.*,
// ReferenceScanner.*, replay_scanner_diff, the end-to-end fixture cases. Bench: `bench_import`
// (callgrind for instructions, paired runs for time); these tests must pass before and after a
// change.

#include <cstring>


namespace {

bool is_trailing_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Keeps the last bytes of `tail` + `bytes` in `tail` (at most its capacity).
template <std::size_t N>
void keep_last(std::array<char, N>& tail, std::size_t& size, std::string_view bytes) {
  if (bytes.size() >= N) {
    std::memcpy(tail.data(), bytes.data() + bytes.size() - N, N);
    size = N;
    return;
  }
  const std::size_t kept = size + bytes.size() > N ? N - bytes.size() : size;
  std::memmove(tail.data(), tail.data() + size - kept, kept);
  std::memcpy(tail.data() + kept, bytes.data(), bytes.size());
  size = kept + bytes.size();
}

// Notes the end of a newly read run of bytes: where it holds more than blanks, the text
// before the trailing blanks now ends with its last other byte.
void note_read(line_reader& reader, std::string_view bytes) {
  std::size_t last = bytes.size();
  while (last > 0 && is_trailing_blank(bytes[last - 1])) --last;
  if (last > 0) {
    reader.ending = reader.recent;
    reader.ending_size = reader.recent_size;
    keep_last(reader.ending, reader.ending_size, bytes.substr(0, last));
  }
  keep_last(reader.recent, reader.recent_size, bytes);
}

// The first zero byte of the block at or after `from`, or kNoZero.
std::size_t next_zero(const line_reader& reader, std::size_t from) {
  const char* const block = reader.block.get();
  const void* zero = std::memchr(block + from, '\0', reader.end - from);
  return zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - block)
                         : line_reader::kNoZero;
}

// Works out marks_end from where the block ends and where its next zero byte lies.
void note_marks(line_reader& reader) {
  reader.marks_end = 0;
  if (reader.failed || reader.end < kLinePieceMax) return;
  std::size_t marks_end = reader.end - kLinePieceMax + 1;
  if (reader.zero_at != line_reader::kNoZero) {
    if (reader.zero_at < 64) return;
    if (reader.zero_at - 63 < marks_end) marks_end = reader.zero_at - 63;
  }
  reader.marks_end = marks_end;
}

// Lays out the text of a library straight into a block for its block reader.
ssize_t swap_in_laid_out(void* layout, padded_block& block, std::size_t begin, std::size_t end) {
  return plist_layout_swap_in(*static_cast<plist_layout*>(layout), block, begin, end);
}

// Moves the unread bytes to the front of the block, reads until it is full or the library
// ends, and finds the block's first zero byte. A stop request ends the reading here, between
// blocks, as a read error does.
void refill(line_reader& reader) {
  if (reader.at_eof || reader.failed) return;
  const std::size_t left = reader.end - reader.begin;
  block_reader_refill(reader, kLinePieceMax, true);
  if (reader.begin == 0 && reader.end > left) {
    note_read(reader, std::string_view(reader.block.get() + left, reader.end - left));
  }
  if (!reader.failed) reader.zero_at = next_zero(reader, 0);
  note_marks(reader);
}

// Makes sure that at least one whole piece, or the rest of the file, lies in the block.
void fill(line_reader& reader) {
  if (reader.end - reader.begin < kLinePieceMax) refill(reader);
}

}  // namespace

std::unique_ptr<line_reader> line_reader_open(library_file& file, line_position at) {
  auto reader = std::make_unique<line_reader>();
  reader->source.file = &file;
  reader->block_offset = at.offset;
  reader->line_offset = at.line_offset;
  return reader;
}

std::unique_ptr<line_reader> line_reader_open(const char* path, line_position at) {
  auto file = std::make_unique<library_file>();
  if (library_file_open(path, *file) != 0) return nullptr;
  std::unique_ptr<line_reader> reader = line_reader_open(*file, at);
  reader->own_file = std::move(file);
  return reader;
}

std::unique_ptr<line_reader> line_reader_open_laid_out(library_file& file, std::string spool_path,
                                                       line_position at) {
  auto reader = std::make_unique<line_reader>();
  reader->layout = plist_layout_open(file, std::move(spool_path));
  reader->source.swap_in = swap_in_laid_out;
  reader->source.state = reader->layout.get();
  // The laid-out text is read from its start: what comes before `at` is passed over.
  while (block_reader_offset(*reader) < at.offset) {
    if (reader->begin == reader->end && !block_reader_refill(*reader, 1, true)) return nullptr;
    const std::uint64_t left = at.offset - block_reader_offset(*reader);
    const std::size_t here = reader->end - reader->begin;
    reader->begin += left < here ? static_cast<std::size_t>(left) : here;
  }
  reader->line_offset = at.line_offset;
  reader->zero_at = next_zero(*reader, reader->begin);
  note_marks(*reader);
  return reader;
}

bool line_reader_read_ends_with(const line_reader& reader, std::string_view tail) {
  const std::string_view ending(reader.ending.data(), reader.ending_size);
  return ending.ends_with(tail);
}

line_position line_reader_position(const line_reader& reader) {
  return line_position{reader.block_offset + reader.begin, reader.line_offset};
}

std::size_t line_reader_cut_at_zero(line_reader& reader, std::size_t piece_start) {
  const std::size_t text = reader.zero_at - piece_start;
  reader.zero_at = next_zero(reader, reader.begin);
  note_marks(reader);
  return text;
}

bool line_reader_next_after_refill(line_reader& reader, std::string_view& line) {
  fill(reader);
  // A read error ends the reading: the bytes after it are not taken as lines.
  if (reader.failed) return false;
  const std::size_t avail = reader.end - reader.begin;
  if (avail == 0) return false;
  return line_reader_take_piece(reader, avail < kLinePieceMax ? avail : kLinePieceMax, line);
}
