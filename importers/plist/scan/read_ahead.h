#pragma once

// Hot file: the laid-out text of a library in another layout, made on a thread of its own
// while the import reads what is made. Tests: ReadAhead.*, PlistLayout.*,
// PlistfeedResavedLibrary.*, the layouts fixture cases. Bench: `bench_import` (paired runs
// for time); these tests must pass before and after a change.
//
// The laying out of another layout takes about as long as the import of the laid-out text,
// so the two run side by side: a second thread reads the source into a few large buffers
// ahead of the reader, and the reader takes them in order. What the source ends with, its
// end or a failure, is handed on after its last bytes, and the thread has ended by then; a
// source that runs out of storage ends the text at once, and the reader throws
// std::bad_alloc.

#include <sys/types.h>

#include <cstddef>
#include <memory>

#include "importers/plist/scan/block_reader.h"

struct read_ahead;
struct read_ahead_closer {
  void operator()(read_ahead* ahead) const;  // stops the thread and waits for it
};
using read_ahead_ptr = std::unique_ptr<read_ahead, read_ahead_closer>;

// Starts reading the text that `source.produce` makes ahead, on a thread of its own; null
// when no thread can be started. The source's state must outlive the read_ahead.
read_ahead_ptr read_ahead_start(const byte_source& source);

// The produce function of a block reader that reads `ahead` (a read_ahead*): the next bytes
// read ahead, at most `room`; 0 at the end of the text, -1 when the source failed.
ssize_t read_ahead_produce(void* ahead, char* into, std::size_t room);
