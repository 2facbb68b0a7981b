#pragma once

// Hot file: the one reader of the library's bytes. Tests: BlockReader.*, LineReader.*,
// LibraryLayout.*, PlistLayout.*, the end-to-end cases of a library that changes while it is
// read. Bench: `bench_import` (callgrind for instructions, paired runs for time); these tests
// must pass before and after a change.
//
// The library is opened once per run, by its path, and every later step reads that open
// file, never the path again: a library that another program replaces by renaming a new file
// over it, or removes, while the run reads it, is imported wholly as the file that was opened.
// A file whose size changes in place while it is read is noticed: a read that ends before
// the size it had when it was opened, a read past that size, or a last look at its size.
//
// A block reader reads the file, or another source of text (the laid-out text of a library
// in another layout), into a block that carries kScanPadding readable bytes past its end, so
// that its readers' searches and decoders may take a word or a vector register at once
// (padding.h). It reads the file at explicit offsets, so several readers share its descriptor
// and each stands where it likes; between its blocks it looks for a stop request
// (common/stop_request.h), which ends the reading as a read error does.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/handles.h"
#include "importers/plist/scan/padding.h"

// The library as it was opened.
struct library_file {
  unique_fd fd;
  std::uint64_t size = 0;  // its size when it was opened
  bool changed = false;    // a read ended before that size, or read past it
  // The system's error number of the last read of it, or look at its size, that failed.
  int error = 0;
};

// Opens the library at `path` to be read: without waiting, so that a FIFO cannot stall the
// run, and then only a regular file. Returns 0, the system's error number of the open or the
// fstat that failed, EISDIR for a directory, or -1 for a file of another kind.
int library_file_open(const char* path, library_file& file);

// Whether the library has changed while it was read: a read found so, or its size is not the
// one it had when it was opened. A size that can not be told is no change: the fstat's error
// is then the file's `error`.
bool library_file_changed(library_file& file);

// `size` bytes with kScanPadding readable and writable bytes past them, zero at the start.
struct padded_block {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;

  padded_block() = default;
  explicit padded_block(std::size_t size_without_padding)
      : bytes(std::make_unique<char[]>(size_without_padding + kScanPadding)),
        size(size_without_padding) {}
  char* get() const { return bytes.get(); }
};

// What a block reader reads: the library file from an offset; the text that `produce`
// makes (which writes at most `room` bytes at `into` and returns how many, 0 at the end of
// the text, -1 when it fails); or the text that `swap_in` makes in a block of its own, which
// it trades for the reader's. `swap_in` is given the reader's block and its unread bytes
// [begin, end); it puts in their place a block that begins with those bytes, followed by as
// much new text as it made, and returns how many bytes that block holds (end - begin at the
// end of the text), or -1 when it fails. So the text is written once, where it is read.
struct byte_source {
  library_file* file = nullptr;
  ssize_t (*produce)(void* state, char* into, std::size_t room) = nullptr;
  ssize_t (*swap_in)(void* state, padded_block& block, std::size_t begin, std::size_t end) = nullptr;
  void* state = nullptr;
};

inline constexpr std::size_t kLibraryBlockSize = 1 << 18;

struct block_reader {
  byte_source source;
  padded_block block{kLibraryBlockSize};
  std::uint64_t block_offset = 0;  // offset of block[0] in what the source reads
  std::size_t begin = 0;           // first unread byte in block
  std::size_t end = 0;             // one past the last byte read into block
  bool at_eof = false;
  bool failed = false;  // a read error, or a stop request, ended the reading
};

// Moves the unread bytes to the front of the block and reads on until at least `need` of
// them (at most the block's size) are there, or the block is full when `fill`. Returns false
// when the source ends first, and after a read error or a stop request (which set `failed`).
bool block_reader_refill(block_reader& reader, std::size_t need, bool fill = false);

// Makes at least `need` bytes readable from `begin`; false when the source ends first.
inline bool block_reader_ensure(block_reader& reader, std::size_t need) {
  return reader.end - reader.begin >= need || block_reader_refill(reader, need);
}

// Moves the reading of a file to `offset`.
void block_reader_seek(block_reader& reader, std::uint64_t offset);

// The offset of the next unread byte.
inline std::uint64_t block_reader_offset(const block_reader& reader) {
  return reader.block_offset + reader.begin;
}

// Reads up to `room` bytes of the library at `offset` into `into`, noting a read that ends
// before the size at open or goes past it. Returns how many, or -1 with the file's `error`
// set.
ssize_t library_file_read(library_file& file, char* into, std::size_t room, std::uint64_t offset);
