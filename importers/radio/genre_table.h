#pragma once

// The genre table of the station directory: a fixed, ordered list of (genre key, display
// name). The key is what the directory is asked for, what the genre filter is searched for
// and what the log names; the display name names the genre's station list. The order of the
// table is the order of the lists in the playlists file.

#include <array>
#include <cstddef>
#include <string_view>

struct genre {
  std::string_view key;
  std::string_view display_name;
};

inline constexpr std::array<genre, 18> kGenreTable = {{
    {"Alternative", "Alternative"},
    {"Classical", "Classical"},
    {"Comedy", "Comedy"},
    {"Country", "Country"},
    {"Dance", "Dance House"},
    {"Funk", "Funk"},
    {"Jazz", "Jazz"},
    {"Metal", "Metal"},
    {"Mixed", "Mixed"},
    {"Pop", "Pop"},
    {"Rap", "Rap"},
    {"RnB", "RnB"},
    {"Rock", "Rock"},
    {"Talk", "Talk"},
    {"Techno", "Techno"},
    {"80s", "The '80s"},
    {"70s", "The '70s"},
    {"World", "World"},
}};

// Returns true when the genre at `position` is selected by `filter`: its key occurs anywhere
// in the filter, case-sensitively, with no separator looked for.
bool genre_selected(std::string_view filter, std::size_t position);
