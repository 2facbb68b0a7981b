#pragma once

// The lines of a text, for the tests and fuzz targets that check a written file line by
// line.

#include <string_view>
#include <vector>

// The lines of `text`, without their line feeds; a last line without one is a line too.
// The views point into `text`.
inline std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string_view::npos ? text.size() : end + 1;
  }
  return lines;
}
