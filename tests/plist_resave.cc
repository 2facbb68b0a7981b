/*
 * Reads an XML property list into a tree of elements and writes that tree out again in one of six
 * layouts, each modelled on how some other tool saves a plist. The reader makes one pass with a
 * single position that its methods share; the first failure stops it and is reported with its byte
 * offset. It is strict about structure, so the writers can rely on dicts whose keys and values
 * alternate and on a root with at most one value. Five layouts go through fresh_writer, which
 * drops the blanks that were read and lays out its own; etree goes through write_etree, which puts
 * the read blanks and attributes back.
 */
#include "tests/plist_resave.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "tests/utf8_text.h"

namespace {

constexpr std::string_view kScalars[] = {"key",  "string", "integer", "real",
                                         "date", "data",   "true",    "false"};
// Reading recurses once for each level of nesting, so this bounds the stack a document can use.
// The plist element is at depth 0; depth 10000 still passes and 10001 fails.
constexpr std::size_t kMaxDepth = 10000;

// The four characters XML counts as white space. std::isspace would accept more and depends on the
// locale.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decides both how the reader parses an element's content and how write_etree prints it:
// containers have children and blanks, all other known elements have text.
bool is_container(std::string_view name) {
  return name == "plist" || name == "dict" || name == "array";
}

bool is_known(std::string_view name) {
  return is_container(name) ||
         std::find(std::begin(kScalars), std::end(kScalars), name) != std::end(kScalars);
}

// ASCII only, so a name stops at the first byte of a multi-byte character. Element names must pass
// is_known as well; attribute names have only this test.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == ':' || c == '-' || c == '.';
}


// The property list reader: one pass over the bytes, an element at a time.
class reader {
 public:
  explicit reader(std::string_view bytes) : in_(bytes) {}

  // Runs prolog, root element and epilog in that order, each starting where the one before left
  // at_. The document is set only at the very end, so a result without a document is a failure and
  // a half-read tree never gets out.
  plist_read_result read() {
    plist_read_result result;
    plist_document document;
    // A UTF-8 byte order mark is passed over, but its three bytes still count in the offsets that
    // errors give.
    if (in_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
    if (!skip_misc(true)) return failed(result);
    // This matches a prefix only; a root such as <plists> gets past it and is refused by is_known
    // in read_element.
    if (!starts("<plist")) {
      fail("no plist element");
      return failed(result);
    }
    if (!read_element(document.root, 0)) return failed(result);
    if (!skip_misc(false)) return failed(result);
    if (at_ != in_.size()) {
      fail("more after the plist element");
      return failed(result);
    }
    result.document = std::move(document);
    return result;
  }

 private:
  // A view, so the bytes must outlive the reader. What goes into the tree is copied.
  std::string_view in_;
  // Never passes in_.size(); each step forward is taken only after a check that the byte is there
  // or after a match.
  std::size_t at_ = 0;
  // Empty as long as nothing has failed; fail() relies on that to keep the first message.
  std::string error_;

  plist_read_result& failed(plist_read_result& result) {
    result.error = error_;
    return result;
  }

  // Returns false so that callers can write "return fail(...)". Only the first call records a
  // message, with at_ as it stands then, so a caller that wants another place named must move at_
  // back beforehand.
  bool fail(std::string_view what) {
    if (error_.empty()) error_ = std::string(what) + " at byte " + std::to_string(at_);
    return false;
  }

  // Near the end of the input substr gives a shorter view, which then compares unequal. At the
  // very end it is empty; substr would throw only for at_ beyond the size.
  bool starts(std::string_view text) const { return in_.substr(at_, text.size()) == text; }

  // Moves past `end`, which must follow.
  bool skip_past(std::string_view end, std::string_view what) {
    // On failure at_ stays where it was, so the error names the start of the unclosed construct
    // and not the end of the input.
    const std::size_t found = in_.find(end, at_);
    if (found == std::string_view::npos) return fail(std::string("unclosed ") + std::string(what));
    at_ = found + end.size();
    return true;
  }

  // Blanks, comments and processing instructions; before the root also the declaration and
  // a DOCTYPE without an internal subset.
  bool skip_misc(bool prolog) {
    while (at_ < in_.size()) {
      if (is_blank(in_[at_])) {
        ++at_;
      } else if (starts("<!--")) {
        if (!skip_past("-->", "comment")) return false;
      } else if (starts("<?")) {
        if (!skip_past("?>", "processing instruction")) return false;
      } else if (prolog && starts("<!DOCTYPE")) {
        const std::size_t close = in_.find('>', at_);
        const std::size_t subset = in_.find('[', at_);
        if (close == std::string_view::npos) return fail("unclosed DOCTYPE");
        // Without any '[' in the document subset is npos, which is larger than close, so the test
        // passes. A '[' further on, such as that of a CDATA section, lies beyond close and does no
        // harm either.
        if (subset < close) return fail("DOCTYPE with an internal subset");
        at_ = close + 1;
      } else {
        // Anything else is left for the caller to judge: read() wants the root there, or, after
        // the root, the end of the input.
        return true;
      }
    }
    return true;
  }

  // A reference at `at_` ("&..;") decoded onto `out`.
  bool read_reference(std::string& out) {
    // The limit keeps a stray '&' from pairing with a ';' far away. The longest reference without
    // leading zeros, "&#x10FFFF;", has its ';' 9 bytes after the '&', so 12 leaves room for a few
    // zeros.
    const std::size_t semicolon = in_.find(';', at_);
    if (semicolon == std::string_view::npos || semicolon - at_ > 12) {
      return fail("reference without ';'");
    }
    const std::string_view name = in_.substr(at_ + 1, semicolon - at_ - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, character] : kNamed) {
      if (name == entity) {
        out += character;
        at_ = semicolon + 1;
        return true;
      }
    }
    // At least one character must follow the '#', which also makes the look at name[1] below
    // valid.
    if (name.size() < 2 || name[0] != '#') return fail("unknown reference");
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return fail("reference without digits");
    std::uint32_t code = 0;
    for (const char c : digits) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return fail("bad digit in a reference");
      code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      // Tested after each digit and not once at the end, so code cannot overflow: the largest
      // value carried into the next round is 0x10FFFF, and 16 times that still fits in 32 bits.
      if (code > 0x10FFFF) return fail("reference beyond Unicode");
    }
    // Zero and the surrogates D800 to DFFF are no characters in XML, and surrogates have no valid
    // UTF-8 form.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return fail("reference to no character");
    append_utf8(out, code);
    at_ = semicolon + 1;
    return true;
  }

  // Character data up to the next "<" onto `out`, with references decoded and CR LF and a
  // lone CR read as LF, as an XML parser reads them.
  bool read_text(std::string& out) {
    while (at_ < in_.size() && in_[at_] != '<') {
      const char c = in_[at_];
      if (c == '&') {
        if (!read_reference(out)) return false;
      } else if (c == '\r') {
        // Only a CR that stands in the bytes becomes LF. One written as "&#13;" comes through
        // read_reference and stays a CR, which is why escape() writes it that way.
        out += '\n';
        ++at_;
        if (at_ < in_.size() && in_[at_] == '\n') ++at_;
      } else {
        out += c;
        ++at_;
      }
    }
    return true;
  }

  bool read_name(std::string& name) {
    const std::size_t start = at_;
    while (at_ < in_.size() && is_name_char(in_[at_])) ++at_;
    if (at_ == start) return fail("no element name");
    name.assign(in_.substr(start, at_ - start));
    return true;
  }

  // Reads up to the end of the start tag and leaves at_ on the ">" or "/>", because read_element
  // still has to tell the two apart.
  bool read_attributes(plist_element& element) {
    for (;;) {
      while (at_ < in_.size() && is_blank(in_[at_])) ++at_;
      if (at_ >= in_.size()) return fail("unclosed tag");
      if (in_[at_] == '>' || starts("/>")) return true;
      std::string name;
      if (!read_name(name)) return false;
      while (at_ < in_.size() && is_blank(in_[at_])) ++at_;
      if (at_ >= in_.size() || in_[at_] != '=') return fail("attribute without value");
      ++at_;
      while (at_ < in_.size() && is_blank(in_[at_])) ++at_;
      if (at_ >= in_.size() || (in_[at_] != '"' && in_[at_] != '\'')) {
        return fail("attribute value without quotes");
      }
      // The value ends at the same kind of quote that opened it, so the other kind may stand
      // inside.
      const char quote = in_[at_++];
      std::string value;
      while (at_ < in_.size() && in_[at_] != quote) {
        if (in_[at_] == '<') return fail("'<' in an attribute value");
        if (in_[at_] == '&') {
          if (!read_reference(value)) return false;
        } else {
          value += in_[at_++];
        }
      }
      if (at_ >= in_.size()) return fail("unclosed attribute value");
      ++at_;
      element.attributes.emplace_back(std::move(name), std::move(value));
    }
  }

  // A longer name with the same start is refused too: for "</dictx>" the prefix "</dict" matches,
  // but then 'x' stands where '>' must.
  bool read_end_tag(std::string_view name) {
    const std::string end = "</" + std::string(name);
    if (!starts(end)) return fail("closing tag does not match <" + std::string(name) + ">");
    at_ += end.size();
    while (at_ < in_.size() && is_blank(in_[at_])) ++at_;
    if (at_ >= in_.size() || in_[at_] != '>') return fail("unclosed closing tag");
    ++at_;
    return true;
  }

  // The content of a key or scalar: text, CDATA sections and comments.
  bool read_scalar_content(plist_element& element) {
    for (;;) {
      // Each round appends to the same text, so pieces around a comment or a CDATA section join
      // up: "a<!-- x -->b" gives "ab".
      if (!read_text(element.text)) return false;
      if (at_ >= in_.size()) return fail("unclosed <" + element.name + ">");
      if (starts("<![CDATA[")) {
        // 9 is the length of "<![CDATA[". After skip_past at_ lies behind the "]]>", hence the 3
        // taken off below. References in between are not decoded.
        const std::size_t start = at_ + 9;
        if (!skip_past("]]>", "CDATA section")) return false;
        element.text.append(in_.substr(start, at_ - 3 - start));
      } else if (starts("<!--")) {
        if (!skip_past("-->", "comment")) return false;
      } else if (starts("</")) {
        return read_end_tag(element.name);
      } else {
        return fail("element inside <" + element.name + ">");
      }
    }
  }

  // Collects the blanks before each child in child.before and those before the end tag in
  // before_end, which write_etree needs to reproduce the spacing. Comments and processing
  // instructions are dropped, and the blanks on both sides of them run together.
  bool read_container_content(plist_element& element, std::size_t depth) {
    std::string blanks;
    for (;;) {
      const std::size_t start = at_;
      std::string text;
      if (!read_text(text)) return false;
      if (std::any_of(text.begin(), text.end(), [](char c) { return !is_blank(c); })) {
        // Goes back to where this run of text began, so that the error names its start.
        at_ = start;
        return fail("text in <" + element.name + ">");
      }
      blanks += text;
      if (at_ >= in_.size()) return fail("unclosed <" + element.name + ">");
      if (starts("<!--")) {
        if (!skip_past("-->", "comment")) return false;
      } else if (starts("<?")) {
        if (!skip_past("?>", "processing instruction")) return false;
      } else if (starts("</")) {
        element.before_end = std::move(blanks);
        return read_end_tag(element.name);
      } else if (starts("<!")) {
        return fail("markup declaration in <" + element.name + ">");
      } else {
        plist_element child;
        child.before = std::move(blanks);
        // A moved-from string has no specified content, so it must be emptied before the next
        // child's blanks are added.
        blanks.clear();
        if (!read_element(child, depth + 1)) return false;
        element.children.push_back(std::move(child));
      }
    }
  }

  // Each dict holds keys and values in turn, an array and the plist values only.
  bool check_children(const plist_element& element) {
    const std::vector<plist_element>& children = element.children;
    for (std::size_t i = 0; i < children.size(); ++i) {
      const bool key = children[i].name == "key";
      if (children[i].name == "plist") return fail("plist element inside another");
      // Keys belong at even indexes and values at odd ones. A key at index 1 means the key before
      // it has no value; a string at index 0 means a value without a key.
      if (element.name == "dict" && key != (i % 2 == 0)) {
        return fail(key ? "key without a value in a dict" : "value without a key in a dict");
      }
      if (element.name != "dict" && key) return fail("key outside a dict");
    }
    // The loop cannot see a key at the very end, since its index is even as it should be; the odd
    // count gives it away.
    if (element.name == "dict" && children.size() % 2 != 0) {
      return fail("key without a value in a dict");
    }
    if (element.name == "plist" && children.size() > 1) return fail("plist of several values");
    return true;
  }

  // Expects at_ on the '<' of a start tag. An element closed with "/>" ends here without text or
  // children; for a container that has an end tag the children are checked once it has been read,
  // so such errors give the offset behind it.
  bool read_element(plist_element& element, std::size_t depth) {
    if (depth > kMaxDepth) return fail("elements nested too deep");
    ++at_;  // '<'
    if (!read_name(element.name)) return false;
    if (!is_known(element.name)) return fail("unknown element <" + element.name + ">");
    if (!read_attributes(element)) return false;
    if (starts("/>")) {
      at_ += 2;
      return true;
    }
    ++at_;  // '>'
    if (!is_container(element.name)) return read_scalar_content(element);
    return read_container_content(element, depth) && check_children(element);
  }
};

// ---------------------------------------------------------------------------------------
// Writing.

constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The bytes of base64 text; characters outside the alphabet are passed over, as lenient
// readers do.
std::string base64_decode(std::string_view text) {
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::size_t value = kBase64.find(c);
    if (value == std::string_view::npos) continue;
    // Old bits are shifted out at the top and need no clearing; count says how many low bits are
    // not yet written. For "TWE=", 'T' and 'W' give 12 bits, of which 8 make 'M' and 4 stay; 'E'
    // makes it 10, which gives 'a' and leaves 2 bits that are dropped at the '='.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

// Takes three bytes as one 24-bit group, with zeros for missing ones, and puts '=' where a
// character would hold no input bits: "Ma" is 0x4D6100, which gives 19, 22 and 4, so "TWE=".
std::string base64_encode(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    text += kBase64[(group >> 18) & 63];
    text += kBase64[(group >> 12) & 63];
    text += i + 1 < bytes.size() ? kBase64[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kBase64[group & 63] : '=';
  }
  return text;
}

// The next code point of valid UTF-8 at `at`, which moves past it.
std::uint32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]));
  };
  const std::uint32_t first = byte(at);
  // The lead byte tells the length, and the masks below strip its length bits. "é" is C3 A9:
  // length 2, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 is 233.
  std::size_t length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text is taken as a single byte, so nothing is read beyond
  // it.
  if (at + length > text.size()) length = 1;
  std::uint32_t code = length == 1 ? first : length == 2 ? first & 0x1F
                                         : length == 3   ? first & 0x0F
                                                         : first & 0x07;
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(at + i) & 0x3F);
  at += length;
  return code;
}

// Character data as the writer of `layout` escapes it.
std::string escape(std::string_view text, resave_layout layout) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '\r' && layout == resave_layout::sorted) {
      out += '\n';  // plistlib writes every line end as LF
      if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
    } else if (c == '\r' && layout != resave_layout::etree) {
      // A bare CR would be read back as LF; as a reference it survives.
      out += "&#13;";
    } else if (layout == resave_layout::etree && static_cast<unsigned char>(c) >= 0x80) {
      out += "&#" + std::to_string(next_code_point(text, at)) + ";";
      // next_code_point has already moved at, so the step at the end of the loop must be skipped.
      continue;
    } else {
      out += c;
    }
    ++at;
  }
  return out;
}

// Character data as dd-plist writes it: text holding "&" or "<" as a CDATA section, whose
// text can hold any "]]>" only split across two sections.
std::string escape_cdata(std::string_view text) {
  const bool plain = text.find_first_of("&<") == std::string_view::npos;
  // In a CDATA section "&#13;" would be plain text, so text with a CR is escaped in the ordinary
  // way even if it holds "&" or "<".
  if (plain || text.find('\r') != std::string_view::npos) return escape(text, resave_layout::cdata);
  std::string out = "<![CDATA[";
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find("]]>", at);
    if (end == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    // Cuts between "]]" and ">", so neither section contains the end mark: "a]]>b&" becomes
    // "<![CDATA[a]]]]><![CDATA[>b&]]>".
    out.append(text.substr(at, end + 2 - at));
    out += "]]><![CDATA[";
    at = end + 2;
  }
  return out + "]]>";
}

// An attribute value as xml.etree writes it, without its quotes.
std::string escape_attribute(std::string_view value) {
  std::string out;
  for (std::size_t at = 0; at < value.size();) {
    const char c = value[at];
    if (static_cast<unsigned char>(c) >= 0x80) {
      out += "&#" + std::to_string(next_code_point(value, at)) + ";";
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // An XML parser turns bare line ends and tabs in an attribute value into spaces; as
      // references they keep their value.
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      case '\t': out += "&#09;"; break;
      default: out += c; break;
    }
    ++at;
  }
  return out;
}

// An integer as plistlib writes the number it read: no blanks, no "+", no leading zeros.
// Text that is no plain decimal number stays as it is.
std::string canonical_integer(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // Text such as "0x1F" or a sign alone ends here and loses only its outer blanks.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    return std::string(text);
  }
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  // "-0" and "-000" become "0", while "+007" becomes "7".
  if (digits == "0") negative = false;
  return (negative ? "-" : "") + std::string(digits);
}

struct layout_style {
  std::string_view indent;  // one level
  std::string_view eol;     // after each line
  std::size_t root_level;   // level of the plist's value
  std::string_view truth_end;   // "/>" or " />" of <true/> and <false/>
  bool empty_scalar_short;      // <string/> for an empty string
  bool empty_container_short;   // <dict/> for an empty dict
};

layout_style style_of(resave_layout layout) {
  switch (layout) {
    case resave_layout::sorted: return {"\t", "\n", 0, "/>", false, true};
    case resave_layout::separate_lines: return {"\t", "\n", 0, " />", true, true};
    case resave_layout::two_space_crlf: return {"  ", "\r\n", 1, "/>", true, true};
    case resave_layout::one_line: return {"", "", 0, "/>", false, false};
    case resave_layout::cdata: return {"\t", "\n", 0, "/>", false, true};
    case resave_layout::etree: break;
  }
  // Reached for etree, which write_plist hands to write_etree instead of a fresh_writer.
  return {"", "", 0, " />", true, true};
}

// The writers that lay every element out afresh, one element a line (none for one_line).
class fresh_writer {
 public:
  explicit fresh_writer(resave_layout layout) : layout_(layout), style_(style_of(layout)) {}

  // Writes a fixed prolog and plist tag; attributes read on the root are not used. The text is
  // moved out at the end, so an object serves for one document.
  std::string write(const plist_document& document) {
    if (layout_ == resave_layout::two_space_crlf) {
      out_ += "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    } else {
      out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    }
    out_ += style_.eol;
    out_ +=
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";
    out_ += style_.eol;
    line(0, "<plist version=\"1.0\">");
    for (const plist_element& value : document.root.children) {
      write_value(value, style_.root_level);
    }
    line(0, "</plist>");
    return std::move(out_);
  }

 private:
  resave_layout layout_;
  layout_style style_;
  std::string out_;

  void line(std::size_t level, std::string_view text) {
    for (std::size_t i = 0; i < level; ++i) out_ += style_.indent;
    out_ += text;
    out_ += style_.eol;
  }

  // Writes keys as well as values, so the rule for empty scalars also applies to an empty key.
  void simple(std::size_t level, const std::string& name, std::string_view text) {
    if (text.empty() && style_.empty_scalar_short) {
      line(level, "<" + name + "/>");
    } else {
      const std::string written =
          layout_ == resave_layout::cdata ? escape_cdata(text) : escape(text, layout_);
      line(level, "<" + name + ">" + written + "</" + name + ">");
    }
  }

  void write_data(const plist_element& element, std::size_t level) {
    // Decoding and encoding again removes the line breaks and indents of the source, so the layout
    // depends on the bytes alone.
    const std::string encoded = base64_encode(base64_decode(element.text));
    if (layout_ != resave_layout::sorted) {
      line(level, "<data>" + encoded + "</data>");
      return;
    }
    // plistlib: lines of at most 76 columns less the indent, a tab counted as 8, at least
    // 16, in whole groups of four.
    const std::size_t width = std::max<std::size_t>(16, 76 > 8 * level ? 76 - 8 * level : 0);
    const std::size_t chars = width / 4 * 4;
    line(level, "<data>");
    for (std::size_t at = 0; at < encoded.size(); at += chars) {
      line(level, encoded.substr(at, chars));
    }
    line(level, "</data>");
  }

  // For an empty container this writes the whole element, end tag included, so the caller must
  // return without writing another.
  void open_container(const plist_element& element, std::size_t level, bool empty) {
    if (empty && style_.empty_container_short) {
      line(level, "<" + element.name + "/>");
    } else if (empty) {
      line(level, "<" + element.name + "></" + element.name + ">");
    } else {
      line(level, "<" + element.name + ">");
    }
  }

  // Works on the indexes of the keys, each with its value one further on, so sorting and dropping
  // entries copies no elements.
  void write_dict(const plist_element& element, std::size_t level) {
    std::vector<std::size_t> keys;  // index of each key
    for (std::size_t i = 0; i + 1 < element.children.size(); i += 2) keys.push_back(i);
    if (layout_ == resave_layout::sorted) {
      // A dictionary of the reading tool: of a key given twice the last value counts.
      std::stable_sort(keys.begin(), keys.end(), [&](std::size_t a, std::size_t b) {
        return element.children[a].text < element.children[b].text;
      });
      std::vector<std::size_t> unique;
      for (std::size_t i = 0; i < keys.size(); ++i) {
        // The sort is stable, so equal keys stay in document order and the last of a run is the
        // last one given. Keys b, a, b at 0, 2, 4 sort to 2, 0, 4; 0 is dropped because 4 has the
        // same text, which leaves 2 and 4.
        if (i + 1 < keys.size() &&
            element.children[keys[i]].text == element.children[keys[i + 1]].text) {
          continue;
        }
        unique.push_back(keys[i]);
      }
      keys = std::move(unique);
    }
    open_container(element, level, keys.empty());
    if (keys.empty()) return;
    for (const std::size_t key : keys) {
      simple(level + 1, "key", element.children[key].text);
      write_value(element.children[key + 1], level + 1);
    }
    line(level, "</dict>");
  }

  void write_value(const plist_element& element, std::size_t level) {
    const std::string& name = element.name;
    if (name == "dict") {
      write_dict(element, level);
    } else if (name == "array") {
      open_container(element, level, element.children.empty());
      if (element.children.empty()) return;
      for (const plist_element& child : element.children) write_value(child, level + 1);
      line(level, "</array>");
    } else if (name == "true" || name == "false") {
      line(level, "<" + name + std::string(style_.truth_end));
    } else if (name == "data") {
      write_data(element, level);
    } else if (name == "integer" && layout_ == resave_layout::sorted) {
      simple(level, name, canonical_integer(element.text));
    } else {
      // Strings, and the dates and reals of iTunes, which are written as the tools would
      // write the values they read.
      simple(level, name, element.text);
    }
  }
};

// xml.etree's writer: the element tree with the blanks it read.
void write_etree(const plist_element& element, std::string& out) {
  out += "<" + element.name;
  for (const auto& [name, value] : element.attributes) {
    out += " " + name + "=\"" + escape_attribute(value) + "\"";
  }
  if (is_container(element.name)) {
    // Only a container without even blanks gets the short form; one that holds just a line break
    // keeps it between its two tags.
    if (element.children.empty() && element.before_end.empty()) {
      out += " />";
      return;
    }
    out += ">";
    for (const plist_element& child : element.children) {
      out += escape(child.before, resave_layout::etree);
      write_etree(child, out);
    }
    out += escape(element.before_end, resave_layout::etree);
  } else {
    if (element.text.empty()) {
      out += " />";
      return;
    }
    out += ">" + escape(element.text, resave_layout::etree);
  }
  out += "</" + element.name + ">";
}

}  // namespace

plist_read_result read_plist(std::string_view bytes) { return reader(bytes).read(); }

std::string_view layout_name(resave_layout layout) {
  switch (layout) {
    case resave_layout::sorted: return "sorted";
    case resave_layout::separate_lines: return "separate-lines";
    case resave_layout::two_space_crlf: return "two-space-crlf";
    case resave_layout::one_line: return "one-line";
    case resave_layout::etree: return "etree";
    case resave_layout::cdata: return "cdata";
  }
  return "";
}

// Only the sorted layout reorders the keys of a dict, and it is also the only one that drops
// repeated keys.
bool layout_keeps_key_order(resave_layout layout) { return layout != resave_layout::sorted; }

std::string write_plist(const plist_document& document, resave_layout layout) {
  if (layout == resave_layout::etree) {
    std::string out;
    write_etree(document.root, out);
    return out;
  }
  return fresh_writer(layout).write(document);
}

// The error text is set only on failure and left alone on success; error may be null if the caller
// does not want it.
std::optional<std::string> resave_plist(std::string_view bytes, resave_layout layout,
                                        std::string* error) {
  const plist_read_result read = read_plist(bytes);
  if (!read.document) {
    if (error != nullptr) *error = read.error;
    return std::nullopt;
  }
  return write_plist(*read.document, layout);
}
