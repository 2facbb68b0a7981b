#include "importers/plist/item_record.h"

strbuf_ptr item_record_text(const prop_list* list) {
  if (list == nullptr) return nullptr;
  strbuf_ptr record = strbuf_append(nullptr, ">>>>\n");
  for (auto node = list->nodes.rbegin(); node != list->nodes.rend(); ++node) {
    if (node->value.empty()) continue;
    char head[32];
    std::snprintf(head, sizeof head, "%02X%03zX", static_cast<unsigned>(node->id) & 0xFFFFu,
                  node->value.size());
    record = strbuf_append(std::move(record), head);
    record = strbuf_append_bytes(std::move(record), node->value.data(), node->value.size());
    record = strbuf_append(std::move(record), "\n");
  }
  return record;
}

void write_item_record(const prop_list* list, std::FILE* items) {
  if (list == nullptr || items == nullptr) return;
  const strbuf_ptr record = item_record_text(list);
  if (!record) return;
  std::fwrite(record->data, 1, static_cast<std::size_t>(record->length), items);
}
