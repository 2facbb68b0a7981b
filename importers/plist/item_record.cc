#include "importers/plist/item_record.h"

// Hot file: the item records, written for every track. Tests: ItemRecordText.*,
// WriteItemRecord.*, the end-to-end fixture cases. Bench: `bench_import` (callgrind for
// instructions, paired runs for time); these tests must pass before and after a change.

#include <fcntl.h>

#include <array>
#include <cstring>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The two upper-case hexadecimal digits of each byte value.
constexpr std::array<std::array<char, 2>, 256> make_hex_pairs() {
  std::array<std::array<char, 2>, 256> pairs{};
  for (std::size_t i = 0; i < 256; ++i) pairs[i] = {kHex[i >> 4], kHex[i & 0xF]};
  return pairs;
}

constexpr std::array<std::array<char, 2>, 256> kHexPairs = make_hex_pairs();

// The three upper-case hexadecimal digits of each length below 4096, and a fourth byte to
// make a word of four that is stored at once (the value written after them covers it).
constexpr std::array<std::array<char, 4>, 4096> make_hex_triples() {
  std::array<std::array<char, 4>, 4096> triples{};
  for (std::size_t i = 0; i < 4096; ++i) {
    triples[i] = {kHex[i >> 8], kHex[(i >> 4) & 0xF], kHex[i & 0xF], 0};
  }
  return triples;
}

constexpr std::array<std::array<char, 4>, 4096> kHexTriples = make_hex_triples();

// Writes `value` as at least `digits` upper-case hexadecimal digits ("%0*X") and returns the
// end of the text.
inline char* put_hex(char* out, unsigned long value, int digits) {
  char reversed[2 * sizeof value];
  int n = 0;
  do {
    reversed[n++] = kHex[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n < digits) reversed[n++] = '0';
  while (n > 0) *out++ = reversed[--n];
  return out;
}

// At least the bytes of the record of `list`, and kScanPadding more: a value is at most the
// whole value area, and its line adds at most 4 + 8 + 1 bytes.
std::size_t record_room(const prop_list& list) {
  return 5 + list.values_size + 13 * list.nodes.size() + kScanPadding;
}

// Writes the record of `list` into `out`, which holds record_room(list) bytes; returns the
// end of what was written.
char* put_record(char* out, const prop_list& list) {
  std::memcpy(out, ">>>>\n", 5);
  out += 5;
  // Taken once: the bytes written could otherwise be the list's, as far as the compiler knows.
  const prop_list_node* const oldest = list.nodes.data();
  const char* const values = list.values.get();
  for (const prop_list_node* node = oldest + list.nodes.size(); node != oldest;) {
    --node;
    const std::uint32_t length = node->length;
    // "%02X%03X%s\n": the id as a 16-bit pattern, the value's byte length, the value.
    const std::uint16_t id = static_cast<std::uint16_t>(node->id);
    if (id <= 0xFF && length - 1 < 0xFFF) {  // the usual widths, from the tables
      std::memcpy(out, kHexPairs[id].data(), 2);
      std::memcpy(out + 2, kHexTriples[length].data(), 4);
      out += 5;
    } else if (length == 0) {
      continue;
    } else {
      out = put_hex(out, id, 2);
      out = put_hex(out, length, 3);
    }
    copy_in_steps(out, values + node->offset, length);
    out += length;
    *out++ = '\n';
  }
  return out;
}

}  // namespace

strbuf_ptr item_record_text(const prop_list* list) {
  if (list == nullptr) return nullptr;
  std::string text(record_room(*list), '\0');
  text.resize(static_cast<std::size_t>(put_record(text.data(), *list) - text.data()));
  strbuf_ptr record = strbuf_append_bytes(nullptr, text.data(), text.size());
  // Without storage for the whole record there is none.
  if (!record || static_cast<std::size_t>(record->length) != text.size()) return nullptr;
  return record;
}

items_output::~items_output() { items_output_flush(*this); }

void items_output_flush(items_output& items) {
  if (items.used > 0 && items.stream != nullptr) {
    std::fwrite(items.buffer.get(), 1, items.used, items.stream);
  }
  items.used = 0;
}

void items_output_finish(items_output& items) {
  items_output_flush(items);
  // Only a hint: what goes wrong shows in the writes and in the final sync.
  // A stream that failed keeps the write's error for its failure line: no more calls on it.
  if (items.stream != nullptr && std::ferror(items.stream) == 0 && std::fflush(items.stream) == 0) {
    sync_file_range(fileno(items.stream), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
}

void write_item_record(const prop_list* list, items_output& items) {
  if (list == nullptr || items.stream == nullptr) return;
  // Records gather in the buffer until the next no longer fits; the buffer grows only for
  // a record larger than it.
  constexpr std::size_t kRun = 1 << 20;
  const std::size_t room = record_room(*list);
  if (items.used + room > items.capacity) {
    items_output_flush(items);
    if (items.capacity < room || items.capacity < kRun) {
      items.capacity = room > kRun ? room : kRun;
      items.buffer = std::unique_ptr<char[]>(new char[items.capacity]);
    }
  }
  char* const start = items.buffer.get() + items.used;
  items.used += static_cast<std::size_t>(put_record(start, *list) - start);
  ++items.records;
}

void write_item_record(const prop_list* list, std::FILE* items) {
  items_output output(items);
  write_item_record(list, output);
}
