/*
 * Tells whether a filter selects a genre; positions past the table select none.
 */
#include "importers/radio/genre_table.h"

bool genre_selected(std::string_view filter, std::size_t position) {
  return position < kGenreTable.size() &&
         filter.find(kGenreTable[position].key) != std::string_view::npos;
}
