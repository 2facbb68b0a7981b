#pragma once

// find_line_key: the key search of a line of at most one piece given as any text, for the
// tests and the differential fuzz target: the line is copied with the padding past its end
// that the key search of a piece reads, and the match's value is made to point into the line
// itself. A longer line has no match.

#include <array>
#include <cstring>
#include <string_view>

#include "importers/plist/scan/line_key.h"
#include "importers/plist/scan/line_reader.h"
#include "importers/plist/scan/padding.h"

inline key_match find_line_key(std::string_view line, const key_tests& tests,
                               bool* holds_playlists = nullptr) {
  if (line.size() > kLinePieceMax) return {};
  std::array<char, kLinePieceMax + kScanPadding> copy{};
  std::memcpy(copy.data(), line.data(), line.size());
  key_match match =
      find_piece_key(std::string_view(copy.data(), line.size()), tests, holds_playlists);
  if (match.value.data() != nullptr) {
    match.value = line.substr(static_cast<std::size_t>(match.value.data() - copy.data()),
                              match.value.size());
  }
  return match;
}
