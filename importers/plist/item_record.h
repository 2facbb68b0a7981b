#pragma once

// The item record: a track's form in the items file. It is ">>>>" and a line feed, then,
// for every property with a non-empty value, from the front of its prop_list, one line
// "%02X%03X%s\n": the property id, the value's byte length and the value bytes. Readers
// take a value by its length, so a value may hold a line feed.

#include <cstdio>
#include <memory>
#include <string>

#include "common/strbuf.h"
#include "importers/plist/prop_list.h"

// The items file while an import writes it, with the buffer that records are built in:
// they go to the stream a large run at a time, and the rest when the output is flushed or
// destroyed.
struct items_output {
  std::FILE* stream = nullptr;
  // Records not yet written, then room for the next, in `capacity` bytes: each byte is
  // written before it is read, so the buffer is not cleared when it is made.
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  std::size_t used = 0;  // bytes of `buffer` that hold records
  std::size_t records = 0;  // records written so far

  items_output() = default;
  explicit items_output(std::FILE* to) : stream(to) {}
  items_output(const items_output&) = delete;
  items_output& operator=(const items_output&) = delete;
  ~items_output();
};

// Writes the records that `items` holds to its stream. Write errors show in the stream's
// error indicator.
void items_output_flush(items_output& items);

// The same, once the last record is made: the system is also asked to start writing the
// file to the disk, so that the sync of the finished file finds little left to wait for.
void items_output_finish(items_output& items);

// Returns a new buffer holding the item record of `list`, or null for a null list (or when
// storage runs out).
strbuf_ptr item_record_text(const prop_list* list);

// Writes the item record of `list` to the items output. Nothing for a null list or stream.
// Write errors show in the stream's error indicator.
void write_item_record(const prop_list* list, items_output& items);
void write_item_record(const prop_list* list, std::FILE* items);
