/*
 * Opens a regular file once, notes its size, and serves its bytes, or those of a made source,
 * through a sliding block. A refill keeps the unread bytes at the front and adds new ones behind
 * them, advancing `block_offset` in step so that the reader's position in the source holds. File
 * reads compare their result with the size at open and record changes and errors in the
 * `library_file` that readers share. The end and a failure both stick in the reader, so later
 * refills return false at once.
 */
#include "importers/plist/scan/block_reader.h"

// Hot file: the one reader of the library's bytes. Tests: BlockReader.*, LineReader.*,
// LibraryLayout.*, PlistLayout.*, the end-to-end cases of a library that changes while it is
// read. Bench: `bench_import` (callgrind for instructions, paired runs for time); these tests
// must pass before and after a change.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/retry.h"
#include "common/stop_request.h"

int library_file_open(const char* path, library_file& file) {
  file.fd = unique_fd(retry_on_eintr([&] { return open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK); }));
  if (file.fd.fd < 0) return errno;
  struct stat status {};
  if (fstat(file.fd.fd, &status) != 0) return errno;
  // A directory opens read-only without an error, so it has to be told by its mode here.
  if (S_ISDIR(status.st_mode)) return EISDIR;
  if (!S_ISREG(status.st_mode)) return -1;
  file.size = static_cast<std::uint64_t>(status.st_size);
  file.changed = false;
  file.error = 0;
  return 0;
}

bool library_file_changed(library_file& file) {
  if (file.changed) return true;
  struct stat status {};
  if (fstat(file.fd.fd, &status) != 0) {
    file.error = errno;
    return false;
  }
  return static_cast<std::uint64_t>(status.st_size) != file.size;
}

ssize_t library_file_read(library_file& file, char* into, std::size_t room, std::uint64_t offset) {
  const ssize_t n = retry_on_eintr(
      [&] { return pread(file.fd.fd, into, room, static_cast<off_t>(offset)); });
  if (n < 0) file.error = errno;
  // With 1000 bytes at open and a cut to 400, the read at 400 returns 0 while 400 < 1000.
  if (n == 0 && offset < file.size) file.changed = true;  // cut short in place
  if (n > 0 && offset + static_cast<std::uint64_t>(n) > file.size) file.changed = true;  // grown
  return n;
}

bool block_reader_refill(block_reader& reader, std::size_t need, bool fill) {
  if (reader.at_eof || reader.failed) return false;
  if (stop_signal() != 0) {
    reader.failed = true;
    return false;
  }
  const std::size_t left = reader.end - reader.begin;
  const byte_source& source = reader.source;
  if (source.swap_in != nullptr) {
    // The source hands over a block of its own that begins with the unread bytes.
    while (true) {
      const std::size_t unread = reader.end - reader.begin;
      const ssize_t n = source.swap_in(source.state, reader.block, reader.begin, reader.end);
      if (n < 0) {
        reader.failed = true;
        return false;
      }
      // The new block starts at the old `begin`, so its offset moves up by that much; a further
      // round adds 0.
      reader.block_offset += reader.begin;
      reader.begin = 0;
      reader.end = static_cast<std::size_t>(n);
      // No byte beyond the unread ones means the text has ended, though those left may still meet
      // `need`.
      if (reader.end == unread) {
        reader.at_eof = true;
        break;
      }
      if (reader.end >= need) break;
    }
    return reader.end >= need;
  }
  if (reader.begin > 0) {
    std::memmove(reader.block.get(), reader.block.get() + reader.begin, left);
    reader.block_offset += reader.begin;
    reader.begin = 0;
    reader.end = left;
  }
  const std::size_t capacity = reader.block.size;
  // Without this cap a larger `need` would lead to a read with no room, whose 0 would pass for the
  // end of the source.
  if (need > capacity) need = capacity;
  while (reader.end < (fill ? capacity : need)) {
    char* const into = reader.block.get() + reader.end;
    const std::size_t room = capacity - reader.end;
    const ssize_t n = source.file != nullptr
                          ? library_file_read(*source.file, into, room, reader.block_offset + reader.end)
                          : source.produce(source.state, into, room);
    if (n < 0) {
      reader.failed = true;
      return false;
    }
    if (n == 0) {
      reader.at_eof = true;
      break;
    }
    reader.end += static_cast<std::size_t>(n);
  }
  // A short last block still returns true if it meets `need`; the next refill then stops at
  // `at_eof`.
  return reader.end >= need;
}

void block_reader_seek(block_reader& reader, std::uint64_t offset) {
  // Bytes already passed can be reread while the block holds them, and `at_eof` stays true because
  // the block's end has not moved.
  if (offset >= reader.block_offset && offset <= reader.block_offset + reader.end) {
    reader.begin = static_cast<std::size_t>(offset - reader.block_offset);
    return;
  }
  reader.block_offset = offset;
  reader.begin = reader.end = 0;
  reader.at_eof = false;
}
