/*
 * Builds one list with prop_list_add_padded and one with prop_list_add and expects equal item
 * records, then checks which value prop_list_find returns when an id is repeated, absent or freed.
 */
#include "importers/plist/prop_list.h"

#include <string>

#include <gtest/gtest.h>

#include "importers/plist/import_track.h"
#include "importers/plist/item_record.h"

namespace {

std::string record_of(const prop_list& list) {
  const strbuf_ptr text = item_record_text(&list);
  return std::string(text->data, text->length);
}

// A value copied sixteen bytes at a time, with the slack past its end, is the same value.
TEST(PropListAddPadded, KeepsEveryLength) {
  const std::string source = std::string(80, 'v') + std::string(kScanPadding, '!');
  // The sizes sit around multiples of the 16-byte step: 17 bytes take two steps, so 15 extra bytes
  // land where the next value then starts.
  for (const std::size_t size : {0, 1, 15, 16, 17, 31, 32, 33, 80}) {
    prop_list padded;
    prop_list plain;
    prop_list_add_padded(padded, PROP_NAME, std::string_view(source.data(), size));
    prop_list_add(plain, PROP_NAME, std::string_view(source.data(), size));
    prop_list_add(padded, PROP_YEAR, "1999");  // after it, untouched by its slack
    prop_list_add(plain, PROP_YEAR, "1999");
    EXPECT_EQ(record_of(padded), record_of(plain)) << size;
    EXPECT_EQ(prop_list_find(padded, PROP_NAME), std::string_view(source.data(), size)) << size;
  }
}

TEST(PropListFind, FindsFromTheFront) {
  prop_list list;
  prop_list_add(list, PROP_RATING, "1");
  prop_list_add(list, PROP_RATING, "5");
  ASSERT_TRUE(prop_list_find(list, PROP_RATING));
  EXPECT_EQ(*prop_list_find(list, PROP_RATING), "5");
  EXPECT_EQ(prop_list_find(list, PROP_SIZE), std::nullopt);
  // Freeing clears the nodes but keeps the value area; the lookup walks nodes only, so leftover
  // bytes stay unseen.
  prop_list_free(list);
  EXPECT_EQ(prop_list_find(list, PROP_RATING), std::nullopt);
}

}  // namespace
