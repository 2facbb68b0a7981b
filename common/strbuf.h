#pragma once

// strbuf: a growable text. The data area always holds `length` bytes followed by a zero
// byte (length + 1 <= capacity); callers read `data` and `length` directly and change the
// buffer only through the operations below. A buffer that an append makes for a missing
// one has the default capacity of 256; growth at least doubles the capacity.
// Running out of storage is reported by a null result when a buffer is made, and by an
// unchanged buffer when it would grow.

#include <cstddef>
#include <cstdint>
#include <memory>

struct strbuf {
  std::int32_t length = 0;    // bytes in use, without the terminating zero
  std::int32_t capacity = 0;  // size of the data area
  char* data = nullptr;       // owned; released by strbuf_free
};

// Frees the data area and the record. Nothing for null.
void strbuf_free(strbuf* buffer);

struct strbuf_deleter {
  void operator()(strbuf* buffer) const { strbuf_free(buffer); }
};
using strbuf_ptr = std::unique_ptr<strbuf, strbuf_deleter>;

inline constexpr std::int32_t STRBUF_DEFAULT_CAPACITY = 256;

// Returns a new buffer of `capacity` (1 or more) zero bytes with `text` (may be null)
// appended, or null when storage runs out or the capacity is below 1.
strbuf_ptr strbuf_new(const char* text, std::int32_t capacity);

// Appends the zero-terminated `text` and returns the buffer. A null buffer is replaced by a
// new one of the default capacity (null when storage for it runs out); a null text leaves
// the buffer unchanged.
strbuf_ptr strbuf_append(strbuf_ptr buffer, const char* text);

// Appends `count` bytes, which may include zero bytes, followed by a terminating zero, and
// returns the buffer; a null buffer is replaced as for strbuf_append.
strbuf_ptr strbuf_append_bytes(strbuf_ptr buffer, const void* bytes, std::size_t count);

// Empties the text; the capacity and the area stay. Nothing for null.
void strbuf_clear(strbuf* buffer);
