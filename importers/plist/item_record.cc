#include "importers/plist/item_record.h"

#include <cstring>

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

// Builds the record of `list` into `record`, made or emptied first. Sets `complete` to
// whether every byte went in (an append that found no storage leaves a record short).
strbuf_ptr build_record(strbuf_ptr record, const prop_list& list, bool& complete) {
  strbuf_clear(record.get());
  record = strbuf_append(std::move(record), ">>>>\n");
  std::size_t expected = 5;
  for (auto node = list.nodes.rbegin(); node != list.nodes.rend(); ++node) {
    if (node->length == 0) continue;
    // "%02X%03X%s\n": the id as a 16-bit pattern, the value's byte length, the value.
    char head[32];
    char* end = put_hex(head, static_cast<std::uint16_t>(node->id), 2);
    end = put_hex(end, node->length, 3);
    const std::string_view value = prop_list_value(list, *node);
    const std::size_t head_size = static_cast<std::size_t>(end - head);
    // A line of the usual size is assembled here and appended at once.
    char line[1100];
    if (head_size + value.size() + 1 <= sizeof line) {
      std::memcpy(line, head, head_size);
      std::memcpy(line + head_size, value.data(), value.size());
      line[head_size + value.size()] = '\n';
      record = strbuf_append_bytes(std::move(record), line, head_size + value.size() + 1);
    } else {
      record = strbuf_append_bytes(std::move(record), head, head_size);
      record = strbuf_append_bytes(std::move(record), value.data(), value.size());
      record = strbuf_append_bytes(std::move(record), "\n", 1);
    }
    expected += head_size + value.size() + 1;
  }
  complete = record && static_cast<std::size_t>(record->length) == expected;
  return record;
}

}  // namespace

strbuf_ptr item_record_text(const prop_list* list) {
  if (list == nullptr) return nullptr;
  bool complete = false;
  strbuf_ptr record = build_record(nullptr, *list, complete);
  return complete ? std::move(record) : nullptr;
}

void write_item_record(const prop_list* list, items_output& items) {
  if (list == nullptr || items.stream == nullptr) return;
  bool complete = false;
  items.record = build_record(std::move(items.record), *list, complete);
  if (!complete) return;  // without storage for the whole record, none is written
  std::fwrite(items.record->data, 1, static_cast<std::size_t>(items.record->length), items.stream);
}

void write_item_record(const prop_list* list, std::FILE* items) {
  items_output output{items, nullptr};
  write_item_record(list, output);
}
