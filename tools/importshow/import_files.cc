/*
 * Tells an items file from a playlists file by its first bytes, parses either into plain structs,
 * and prints those structs as aligned text. Both readers move one offset, `at`, forward through
 * the bytes and stop at the first mismatch; their `fail` then drops what was parsed and records
 * the place through error_at. The results hold copies of the text, so they may outlive the input.
 * The formatters work from the structs and send names, values, titles and locations through
 * escape_value before append_field lays them out, which keeps each on one line.
 */
#include "tools/importshow/import_files.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr std::string_view kRecordStart = ">>>>\n";
constexpr std::string_view kPlaylist = "#PLAYLIST";
constexpr std::string_view kVideoList = "#VIDEOLIST";
constexpr std::string_view kRadioStations = "#RADIO-STATIONS";
constexpr std::string_view kName = "#NAME:";
constexpr std::string_view kFile = "#FILE:";
constexpr std::string_view kTitle = "#TITLE:";

struct property_entry {
  int id;
  std::string_view name;
};

// The property ids of the item record, as the iTunes importer writes them.
constexpr std::array<property_entry, 22> kProperties = {{
    {0x03, "Item Class"},
    {0x14, "Name"},
    {0x16, "Artist"},
    {0x18, "Composer"},
    {0x19, "Genre"},
    {0x1A, "Album"},
    {0x1B, "Album Artist"},
    {0x1E, "Track Number"},
    {0x1F, "Play Count"},
    {0x20, "Rating"},
    {0x21, "Year"},
    {0x22, "Date Modified"},
    {0x23, "Play Date"},
    {0x2A, "Compilation"},
    {0x3C, "Location"},
    {0x3D, "Size"},
    {0x3E, "Duration"},
    {0x3F, "Bit Rate"},
    {0x40, "Sample Rate"},
    {0x45, "Track Type"},
    {0x4D, "Disc Count"},
    {0x4E, "Disc Number"},
}};

// The column at which the values of the readable forms begin: after two blanks,
// "Property 0xNN:" and a blank.
constexpr std::size_t kValueColumn = 17;

// The whole line must match, so "#PLAYLISTS" or a kind line that ends in a carriage return is not
// one.
bool is_kind_line(std::string_view line) {
  return line == kPlaylist || line == kVideoList || line == kRadioStations;
}

// Returns 0 to 15, or -1 for any other byte. Both letter cases count, so the lengths "00b" and
// "00B" are the same.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of the `count` hex digits at the start of `text`, or none when `text` is
// shorter or holds another byte there.
std::optional<int> hex_field(std::string_view text, std::size_t count) {
  if (text.size() < count) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return std::nullopt;
    // The callers ask for two or three digits, so the value cannot pass 0xFFF: "12C" gives 1, then
    // 18, then 300.
    value = value * 16 + digit;
  }
  return value;
}

read_error error_at(std::string_view bytes, std::size_t offset, std::string message) {
  const std::size_t end = std::min(offset, bytes.size());
  const auto feeds = std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end), '\n');
  return read_error{offset, static_cast<std::size_t>(feeds) + 1, std::move(message)};
}

// A short, escaped quote of a line for a message.
std::string quote(std::string_view line) {
  constexpr std::size_t kQuoted = 40;
  std::string text(1, '"');
  // The cut is made before escaping, so the quote can come out longer than 40 characters, and a
  // UTF-8 sequence split by the cut shows as \xNN escapes.
  text += escape_value(line.substr(0, kQuoted));
  if (line.size() > kQuoted) text += "...";
  text += '"';
  return text;
}

// The length of the well-formed UTF-8 sequence at the start of `text` whose code point is
// printable (above U+009F), or 0.
std::size_t printable_utf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The first byte is read without a length check, so `text` must not be empty.
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // The range allowed for the second byte. Some lead bytes narrow it, which is how over-long
  // forms, surrogates and code points above U+10FFFF are refused; later bytes have the full range
  // 0x80 to 0xBF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead == 0xC2) {
    length = 2;
    low = 0xA0;  // U+0080 to U+009F are control characters
  } else if (lead >= 0xC3 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3;
    // A lower second byte would be an over-long form: E0 80 AF would spell U+002F in three bytes.
    low = 0xA0;
  } else if (lead == 0xED) {
    // This branch must stay ahead of the 0xE1 to 0xEF one, which also covers 0xED and would let
    // surrogates through.
    length = 3;
    high = 0x9F;  // no surrogates
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    length = 4;
    low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4;
    high = 0x8F;
  } else {
    // ASCII, lone continuation bytes, 0xC0 and 0xC1 (over-long whatever follows) and 0xF5 upwards
    // end here.
    return 0;
  }
  // Has to come before byte(1) is looked at, or a sequence cut short at the end would be read past
  // the view.
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

void append_hex_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// The readable text of a property value: what the code in it stands for, where it is one.
std::string shown_value(int id, std::string_view value) {
  std::string text = escape_value(value);
  if (id == 0x03 && value == "13") text += " (audio)";
  if (id == 0x03 && value == "15") text += " (video)";
  if (id == 0x45 && value == "d") text += " (file)";
  if (id == 0x45 && value == "h") text += " (URL)";
  return text;
}

void append_field(std::string& out, std::string_view indent, std::string_view label,
                  std::string_view value) {
  out += indent;
  out += label;
  out += ':';
  // Pads to the value column, with at least one blank for a long label. "  Name:" uses 7 columns
  // and gets 10 blanks; "  Property 0x50:" uses 16 and gets 1.
  const std::size_t used = indent.size() + label.size() + 1;
  out.append(used < kValueColumn ? kValueColumn - used : 1, ' ');
  out += value;
  out += '\n';
}

// Any kind other than the two tested reads as "playlist".
std::string_view kind_text(std::string_view kind) {
  if (kind == kVideoList) return "video list";
  if (kind == kRadioStations) return "radio stations";
  return "playlist";
}

}  // namespace

import_file_kind import_file_kind_of(std::string_view bytes) {
  if (bytes.empty()) return import_file_kind::empty;
  if (bytes.starts_with(kRecordStart)) return import_file_kind::items;
  const std::string_view first = bytes.substr(0, bytes.find('\n'));
  // `first` is as long as `bytes` when there is no line feed, so a bare "#PLAYLIST" stays unknown.
  // What follows the first line is left to read_playlists.
  if (first.size() < bytes.size() && is_kind_line(first)) return import_file_kind::playlists;
  return import_file_kind::unknown;
}

items_result read_items(std::string_view bytes) {
  items_result result;
  std::size_t at = 0;
  const auto fail = [&](std::size_t offset, std::string message) {
    result.records.clear();
    result.error = error_at(bytes, offset, std::move(message));
    return std::move(result);
  };
  while (at < bytes.size()) {
    if (!bytes.substr(at).starts_with(kRecordStart)) {
      return fail(at, "a record must begin with \">>>>\" and a line feed; found " +
                          quote(bytes.substr(at, bytes.find('\n', at) - at)));
    }
    at += kRecordStart.size();
    // The reference stays valid because no other record is added until the inner loop has ended.
    item_record& record = result.records.emplace_back();
    // A record start is looked for at property boundaries alone, so ">>>>\n" inside a value does
    // not split the record. No property line can be taken for one, since '>' is not a hex digit.
    while (at < bytes.size() && !bytes.substr(at).starts_with(kRecordStart)) {
      const std::string_view line = bytes.substr(at);
      const std::optional<int> id = hex_field(line, 2);
      if (!id) {
        return fail(at, "a property line must begin with two hex digits of property id; found " +
                            quote(line.substr(0, line.find('\n'))));
      }
      const std::optional<int> length = hex_field(line.substr(2), 3);
      if (!length) {
        return fail(at + 2, "the property id must be followed by three hex digits of value "
                            "length; found " + quote(line.substr(2, 3)));
      }
      // For ">>>>\n0300213\n" the property begins at 5, its value at 10, and `end` is 12, where
      // the line feed must be.
      const std::size_t value_at = at + 5;
      const std::size_t end = value_at + static_cast<std::size_t>(*length);
      // `end` is the index of the line feed, not one past it, so equality already means that the
      // feed is missing.
      if (end >= bytes.size()) {
        return fail(at, "the value of " + std::to_string(*length) +
                            " bytes and its line feed run past the end of the file");
      }
      if (bytes[end] != '\n') {
        return fail(end, "the " + std::to_string(*length) +
                             "-byte value is not followed by a line feed");
      }
      record.properties.push_back(
          item_property{*id, std::string(bytes.substr(value_at, end - value_at))});
      at = end + 1;
    }
  }
  return result;
}

playlists_result read_playlists(std::string_view bytes) {
  playlists_result result;
  std::size_t at = 0;
  // The message is a finished string before the blocks are cleared, so callers may build it from
  // the block being read.
  const auto fail = [&](std::size_t offset, std::string message) {
    result.blocks.clear();
    result.error = error_at(bytes, offset, std::move(message));
    return std::move(result);
  };
  // The line at `at`, without its line feed; none (after setting the error) when it has none.
  std::size_t line_at = 0;
  // Moves `at` past the line and leaves its start in `line_at`. Without a line feed both stay as
  // they were, so `at` still names the start of the cut line.
  const auto next_line = [&]() -> std::optional<std::string_view> {
    const std::size_t feed = bytes.find('\n', at);
    if (feed == std::string_view::npos) return std::nullopt;
    line_at = at;
    const std::string_view line = bytes.substr(at, feed - at);
    at = feed + 1;
    return line;
  };
  const auto cut_message = [&] { return "the last line has no line feed"; };

  while (at < bytes.size()) {
    const std::optional<std::string_view> kind = next_line();
    if (!kind) return fail(at, cut_message());
    if (!is_kind_line(*kind)) {
      return fail(line_at, "a block must begin with #PLAYLIST, #VIDEOLIST or #RADIO-STATIONS; "
                           "found " + quote(*kind));
    }
    playlist_block& block = result.blocks.emplace_back();
    block.kind = std::string(*kind);
    const bool radio = *kind == kRadioStations;

    const std::size_t name_at = at;
    // Tested before next_line so that a file ending here is told that the #NAME: line is missing,
    // not that a line feed is.
    if (at >= bytes.size()) {
      return fail(at, "the " + block.kind + " line must be followed by a #NAME: line");
    }
    const std::optional<std::string_view> name = next_line();
    if (!name) return fail(name_at, cut_message());
    if (!name->starts_with(kName)) {
      return fail(name_at, "the " + block.kind + " line must be followed by a #NAME: line");
    }
    block.name = std::string(name->substr(kName.size()));

    // When a radio block has no #FILE: line, nothing is consumed and the next line is read as an
    // entry or a new block.
    if (bytes.substr(at).starts_with(kFile)) {
      const std::optional<std::string_view> file = next_line();
      if (!file) return fail(at, cut_message());
      block.file = std::string(file->substr(kFile.size()));
    } else if (!radio) {
      return fail(at, "the #NAME: line of a " + block.kind +
                          " block must be followed by a #FILE: line");
    }

    while (at < bytes.size()) {
      const std::size_t entry_at = at;
      std::optional<std::string_view> line = next_line();
      if (!line) return fail(entry_at, cut_message());
      if (is_kind_line(*line)) {
        // Steps back so that the outer loop reads the kind line again as the start of a block.
        at = entry_at;  // the next block
        break;
      }
      playlist_entry entry;
      if (line->starts_with(kTitle)) {
        // An empty "#TITLE:" line gives an empty title, which differs from no title at all.
        entry.title = std::string(line->substr(kTitle.size()));
        if (at >= bytes.size()) return fail(at, "the #TITLE: line has no location line after it");
        line = next_line();
        if (!line) return fail(at, cut_message());
      }
      // After a title, `line` is the one that followed it, so these checks also refuse a second
      // #TITLE: or a kind line there. The empty test must come first because front() needs a
      // character.
      if (line->empty()) return fail(line_at, "an empty line where a location belongs");
      if (line->front() == '#') {
        return fail(line_at, "found " + quote(*line) + " where a #TITLE: or a location line "
                             "belongs");
      }
      entry.location = std::string(*line);
      block.entries.push_back(std::move(entry));
    }
  }
  return result;
}

std::string_view property_name(int id) {
  for (const property_entry& entry : kProperties) {
    if (entry.id == id) return entry.name;
  }
  // The empty name is what makes format_items fall back to the id in hex.
  return {};
}

std::string escape_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  std::size_t i = 0;
  while (i < value.size()) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    // Tested before the printable range, which includes the backslash; doubling it keeps a literal
    // backslash and 'n' apart from an escaped line feed.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (const std::size_t length = c >= 0x80 ? printable_utf8(value.substr(i)) : 0) {
      out += value.substr(i, length);
      i += length;
      continue;
    } else {
      // One byte is escaped and reading resumes at the next, so E2 82 'x' becomes "\xE2\x82x" and
      // the 'x' is kept.
      append_hex_byte(out, c);
    }
    ++i;
  }
  return out;
}

std::string format_items(const std::vector<item_record>& records) {
  std::string out;
  for (std::size_t n = 0; n < records.size(); ++n) {
    if (n > 0) out += '\n';
    out += "Item " + std::to_string(n + 1) + '\n';
    for (const item_property& property : records[n].properties) {
      std::string label(property_name(property.id));
      if (label.empty()) {
        // "Property 0x50" takes 14 bytes with its terminator; ids from read_items have two hex
        // digits at most.
        char text[16];
        std::snprintf(text, sizeof text, "Property 0x%02X", static_cast<unsigned>(property.id));
        label = text;
      }
      append_field(out, "  ", label, shown_value(property.id, property.value));
    }
  }
  return out;
}

std::string format_playlists(const std::vector<playlist_block>& blocks) {
  std::string out;
  for (std::size_t n = 0; n < blocks.size(); ++n) {
    const playlist_block& block = blocks[n];
    if (n > 0) out += '\n';
    out += "List " + std::to_string(n + 1) + '\n';
    append_field(out, "  ", "Name", escape_value(block.name));
    append_field(out, "  ", "Kind", kind_text(block.kind));
    if (block.file) append_field(out, "  ", "File", escape_value(*block.file));
    append_field(out, "  ", "Entries", std::to_string(block.entries.size()));
    for (std::size_t e = 0; e < block.entries.size(); ++e) {
      const playlist_entry& entry = block.entries[e];
      append_field(out, "  ", "Entry " + std::to_string(e + 1), escape_value(entry.location));
      // The title goes below its location and is indented further, though it comes first in the
      // file.
      if (entry.title) append_field(out, "    ", "Title", escape_value(*entry.title));
    }
  }
  return out;
}
