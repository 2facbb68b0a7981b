// Differential fuzz target of the line scan: the input is a library file, read by the fast
// scanner (line_reader, find_line_key with every scan's tests, value_part, raw_value,
// extract_value, reopening at a position, the runs of fixed lines read at once) and by the
// plain reference (tests/reference_scanner.h). Any difference in a piece's bounds or text, a
// key, a value or the end of the reading aborts.
//
// Where the input is a well-formed property list, it is also re-saved as other writers lay
// it out (tests/plist_resave.h), and the lines that the laid-out reading (plist_layout.h)
// makes of each re-saved file are compared with the lines of the same property list written
// in iTunes' layout here, by a plain writer of its own: line by line, each decoded as the
// import decodes values, so that a writer's choice of references does not count.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "importers/plist/scan/plist_layout.h"
#include "importers/plist/plist_value.h"
#include "tests/plist_resave.h"
#include "tests/reference_scanner.h"

namespace {

// The property list of `element` written as iTunes writes it, one element a line, a key and
// its scalar value on one line, indented by the containers around the line (at most 8 tabs);
// a track's and a playlist's keys in the order that iTunes writes, and the top-level entries
// in theirs: Playlists after every other entry.
struct itunes_writer {
  std::string out;

  static std::string escaped(std::string_view text) {
    std::string result;
    for (const char c : text) {
      if (c == '&') {
        result += "&amp;";
      } else if (c == '<') {
        result += "&lt;";
      } else if (c == '>') {
        result += "&gt;";
      } else {
        result += c;
      }
    }
    return result;
  }

  void indent(std::size_t depth) { out.append(depth < 8 ? depth : 8, '\t'); }

  // The entries of a dictionary (key, value pairs) in the order of `part`: each entry's part,
  // the entries of one part in the file's order.
  template <typename Part>
  static std::vector<std::size_t> ordered(const plist_element& dict, Part part) {
    std::vector<std::size_t> order;
    for (int wanted = 0; wanted < 4; ++wanted) {
      for (std::size_t i = 0; i + 1 < dict.children.size(); i += 2) {
        if (part(dict.children[i].text) == wanted) order.push_back(i);
      }
    }
    return order;
  }

  enum class kind { plain, top, tracks, track, playlists, playlist };

  void value(const plist_element& element, std::size_t depth, const std::string* key, kind what) {
    const bool container = element.name == "dict" || element.name == "array";
    indent(depth);
    if (key != nullptr) {
      out += "<key>" + escaped(*key) + "</key>";
      if (container) {
        out += '\n';
        indent(depth);
      }
    }
    if (!container) {
      if (element.name == "true" || element.name == "false") {
        out += "<" + element.name + "/>\n";
      } else {
        out += "<" + element.name + ">" + escaped(element.text) + "</" + element.name + ">\n";
      }
      return;
    }
    out += "<" + element.name + ">\n";
    if (element.name == "array") {
      for (const plist_element& child : element.children) {
        value(child, depth + 1, nullptr,
              what == kind::playlists && child.name == "dict" ? kind::playlist : kind::plain);
      }
    } else {
      std::vector<std::size_t> order;
      if (what == kind::top) {
        order = ordered(element, [](const std::string& k) { return k == "Playlists" ? 1 : 0; });
      } else if (what == kind::track) {
        order = ordered(element, [](const std::string& k) {
          return k == "Track ID" ? 0 : k == "Track Type" ? 1 : 2;
        });
      } else if (what == kind::playlist) {
        order = ordered(element, [](const std::string& k) {
          return k == "Name" ? 0 : k == "Folder" ? 2 : k == "Playlist Items" ? 3 : 1;
        });
      } else {
        order = ordered(element, [](const std::string&) { return 0; });
      }
      for (const std::size_t i : order) {
        const plist_element& child = element.children[i + 1];
        const std::string& child_key = element.children[i].text;
        kind child_kind = kind::plain;
        if (what == kind::top && child.name == "dict" && child_key == "Tracks") child_kind = kind::tracks;
        if (what == kind::top && child.name == "array" && child_key == "Playlists") {
          child_kind = kind::playlists;
        }
        if (what == kind::tracks && child.name == "dict") child_kind = kind::track;
        value(child, depth + 1, &child_key, child_kind);
      }
    }
    indent(depth);
    out += "</" + element.name + ">\n";
  }

  void document(const plist_element& root) {
    out += "<plist>\n";
    for (const plist_element& child : root.children) {
      value(child, 0, nullptr,
            &child == &root.children.front() && child.name == "dict" ? kind::top : kind::plain);
    }
    out += "</plist>\n";
  }
};

// Whether `bytes` are UTF-8 throughout: a writer that turns characters into references
// ("&#233;") reads them from UTF-8, and changes bytes that are none.
bool is_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30                  ? 4
                                                                    : 0;
    if (length == 0 || at + length > bytes.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(bytes[at + i]) >> 6) != 2) return false;
    }
    at += length;
  }
  return true;
}

std::size_t depth_of(const plist_element& element) {
  std::size_t deepest = 0;
  for (const plist_element& child : element.children) {
    const std::size_t depth = depth_of(child);
    if (depth > deepest) deepest = depth;
  }
  return deepest + 1;
}

// The lines of `text`, each decoded as the import decodes a value.
std::vector<std::string> decoded_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t newline = text.find('\n', at);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string line(text.substr(at, end - at));
    decode_value(line);
    lines.push_back(std::move(line));
    at = end;
  }
  return lines;
}

// The laid-out text of the library at `path`; fails the run where it is no well-formed list.
std::string laid_out_text(const std::string& path) {
  library_file file;
  if (library_file_open(path.c_str(), file) != 0) fuzz_fail("a re-saved library cannot be opened");
  const plist_layout_ptr layout = plist_layout_open(file);
  std::string text;
  char block[4096];
  ssize_t n = 0;
  while ((n = plist_layout_read(*layout, block, sizeof block)) > 0) {
    text.append(block, static_cast<std::size_t>(n));
  }
  if (n < 0) fuzz_fail("a re-saved library is not read as a well-formed property list");
  return text;
}

void compare_resaved(const std::string& dir, std::string_view bytes) {
  const plist_read_result read = read_plist(bytes);
  // The writers and the plain writer here follow the nesting by recursion.
  if (!read.document || depth_of(read.document->root) > 64) return;
  itunes_writer itunes;
  itunes.document(read.document->root);
  const std::vector<std::string> expected = decoded_lines(itunes.out);
  for (const resave_layout layout : kAllLayouts) {
    if (!layout_keeps_key_order(layout)) continue;
    if (layout == resave_layout::etree && !is_utf8(bytes)) continue;
    const std::string path = dir + "/resaved.xml";
    fuzz_write_file(path, write_plist(*read.document, layout));
    const std::vector<std::string> got = decoded_lines(laid_out_text(path));
    if (got == expected) continue;
    std::size_t line = 0;
    while (line < got.size() && line < expected.size() && got[line] == expected[line]) ++line;
    fuzz_fail("a re-saved library is laid out otherwise than iTunes writes it",
              std::string(layout_name(layout)) + ", line " + std::to_string(line + 1) + ": \"" +
                  (line < got.size() ? got[line] : "(end)") + "\", iTunes' \"" +
                  (line < expected.size() ? expected[line] : "(end)") + "\"");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string dir = fuzz_scratch_dir("scanner_diff");
  const std::string library = dir + "/library.xml";
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz_write_file(library, bytes);
  const std::string difference = scanner_difference(library, bytes, {8, 16});
  if (!difference.empty()) fuzz_fail("the fast scanner and the reference differ", difference);
  compare_resaved(dir, bytes);
  return 0;
}
