#include "importers/plist/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kBlockSize = 1 << 18;

// Moves the unread bytes to the front of the block and reads until it is full or the file
// ends.
void refill(line_reader& reader) {
  if (reader.at_eof || reader.failed) return;
  const std::size_t left = reader.end - reader.begin;
  std::memmove(reader.block.get(), reader.block.get() + reader.begin, left);
  reader.begin = 0;
  reader.end = left;
  reader.zero_known = false;
  while (reader.end < kBlockSize) {
    const ssize_t n = read(reader.fd, reader.block.get() + reader.end, kBlockSize - reader.end);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reader.failed = true;
      return;
    }
    if (n == 0) {
      reader.at_eof = true;
      return;
    }
    reader.end += static_cast<std::size_t>(n);
  }
}

// Makes sure that at least one whole piece, or the rest of the file, lies in the block.
void fill(line_reader& reader) {
  if (reader.end - reader.begin < kLinePieceMax) refill(reader);
}

// Moves the reader back to the start of the piece that holds the block offset `at` (not
// before `begin`): pieces start at each line's start and every 1023 bytes after it.
void seek_piece_start(line_reader& reader, std::size_t at) {
  const char* block = reader.block.get();
  const void* newline = memrchr(block + reader.begin, '\n', at - reader.begin);
  const std::size_t offset =
      newline != nullptr ? at - (static_cast<const char*>(newline) - block + 1)
                         : reader.line_offset + (at - reader.begin);
  reader.begin = at - offset % kLinePieceMax;
  reader.line_offset = offset - offset % kLinePieceMax;
}

}  // namespace

line_reader::~line_reader() {
  if (fd >= 0) close(fd);
}

std::unique_ptr<line_reader> line_reader_open(const char* path) {
  auto reader = std::make_unique<line_reader>();
  reader->fd = open(path, O_RDONLY | O_CLOEXEC);
  if (reader->fd < 0) return nullptr;
  reader->block = std::make_unique<char[]>(kBlockSize);
  return reader;
}

bool line_reader_next(line_reader& reader, std::string_view& line) {
  fill(reader);
  // A read error ends the reading: the bytes after it are not taken as lines.
  if (reader.failed) return false;
  const std::size_t avail = reader.end - reader.begin;
  if (avail == 0) return false;

  const char* start = reader.block.get() + reader.begin;
  const std::size_t window = avail < kLinePieceMax ? avail : kLinePieceMax;
  const void* newline = std::memchr(start, '\n', window);
  const std::size_t piece =
      newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1
                         : window;
  reader.begin += piece;
  reader.line_offset = newline != nullptr ? 0 : reader.line_offset + piece;

  // Zero bytes are rare: one search finds the next one for many pieces.
  const std::size_t piece_start = reader.begin - piece;
  if (!reader.zero_known || reader.zero_at < piece_start) {
    const void* zero = std::memchr(start, '\0', reader.end - piece_start);
    reader.zero_at = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) -
                                                                reader.block.get())
                                     : reader.end;
    reader.zero_known = true;
  }
  const std::size_t text =
      reader.zero_at < reader.begin ? reader.zero_at - piece_start : piece;
  line = std::string_view(start, text);
  return true;
}

namespace {

// Returns the first occurrence of `needle` in the `size` bytes at `text`, or null. The search
// runs on one byte of the needle that is rare in a library, its first capital letter, and
// compares the whole needle only where that byte occurs.
const char* find_text(const char* text, std::size_t size, std::string_view needle) {
  if (needle.empty() || needle.size() > size) return nullptr;
  std::size_t anchor = 0;
  while (anchor < needle.size() && !(needle[anchor] >= 'A' && needle[anchor] <= 'Z')) ++anchor;
  if (anchor == needle.size()) anchor = 0;
  const char* const last = text + (size - needle.size());  // the last possible start
  const char* at = text + anchor;
  while (at <= last + anchor) {
    at = static_cast<const char*>(
        std::memchr(at, needle[anchor], static_cast<std::size_t>(last + anchor - at) + 1));
    if (at == nullptr) return nullptr;
    const char* start = at - anchor;
    if (std::memcmp(start, needle.data(), needle.size()) == 0) return start;
    ++at;
  }
  return nullptr;
}

}  // namespace

bool line_reader_skip_past(line_reader& reader, std::string_view needle) {
  for (;;) {
    refill(reader);
    if (reader.failed) return false;
    const char* window = reader.block.get() + reader.begin;
    const std::size_t avail = reader.end - reader.begin;
    const void* found = find_text(window, avail, needle);
    if (found != nullptr) {
      // Only a match that lies whole in one piece, before the piece's first zero byte,
      // counts; reading that piece tells.
      seek_piece_start(reader, static_cast<std::size_t>(static_cast<const char*>(found) -
                                                        reader.block.get()));
      std::string_view piece;
      if (!line_reader_next(reader, piece)) return false;
      if (piece.find(needle) != std::string_view::npos) return true;
      continue;
    }
    if (reader.at_eof) {
      reader.begin = reader.end;
      reader.line_offset = 0;
      return false;
    }
    // A match may still start in the last needle.size() - 1 bytes: keep the piece that holds
    // them and read on.
    const std::size_t keep = needle.size() - 1 < avail ? needle.size() - 1 : avail;
    seek_piece_start(reader, reader.end - keep);
  }
}
