#include "importers/plist/scan/plist_layout.h"

// Hot file: the reading of other writers' layouts (its budget: at most 3 times the time and
// twice the memory of the same library in iTunes' layout; `bench_import` prints both ratios).
// Tests: LibraryLayout.*, PlistLayout.*, PlistfeedResavedLibrary.*, the layouts fixture cases,
// replay_scanner_diff. Bench: `bench_import` (callgrind for instructions, paired runs for
// time); these tests must pass before and after a change.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "common/handles.h"
#include "common/retry.h"
#include "common/stop_request.h"
#include "importers/plist/scan/byte_search.h"
#include "importers/plist/scan/padding.h"

namespace {

constexpr std::size_t kBlockSize = 1 << 18;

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
inline bool same_text(const char* at, std::string_view text) {
  static_assert(8 <= kScanPadding, "a word is read past the block's last byte");
  const std::size_t size = text.size();
  if (size <= 8) {
    char padded[8] = {};
    std::memcpy(padded, text.data(), size);
    const std::uint64_t mask = size == 8 ? ~0ull : (1ull << (8 * size)) - 1;
    return ((load_word(at) ^ load_word(padded)) & mask) == 0;
  }
  return load_word(at) == load_word(text.data()) &&
         load_word(at + size - 8) == load_word(text.data() + size - 8);
}

// The library's bytes, a block at a time, from any offset.
struct xml_input {
  unique_fd fd;
  std::unique_ptr<char[]> block;
  std::uint64_t block_offset = 0;  // file offset of block[0]
  std::size_t pos = 0;             // the next byte to read
  std::size_t end = 0;             // one past the last byte read into the block
  bool at_eof = false;
  bool failed = false;  // a read error happened
};

bool input_open(xml_input& in, const char* path) {
  // Opened without waiting, so that a FIFO cannot stall the run; only a regular file is read.
  in.fd = unique_fd(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.fd.fd < 0) return false;
  struct stat status {};
  if (fstat(in.fd.fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  in.block = std::make_unique_for_overwrite<char[]>(kBlockSize + kScanPadding);
  return true;
}

inline std::uint64_t input_offset(const xml_input& in) { return in.block_offset + in.pos; }

// Reads on until at least `need` bytes (at most the block's size) are readable from `pos`. Returns
// false when the file ends first (or a read error or a stop request stops the reading, which
// sets `failed`).
bool input_refill(xml_input& in, std::size_t need) {
  if (in.at_eof || in.failed) return false;
  // A stop request (common/stop_request.h) ends the reading here, as a read error does.
  if (stop_signal() != 0) {
    in.failed = true;
    return false;
  }
  const std::size_t left = in.end - in.pos;
  std::memmove(in.block.get(), in.block.get() + in.pos, left);
  in.block_offset += in.pos;
  in.pos = 0;
  in.end = left;
  while (in.end < need) {
    const ssize_t n = retry_on_eintr([&] {
      return pread(in.fd.fd, in.block.get() + in.end, kBlockSize - in.end,
                   static_cast<off_t>(in.block_offset + in.end));
    });
    if (n < 0) {
      in.failed = true;
      return false;
    }
    if (n == 0) {
      in.at_eof = true;
      return false;
    }
    in.end += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes at least `need` bytes (at most kLookAhead) readable from `pos`; false when the file
// ends first.
inline bool input_ensure(xml_input& in, std::size_t need) {
  return in.end - in.pos >= need || input_refill(in, need);
}

// Moves the reading to the file offset `offset`.
void input_seek(xml_input& in, std::uint64_t offset) {
  if (offset >= in.block_offset && offset <= in.block_offset + in.end) {
    in.pos = static_cast<std::size_t>(offset - in.block_offset);
    return;
  }
  in.block_offset = offset;
  in.pos = in.end = 0;
  in.at_eof = false;
}

inline char input_byte(const xml_input& in, std::size_t ahead = 0) {
  return in.block[in.pos + ahead];
}

inline const char* input_at(const xml_input& in) { return in.block.get() + in.pos; }

// The first "<" in [at, end), or null: the block holds kScanPadding readable bytes past its
// end, so the search takes sixteen bytes at a time.
inline const char* find_lt(const char* at, const char* end) {
  const std::size_t size = static_cast<std::size_t>(end - at);
  const std::size_t offset = byte_offset<16>(at, size, '<');
  return offset < size ? at + offset : nullptr;
}

// True when the bytes at the reading begin with `text` (at most kLookAhead bytes).
inline bool input_starts_with(xml_input& in, std::string_view text) {
  return input_ensure(in, text.size()) && same_text(input_at(in), text);
}

// Passes over spaces, tabs, CRs and LFs. Returns false at the end of the file; sets
// `line_break` when an LF was passed over.
bool skip_blanks(xml_input& in, bool* line_break = nullptr) {
  while (true) {
    while (in.pos < in.end && is_blank(in.block[in.pos])) {
      if (line_break != nullptr && in.block[in.pos] == '\n') *line_break = true;
      ++in.pos;
    }
    if (in.pos < in.end) return true;
    if (!input_refill(in, 1)) return false;
  }
}

// A growable area of laid-out text.
struct text_out {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::size_t capacity = 0;
};

void text_grow(text_out& out, std::size_t more) {
  std::size_t capacity = out.capacity < 4096 ? 4096 : out.capacity;
  while (capacity < out.size + more) capacity *= 2;
  std::unique_ptr<char[]> data(new char[capacity]);  // written before read
  if (out.size > 0) std::memcpy(data.get(), out.data.get(), out.size);
  out.data = std::move(data);
  out.capacity = capacity;
}

// Room for `more` bytes at the end of `out`, and kScanPadding more, so that short texts are
// copied in blocks of 16; they count once `out.size` grows.
inline char* text_room(text_out& out, std::size_t more) {
  static_assert(16 <= kScanPadding, "texts are copied in blocks of 16");
  if (out.size + more + kScanPadding > out.capacity) text_grow(out, more + kScanPadding);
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
bool find_byte(xml_input& in, char byte, text_out* sink = nullptr, bool* line_break = nullptr) {
  while (true) {
    const char* const from = in.block.get() + in.pos;
    const std::size_t size = in.end - in.pos;
    const void* found = std::memchr(from, byte, size);
    const std::size_t passed =
        found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - from) : size;
    if (sink != nullptr) text_put(*sink, from, passed);
    if (line_break != nullptr && !*line_break && std::memchr(from, '\n', passed) != nullptr) {
      *line_break = true;
    }
    in.pos += passed;
    if (found != nullptr) return true;
    if (!input_refill(in, 1)) return false;
  }
}

// Moves the reading past the next `text` (2 or 3 bytes). Returns false at the end of the file.
bool skip_past(xml_input& in, std::string_view text) {
  while (find_byte(in, text[0])) {
    if (input_starts_with(in, text)) {
      in.pos += text.size();
      return true;
    }
    ++in.pos;
  }
  return false;
}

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
inline element read_name(xml_input& in, std::size_t skip) {
  input_ensure(in, kLookAhead);
  const element e = element_at(input_at(in) + skip, in.end - in.pos - skip);
  if (e != element::unknown) in.pos += skip + texts_of(e).name.size();
  return e;
}

// Reads the rest of a tag after its name: its attributes (ignored, quotes respected) up to
// and including its ">". Sets `empty` for a tag closed by "/>". Returns false when the file
// ends first.
bool read_tag_rest(xml_input& in, bool& empty) {
  // Nearly every tag ends at once.
  if (input_ensure(in, 2)) {
    if (input_byte(in) == '>') {
      ++in.pos;
      empty = false;
      return true;
    }
    if (input_byte(in) == '/' && input_byte(in, 1) == '>') {
      in.pos += 2;
      empty = true;
      return true;
    }
  }
  char quote = 0;
  char last = 0;  // the last byte outside quotes that is not a blank
  while (true) {
    for (; in.pos < in.end; ++in.pos) {
      const char c = in.block[in.pos];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '>') {
        ++in.pos;
        empty = last == '/';
        return true;
      } else if (c == '"' || c == '\'') {
        quote = c;
        last = c;
      } else if (!is_blank(c)) {
        last = c;
      }
    }
    if (!input_refill(in, 1)) return false;
  }
}

// Reads the rest of the tag of `kind` whose "<" (or "</" when `closing`) is at the reading,
// as read_tag_rest does: the name is passed over at once.
inline bool read_tag_end(xml_input& in, element kind, bool closing, bool& empty) {
  if (kind != element::unknown) {
    in.pos += (closing ? 2 : 1) + texts_of(kind).name.size();
  } else {
    in.pos += closing ? 2 : 1;
  }
  return read_tag_rest(in, empty);
}

// Reads a close tag "</name>", blanks allowed before its ">", whose "<" is at the reading.
bool read_close_tag(xml_input& in, element expected) {
  const std::string_view close = texts_of(expected).close;
  if (input_ensure(in, close.size()) && same_text(input_at(in), close)) {
    in.pos += close.size();
    return true;
  }
  if (!input_starts_with(in, "</")) return false;
  if (read_name(in, 2) != expected) return false;
  if (!skip_blanks(in) || input_byte(in) != '>') return false;
  ++in.pos;
  return true;
}

// Passes over a declaration ("<!DOCTYPE ...>" or another "<!"), quotes respected. Returns
// false at the end of the file, and when `no_subset` and it holds an internal subset ("[").
bool skip_declaration(xml_input& in, bool no_subset) {
  char quote = 0;
  while (true) {
    for (; in.pos < in.end; ++in.pos) {
      const char c = in.block[in.pos];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[' && no_subset) {
        return false;
      } else if (c == '>') {
        ++in.pos;
        return true;
      }
    }
    if (!input_refill(in, 1)) return false;
  }
}

// Passes over a UTF-8 byte-order mark at the start.
void skip_byte_order_mark(xml_input& in) {
  if (input_starts_with(in, "\xEF\xBB\xBF")) in.pos += 3;
}

// How the entries of a dictionary are laid out, by what the dictionary is.
enum class role : std::uint8_t {
  plain,      // as they stand
  top,        // the top-level dictionary: its entries come in the plan's order
  tracks,     // the value of the top-level "Tracks"
  track,      // a dictionary in "Tracks": "Track ID", "Track Type", the rest
  playlists,  // the value of the top-level "Playlists"
  playlist,   // a dictionary in "Playlists": "Name", the rest, "Folder", "Playlist Items"
};

struct frame {
  element kind;  // plist, dict or array
  role what = role::plain;
  bool has_key = false;  // a dictionary's key is read and its value not yet begun
};

// Where an entry of a track's or a playlist's dictionary goes, in laid-out order.
constexpr std::size_t kParts = 4;

std::size_t part_of(role what, std::string_view key) {
  if (what == role::track) {
    if (key == "Track ID") return 0;
    if (key == "Track Type") return 1;
    return 2;
  }
  if (key == "Name") return 0;
  if (key == "Folder") return 2;
  if (key == "Playlist Items") return 3;
  return 1;
}

// The reading of a library's elements, which checks that they form a well-formed property
// list and lays them out into `sink` (or only checks them, without a sink).
struct xml_reader {
  xml_input in;
  std::vector<frame> stack;
  bool root_seen = false;  // the plist element has opened
  bool root_done = false;  // ... and closed
  std::string key;         // the last key's bytes
  bool met_tracks_key = false;
  bool roles = false;  // the top-level entries are moved, so dictionaries have roles

  // The laid-out text goes to `sink`: `out`, but in a track's or a playlist's dictionary,
  // whose entries gather in `parts` until it closes.
  text_out* out = nullptr;
  text_out* sink = nullptr;
  std::array<text_out, kParts> parts;

  // When the top-level entries are laid out on their own: the reading of the rest of the
  // library passes over them, in file order.
  const std::vector<layout_entry>* passed_over = nullptr;
  std::size_t next_passed = 0;
};

constexpr std::string_view kTabs = "\t\t\t\t\t\t\t\t";

// The indent of a line inside the element at the top of the stack: one tab for each dict
// and array around it, at most 8.
inline std::size_t indent_of(const xml_reader& r) {
  const std::size_t depth = r.stack.empty() ? 0 : r.stack.size() - 1;
  return depth < kTabs.size() ? depth : kTabs.size();
}

// Takes the start of a value: false where none may stand.
inline bool begin_value(xml_reader& r) {
  if (r.stack.empty()) return false;
  frame& parent = r.stack.back();
  if (parent.kind != element::dict) return true;
  if (!parent.has_key) return false;  // a value without a key
  parent.has_key = false;
  return true;
}

// The role of a container of kind `kind` that opens as a value.
role role_of(const xml_reader& r, element kind) {
  if (!r.roles || r.stack.empty()) return role::plain;
  const role parent = r.stack.back().what;
  if (parent == role::top && kind == element::dict && r.key == "Tracks") return role::tracks;
  if (parent == role::top && kind == element::array && r.key == "Playlists") {
    return role::playlists;
  }
  if (parent == role::tracks && kind == element::dict) return role::track;
  if (parent == role::playlists && kind == element::dict) return role::playlist;
  return role::plain;
}

// Writes the start of a value's line: the indent, and the key before it when the value is a
// dictionary's ("<key>Name</key>").
inline void put_value_head(xml_reader& r, text_out& to) {
  const std::size_t indent = indent_of(r);
  const bool keyed = r.stack.back().kind == element::dict;
  const std::size_t size = indent + (keyed ? 11 + r.key.size() : 0);
  char* at = text_room(to, size);
  std::memcpy(at, kTabs.data(), indent);
  at += indent;
  if (keyed) {
    std::memcpy(at, "<key>", 5);
    if (!r.key.empty()) std::memcpy(at + 5, r.key.data(), r.key.size());
    std::memcpy(at + 5 + r.key.size(), "</key>", 6);
  }
  to.size += size;
}

// Reads the bytes of a key or scalar value, from the reading up to the close tag of `kind`,
// and moves past that; appends them to `to` when given. False for markup inside, or the end
// of the file.
bool read_content(xml_input& in, element kind, text_out* to, std::string* text = nullptr) {
  // Nearly every value lies in the block with its close tag.
  const char* const from = input_at(in);
  const std::string_view close = texts_of(kind).close;
  const char* const tag = find_lt(from, in.block.get() + in.end);
  if (tag != nullptr) {
    const std::size_t size = static_cast<std::size_t>(tag - from);
    if (in.block.get() + in.end - tag >= static_cast<std::ptrdiff_t>(close.size()) &&
        same_text(tag, close)) {
      if (to != nullptr) text_put(*to, from, size);
      if (text != nullptr) text->assign(from, size);
      in.pos += size + close.size();
      return true;
    }
  }
  text_out gathered;
  if (!find_byte(in, '<', text != nullptr ? &gathered : to)) return false;
  if (text != nullptr) text->assign(gathered.data.get(), gathered.size);
  return read_close_tag(in, kind);
}

bool read_key(xml_reader& r, bool empty) {
  if (r.stack.empty() || r.stack.back().kind != element::dict || r.stack.back().has_key) {
    return false;  // a key outside a dictionary, or two keys in a row
  }
  // Where the top-level entries are laid out on their own, no other key stands there.
  if (r.passed_over != nullptr && r.stack.size() == 2) return false;
  r.key.clear();
  if (!empty && !read_content(r.in, element::key, nullptr, &r.key)) return false;
  frame& dict = r.stack.back();
  dict.has_key = true;
  if (r.key == "Tracks") r.met_tracks_key = true;
  if (r.sink != nullptr && (dict.what == role::track || dict.what == role::playlist)) {
    r.sink = &r.parts[part_of(dict.what, r.key)];
  }
  return true;
}

bool read_scalar(xml_reader& r, element kind, bool empty) {
  if (!begin_value(r)) return false;
  const bool flag = kind == element::true_value || kind == element::false_value;
  if (r.sink == nullptr) {
    if (empty) return true;
    return flag ? skip_blanks(r.in) && read_close_tag(r.in, kind) : read_content(r.in, kind, nullptr);
  }
  text_out& to = *r.sink;
  put_value_head(r, to);
  const element_texts& texts = texts_of(kind);
  if (flag) {
    if (!empty && !(skip_blanks(r.in) && read_close_tag(r.in, kind))) return false;
    text_put(to, texts.open);
    text_put(to, "\n", 1);
    return true;
  }
  text_put(to, texts.open);
  if (!empty && !read_content(r.in, kind, &to)) return false;
  char* at = text_room(to, texts.close.size() + 1);
  std::memcpy(at, texts.close.data(), texts.close.size());
  at[texts.close.size()] = '\n';
  to.size += texts.close.size() + 1;
  return true;
}

// Writes a container's opening or closing line, at the indent of the top of the stack.
void put_container_line(xml_reader& r, element kind, bool closing) {
  text_out& to = *r.sink;
  text_put(to, kTabs.data(), indent_of(r));
  text_put(to, closing ? texts_of(kind).close : texts_of(kind).open);
  text_put(to, "\n", 1);
}

bool open_container(xml_reader& r, element kind, bool empty) {
  if (!begin_value(r)) return false;
  const role what = role_of(r, kind);
  if (r.sink != nullptr) {
    // A container's key stands on a line of its own.
    if (r.stack.back().kind == element::dict) {
      put_value_head(r, *r.sink);
      text_put(*r.sink, "\n", 1);
    }
    put_container_line(r, kind, false);
    if (empty) put_container_line(r, kind, true);
  }
  if (!empty) r.stack.push_back(frame{kind, what});
  return true;
}

bool close_container(xml_reader& r, element kind) {
  if (r.stack.empty() || r.stack.back().kind != kind) return false;
  const frame closed = r.stack.back();
  if (closed.has_key) return false;  // a key without a value
  r.stack.pop_back();
  if (kind == element::plist) r.root_done = true;
  if (r.sink == nullptr) return true;
  if (closed.what == role::track || closed.what == role::playlist) {
    r.sink = r.out;
    for (text_out& part : r.parts) {
      text_put(*r.out, part.data.get(), part.size);
      part.size = 0;
    }
  }
  if (kind == element::plist) {
    text_put(*r.sink, "</plist>\n");
  } else {
    put_container_line(r, kind, true);
  }
  return true;
}

bool open_plist(xml_reader& r, bool empty) {
  if (r.root_seen) return false;
  r.root_seen = true;
  if (r.sink != nullptr) text_put(*r.sink, empty ? "<plist>\n</plist>\n" : "<plist>\n");
  if (empty) {
    r.root_done = true;
    return true;
  }
  r.stack.push_back(frame{element::plist});
  return true;
}

bool read_open_tag(xml_reader& r) {
  const element kind = read_name(r.in, 1);
  bool empty = false;
  if (kind == element::unknown || !read_tag_rest(r.in, empty)) return false;
  if (r.root_done) return false;
  switch (kind) {
    case element::plist: return open_plist(r, empty);
    case element::dict:
    case element::array: return open_container(r, kind, empty);
    case element::key: return read_key(r, empty);
    default: return read_scalar(r, kind, empty);
  }
}

bool read_close(xml_reader& r) {
  const element kind = read_name(r.in, 2);
  if (!skip_blanks(r.in) || input_byte(r.in) != '>') return false;
  ++r.in.pos;
  if (kind != element::plist && kind != element::dict && kind != element::array) return false;
  return close_container(r, kind);
}

enum class step_result { more, end, malformed };

// Bytes that the reading keeps ahead in the block where the file has them, so that nearly
// every entry of a dictionary lies whole in it.
constexpr std::size_t kEntryWindow = 4096;

// Reads a dictionary's entry of the usual kind at once where it lies whole in the block:
// "<key>name</key>", blanks, a scalar value ("<string>text</string>", "<true/>") whose close
// tag has no blanks; and writes its line. Returns false, having read nothing, for any other
// text: the reading of one element at a time takes it.
bool read_usual_entry(xml_reader& r) {
  xml_input& in = r.in;
  const char* const begin = input_at(in);
  const char* const end = in.block.get() + in.end;
  if (end - begin < 16 || !same_text(begin, "<key>")) return false;
  const char* const name = begin + 5;
  const char* const name_end = find_lt(name, end);
  if (name_end == nullptr || end - name_end < 8 || !same_text(name_end, "</key>")) return false;
  const char* at = name_end + 6;
  while (at < end && is_blank(*at)) ++at;
  if (end - at < 12 || *at != '<') return false;
  const element kind = element_at(at + 1, static_cast<std::size_t>(end - at - 1));
  if (kind < element::string) return false;
  const element_texts& texts = texts_of(kind);
  const char* const tag_end = at + 1 + texts.name.size();
  const bool empty = tag_end[0] == '/' && tag_end[1] == '>';
  if (!empty && tag_end[0] != '>') return false;
  const char* const value = tag_end + (empty ? 2 : 1);
  const bool flag = kind == element::true_value || kind == element::false_value;
  const char* value_end = value;
  const char* next = value;
  if (!empty) {
    const std::string_view close = texts.close.empty()
                                       ? (kind == element::true_value ? "</true>" : "</false>")
                                       : texts.close;
    value_end = find_lt(value, end);
    if (value_end == nullptr || end - value_end < static_cast<std::ptrdiff_t>(close.size()) ||
        !same_text(value_end, close) || (flag && value_end != value)) {
      return false;
    }
    next = value_end + close.size();
  }
  frame& dict = r.stack.back();
  const std::string_view key(name, static_cast<std::size_t>(name_end - name));
  if (key == "Tracks") r.met_tracks_key = true;
  if (dict.what == role::track || dict.what == role::playlist) {
    r.sink = &r.parts[part_of(dict.what, key)];
  }
  // The line: indent, key, and the value as iTunes writes it. Texts of up to 16 bytes are
  // copied as blocks of 16: the block and the room have the slack for it.
  const std::size_t indent = indent_of(r);
  const std::size_t value_size = static_cast<std::size_t>(value_end - value);
  const std::size_t size = indent + 11 + key.size() + texts.open.size() +
                           (flag ? 0 : value_size + texts.close.size()) + 1;
  text_out& to = *r.sink;
  char* out = text_room(to, size);
  auto put_short = [&out](const char* bytes, std::size_t count) {
    if (count <= 16) {
      std::memcpy(out, bytes, 16);
    } else {
      std::memcpy(out, bytes, count);
    }
    out += count;
  };
  std::memcpy(out, kTabs.data(), 8);
  out += indent;
  std::memcpy(out, "<key>", 5);
  out += 5;
  put_short(key.data(), key.size());
  std::memcpy(out, "</key>", 6);
  out += 6;
  put_short(texts.open_padded.bytes.data(), texts.open.size());
  if (!flag) {
    put_short(value, value_size);
    put_short(texts.close_padded.bytes.data(), texts.close.size());
  }
  *out = '\n';
  to.size += size;
  in.pos = static_cast<std::size_t>(next - in.block.get());
  return true;
}

// Reads the blanks and the one piece of markup that come next: a tag (with the content of a
// key or scalar), a comment, a processing instruction or a DOCTYPE.
step_result read_step(xml_reader& r) {
  if (!skip_blanks(r.in)) {
    return r.root_done && !r.in.failed ? step_result::end : step_result::malformed;
  }
  if (r.passed_over != nullptr && r.stack.size() == 2 &&
      r.next_passed < r.passed_over->size() &&
      input_offset(r.in) == (*r.passed_over)[r.next_passed].begin) {
    // A top-level entry that is laid out on its own.
    input_seek(r.in, (*r.passed_over)[r.next_passed++].end);
    return step_result::more;
  }
  if (input_byte(r.in) != '<') return step_result::malformed;
  if (r.in.end - r.in.pos < kEntryWindow) input_refill(r.in, kEntryWindow);
  if (r.sink != nullptr && r.stack.size() > 1 && r.stack.back().kind == element::dict &&
      !r.stack.back().has_key && read_usual_entry(r)) {
    return step_result::more;
  }
  if (!input_ensure(r.in, 2)) return step_result::malformed;
  bool ok = false;
  switch (input_byte(r.in, 1)) {
    case '?':
      ok = !r.root_done && skip_past(r.in, "?>");
      break;
    case '!':
      if (input_starts_with(r.in, "<!--")) {
        r.in.pos += 4;
        ok = skip_past(r.in, "-->");
      } else if (input_starts_with(r.in, "<!DOCTYPE")) {
        ok = !r.root_seen && skip_declaration(r.in, true);
      }
      break;
    case '/':
      ok = read_close(r);
      break;
    default:
      ok = read_open_tag(r);
      break;
  }
  return ok ? step_result::more : step_result::malformed;
}

// What the finding of the top-level entries knows of the tags read so far.
struct entry_finding {
  layout_plan* plan = nullptr;
  std::size_t depth = 0;        // elements open
  std::size_t root_values = 0;  // values in the plist element
  bool top_is_dict = false;     // the plist element's first value is a dictionary
  bool key_open = false;        // the element open at depth 3 is a top-level key
  bool awaiting_value = false;  // a top-level key is read, its value not yet
  layout_entry entry;
};

void entry_ends(entry_finding& f, const xml_input& in) {
  f.entry.end = input_offset(in);
  if (f.awaiting_value) f.plan->entries.push_back(f.entry);
  f.awaiting_value = false;
}

// Takes a tag that began at `begin` and is read up to its ">": an open tag of `kind`
// (known only at the top levels), a close tag, or an empty tag. The reading stands after it.
void take_tag(entry_finding& f, xml_input& in, std::uint64_t begin, element kind, bool closing,
              bool empty) {
  const bool in_top = f.top_is_dict && f.root_values == 1;
  if (closing) {
    if (f.depth > 0) --f.depth;
    if (f.depth == 2 && in_top) {
      if (f.key_open) {
        f.key_open = false;
        f.awaiting_value = true;
      } else {
        entry_ends(f, in);
      }
    }
    return;
  }
  if (f.depth == 1) {
    ++f.root_values;
    if (f.root_values == 1) f.top_is_dict = kind == element::dict && !empty;
  } else if (f.depth == 2 && in_top) {
    if (kind == element::key) {
      f.entry.begin = begin;
      f.entry.group = 0;
      if (!empty && input_starts_with(in, "Tracks</key>")) f.entry.group = 1;
      if (!empty && input_starts_with(in, "Playlists</key>")) f.entry.group = 2;
      f.key_open = !empty;
      f.awaiting_value = empty;
    } else if (empty) {
      entry_ends(f, in);
    }
  }
  if (!empty) ++f.depth;
}

// Reads the markup whose "<" is at the reading, one piece of it, byte by byte: a comment,
// processing instruction or declaration is passed over, a tag taken. Returns false at the end
// of the file.
bool find_in_markup(entry_finding& f, xml_input& in) {
  if (!input_ensure(in, kLookAhead) && in.end - in.pos < 2) return false;
  const std::uint64_t begin = input_offset(in);
  const char second = input_byte(in, 1);
  if (second == '?') return skip_past(in, "?>");
  if (second == '!') {
    if (!input_starts_with(in, "<!--")) return skip_declaration(in, false);
    in.pos += 4;
    return skip_past(in, "-->");
  }
  const bool closing = second == '/';
  const std::size_t skip = closing ? 2 : 1;
  const element kind = element_at(input_at(in) + skip, in.end - in.pos - skip);
  bool empty = false;
  if (!read_tag_end(in, kind, closing, empty)) return false;
  take_tag(f, in, begin, kind, closing, empty);
  return true;
}

// Finds the top-level entries of the library that `in` reads, from their tags alone: in a
// well-formed property list every "<" outside comments, processing instructions and
// declarations starts a tag, so the tags' nesting tells where each entry of the plist
// element's dictionary begins and ends. Whether the library is well-formed is told by the
// laying out, which reads every byte. The tags are found 64 bytes at a time from the marks of
// their "<" and ">".
void find_top_entries(xml_input& in, layout_plan& plan) {
  entry_finding f;
  f.plan = &plan;
  constexpr std::size_t kWindow = 64;
  while (true) {
    if (in.end - in.pos < kWindow + kLookAhead && !input_refill(in, kWindow + kLookAhead)) {
      // The last bytes of the file, a piece of markup at a time.
      while (find_byte(in, '<') && find_in_markup(f, in)) {
      }
      break;
    }
    const char* const window = input_at(in);
    const std::size_t base = in.pos;
    const std::uint64_t window_offset = input_offset(in);
    const byte_pair_marks marks = byte_pair_marks_of(window, '<', '>');
    std::uint64_t opens = marks.first;
    std::size_t next = kWindow;  // where the next window starts
    bool markup_read = false;    // a piece of markup was read byte by byte
    while (opens != 0) {
      const std::size_t lt = static_cast<std::size_t>(__builtin_ctzll(opens));
      const std::uint64_t later = marks.second & (~0ull << lt);
      const char second = window[lt + 1];
      const bool closing = second == '/';
      const std::size_t gt = later != 0 ? static_cast<std::size_t>(__builtin_ctzll(later)) : kWindow;
      // Only an attribute's value, which needs eight bytes after the "<" at the least, holds
      // quotes, and only in an open tag; comments and the like are read byte by byte, as is
      // a tag that ends past the window.
      if (gt == kWindow || second == '?' || second == '!' ||
          (!closing && gt - lt > 8 && std::memchr(window + lt, '"', gt - lt) != nullptr) ||
          (!closing && gt - lt > 8 && std::memchr(window + lt, '\'', gt - lt) != nullptr)) {
        if (gt == kWindow && lt > 0) {
          next = lt;  // the tag starts the next window
          break;
        }
        in.pos = base + lt;
        if (!find_in_markup(f, in)) {
          plan.moves_top_entries = false;
          plan.entries.clear();
          return;
        }
        markup_read = true;
        break;
      }
      const bool empty = window[gt - 1] == '/';
      const element kind = f.depth <= 2 && !closing
                               ? element_at(window + lt + 1, kWindow + kLookAhead - lt - 1)
                               : element::unknown;
      in.pos = base + gt + 1;
      take_tag(f, in, window_offset + lt, kind, closing, empty);
      opens = gt + 1 >= kWindow ? 0 : opens & (~0ull << (gt + 1));
    }
    if (!markup_read) in.pos = base + next;
  }
  plan.moves_top_entries = f.top_is_dict && f.root_values == 1 && !plan.entries.empty();
  if (!plan.moves_top_entries) plan.entries.clear();
}

// Whether the file's last bytes but blanks are "</plist>", read from its end.
bool ends_as_plist(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  constexpr std::string_view kTail = "</plist>";
  std::string tail;  // the last bytes read that are not blanks, and those after them
  std::array<char, 4096> chunk;
  off_t end = status.st_size;
  while (end > 0 && tail.size() < kTail.size()) {
    const off_t start = end > static_cast<off_t>(chunk.size()) ? end - static_cast<off_t>(chunk.size()) : 0;
    const std::size_t size = static_cast<std::size_t>(end - start);
    const ssize_t n = retry_on_eintr([&] { return pread(fd, chunk.data(), size, start); });
    if (n != static_cast<ssize_t>(size)) return false;
    std::string_view read(chunk.data(), size);
    if (tail.empty()) {
      while (!read.empty() && is_blank(read.back())) read.remove_suffix(1);
    }
    tail.insert(0, read);
    end = start;
  }
  return std::string_view(tail).ends_with(kTail);
}

}  // namespace

std::optional<library_layout> detect_library_layout(const char* path) {
  xml_input in;
  if (!input_open(in, path)) return std::nullopt;
  auto ended = [&]() -> std::optional<library_layout> {
    if (in.failed) return std::nullopt;
    return library_layout::itunes;  // no key has a scalar value
  };
  bool key_on_line = false;  // the current line holds a "<key>"
  while (true) {
    bool line_break = false;
    if (!find_byte(in, '<', nullptr, &line_break)) return ended();
    if (line_break) key_on_line = false;
    if (!input_starts_with(in, "<key>")) {
      ++in.pos;
      continue;
    }
    const bool other_key_before = key_on_line;
    key_on_line = true;
    in.pos += 5;
    // The key's "</key>", then the next tag.
    bool broken = false;  // a line break since the key's "<key>"
    while (true) {
      if (!find_byte(in, '<', nullptr, &broken)) return ended();
      if (input_starts_with(in, "</key>")) break;
      ++in.pos;
    }
    in.pos += 6;
    if (!skip_blanks(in, &broken)) return ended();
    if (broken) key_on_line = false;
    if (input_byte(in) != '<') continue;
    input_ensure(in, kLookAhead);
    std::size_t at = in.pos + 1;
    while (at < in.end && is_name_byte(in.block[at])) ++at;
    const element kind = element_at(in.block.get() + in.pos + 1, in.end - in.pos - 1);
    if (kind < element::string) continue;  // not a scalar: passed over
    std::size_t after = at;
    while (after < in.end && (in.block[after] == ' ' || in.block[after] == '\t')) ++after;
    const bool scalar_tag =
        (after == at && after < in.end && in.block[after] == '>') ||
        (after + 1 < in.end && in.block[after] == '/' && in.block[after + 1] == '>');
    if (!scalar_tag) continue;
    if (broken || other_key_before) return library_layout::other;
    // The rest of the key's line must hold no other "<key>".
    in.pos = at;
    while (true) {
      bool rest_broken = false;
      if (!find_byte(in, '<', nullptr, &rest_broken)) return ended();
      if (rest_broken) return library_layout::itunes;
      if (input_starts_with(in, "<key>")) return library_layout::other;
      ++in.pos;
    }
  }
}

layout_plan plist_layout_plan(const char* path) {
  layout_plan plan;
  xml_input in;
  if (!input_open(in, path)) {
    plan.read_failed = true;
    return plan;
  }
  plan.ends_as_plist = ends_as_plist(in.fd.fd);
  skip_byte_order_mark(in);
  find_top_entries(in, plan);
  plan.read_failed = in.failed;
  return plan;
}

struct plist_layout {
  xml_reader reader;
  const layout_plan* plan = nullptr;
  std::vector<layout_entry> order;  // the top-level entries in laid-out order
  text_out out;                     // laid-out text not yet handed on, from `out_begin`
  std::size_t out_begin = 0;
  std::size_t next_entry = 0;
  bool started = false;
  bool in_entry = false;
  bool finished = false;
  bool malformed = false;
  bool failed = false;
};

void plist_layout_closer::operator()(plist_layout* layout) const { delete layout; }

plist_layout_ptr plist_layout_open(const char* path, const layout_plan& plan) {
  plist_layout_ptr layout(new plist_layout);
  if (!input_open(layout->reader.in, path)) return nullptr;
  layout->plan = &plan;
  layout->reader.out = &layout->out;
  layout->reader.sink = &layout->out;
  layout->reader.roles = plan.moves_top_entries;
  // Every other entry first, then those of "Tracks", then those of "Playlists".
  layout->order = plan.entries;
  std::stable_sort(layout->order.begin(), layout->order.end(),
                   [](const layout_entry& a, const layout_entry& b) { return a.group < b.group; });
  return layout;
}

namespace {

// Checks the library but its top-level entries, which are laid out on their own: what
// stands before, between and after them.
bool check_top_level(plist_layout& layout) {
  xml_reader check;
  check.in.fd = unique_fd(dup(layout.reader.in.fd.fd));
  if (check.in.fd.fd < 0) return false;
  check.in.block = std::make_unique_for_overwrite<char[]>(kBlockSize + kScanPadding);
  check.passed_over = &layout.plan->entries;
  skip_byte_order_mark(check.in);
  step_result step = step_result::more;
  while ((step = read_step(check)) == step_result::more) {
  }
  if (check.in.failed) layout.failed = true;
  return step == step_result::end && check.next_passed == layout.plan->entries.size();
}

// Lays out more of the library, one step of its reading; false when it fails.
bool lay_out_step(plist_layout& layout) {
  xml_reader& r = layout.reader;
  if (!layout.plan->moves_top_entries) {
    const step_result step = read_step(r);
    if (step == step_result::end) layout.finished = true;
    return step != step_result::malformed;
  }
  const std::vector<layout_entry>& order = layout.order;
  if (!layout.in_entry) {
    if (layout.next_entry == order.size()) {
      text_put(layout.out, "</dict>\n</plist>\n");
      layout.finished = true;
      return true;
    }
    input_seek(r.in, order[layout.next_entry].begin);
    r.stack = {frame{element::plist}, frame{element::dict, role::top}};
    layout.in_entry = true;
  }
  if (read_step(r) != step_result::more || r.stack.size() < 2) return false;
  if (r.stack.size() == 2 && !r.stack[1].has_key) {
    // The entry's value is read whole; it ends where the finding of the entries saw it end.
    if (input_offset(r.in) != order[layout.next_entry].end) return false;
    layout.in_entry = false;
    ++layout.next_entry;
  }
  return true;
}

}  // namespace

ssize_t plist_layout_read(plist_layout& layout, char* into, std::size_t room) {
  if (layout.failed || layout.malformed) return -1;
  if (layout.out_begin > 0) {
    const std::size_t left = layout.out.size - layout.out_begin;
    std::memmove(layout.out.data.get(), layout.out.data.get() + layout.out_begin, left);
    layout.out.size = left;
    layout.out_begin = 0;
  }
  if (!layout.started) {
    layout.started = true;
    if (layout.plan->moves_top_entries) {
      if (!check_top_level(layout)) {
        layout.malformed = !layout.failed;
        return -1;
      }
      text_put(layout.out, "<plist>\n<dict>\n");
    } else {
      skip_byte_order_mark(layout.reader.in);
    }
  }
  while (layout.out.size < room && !layout.finished) {
    if (!lay_out_step(layout)) {
      if (layout.reader.in.failed) {
        layout.failed = true;
      } else {
        layout.malformed = true;
      }
      return -1;
    }
  }
  const std::size_t size = layout.out.size < room ? layout.out.size : room;
  if (size > 0) std::memcpy(into, layout.out.data.get(), size);
  layout.out_begin = size;
  return static_cast<ssize_t>(size);
}

bool plist_layout_malformed(const plist_layout& layout) { return layout.malformed; }

bool plist_layout_met_tracks_key(const plist_layout& layout) {
  return layout.reader.met_tracks_key;
}
