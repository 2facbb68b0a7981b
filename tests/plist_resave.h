#pragma once

// A library file re-saved as other property-list writers save it, for the tests that check
// that such a file imports as the library itself: a plain reader of a well-formed property
// list into elements, and writers that lay the elements out afresh, each as one common tool
// writes a whole file. The reader knows nothing of the importer; it reads the XML as an XML
// parser does (references decoded, line ends read as line feeds) and fails on anything that
// is no property list.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One element of a property list: plist, dict, array, key, string, integer, real, date,
// data, true or false.
struct plist_element {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // values decoded
  // Keys and scalars: the character data, references decoded, CR LF and CR read as LF.
  std::string text;
  // Containers: a dict's keys and values in turn, an array's values, the plist's value.
  std::vector<plist_element> children;
  std::string before;      // the blanks in front of the element within its container
  std::string before_end;  // containers: the blanks in front of the closing tag
};

// The root element of a property list file; what comes before it (declaration, DOCTYPE,
// comments) is not kept, no writer copies it.
struct plist_document {
  plist_element root;
};

// The file as it was read, or why it is no well-formed property list of these elements.
struct plist_read_result {
  std::optional<plist_document> document;
  std::string error;  // with the byte offset; empty when read
};

plist_read_result read_plist(std::string_view bytes);

// How a writer lays a property list out, each as the tool it is named after writes a file.
enum class resave_layout {
  // Python plistlib's default: keys sorted, each key and each value on a line of its own,
  // tab indents, <true/>, <dict/> and <array/> when empty, "&", "<" and ">" as "&amp;",
  // "&lt;" and "&gt;", base64 data in lines at the element's indent, "\r" as "\n".
  sorted,
  // A plist library writing the file's key order: key and value on separate lines, tab
  // indents, <true /> and <false /> with a blank, <string/> and <dict/> when empty, data
  // on one line.
  separate_lines,
  // A writer of two-space indents and CR LF line ends, the top-level dict indented within
  // the plist element, key and value on separate lines, <string/> when empty.
  two_space_crlf,
  // No line break at all, not even at the end; empty containers as an opening and a
  // closing tag.
  one_line,
  // Python xml.etree's re-save of the file: the blanks between elements kept as read (so
  // an iTunes file keeps its lines), no declaration or DOCTYPE, <true /> and every other
  // empty element with a blank, "&amp;", "&lt;", "&gt;", and "&#N;" for every character
  // above 127; nothing after </plist>.
  etree,
  // Java dd-plist's writer: the file's key order, key and value on separate lines, tab
  // indents, <true/>, <dict/> when empty, and every key or string holding "&" or "<" as a
  // CDATA section (a "]]>" in it ending one section and starting the next); other text with
  // "&gt;" for ">". A text with a CR, which a CDATA section can not keep, is written as the
  // others are.
  cdata,
};

inline constexpr resave_layout kAllLayouts[] = {resave_layout::sorted, resave_layout::separate_lines,
                                               resave_layout::two_space_crlf, resave_layout::one_line,
                                               resave_layout::etree, resave_layout::cdata};

// "sorted", "separate-lines", "two-space-crlf", "one-line", "etree", "cdata".
std::string_view layout_name(resave_layout layout);

// Whether the layout keeps the file's order of keys (all but sorted do).
bool layout_keeps_key_order(resave_layout layout);

// The document written in `layout`.
std::string write_plist(const plist_document& document, resave_layout layout);

// The file `bytes` re-saved in `layout`; none, with the reader's error in `error`, when it
// is no well-formed property list.
std::optional<std::string> resave_plist(std::string_view bytes, resave_layout layout,
                                        std::string* error = nullptr);
