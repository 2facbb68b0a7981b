#include "common/charset.h"

#include <cstring>

std::optional<std::string> latin1_to_utf8(const char* text) {
  // An empty title gives no text at all, so callers treat it like a missing one.
  if (text == nullptr || *text == '\0') return std::nullopt;
  const std::size_t length = std::strlen(text);
  std::string out;
  out.reserve(2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if (byte < 0xC0) {
      out += '\xC2';
      out += static_cast<char>(byte);
    } else {
      out += '\xC3';
      out += static_cast<char>(byte - 0x40);
    }
  }
  return out;
}
