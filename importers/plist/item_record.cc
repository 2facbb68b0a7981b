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
  for (auto node = list.nodes.rbegin(); node != list.nodes.rend(); ++node) {
    if (node->length == 0) continue;
    // "%02X%03X%s\n": the id as a 16-bit pattern, the value's byte length, the value.
    const std::uint16_t id = static_cast<std::uint16_t>(node->id);
    if (id <= 0xFF && node->length <= 0xFFF) {  // the usual widths, from the table
      std::memcpy(out, kHexPairs[id].data(), 2);
      out[2] = kHex[node->length >> 8];
      std::memcpy(out + 3, kHexPairs[node->length & 0xFF].data(), 2);
      out += 5;
    } else {
      out = put_hex(out, id, 2);
      out = put_hex(out, node->length, 3);
    }
    const std::string_view value = prop_list_value(list, *node);
    copy_in_steps(out, value.data(), value.size());
    out += value.size();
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
    std::fwrite(items.buffer.data(), 1, items.used, items.stream);
  }
  items.used = 0;
}

void items_output_finish(items_output& items) {
  items_output_flush(items);
  // Only a hint: what goes wrong shows in the writes and in the final sync.
  if (items.stream != nullptr && std::fflush(items.stream) == 0) {
    sync_file_range(fileno(items.stream), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
}

void write_item_record(const prop_list* list, items_output& items) {
  if (list == nullptr || items.stream == nullptr) return;
  // Records gather in the buffer until the next no longer fits; the buffer grows only for
  // a record larger than it.
  constexpr std::size_t kRun = 1 << 20;
  const std::size_t room = record_room(*list);
  if (items.used + room > items.buffer.size()) {
    items_output_flush(items);
    if (items.buffer.size() < room || items.buffer.size() < kRun) {
      items.buffer.resize(room > kRun ? room : kRun);
    }
  }
  char* const start = items.buffer.data() + items.used;
  items.used += static_cast<std::size_t>(put_record(start, *list) - start);
  ++items.records;
}

void write_item_record(const prop_list* list, std::FILE* items) {
  items_output output(items);
  write_item_record(list, output);
}
