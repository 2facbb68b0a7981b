#pragma once

// The item record: a track's form in the items file. It is ">>>>" and a line feed, then,
// for every property with a non-empty value, from the front of its prop_list, one line
// "%02X%03X%s\n": the property id, the value's byte length and the value bytes. Readers
// take a value by its length, so a value may hold a line feed.

#include <cstdio>
#include <string>

#include "common/strbuf.h"
#include "importers/plist/prop_list.h"

// The items file while an import writes it, with the buffer that each record is built in
// before it goes to the stream in one write.
struct items_output {
  std::FILE* stream = nullptr;
  std::string record;  // the area each record is assembled in, reused by the next
};

// Returns a new buffer holding the item record of `list`, or null for a null list (or when
// storage runs out).
strbuf_ptr item_record_text(const prop_list* list);

// Writes the item record of `list` to the items stream in one write. Nothing for a null list
// or stream. Write errors show in the stream's error indicator.
void write_item_record(const prop_list* list, items_output& items);
void write_item_record(const prop_list* list, std::FILE* items);
