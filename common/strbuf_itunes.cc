/*
 * Keeps a growable byte text that ends in a zero byte after every operation. Both public appends
 * replace a null buffer by a default one and share one helper, which grows the area; they differ
 * in whether a grown area is zero-filled. Ownership goes in and comes back through strbuf_ptr, so
 * a caller must keep the returned pointer.
 */
#include "common/strbuf.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// With no, the bytes after the terminating zero of a grown area are indeterminate.
enum class Zeroed { no, yes };

// Needs a capacity of 1 or more: the zeroed first byte is what terminates the empty text.
strbuf_ptr make_buffer(std::int32_t capacity) {
  strbuf_ptr buffer(new (std::nothrow) strbuf{});
  if (!buffer) return nullptr;
  buffer->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(capacity), 1));
  if (buffer->data == nullptr) return nullptr;
  buffer->capacity = capacity;
  return buffer;
}

// Appends n bytes and a terminating zero, growing when they do not fit. On a failed growth
// the buffer stays exactly as it was.
void append(strbuf& buffer, const char* bytes, std::size_t n, Zeroed zeroed) {
  // Leaves out the terminating zero, hence the + 1 wherever it is compared with a capacity.
  const std::size_t need = static_cast<std::size_t>(buffer.length) + n;
  if (need + 1 > static_cast<std::size_t>(buffer.capacity)) {
    // With length 200 and capacity 256, adding 300 bytes takes 512 (501 needed); adding 400 takes
    // 601, as 512 is too small.
    const std::size_t doubled = 2 * static_cast<std::size_t>(buffer.capacity);
    const std::size_t capacity = doubled > need + 1 ? doubled : need + 1;
    if (capacity > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return;
    char* area = static_cast<char*>(zeroed == Zeroed::yes ? std::calloc(capacity, 1)
                                                           : std::malloc(capacity));
    if (area == nullptr) return;
    std::memcpy(area, buffer.data, static_cast<std::size_t>(buffer.length) + 1);
    std::free(buffer.data);
    buffer.data = area;
    buffer.capacity = static_cast<std::int32_t>(capacity);
  }
  if (n > 0) std::memcpy(buffer.data + buffer.length, bytes, n);
  buffer.length = static_cast<std::int32_t>(need);
  buffer.data[buffer.length] = '\0';
}

}  // namespace

void strbuf_free(strbuf* buffer) {
  if (buffer == nullptr) return;
  std::free(buffer->data);
  delete buffer;
}

strbuf_ptr strbuf_new(const char* text, std::int32_t capacity) {
  if (capacity < 1) return nullptr;
  strbuf_ptr buffer = make_buffer(capacity);
  if (!buffer) return nullptr;
  return strbuf_append(std::move(buffer), text);
}

strbuf_ptr strbuf_append(strbuf_ptr buffer, const char* text) {
  if (!buffer) buffer = make_buffer(STRBUF_DEFAULT_CAPACITY);
  if (!buffer || text == nullptr) return buffer;
  append(*buffer, text, std::strlen(text), Zeroed::no);
  return buffer;
}

strbuf_ptr strbuf_append_bytes(strbuf_ptr buffer, const void* bytes, std::size_t count) {
  if (!buffer) buffer = make_buffer(STRBUF_DEFAULT_CAPACITY);
  if (!buffer || bytes == nullptr || count == 0) return buffer;
  append(*buffer, static_cast<const char*>(bytes), count, Zeroed::yes);
  return buffer;
}

void strbuf_clear(strbuf* buffer) {
  if (buffer == nullptr) return;
  buffer->length = 0;
  buffer->data[0] = '\0';
}
