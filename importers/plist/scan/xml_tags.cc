/*
 * Moves a block_reader through XML markup: blanks, the rest of a tag, close tags, declarations,
 * and a search that can copy what it passes over into a text_out. The steps work on the bytes at
 * hand and refill when these run out, so a construct may span refills. After a false result the
 * reading may stand partway into what was refused.
 */
#include "importers/plist/scan/xml_tags.h"

// Hot file: the XML of a library in another layout. Tests: LibraryLayout.*, PlistLayout.*,
// PlistfeedResavedLibrary.*, the layouts fixture cases, replay_scanner_diff. Bench:
// `bench_import`; these tests must pass before and after a change.

namespace plist_xml {

bool skip_blanks(block_reader& in, bool* line_break) {
  while (true) {
    while (in.begin < in.end && is_blank(in.block.get()[in.begin])) {
      // Only ever set, never cleared: the caller starts it at false.
      if (line_break != nullptr && in.block.get()[in.begin] == '\n') *line_break = true;
      ++in.begin;
    }
    if (in.begin < in.end) return true;
    if (!block_reader_refill(in, 1)) return false;
  }
}

void text_grow(text_out& out, std::size_t more) {
  // Doubling keeps repeated appends cheap: with 4000 bytes held in 4096 and 5000 more wanted, 4096
  // goes to 8192, then 16384.
  std::size_t capacity = out.capacity < 4096 ? 4096 : out.capacity;
  while (capacity < out.size + more) capacity *= 2;
  std::unique_ptr<char[]> data(new char[capacity + kScanPadding]);  // written before read
  std::memset(data.get() + capacity, 0, kScanPadding);  // but the padding, read past the end
  if (out.size > 0) std::memcpy(data.get(), out.data.get(), out.size);
  out.data = std::move(data);
  out.capacity = capacity;
}

bool find_byte(block_reader& in, char byte, text_out* sink, bool* line_break) {
  while (true) {
    const char* const from = in.block.get() + in.begin;
    const std::size_t size = in.end - in.begin;
    const void* found = std::memchr(from, byte, size);
    const std::size_t passed =
        found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - from) : size;
    // The bytes before a refill are appended now, so the sink has them even when the file ends
    // without `byte`.
    if (sink != nullptr) text_put(*sink, from, passed);
    if (line_break != nullptr && !*line_break && std::memchr(from, '\n', passed) != nullptr) {
      *line_break = true;
    }
    in.begin += passed;
    if (found != nullptr) return true;
    if (!block_reader_refill(in, 1)) return false;
  }
}

bool skip_past(block_reader& in, std::string_view text) {
  while (find_byte(in, text[0])) {
    if (input_starts_with(in, text)) {
      in.begin += text.size();
      return true;
    }
    // One byte on, not the whole text, since matches may overlap: in "]]]>" the search for "]]>"
    // fails at the first "]" and succeeds at the second.
    ++in.begin;
  }
  return false;
}

bool read_tag_rest(block_reader& in, bool& empty) {
  // Nearly every tag ends at once.
  if (block_reader_ensure(in, 2)) {
    if (input_byte(in) == '>') {
      ++in.begin;
      empty = false;
      return true;
    }
    if (input_byte(in) == '/' && input_byte(in, 1) == '>') {
      in.begin += 2;
      empty = true;
      return true;
    }
  }
  while (true) {
    // Starts anew for each attribute, so that a="1"b="2" is refused at b.
    bool blank = false;  // blanks before what follows
    while (block_reader_ensure(in, 1) && is_blank(input_byte(in))) {
      ++in.begin;
      blank = true;
    }
    if (!block_reader_ensure(in, 1)) return false;
    const char c = input_byte(in);
    if (c == '>' || c == '/') {
      if (c == '/' && !(block_reader_ensure(in, 2) && input_byte(in, 1) == '>')) return false;
      in.begin += c == '/' ? 2 : 1;
      empty = c == '/';
      return true;
    }
    // An attribute, after a blank: its name, "=" between blanks, and a quoted value.
    if (!blank || !is_name_byte(c)) return false;
    while (block_reader_ensure(in, 1) && is_name_byte(input_byte(in))) ++in.begin;
    if (!skip_blanks(in) || input_byte(in) != '=') return false;
    ++in.begin;
    if (!skip_blanks(in)) return false;
    const char quote = input_byte(in);
    if (quote != '"' && quote != '\'') return false;
    ++in.begin;
    while (true) {
      if (!block_reader_ensure(in, 1)) return false;
      const char v = input_byte(in);
      ++in.begin;
      // Tested after the step, so the reading is past the closing quote; the other kind of quote
      // is an ordinary byte of the value.
      if (v == quote) break;
      if (v == '<') return false;
    }
  }
}

bool read_close_tag(block_reader& in, element expected) {
  // "<true/>" and "<false/>" have no close text of their own: their close tag is read below.
  const padded_text& close = texts_of(expected).close_padded;
  // The size test matters: an empty text equals any bytes under a mask of 0, and a missing close
  // tag would pass.
  if (close.size > 0 && block_reader_ensure(in, close.size) &&
      same_padded_text(input_at(in), close)) {
    in.begin += close.size;
    return true;
  }
  if (!input_starts_with(in, "</")) return false;
  // Takes what the exact text missed, such as "</key >". An unknown name leaves the reading at
  // "<", so the test for ">" then fails even when `expected` is unknown.
  if (read_name(in, 2) != expected) return false;
  if (!skip_blanks(in) || input_byte(in) != '>') return false;
  ++in.begin;
  return true;
}

bool skip_declaration(block_reader& in, bool no_subset) {
  // Kept outside the loop, so that a quoted text cut by a refill stays quoted and a ">" in it
  // doesn't end the declaration.
  char quote = 0;
  while (true) {
    for (; in.begin < in.end; ++in.begin) {
      const char c = in.block.get()[in.begin];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[' && no_subset) {
        return false;
      } else if (c == '>') {
        ++in.begin;
        return true;
      }
    }
    if (!block_reader_refill(in, 1)) return false;
  }
}

void skip_byte_order_mark(block_reader& in) {
  // Without the mark, the reading stays where it is.
  if (input_starts_with(in, "\xEF\xBB\xBF")) in.begin += 3;
}

}  // namespace plist_xml
