#include "importers/plist/scan/read_ahead.h"

// Hot file: the laid-out text made on a thread of its own. Tests: ReadAhead.*, PlistLayout.*,
// PlistfeedResavedLibrary.*, the layouts fixture cases. Bench: `bench_import`; these tests
// must pass before and after a change.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

constexpr std::size_t kBuffers = 4;
constexpr std::size_t kBufferSize = 1 << 18;

// Waits a moment, without sleeping, for `ready` to hold: the other thread is mostly about to
// hand on or take a buffer, and a thread woken from sleep may wait long for a processor on a
// busy machine. Returns whether it holds.
template <typename Ready>
bool ready_soon(Ready ready) {
  constexpr int kLooks = 1 << 14;
  for (int look = 0; look < kLooks; ++look) {
    if (ready()) return true;
  }
  return false;
}

}  // namespace

struct read_ahead {
  byte_source source;
  std::array<std::unique_ptr<char[]>, kBuffers> buffers;
  std::array<std::size_t, kBuffers> sizes{};
  // Buffers filled and buffers taken, counted from the start: buffer n is buffers[n % 4].
  // The thread fills only buffers the reader is done with, and the reader takes only filled
  // ones, so neither touches the other's buffer outside the lock.
  // Both are also read without the lock, to wait a moment before sleeping on `changed`.
  std::atomic<std::size_t> filled{0};
  std::atomic<std::size_t> taken{0};
  std::size_t taken_bytes = 0;  // of the buffer being taken
  std::atomic<bool> ended{false};  // the source ended: nothing is filled after `filled`
  ssize_t end_result = 0;       // 0 at the end of the text, -1 when the source failed
  bool out_of_storage = false;
  bool stopping = false;  // the reader went away: the thread ends
  std::mutex lock;
  std::condition_variable changed;
  std::thread thread;
};

namespace {

// Fills buffer `slot` from the source; returns its size and sets `result` to what the last
// call of the source returned when it ended or failed there.
std::size_t fill(read_ahead& ahead, std::size_t slot, ssize_t& result) {
  char* const buffer = ahead.buffers[slot].get();
  std::size_t size = 0;
  result = 1;
  while (size < kBufferSize) {
    const ssize_t n = ahead.source.produce(ahead.source.state, buffer + size, kBufferSize - size);
    if (n <= 0) {
      result = n;
      break;
    }
    size += static_cast<std::size_t>(n);
  }
  return size;
}

void run(read_ahead& ahead) {
  try {
    while (true) {
      std::size_t slot = 0;
      ready_soon([&] { return ahead.filled.load() - ahead.taken.load() < kBuffers; });
      {
        std::unique_lock<std::mutex> held(ahead.lock);
        ahead.changed.wait(held, [&] { return ahead.stopping || ahead.filled - ahead.taken < kBuffers; });
        if (ahead.stopping) return;
        slot = ahead.filled % kBuffers;
      }
      ssize_t result = 1;
      const std::size_t size = fill(ahead, slot, result);
      const std::lock_guard<std::mutex> held(ahead.lock);
      ahead.sizes[slot] = size;
      if (size > 0) ++ahead.filled;
      if (result <= 0) {
        ahead.ended = true;
        ahead.end_result = result;
      }
      ahead.changed.notify_all();
      if (ahead.ended) return;
    }
  } catch (const std::bad_alloc&) {
    const std::lock_guard<std::mutex> held(ahead.lock);
    ahead.ended = true;
    ahead.end_result = -1;
    ahead.out_of_storage = true;
    ahead.changed.notify_all();
  }
}

}  // namespace

void read_ahead_closer::operator()(read_ahead* ahead) const {
  {
    const std::lock_guard<std::mutex> held(ahead->lock);
    ahead->stopping = true;
  }
  ahead->changed.notify_all();
  if (ahead->thread.joinable()) ahead->thread.join();
  delete ahead;
}

read_ahead_ptr read_ahead_start(const byte_source& source) {
  read_ahead_ptr ahead(new read_ahead);
  ahead->source = source;
  for (std::unique_ptr<char[]>& buffer : ahead->buffers) {
    buffer = std::unique_ptr<char[]>(new char[kBufferSize]);  // written before read
  }
  try {
    ahead->thread = std::thread(run, std::ref(*ahead));
  } catch (const std::system_error&) {
    return nullptr;
  }
  return ahead;
}

ssize_t read_ahead_produce(void* state, char* into, std::size_t room) {
  read_ahead& ahead = *static_cast<read_ahead*>(state);
  std::size_t slot = 0;
  std::size_t left = 0;
  if (ahead.taken_bytes == 0) {
    ready_soon([&] { return ahead.filled.load() > ahead.taken.load() || ahead.ended.load(); });
  }
  {
    std::unique_lock<std::mutex> held(ahead.lock);
    ahead.changed.wait(held, [&] { return ahead.filled > ahead.taken || ahead.ended; });
    if (ahead.filled == ahead.taken) {
      held.unlock();
      // Everything the thread did happens before what the reader does next.
      if (ahead.thread.joinable()) ahead.thread.join();
      if (ahead.out_of_storage) throw std::bad_alloc();
      return ahead.end_result;
    }
    slot = ahead.taken % kBuffers;
    left = ahead.sizes[slot] - ahead.taken_bytes;
  }
  const std::size_t size = left < room ? left : room;
  std::memcpy(into, ahead.buffers[slot].get() + ahead.taken_bytes, size);
  ahead.taken_bytes += size;
  if (size == left) {
    {
      const std::lock_guard<std::mutex> held(ahead.lock);
      ++ahead.taken;
      ahead.taken_bytes = 0;
    }
    ahead.changed.notify_all();
  }
  return static_cast<ssize_t>(size);
}
