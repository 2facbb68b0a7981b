#include "importers/plist/item_record.h"

#include <algorithm>
#include <limits>

namespace {

// Writes `value` as at least `digits` upper-case hexadecimal digits ("%0*X") and returns the
// end of the text.
char* put_hex(char* out, unsigned long value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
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

}  // namespace

strbuf_ptr item_record_text(const prop_list* list) {
  if (list == nullptr) return nullptr;
  // The whole record fits the buffer at once: 6 bytes of head and line feed per property.
  std::size_t size = 5;
  for (const prop_list_node& node : list->nodes) size += 8 + node.value.size();
  strbuf_ptr record = strbuf_new(">>>>\n", static_cast<std::int32_t>(std::min<std::size_t>(
                                               size + 1, std::numeric_limits<std::int32_t>::max())));
  for (auto node = list->nodes.rbegin(); node != list->nodes.rend(); ++node) {
    if (node->value.empty()) continue;
    // "%02X%03X%s\n": the id as a 16-bit pattern, the value's byte length, the value.
    char head[32];
    char* end = put_hex(head, static_cast<std::uint16_t>(node->id), 2);
    end = put_hex(end, node->value.size(), 3);
    record = strbuf_append_bytes(std::move(record), head, static_cast<std::size_t>(end - head));
    record = strbuf_append_bytes(std::move(record), node->value.data(), node->value.size());
    record = strbuf_append_bytes(std::move(record), "\n", 1);
  }
  return record;
}

void write_item_record(const prop_list* list, std::FILE* items) {
  if (list == nullptr || items == nullptr) return;
  const strbuf_ptr record = item_record_text(list);
  if (!record) return;
  std::fwrite(record->data, 1, static_cast<std::size_t>(record->length), items);
}
