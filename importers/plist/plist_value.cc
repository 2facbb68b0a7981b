#include "importers/plist/plist_value.h"

// Hot file: value decoding and integers. Tests: DecodeValue.*, DecodeInto.*, ExtractValue.*,
// ParseInt32.*, replay_value_plistfeed, replay_value_plistfeed_base, the decoding fixture
// case. Bench: `bench_import` (callgrind for instructions, paired runs for time); these tests
// must pass before and after a change.

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "importers/plist/plist_behaviour.h"
#include "importers/plist/scan/byte_search.h"

namespace {

// The value of each byte as a hexadecimal digit, -1 for a byte that is none.
constexpr std::array<std::int8_t, 256> make_hex_digits() {
  std::array<std::int8_t, 256> digits{};
  for (int c = 0; c < 256; ++c) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    digits[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(digit);
  }
  return digits;
}

constexpr std::array<std::int8_t, 256> kHexDigits = make_hex_digits();

inline int hex_digit(char c) { return kHexDigits[static_cast<unsigned char>(c)]; }

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The byte that "%" and the characters after it stand for, or none when the "%" is
// copied as it is. plistfeed-base takes two characters whenever two follow and reads their
// leading hexadecimal digits ("%4Z" is the byte 4); where they start with no digit, or
// fewer than two follow, it keeps the "%" as plistfeed does.
[[gnu::always_inline]] inline std::optional<char> percent_escape(std::string_view rest) {
  if (rest.size() < 2) return std::nullopt;
  const int high = hex_digit(rest[0]);
  const int low = hex_digit(rest[1]);
  if (high >= 0 && low >= 0) return static_cast<char>(high * 16 + low);
  if constexpr (kLaxPercent) {
    if (high >= 0) return static_cast<char>(high);
  }
  return std::nullopt;
}

enum class Tag { opening, closing };

// Returns the position of the first "<tag>" (or "</tag>") at or after `from`, or npos. Lines
// are short and hold few "<", so each one is compared in place.
std::size_t find_tag(std::string_view line, std::string_view tag, Tag kind, std::size_t from) {
  const std::size_t slash = kind == Tag::closing ? 1 : 0;
  const std::size_t length = tag.size() + 2 + slash;
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  const char* at = begin + from;
  auto matches = [&](const char* p) {
    if ((slash != 0 && p[1] != '/') || p[length - 1] != '>') return false;
    for (std::size_t i = 0; i < tag.size(); ++i) {
      if (p[1 + slash + i] != tag[i]) return false;
    }
    return true;
  };
  // The value element usually comes first in the text searched: try it before searching.
  if (static_cast<std::size_t>(end - at) >= length && *at == '<' && matches(at)) return from;
  while (static_cast<std::size_t>(end - at) >= length &&
         (at = static_cast<const char*>(
              std::memchr(at, '<', static_cast<std::size_t>(end - at)))) != nullptr) {
    if (static_cast<std::size_t>(end - at) < length) break;
    if (matches(at)) return static_cast<std::size_t>(at - begin);
    ++at;
  }
  return std::string_view::npos;
}

}  // namespace

std::int32_t parse_int32(std::string_view text) {
  // The usual text, one to nine digits and nothing else, is its value as it stands.
  if (!text.empty() && text.size() <= 9) {
    std::int32_t value = 0;
    std::size_t digits = 0;
    for (; digits < text.size(); ++digits) {
      const unsigned digit = static_cast<unsigned char>(text[digits]) - unsigned{'0'};
      if (digit > 9) break;
      value = value * 10 + static_cast<std::int32_t>(digit);
    }
    if (digits == text.size()) return value;
  }
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kMax + 1) value = kMax + 1;  // enough to clamp either way
  }
  if (negative) value = -value;
  if (value > kMax) return static_cast<std::int32_t>(kMax);
  if (value < kMin) return static_cast<std::int32_t>(kMin);
  return static_cast<std::int32_t>(value);
}

namespace {

// The flags (see byte_flags) of the bytes of `word` that are "%", "&" or zero.
inline std::uint64_t escape_or_zero_bytes(std::uint64_t word) {
  return byte_flags(word, '%') | byte_flags(word, '&') | byte_flags(word, '\0');
}

// True when one of the eight bytes at `at` is "%" or "&". A word flags a byte falsely only
// above one that it flags rightly.
inline bool word_has_escape(const char* at) {
  const std::uint64_t word = load_word(at);
  return (byte_flags(word, '%') | byte_flags(word, '&')) != 0;
}

}  // namespace

bool needs_decoding(std::string_view text) {
  const char* const at = text.data();
  const std::size_t size = text.size();
  if (size < 8) {
    for (std::size_t i = 0; i < size; ++i) {
      if (at[i] == '%' || at[i] == '&') return true;
    }
    return false;
  }
  // Whole steps, then one that ends with the text and may overlap the step before it.
  if constexpr (simd::kSse2) {
    if (size >= 16) {
      for (std::size_t i = 0; i + 16 <= size; i += 16) {
        if (simd::escape_bits16(at + i, false) != 0) return true;
      }
      return simd::escape_bits16(at + size - 16, false) != 0;
    }
  }
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    if (word_has_escape(at + i)) return true;
  }
  return word_has_escape(at + size - 8);
}

namespace {

// Copies the plain bytes (neither "%", "&" nor a zero byte) that start the `left` bytes at
// `at` to `out`, a step at a time: returns how many there are in this step, and whether a
// byte that is not plain ends them. kScanPadding bytes past the text can be read and
// written. `vector` takes sixteen bytes a step (by the kernels of simd.h), else eight.
template <bool vector>
inline std::size_t copy_plain_run(char* out, const char* at, std::size_t left, bool& stopped) {
  static_assert(16 <= kScanPadding, "a step reads and writes 16 bytes past the text");
  if constexpr (vector) {
    unsigned found = simd::copy16_escape_bits(out, at);
    if (left < 16) found &= (1u << left) - 1;
    stopped = found != 0;
    if (found == 0) return left < 16 ? left : 16;
    return static_cast<std::size_t>(__builtin_ctz(found));
  }
  std::memcpy(out, at, 8);
  std::uint64_t found = escape_or_zero_bytes(load_word(at));
  if (left < 8) found &= (1ull << (8 * left)) - 1;
  stopped = found != 0;
  if (found == 0) return left < 8 ? left : 8;
  return lowest_flag(found);
}

// A reference that decodes as XML means it: its bytes, and how many bytes it takes after
// its "&".
struct xml_reference {
  std::array<char, 4> bytes;
  std::size_t size;
  std::size_t length;
};

// The UTF-8 bytes of the character `code` (1 to 0x10FFFF, no surrogate).
xml_reference utf8_reference(std::uint32_t code, std::size_t length) {
  xml_reference reference{{}, 0, length};
  auto put = [&](std::uint32_t byte) { reference.bytes[reference.size++] = static_cast<char>(byte); };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | (code >> 6));
    put(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    put(0xE0 | (code >> 12));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  } else {
    put(0xF0 | (code >> 18));
    put(0x80 | ((code >> 12) & 0x3F));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  }
  return reference;
}

// The reference that `rest`, the text after an "&", starts with, when it decodes as XML
// means it: one of the five named references ("amp;" and the others, case-sensitive, the
// semicolon required), "#" with decimal digits and ";" for a character from 128 to
// 0x10FFFF, or "#x" with hexadecimal digits and ";" for a character from 1 to 0x10FFFF;
// none of these between D800 and DFFF. "#" with decimal digits and ";" for a character from
// 1 to 127 ("&#38;", as the library writes it) gives the same byte as the library's own rule,
// and is read here too. None for every other text, which that rule decodes.
std::optional<xml_reference> read_xml_reference(std::string_view rest) {
  if (rest.empty()) return std::nullopt;
  if (rest[0] != '#') {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    for (const auto& [name, byte] : kNamed) {
      if (rest.starts_with(name)) return xml_reference{{byte}, 1, name.size()};
    }
    return std::nullopt;
  }
  const bool hex = rest.size() > 1 && rest[1] == 'x';
  std::size_t at = hex ? 2 : 1;
  const std::size_t first = at;
  constexpr std::uint32_t kBeyond = 0x110000;  // every larger value counts as this one
  std::uint32_t code = 0;
  for (; at < rest.size(); ++at) {
    const int digit = hex ? hex_digit(rest[at])
                          : (rest[at] >= '0' && rest[at] <= '9' ? rest[at] - '0' : -1);
    if (digit < 0) break;
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    if (code > kBeyond) code = kBeyond;
  }
  if (at == first || at == rest.size() || rest[at] != ';') return std::nullopt;
  if (code == 0 || code >= kBeyond || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return utf8_reference(code, at + 1);
}

// "%20" as the low three bytes of a little-endian word.
constexpr std::uint64_t kSpaceEscape = '%' | '2' << 8 | '0' << 16;

template <bool vector>
char* decode_with(char* out, std::string_view in) {
  static_assert(8 <= kScanPadding, "the space escape is told by a word read at its start");
  const char* at = in.data();
  const char* const end = at + in.size();
  while (at < end) {
    bool stopped = false;
    const std::size_t plain =
        copy_plain_run<vector>(out, at, static_cast<std::size_t>(end - at), stopped);
    out += plain;
    at += plain;
    if (!stopped) continue;
    // A space, as the library writes it in every location, is told before any other escape,
    // its three bytes at once (a word can be read: kScanPadding bytes follow the text).
    if (end - at >= 3 && (load_word(at) & 0xFFFFFF) == kSpaceEscape) {
      *out++ = ' ';
      at += 3;
      continue;
    }
    if (*at == '\0') break;  // a zero byte ends the text, as in a C string

    char byte = *at;
    const std::string_view rest(at + 1, static_cast<std::size_t>(end - at - 1));
    if (byte == '%') {
      if (const std::optional<char> escaped = percent_escape(rest)) {
        byte = *escaped;
        at += 3;
      } else {
        ++at;
      }
    } else if (const std::optional<xml_reference> reference = read_xml_reference(rest)) {
      // A named reference or a character above 127 as XML means it: its UTF-8 bytes, which
      // are never zero and never more than the reference's own.
      std::memcpy(out, reference->bytes.data(), reference->size);
      out += reference->size;
      at += 1 + reference->length;
      continue;
    } else if (!rest.empty() && rest[0] == '#') {
      const std::string_view number = rest.substr(1);
      byte = static_cast<char>(static_cast<unsigned char>(parse_int32(number)));
      const std::size_t semicolon = number.find(';');
      at = semicolon == std::string_view::npos ? end : number.data() + semicolon + 1;
    } else {
      ++at;  // an "&" that starts no reference
    }
    if (byte == '\0') break;  // a decoded zero byte ends the text too
    *out++ = byte;
  }
  return out;
}

}  // namespace

char* decode_into(char* out, std::string_view in) { return decode_with<simd::kSse2>(out, in); }

char* decode_into_portable(char* out, std::string_view in) { return decode_with<false>(out, in); }

void decode_append(std::string& out, std::string_view in) {
  // A copy of the text with the slack past its end that decoding reads: on the stack for
  // the usual short texts.
  constexpr std::size_t kShort = 256;
  std::array<char, kShort + kScanPadding> short_copy;
  std::string long_copy;
  char* copy = short_copy.data();
  if (in.size() > kShort) {
    long_copy.resize(in.size() + kScanPadding);
    copy = long_copy.data();
  }
  if (!in.empty()) std::memcpy(copy, in.data(), in.size());
  std::memset(copy + in.size(), 0, kScanPadding);
  const std::size_t old = out.size();
  out.resize(old + in.size() + kScanPadding);
  const char* end = decode_into(out.data() + old, std::string_view(copy, in.size()));
  out.resize(static_cast<std::size_t>(end - out.data()));
}

void decode_value(std::string& text) {
  if (!needs_decoding(text) && text.find('\0') == std::string::npos) return;
  std::string decoded;
  decoded.reserve(text.size());
  decode_append(decoded, text);
  text = std::move(decoded);
}

std::optional<std::string_view> raw_value(std::string_view line, std::string_view tag) {
  const std::size_t start = find_tag(line, tag, Tag::opening, 0);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t from = start + tag.size() + 2;
  const std::size_t stop = find_tag(line, tag, Tag::closing, from);
  if (stop == std::string_view::npos) return std::nullopt;
  return line.substr(from, stop - from);
}

std::optional<std::string> extract_value(std::string_view line, std::string_view tag) {
  const std::optional<std::string_view> raw = raw_value(line, tag);
  if (!raw) return std::nullopt;
  std::string value;
  decode_append(value, *raw);
  return value;
}

std::optional<std::int32_t> line_integer_value(std::string_view line) {
  const std::optional<std::string_view> raw = raw_value(line, "integer");
  if (!raw) return std::nullopt;
  if (!needs_decoding(*raw)) return parse_int32(*raw);
  std::string text;
  decode_append(text, *raw);
  return parse_int32(text);
}

std::optional<std::string> extract_value(std::string_view line, const key_match& match,
                                         value_tag tag) {
  const std::optional<std::string_view> raw = raw_value(line, match, tag);
  if (!raw) return std::nullopt;
  std::string value;
  decode_append(value, *raw);
  return value;
}

std::optional<std::int32_t> line_integer_value(std::string_view line, const key_match& match) {
  const std::optional<std::string_view> raw = raw_value(line, match, value_tag::integer);
  if (!raw) return std::nullopt;
  if (!needs_decoding(*raw)) return parse_int32(*raw);
  std::string text;
  decode_append(text, *raw);
  return parse_int32(text);
}
