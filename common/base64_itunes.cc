#include "common/base64.h"

#include <cstring>
#include <vector>

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char c) {
  if (c == '\0') return -1;
  const char* at = std::strchr(kBase64Alphabet, c);
  return at == nullptr ? -1 : static_cast<int>(at - kBase64Alphabet);
}

}  // namespace

std::optional<std::string> base64_encode(const char* text) {
  if (text == nullptr) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const std::size_t n = std::strlen(text);
  std::string result;
  result.reserve((n + 2) / 3 * 4);
  for (std::size_t i = 0; i < n; i += 3) {
    const std::size_t left = n - i;
    const unsigned b0 = bytes[i];
    const unsigned b1 = left > 1 ? bytes[i + 1] : 0;
    const unsigned b2 = left > 2 ? bytes[i + 2] : 0;
    result += kBase64Alphabet[b0 >> 2];
    result += kBase64Alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    result += left > 1 ? kBase64Alphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=';
    result += left > 2 ? kBase64Alphabet[b2 & 0x3F] : '=';
  }
  return result;
}

std::optional<std::string> base64_decode(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::size_t n = std::strlen(text);
  // Three bytes per group of four, one for the bits of a final partial group, and the end.
  std::vector<unsigned char> bytes(n / 4 * 3 + 4, 0);
  std::size_t count = 0;  // alphabet characters taken so far
  for (const char* p = text; *p != '\0' && *p != '='; ++p) {
    const int v = base64_value(*p);
    if (v < 0) continue;  // line breaks and other bytes outside the alphabet carry no bits
    const auto value = static_cast<unsigned>(v);
    unsigned char* group = &bytes[count / 4 * 3];
    switch (count % 4) {
      case 0:
        group[0] = static_cast<unsigned char>(value << 2);
        break;
      case 1:
        group[0] |= static_cast<unsigned char>(value >> 4);
        group[1] = static_cast<unsigned char>((value & 0x0F) << 4);
        break;
      case 2:
        group[1] |= static_cast<unsigned char>(value >> 2);
        group[2] = static_cast<unsigned char>((value & 0x03) << 6);
        break;
      default:
        group[2] |= static_cast<unsigned char>(value);
        break;
    }
    ++count;
  }
  // The decoded bytes carry no length: a zero byte among them ends the text for its reader.
  return std::string(reinterpret_cast<const char*>(bytes.data()));
}
