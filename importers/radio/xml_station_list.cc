/*
 * Recognises an XML station list by the start of the body and turns its MP3 entries into titles
 * and links. read_prolog skips whatever may stand before the root element and notes the declared
 * encoding. each_tag then scans the body for the two tags of interest, with read_xml_tag splitting
 * each one into attributes that are views into the body. Values stay raw until
 * decode_xml_references turns them into owned strings, so a tag may be used only while the text it
 * was read from lives. Nothing here keeps state between calls.
 */
#include "importers/radio/xml_station_list.h"

#include <cstdint>
#include <optional>

#include "common/charset.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kDeclaration = "<?xml";
constexpr std::string_view kCommentStart = "<!--";
constexpr std::string_view kCommentEnd = "-->";
constexpr std::string_view kDefaultTuneIn = "/sbin/tunein-station.pls";

bool xml_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Returns at most text.size(), so the result is always valid for substr but has to be checked
// before it is used as an index.
std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && xml_blank(text[at])) ++at;
  return at;
}

// Returns true iff `text` at `at` holds the tag opening `open` ("<station") followed by a
// blank, '>' or '/', so that "<stationlist" is no "<station".
bool opens(std::string_view text, std::size_t at, std::string_view open) {
  if (text.substr(at, open.size()) != open) return false;
  const std::size_t next = at + open.size();
  return next < text.size() && (xml_blank(text[next]) || text[next] == '>' || text[next] == '/');
}

// Changes ASCII letters only and does not depend on the locale; bytes from 0x80 up pass through as
// they are.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// What the start of a body says: whether it opens a station list, where that begins, and
// whether its declaration names Latin-1.
struct prolog {
  bool station_list = false;
  // Stays false without a declaration or without a listed encoding name; titles are then taken
  // over without conversion.
  bool latin1 = false;
};

// Each pass of the loop either moves past one declaration or comment or leaves the loop, so it
// ends on every input. A declaration or comment that never closes returns with station_list still
// false.
prolog read_prolog(std::string_view body) {
  prolog found;
  std::size_t at = skip_blanks(body, 0);
  if (body.substr(at).starts_with(kByteOrderMark)) at += kByteOrderMark.size();
  bool declared = false;
  for (;;) {
    at = skip_blanks(body, at);
    const std::string_view rest = body.substr(at);
    // The byte after "<?xml" must be a blank or '?', so a longer name that merely starts this way
    // does not count. A second declaration is not skipped either: it ends the loop, and the check
    // for the root element then fails.
    if (!declared && rest.starts_with(kDeclaration) && rest.size() > kDeclaration.size() &&
        (xml_blank(rest[kDeclaration.size()]) || rest[kDeclaration.size()] == '?')) {
      const std::size_t end = rest.find("?>");
      if (end == std::string_view::npos) return found;
      // Cut before "?>", so that the '?' cannot become part of an unquoted value. The tag read
      // from it is never closed, which does not matter because only its attributes are used.
      const std::string_view inside = rest.substr(0, end);
      const xml_tag declaration = read_xml_tag(inside, kDeclaration.size(), {"encoding"});
      if (const xml_attribute* encoding = find_xml_attribute(declaration, "encoding")) {
        const std::string name = decode_xml_references(encoding->value);
        found.latin1 = equal_ignoring_case(name, "ISO-8859-1") ||
                       equal_ignoring_case(name, "latin1") || equal_ignoring_case(name, "latin-1");
      }
      // `end` counts from the start of `rest`, which begins at `at`, so it is added and not
      // assigned.
      at += end + 2;
      declared = true;
    } else if (rest.starts_with(kCommentStart)) {
      // The search starts after the opening four bytes, so that the dashes of "<!-->" are not
      // taken for the comment's end as well.
      const std::size_t end = rest.find(kCommentEnd, kCommentStart.size());
      if (end == std::string_view::npos) return found;
      at += end + kCommentEnd.size();
    } else {
      break;
    }
  }
  found.station_list = opens(body, at, "<stationlist");
  return found;
}

// Calls `on_tag(name, tag)` for every <station> and <tunein> tag of `body` outside comments,
// in order, until it returns false. A tag that the body ends inside is none.
template <typename OnTag>
void each_tag(std::string_view body, OnTag on_tag) {
  static constexpr std::string_view kNames[] = {"station", "tunein"};
  std::size_t at = 0;
  while ((at = body.find('<', at)) != std::string_view::npos) {
    if (body.substr(at).starts_with(kCommentStart)) {
      const std::size_t end = body.find(kCommentEnd, at + kCommentStart.size());
      if (end == std::string_view::npos) return;
      at = end + kCommentEnd.size();
      continue;
    }
    bool read = false;
    for (const std::string_view name : kNames) {
      if (!opens(body, at + 1, name)) continue;
      const xml_tag tag = read_xml_tag(body, at + 1 + name.size(), {"name", "mt", "id", "base"});
      // An unclosed tag ends the whole scan: the reader has already run to the end of the body or
      // into a quote that never closes.
      if (!tag.closed || !on_tag(name, tag)) return;
      // Going on from the tag's end keeps a '<' inside one of its quoted values from being taken
      // for a new tag.
      at = tag.end;
      read = true;
      break;
    }
    if (!read) ++at;
  }
}

// Expects a code that numeric_reference let through; it checks no range itself. For example 0xE9
// takes the second branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

int digit_value(char c, int radix) {
  if (c >= '0' && c <= '9') return c - '0';
  if (radix == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (radix == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character of a numeric reference's digits, none when they are no digits of `radix` or
// name no character.
std::optional<std::uint32_t> numeric_reference(std::string_view digits, int radix) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t code = 0;
  for (const char c : digits) {
    const int value = digit_value(c, radix);
    if (value < 0) return std::nullopt;
    code = code * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(value);
    // Checked after every digit, so that the sum cannot overflow: the largest value carried over
    // is 0x10FFFF, and times 16 plus 15 that is 0x10FFFFF, well within 32 bits. Leading zeros do
    // no harm.
    if (code > 0x10FFFF) return std::nullopt;
  }
  // Zero and the surrogates D800 to DFFF are refused, since UTF-8 has no encoding for surrogates
  // and a zero byte would cut the text for any reader of C strings.
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return code;
}

}  // namespace

xml_tag read_xml_tag(std::string_view text, std::size_t at,
                     std::initializer_list<std::string_view> wanted) {
  xml_tag tag;
  // Only the wanted names are kept, so that a tag of a great many attributes costs no more
  // than its length to read.
  auto add = [&](std::string_view name, std::string_view value) {
    bool kept = wanted.size() == 0;
    for (const std::string_view w : wanted) kept = kept || w == name;
    // The first of a repeated name wins; later ones are dropped here.
    if (kept && find_xml_attribute(tag, name) == nullptr) tag.attributes.push_back({name, value});
  };
  while (at < text.size()) {
    at = skip_blanks(text, at);
    if (at >= text.size()) break;
    const char c = text[at];
    if (c == '>') {
      tag.end = at + 1;
      tag.closed = true;
      return tag;
    }
    if (c == '"' || c == '\'') {
      // A value without a name: passed over whole, so that a '>' inside it does not end the tag.
      const std::size_t close = text.find(c, at + 1);
      if (close == std::string_view::npos) break;
      at = close + 1;
      continue;
    }
    if (c == '/' || c == '=') {
      ++at;
      continue;
    }
    const std::size_t name_start = at;
    // Takes at least one byte, because every byte that would stop it at once was handled above;
    // this is what keeps the outer loop moving.
    while (at < text.size() && !xml_blank(text[at]) && text[at] != '=' && text[at] != '>' &&
           text[at] != '/' && text[at] != '"' && text[at] != '\'') {
      ++at;
    }
    const std::string_view name = text.substr(name_start, at - name_start);
    const std::size_t after_name = skip_blanks(text, at);
    // A name without '=' is kept with an empty value, and `at` stays right behind the name, so the
    // next pass handles what follows.
    if (after_name >= text.size() || text[after_name] != '=') {
      add(name, {});
      continue;
    }
    at = skip_blanks(text, after_name + 1);
    if (at >= text.size()) break;
    if (text[at] == '"' || text[at] == '\'') {
      const std::size_t close = text.find(text[at], at + 1);
      if (close == std::string_view::npos) break;
      add(name, text.substr(at + 1, close - at - 1));
      at = close + 1;
    } else {
      // An unquoted value, as HTML writes them: up to a blank or the tag's end.
      const std::size_t value_start = at;
      while (at < text.size() && !xml_blank(text[at]) && text[at] != '>') ++at;
      add(name, text.substr(value_start, at - value_start));
    }
  }
  // Reached when the text or a quoted value ends too early: `closed` stays false, and the
  // attributes read so far are still returned.
  tag.end = text.size();
  return tag;
}

// The pointer leads into the tag's own vector, so the tag must outlive it and gain no attributes
// meanwhile.
const xml_attribute* find_xml_attribute(const xml_tag& tag, std::string_view name) {
  for (const xml_attribute& attribute : tag.attributes) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

// Works in one pass and never reads its output again, so "&amp;lt;" becomes "&lt;" and not '<'.
std::string decode_xml_references(std::string_view text) {
  static constexpr struct {
    std::string_view name;
    char c;
  } kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
  std::string out;
  // Enough for the whole result, as no reference is shorter than the UTF-8 it stands for.
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t amp = text.find('&', at);
    if (amp == std::string_view::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, amp - at);
    at = amp + 1;
    // A reference is letters, digits and '#' up to its ';'; the search stops at any other
    // byte, so that no byte is looked at twice.
    std::size_t semi = at;
    while (semi < text.size() &&
           (text[semi] == '#' || (text[semi] >= '0' && text[semi] <= '9') ||
            (ascii_lower(text[semi]) >= 'a' && ascii_lower(text[semi]) <= 'z'))) {
      ++semi;
    }
    if (semi >= text.size() || text[semi] != ';') {
      out += '&';
      continue;
    }
    const std::string_view reference = text.substr(at, semi - at);
    bool decoded = false;
    for (const auto& named : kNamed) {
      if (reference == named.name) {
        out += named.c;
        decoded = true;
        break;
      }
    }
    if (!decoded && reference.starts_with('#')) {
      // Only a small 'x' marks hexadecimal: "&#x41;" and "&#65;" both give 'A', while "&#X41;"
      // goes to the decimal branch, fails at the 'X' and stays as written.
      const std::optional<std::uint32_t> code = reference.starts_with("#x")
                                                    ? numeric_reference(reference.substr(2), 16)
                                                    : numeric_reference(reference.substr(1), 10);
      if (code) {
        append_utf8(out, *code);
        decoded = true;
      }
    }
    if (decoded) {
      at = semi + 1;
    } else {
      out += '&';  // kept as written: the rest of it follows as text
    }
  }
  return out;
}

bool is_xml_station_list(std::string_view body) {
  return read_prolog(body).station_list;
}

std::vector<listed_station> read_xml_station_list(std::string_view body,
                                                  std::string_view link_base) {
  const prolog start = read_prolog(body);
  std::vector<listed_station> stations;
  if (!start.station_list) return stations;

  std::string tune_in(kDefaultTuneIn);
  // A pass of its own before the stations are read, because the tag may come after them and its
  // base goes into every link. A first tag without a base leaves the default in place.
  each_tag(body, [&](std::string_view name, const xml_tag& tag) {
    if (name != "tunein") return true;
    if (const xml_attribute* base = find_xml_attribute(tag, "base")) {
      tune_in = decode_xml_references(base->value);
    }
    return false;  // only the first one counts
  });

  each_tag(body, [&](std::string_view name, const xml_tag& tag) {
    if (name != "station") return true;
    const xml_attribute* type = find_xml_attribute(tag, "mt");
    // Compared exactly and with case after decoding; a station without this attribute is left out.
    if (type == nullptr || decode_xml_references(type->value) != "audio/mpeg") return true;
    listed_station station;
    if (const xml_attribute* title = find_xml_attribute(tag, "name")) {
      if (start.latin1) {
        // A zero byte ends the page text before it gets here, so the copy is the whole value.
        const std::string raw(title->value);
        // Converted before the references are decoded, because these decode to UTF-8: "&#233;"
        // gives C3 A9, and a later conversion would encode both bytes a second time. A failed
        // conversion leaves the title empty.
        station.title = decode_xml_references(latin1_to_utf8(raw.c_str()).value_or(""));
      } else {
        station.title = decode_xml_references(title->value);
      }
    }
    if (const xml_attribute* id = find_xml_attribute(tag, "id")) {
      const std::string digits = decode_xml_references(id->value);
      bool only_digits = !digits.empty();
      for (const char c : digits) only_digits = only_digits && c >= '0' && c <= '9';
      // The id is checked and copied as text, never turned into a number, so its length and
      // leading zeros do not matter. With the default path, id "042" gives the link base followed
      // by "/sbin/tunein-station.pls?id=042".
      if (only_digits) {
        std::string link(link_base);
        link += tune_in;
        link += "?id=";
        link += digits;
        station.link = std::move(link);
      }
    }
    // Added even when the title or the link could not be set, so callers must expect entries
    // without them.
    stations.push_back(std::move(station));
    return true;
  });
  return stations;
}
