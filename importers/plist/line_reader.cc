#include "importers/plist/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kBlockSize = 1 << 18;

// Makes sure that at least one whole piece, or the rest of the file, lies in the block.
void fill(line_reader& reader) {
  if (reader.end - reader.begin >= kLinePieceMax || reader.at_eof || reader.failed) return;
  const std::size_t left = reader.end - reader.begin;
  std::memmove(reader.block.get(), reader.block.get() + reader.begin, left);
  reader.begin = 0;
  reader.end = left;
  while (reader.end < kLinePieceMax) {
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

  const void* zero = std::memchr(start, '\0', piece);
  const std::size_t text =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : piece;
  line = std::string_view(start, text);
  return true;
}
