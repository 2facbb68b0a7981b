#pragma once

// Hot file: the XML of a library in another layout, read from a block reader: its bytes and
// tags, and the growable area that the laid-out text is written to. Tests: LibraryLayout.*,
// PlistLayout.*, PlistfeedResavedLibrary.*, the layouts fixture cases, replay_scanner_diff.
// Bench: `bench_import` (callgrind for instructions, paired runs for time); these tests must
// pass before and after a change.
//
// Every reading here stands at `begin` of a block_reader and moves it on; the block carries
// kScanPadding bytes past its end, so that texts are compared and searched a word or sixteen
// bytes at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "importers/plist/scan/block_reader.h"
#include "importers/plist/scan/byte_search.h"
#include "importers/plist/scan/padding.h"
#include "importers/plist/scan/words.h"

namespace plist_xml {

// The longest look ahead that a reading needs at once: "<!DOCTYPE", or a tag's name with
// the "</" and the byte after it.
constexpr std::size_t kLookAhead = 32;

// The bytes that may stand in an element's name, and the blanks, by a table of every byte.
struct byte_classes {
  std::array<bool, 256> name{};
  std::array<bool, 256> blank{};
};

constexpr byte_classes make_byte_classes() {
  byte_classes classes{};
  for (int c = 0; c < 256; ++c) {
    classes.name[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                                (c >= '0' && c <= '9') || c == '_' || c == ':' ||
                                                c == '.' || c == '-' || c >= 0x80;
    classes.blank[static_cast<std::size_t>(c)] = c == ' ' || c == '\t' || c == '\r' || c == '\n';
  }
  return classes;
}

constexpr byte_classes kBytes = make_byte_classes();

inline bool is_name_byte(char c) { return kBytes.name[static_cast<unsigned char>(c)]; }
inline bool is_blank(char c) { return kBytes.blank[static_cast<unsigned char>(c)]; }

// True when the `text.size()` bytes at `at` are `text`, a text of 1 to 16 bytes. Eight bytes
// can be read at `at` (the block holds kScanPadding bytes past its end), so the text is
// compared a word or two at a time.
// The bytes of a text of at most 8 bytes as a little-endian word, as load_word reads them.
constexpr std::uint64_t word_of(std::string_view text) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < text.size() && i < 8; ++i) {
    word |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
  }
  return word;
}

constexpr std::uint64_t mask_of(std::size_t size) {
  return size >= 8 ? ~0ull : (1ull << (8 * size)) - 1;
}

inline bool same_text(const char* at, std::string_view text) {
  static_assert(8 <= kScanPadding, "a word is read past the block's last byte");
  const std::size_t size = text.size();
  // A short text's word is made in a register (a constant for a literal), never stored and
  // loaded again.
  if (size <= 8) return ((load_word(at) ^ word_of(text)) & mask_of(size)) == 0;
  return load_word(at) == load_word(text.data()) &&
         load_word(at + size - 8) == load_word(text.data() + size - 8);
}

inline char input_byte(const block_reader& in, std::size_t ahead = 0) {
  return in.block.get()[in.begin + ahead];
}

inline const char* input_at(const block_reader& in) { return in.block.get() + in.begin; }

// The first "<" in [at, end), or null: the block holds kScanPadding readable bytes past its
// end, so the search takes sixteen bytes at a time.
inline const char* find_lt(const char* at, const char* end) {
  const std::size_t size = static_cast<std::size_t>(end - at);
  const std::size_t offset = byte_offset<16>(at, size, '<');
  return offset < size ? at + offset : nullptr;
}

// True when the bytes at the reading begin with `text` (at most kLookAhead bytes).
inline bool input_starts_with(block_reader& in, std::string_view text) {
  return block_reader_ensure(in, text.size()) && same_text(input_at(in), text);
}

// Passes over spaces, tabs, CRs and LFs. Returns false at the end of the file; sets
// `line_break` when an LF was passed over.
bool skip_blanks(block_reader& in, bool* line_break = nullptr);

// How many spaces, tabs, CRs and LFs the eight bytes at `at` begin with: 8 when all are.
inline std::size_t leading_blanks(const char* at) {
  const std::uint64_t word = load_word(at);
  const std::uint64_t blanks = exact_byte_flags(word, ' ') | exact_byte_flags(word, '\t') |
                               exact_byte_flags(word, '\n') | exact_byte_flags(word, '\r');
  const std::uint64_t others = ~blanks & 0x8080808080808080ull;
  return others == 0 ? 8 : lowest_flag(others);
}

// skip_blanks without `line_break`, eight bytes at a time where the block has them.
inline bool skip_blanks_quickly(block_reader& in) {
  while (in.end - in.begin >= 8) {
    const std::size_t blanks = leading_blanks(in.block.get() + in.begin);
    in.begin += blanks;
    if (blanks < 8) return true;
  }
  return skip_blanks(in);
}

// A growable area of laid-out text.
// Its area has kScanPadding writable bytes past `capacity`, so that short texts are copied in
// blocks of 16.
struct text_out {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::size_t capacity = 0;
};

// Makes room for `more` bytes past `size`, keeping the text.
void text_grow(text_out& out, std::size_t more);

// Room for `more` bytes at the end of `out` (and the padding past them); they count once
// `out.size` grows.
inline char* text_room(text_out& out, std::size_t more) {
  static_assert(16 <= kScanPadding, "texts are copied in blocks of 16");
  if (out.size + more > out.capacity) text_grow(out, more);
  return out.data.get() + out.size;
}

inline void text_put(text_out& out, const char* bytes, std::size_t size) {
  if (size == 0) return;
  std::memcpy(text_room(out, size), bytes, size);
  out.size += size;
}

inline void text_put(text_out& out, std::string_view text) { text_put(out, text.data(), text.size()); }

// Moves the reading to the next `byte`, appending the bytes passed over to `sink` when it
// is given, and setting `line_break` when one of them is an LF. Returns false at the end
// of the file.
bool find_byte(block_reader& in, char byte, text_out* sink = nullptr, bool* line_break = nullptr);

// Moves the reading past the next `text` (2 or 3 bytes). Returns false at the end of the file.
bool skip_past(block_reader& in, std::string_view text);

// The element names of a property list.
enum class element : std::uint8_t {
  unknown,
  plist,
  dict,
  array,
  key,
  string,
  integer,
  real,
  date,
  data,
  true_value,
  false_value,
};

// A tag's text padded to 16 bytes, so that it is copied as one block of 16.
struct padded_text {
  std::array<char, 16> bytes{};
  std::size_t size = 0;
};

constexpr padded_text pad(std::string_view text) {
  padded_text padded;
  for (std::size_t i = 0; i < text.size(); ++i) padded.bytes[i] = text[i];
  padded.size = text.size();
  return padded;
}

// True when the bytes at `at` are `text`, as same_text tells, from its padded bytes.
inline bool same_padded_text(const char* at, const padded_text& text) {
  const char* const bytes = text.bytes.data();
  if (text.size <= 8) return ((load_word(at) ^ load_word(bytes)) & mask_of(text.size)) == 0;
  return load_word(at) == load_word(bytes) &&
         load_word(at + text.size - 8) == load_word(bytes + text.size - 8);
}

struct element_texts {
  std::string_view name;   // "string"
  std::string_view open;   // "<string>"
  std::string_view close;  // "</string>"
  std::uint64_t name_word = word_of(name);
  std::uint64_t name_mask = mask_of(name.size());
  padded_text open_padded = pad(open);
  padded_text close_padded = pad(close);
};

constexpr std::array<element_texts, 12> kElements = {{
    {"", "", ""},
    {"plist", "<plist>", "</plist>"},
    {"dict", "<dict>", "</dict>"},
    {"array", "<array>", "</array>"},
    {"key", "<key>", "</key>"},
    {"string", "<string>", "</string>"},
    {"integer", "<integer>", "</integer>"},
    {"real", "<real>", "</real>"},
    {"date", "<date>", "</date>"},
    {"data", "<data>", "</data>"},
    {"true", "<true/>", ""},
    {"false", "<false/>", ""},
}};

inline const element_texts& texts_of(element e) { return kElements[static_cast<std::size_t>(e)]; }

// The element whose name the `size` bytes at `at` begin with, told by their first bytes; the
// name must then be whole there (unknown when it is not). Eight bytes can be read at `at`.
inline element element_at(const char* at, std::size_t size) {
  if (size == 0) return element::unknown;
  element e = element::unknown;
  switch (at[0]) {
    case 'k': e = element::key; break;
    case 's': e = element::string; break;
    case 'i': e = element::integer; break;
    case 'a': e = element::array; break;
    case 'r': e = element::real; break;
    case 't': e = element::true_value; break;
    case 'f': e = element::false_value; break;
    case 'p': e = element::plist; break;
    case 'd':
      if (size < 4) return element::unknown;
      e = at[1] == 'i' ? element::dict : at[3] == 'e' ? element::date : element::data;
      break;
    default: return element::unknown;
  }
  const element_texts& texts = texts_of(e);
  const std::size_t length = texts.name.size();
  if (size < length || (load_word(at) & texts.name_mask) != texts.name_word) {
    return element::unknown;
  }
  if (size > length && is_name_byte(at[length])) return element::unknown;
  return e;
}

// Reads the name that starts `skip` bytes into the reading, and moves past it. The names
// that matter are short: a longer one is unknown.
inline element read_name(block_reader& in, std::size_t skip) {
  block_reader_ensure(in, kLookAhead);
  const element e = element_at(input_at(in) + skip, in.end - in.begin - skip);
  if (e != element::unknown) in.begin += skip + texts_of(e).name.size();
  return e;
}

// Reads the rest of a tag after its name as XML writes it, up to and including its ">":
// attributes (ignored), each after at least one blank, `name="value"` or `name='value'`
// with blanks allowed around the "=" and no "<" in the value; blanks; then ">" or "/>".
// Sets `empty` for a tag closed by "/>". Returns false for anything else, and when the file
// ends first.
bool read_tag_rest(block_reader& in, bool& empty);

// Reads the rest of the tag of `kind` whose "<" (or "</" when `closing`) is at the reading,
// as read_tag_rest does: the name is passed over at once.
inline bool read_tag_end(block_reader& in, element kind, bool closing, bool& empty) {
  if (kind != element::unknown) {
    in.begin += (closing ? 2 : 1) + texts_of(kind).name.size();
  } else {
    in.begin += closing ? 2 : 1;
  }
  return read_tag_rest(in, empty);
}

// Reads a close tag "</name>", blanks allowed before its ">", whose "<" is at the reading.
bool read_close_tag(block_reader& in, element expected);

// Passes over a declaration ("<!DOCTYPE ...>" or another "<!"), quotes respected. Returns
// false at the end of the file, and when `no_subset` and it holds an internal subset ("[").
bool skip_declaration(block_reader& in, bool no_subset);

// Passes over a UTF-8 byte-order mark at the start.
void skip_byte_order_mark(block_reader& in);

// How the entries of a dictionary are laid out, by what the dictionary is.

}  // namespace plist_xml
