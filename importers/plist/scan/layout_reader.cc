#include "importers/plist/scan/layout_reader.h"

// Hot file: the reader that lays out a library in another layout. Tests: PlistLayout.*,
// PlistfeedResavedLibrary.*, the layouts fixture cases, replay_scanner_diff. Bench:
// `bench_import` (callgrind for instructions, paired runs for time); these tests must pass
// before and after a change.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "common/file.h"
#include "common/retry.h"

namespace plist_xml {

namespace {

std::size_t part_of(role what, std::string_view key) {
  // The longer keys are compared a word at a time, once their sizes agree.
  auto is = [key](std::string_view text) {
    return key.size() == text.size() && (text.size() < 8 ? key == text : same_text(key.data(), text));
  };
  if (what == role::track) {
    if (is("Track ID")) return 0;
    if (is("Track Type")) return 1;
    return 2;
  }
  if (is("Name")) return 0;
  if (is("Folder")) return 2;
  if (is("Playlist Items")) return 3;
  return 1;
}

// Appends `text` to the spool file, made at `path` at the first run (and removed at once, so
// that no way out of the run leaves it behind), adds the run to `runs` and empties `text`.
// Where the file can not be made or written, it becomes unusable and what was not written
// stays in `text`.
void spool_append(spool_file& file, const std::string& path, text_out& text,
                  std::vector<spool_range>& runs) {
  if (path.empty() || file.unusable || text.size == 0) return;
  if (file.fd.fd < 0) {
    upnp_unlink(path.c_str());  // one that a run before left behind
    file.fd = unique_fd(retry_on_eintr(
        [&] { return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }));
    if (file.fd.fd < 0) {
      file.unusable = true;
      return;
    }
    upnp_unlink(path.c_str());
  }
  const spool_range run{file.written, 0};
  std::size_t done = 0;
  while (done < text.size) {
    const ssize_t n = retry_on_eintr([&] {
      return pwrite(file.fd.fd, text.data.get() + done, text.size - done,
                    static_cast<off_t>(file.written));
    });
    if (n <= 0) {
      file.unusable = true;
      break;
    }
    done += static_cast<std::size_t>(n);
    file.written += static_cast<std::uint64_t>(n);
  }
  if (done > 0) runs.push_back(spool_range{run.offset, done});
  std::memmove(text.data.get(), text.data.get() + done, text.size - done);
  text.size -= done;
}

// Puts the Playlist Items part of a held playlist, runs in the spool file first, after the
// held text. False when a run can not be read back.
bool hold_items(xml_reader& r, text_out& items) {
  spool_append(r.spool, r.spool_path, *r.held, r.held_runs);
  if (r.held->size == 0) {
    // The held text is all in runs: the part's runs follow them as they lie.
    r.held_runs.insert(r.held_runs.end(), r.items_runs.begin(), r.items_runs.end());
  } else {
    // The file could no longer be written: the part's runs come back to memory.
    for (const spool_range& run : r.items_runs) {
      const std::size_t size = static_cast<std::size_t>(run.size);
      char* const into = text_room(*r.held, size);
      for (std::size_t done = 0; done < size;) {
        const ssize_t n = retry_on_eintr([&] {
          return pread(r.spool.fd.fd, into + done, size - done, static_cast<off_t>(run.offset + done));
        });
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
      }
      r.held->size += size;
    }
  }
  r.items_runs.clear();
  r.items_spooled = 0;
  text_put(*r.held, items.data.get(), items.size);
  items.size = 0;
  return true;
}

// Writes held text of a run's size to the spool file: the held text, and the Playlist Items
// part of a held playlist being read.
void spill_held(xml_reader& r) {
  if (r.spool_path.empty() || r.held == nullptr) return;
  if (r.held->size >= kSpoolRun) spool_append(r.spool, r.spool_path, *r.held, r.held_runs);
  text_out& items = r.parts[kParts - 1];
  if (r.out == r.held && items.size >= kSpoolRun) {
    const std::size_t before = items.size;
    spool_append(r.spool, r.spool_path, items, r.items_runs);
    r.items_spooled += before - items.size;
  }
}

// Where the top-level entry keyed `key` is laid out: the held text for "Playlists".
void enter_top_entry(xml_reader& r, std::string_view key) {
  const bool held = key == "Playlists" && r.held != nullptr;
  if (held) r.held_any = true;
  r.out = r.sink = held ? r.held : r.main;
}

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
  if (parent.kind == element::plist) ++r.root_values;
  if (parent.kind != element::dict) return true;
  if (!parent.has_key) return false;  // a value without a key
  parent.has_key = false;
  return true;
}

// The role of a container of kind `kind` that opens as a value.
role role_of(const xml_reader& r, element kind) {
  if (!r.roles || r.stack.empty()) return role::plain;
  // The plist element's first value, when a dictionary, is the top-level one.
  if (r.stack.back().kind == element::plist) {
    return kind == element::dict && r.root_values == 1 ? role::top : role::plain;
  }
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

// Reads a CDATA section's text, from the reading (past its "<![CDATA[") up to its "]]>", and
// moves past that; appends the text to `to` when given, with "&", "<" and ">" written as
// "&amp;", "&lt;" and "&gt;", so that it decodes to the section's text as any other value
// does. False when the file ends first.
bool read_cdata(block_reader& in, text_out* to) {
  while (block_reader_ensure(in, 3)) {
    const char c = input_byte(in);
    if (c == ']' && input_byte(in, 1) == ']' && input_byte(in, 2) == '>') {
      in.begin += 3;
      return true;
    }
    ++in.begin;
    if (to == nullptr) continue;
    if (c == '&') {
      text_put(*to, "&amp;");
    } else if (c == '<') {
      text_put(*to, "&lt;");
    } else if (c == '>') {
      text_put(*to, "&gt;");
    } else {
      text_put(*to, &c, 1);
    }
  }
  return false;
}

// Reads the bytes of a key or scalar value, from the reading up to the close tag of `kind`,
// and moves past that; appends them to `to` when given, CDATA sections as read_cdata lays
// them out. False for other markup inside, or the end of the file.
bool read_content(block_reader& in, element kind, text_out* to, std::string* text = nullptr) {
  // Nearly every value lies in the block with its close tag.
  const char* const from = input_at(in);
  const padded_text& close = texts_of(kind).close_padded;
  const char* const tag = find_lt(from, in.block.get() + in.end);
  if (tag != nullptr) {
    const std::size_t size = static_cast<std::size_t>(tag - from);
    if (in.block.get() + in.end - tag >= static_cast<std::ptrdiff_t>(close.size) &&
        same_padded_text(tag, close)) {
      if (to != nullptr) text_put(*to, from, size);
      if (text != nullptr) text->assign(from, size);
      in.begin += size + close.size;
      return true;
    }
  }
  text_out gathered;
  text_out* const sink = text != nullptr ? &gathered : to;
  while (true) {
    if (!find_byte(in, '<', sink)) return false;
    if (!input_starts_with(in, "<![CDATA[")) break;
    in.begin += 9;
    if (!read_cdata(in, sink)) return false;
  }
  if (text != nullptr) text->assign(gathered.data.get(), gathered.size);
  return read_close_tag(in, kind);
}

bool read_key(xml_reader& r, bool empty) {
  if (r.stack.empty() || r.stack.back().kind != element::dict || r.stack.back().has_key) {
    return false;  // a key outside a dictionary, or two keys in a row
  }
  r.key.clear();
  if (!empty && !read_content(r.in, element::key, nullptr, &r.key)) return false;
  frame& dict = r.stack.back();
  dict.has_key = true;
  if (r.key == "Tracks") r.met_tracks_key = true;
  if (r.sink != nullptr && (dict.what == role::track || dict.what == role::playlist)) {
    r.sink = &r.parts[part_of(dict.what, r.key)];
  } else if (r.sink != nullptr && dict.what == role::top) {
    enter_top_entry(r, r.key);
  }
  return true;
}

bool read_scalar(xml_reader& r, element kind, bool empty) {
  if (!begin_value(r)) return false;
  const bool flag = kind == element::true_value || kind == element::false_value;
  // "<true>" and "<false>" hold nothing, not even blanks.
  if (r.sink == nullptr) {
    if (empty) return true;
    return flag ? read_close_tag(r.in, kind) : read_content(r.in, kind, nullptr);
  }
  text_out& to = *r.sink;
  put_value_head(r, to);
  const element_texts& texts = texts_of(kind);
  if (flag) {
    if (!empty && !read_close_tag(r.in, kind)) return false;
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
  static_assert(16 <= kScanPadding, "a tag is copied as a block of 16");
  text_out& to = *r.sink;
  const std::size_t indent = indent_of(r);
  const element_texts& texts = texts_of(kind);
  const padded_text& tag = closing ? texts.close_padded : texts.open_padded;
  char* const at = text_room(to, indent + tag.size + 1);
  std::memcpy(at, kTabs.data(), 8);
  std::memcpy(at + indent, tag.bytes.data(), 16);
  at[indent + tag.size] = '\n';
  to.size += indent + tag.size + 1;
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
    for (std::size_t i = 0; i < kParts; ++i) {
      text_out& part = r.parts[i];
      // The usual items of a held playlist's items part join the held text's, where that
      // part will begin in it.
      if (i == kParts - 1 && !r.items_compact.runs.empty()) {
        std::uint64_t held_size = r.held->size;
        for (const spool_range& run : r.held_runs) held_size += run.size;
        held_items& from = r.items_compact;
        held_items& to = r.held_compact;
        for (item_run run : from.runs) {
          run.at += held_size;
          run.first += to.values.size();
          to.runs.push_back(run);
        }
        to.values += from.values;
        from.runs.clear();
        from.values.clear();
      }
      // The Playlist Items part of a held playlist may lie in the spool file in part.
      if (i == kParts - 1 && !r.items_runs.empty()) {
        if (!hold_items(r, part)) {
          r.in.failed = true;  // as a read error of the library
          return false;
        }
        continue;
      }
      text_put(*r.out, part.data.get(), part.size);
      part.size = 0;
    }
  }
  if (closed.what == role::top) {
    // The held entries follow every other one, and the dictionary's close line them.
    r.out = r.sink = r.main;
    if (r.held_any) {
      text_put(*r.held, "</dict>\n");
      r.held_due = true;
      return true;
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
  ++r.in.begin;
  if (kind != element::plist && kind != element::dict && kind != element::array) return false;
  return close_container(r, kind);
}

// Bytes that the reading keeps ahead in the block where the file has them, so that nearly
// every entry of a dictionary lies whole in it.
constexpr std::size_t kEntryWindow = 4096;

// Where the line of an entry keyed `key` of `dict` goes: the part of a track's or a
// playlist's dictionary it belongs to, or the held text for a top-level Playlists entry.
inline void select_sink(xml_reader& r, const frame& dict, std::string_view key) {
  if (key == "Tracks") r.met_tracks_key = true;
  if (dict.what == role::track || dict.what == role::playlist) {
    r.sink = &r.parts[part_of(dict.what, key)];
  } else if (dict.what == role::top) {
    enter_top_entry(r, key);
  }
}

// Copies the 64 bytes at `from` to `to`.
inline void copy64(char* to, const char* from) {
  for (std::size_t at = 0; at < 64; at += 16) simd::copy16(to + at, from + at);
}

// Writes the line of a dictionary's entry keyed `key` whose scalar value of `texts` (the text
// `value`, none for a flag) was read, where the dictionary that it stands in (`dict`, its
// lines at `indent`) puts it. The key and the value lie in the block, which holds
// kScanPadding bytes past them.
inline void lay_out_entry(xml_reader& r, const frame& dict, std::size_t indent, std::string_view key,
                          const element_texts& texts, bool flag, std::string_view value) {
  select_sink(r, dict, key);
  // The line: indent, key, and the value as iTunes writes it. Texts are copied in blocks of
  // 16, short ones as one: the block and the room have the slack for it.
  const std::size_t size = indent + 11 + key.size() + texts.open.size() +
                           (flag ? 0 : value.size() + texts.close.size()) + 1;
  text_out& to = *r.sink;
  char* out = text_room(to, size);
  auto put_short = [&out](const char* bytes, std::size_t count) {
    if (count <= 16) {
      simd::copy16(out, bytes);
    } else if (count <= 64) {
      for (std::size_t at = 0; at < count; at += 16) simd::copy16(out + at, bytes + at);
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
    put_short(value.data(), value.size());
    put_short(texts.close_padded.bytes.data(), texts.close.size());
  }
  *out = '\n';
  to.size += size;
}

inline bool is_flag(element kind) {
  return kind == element::true_value || kind == element::false_value;
}

// The close tag of a scalar of `kind`, "</true>" and "</false>" for the flags.
inline const padded_text& close_tag_of(element kind) {
  static constexpr padded_text kTrueClose = pad("</true>");
  static constexpr padded_text kFalseClose = pad("</false>");
  if (kind == element::true_value) return kTrueClose;
  if (kind == element::false_value) return kFalseClose;
  return texts_of(kind).close_padded;
}

// Reads a dictionary's entry of the usual kind at once where it lies whole in the block:
// "<key>name</key>", blanks, a scalar value ("<string>text</string>", "<true/>") whose close
// tag has no blanks; and writes its line. Returns false, having read nothing, for any other
// text: the reading of one element at a time takes it.
bool read_usual_entry(xml_reader& r, const frame& dict, std::size_t indent) {
  block_reader& in = r.in;
  const char* const begin = input_at(in);
  const char* const end = in.block.get() + in.end;
  if (end - begin < 16 || !same_text(begin, "<key>")) return false;
  const char* const name = begin + 5;
  const char* const name_end = find_lt(name, end);
  if (name_end == nullptr || end - name_end < 8 || !same_text(name_end, "</key>")) return false;
  const char* at = name_end + 6;
  while (at < end) {
    const std::size_t blanks = leading_blanks(at);
    at += blanks;
    if (blanks < 8) break;
  }
  if (end - at < 12 || *at != '<') return false;
  const element kind = element_at(at + 1, static_cast<std::size_t>(end - at - 1));
  if (kind < element::string) return false;
  const element_texts& texts = texts_of(kind);
  const char* const tag_end = at + 1 + texts.name.size();
  const bool empty = tag_end[0] == '/' && tag_end[1] == '>';
  if (!empty && tag_end[0] != '>') return false;
  const char* const value = tag_end + (empty ? 2 : 1);
  const bool flag = is_flag(kind);
  const char* value_end = value;
  const char* next = value;
  if (!empty) {
    const padded_text& close = close_tag_of(kind);
    value_end = find_lt(value, end);
    if (value_end == nullptr || end - value_end < static_cast<std::ptrdiff_t>(close.size) ||
        !same_padded_text(value_end, close) || (flag && value_end != value)) {
      return false;
    }
    next = value_end + close.size;
  }
  lay_out_entry(r, dict, indent, std::string_view(name, static_cast<std::size_t>(name_end - name)),
                texts, flag, std::string_view(value, static_cast<std::size_t>(value_end - value)));
  in.begin = static_cast<std::size_t>(next - in.block.get());
  return true;
}

// Whether the bits of `bits` from `from` (below 64) up to `to` (from it up to 64) are all set.
inline bool all_set(std::uint64_t bits, std::size_t from, std::size_t to) {
  return static_cast<std::size_t>(std::countr_one(bits >> from)) >= to - from;
}

// The offset of the lowest bit set in `bits`, 64 for none.
inline std::size_t lowest_bit(std::uint64_t bits) {
  return static_cast<std::size_t>(std::countr_zero(bits));
}

// Where the reading goes after an entry read from `marks` that ends at `next`, `opens` the
// marks of the "<" after it: on to the next "<" where only blanks come before it, which
// sets `at_tag`; else to `next`.
inline std::size_t finish_marked_entry(const tag_marks& marks, std::uint64_t opens,
                                       std::size_t next, bool& at_tag) {
  at_tag = false;
  if (opens == 0) return next;
  const std::size_t following = lowest_bit(opens);
  if (!all_set(marks.blanks, next, following)) return next;
  at_tag = true;
  return following;
}

// read_usual_entry for an entry that lies whole in the 64 bytes at the reading (the block
// holds them), told from the marks of their "<" and blanks (simd.h) rather than by searching
// for each tag. Where the blanks after it, and the "<" after them, lie in those bytes too,
// the reading moves on to that "<" and `at_tag` is set. Returns false, having read nothing,
// where the entry does not lie so.
bool read_marked_entry(xml_reader& r, const frame& dict, std::size_t indent, bool& at_tag) {
  block_reader& in = r.in;
  if (in.end - in.begin < 128) return false;
  const char* const b = input_at(in);
  if (!same_text(b, "<key>")) return false;
  const tag_marks marks = tag_marks_of(b);
  std::uint64_t opens = marks.opens & ~1ull;
  const std::size_t key_end = lowest_bit(opens);
  if (key_end > 64 - 6 || !same_text(b + key_end, "</key>")) return false;
  opens &= opens - 1;
  const std::size_t open = lowest_bit(opens);
  if (open > 64 - 10 || !all_set(marks.blanks, key_end + 6, open)) return false;
  const std::string_view key(b + 5, key_end - 5);
  opens &= opens - 1;
  // The usual value tags, "<string>", "<integer>" and "<date>", are told by their first word
  // at once, with no branch among them (they come in any order): 1, 2 or 3, 0 for another.
  const std::uint64_t tag = load_word(b + open);
  const std::size_t usual = static_cast<std::size_t>(tag == word_of("<string>")) |
                            static_cast<std::size_t>(tag == word_of("<integer")) << 1 |
                            static_cast<std::size_t>((tag & mask_of(6)) == word_of("<date>")) * 3;
  std::size_t next = 0;
  if (usual != 0) {
    struct usual_tag {
      std::size_t open_size;
      padded_text close;
    };
    static constexpr std::array<usual_tag, 4> kUsualTags = {{{1, pad("")},
                                                             {8, pad("</string>")},
                                                             {9, pad("</integer>")},
                                                             {6, pad("</date>")}}};
    const usual_tag& usual_tag = kUsualTags[usual];
    const std::size_t value = open + usual_tag.open_size;
    const std::size_t value_end = lowest_bit(opens);
    if (b[value - 1] != '>' || value_end > 64 - usual_tag.close.size ||
        !same_padded_text(b + value_end, usual_tag.close)) {
      return false;
    }
    next = value_end + usual_tag.close.size;
  } else {
    const element kind = element_at(b + open + 1, 64 - open - 1);
    if (kind < element::string) return false;
    const element_texts& texts = texts_of(kind);
    const std::size_t tag_end = open + 1 + texts.name.size();
    if (tag_end > 64 - 2) return false;
    const bool empty = b[tag_end] == '/' && b[tag_end + 1] == '>';
    if (!empty && b[tag_end] != '>') return false;
    const std::size_t value = tag_end + (empty ? 2 : 1);
    const bool flag = is_flag(kind);
    std::size_t value_end = value;
    next = value;
    if (!empty) {
      value_end = lowest_bit(opens);
      const padded_text& close = close_tag_of(kind);
      if (value_end > 64 - close.size || !same_padded_text(b + value_end, close) ||
          (flag && value_end != value)) {
        return false;
      }
      next = value_end + close.size;
      opens &= opens - 1;
    }
    if (flag || empty) {
      lay_out_entry(r, dict, indent, key, texts, flag,
                    std::string_view(b + value, value_end - value));
      next = finish_marked_entry(marks, opens, next, at_tag);
      in.begin += next;
      return true;
    }
    opens |= 1;  // as the usual value's close "<" is cleared below
  }
  // The key's tags and the value's, as they stand, are the line's: copied in four blocks of
  // 16 each, whatever their sizes (the block holds 128 bytes from the reading, and the room
  // the slack).
  select_sink(r, dict, key);
  const std::size_t tags = next - open;
  const std::size_t size = indent + key_end + 6 + tags + 1;
  text_out& to = *r.sink;
  char* const out = text_room(to, size + 64);
  std::memcpy(out, kTabs.data(), 8);
  copy64(out + indent, b);
  copy64(out + indent + key_end + 6, b + open);
  out[size - 1] = '\n';
  to.size += size;
  opens &= opens - 1;
  in.begin += finish_marked_entry(marks, opens, next, at_tag);
  return true;
}

// Reads a track's entry in the Tracks dictionary up to the start of its value, where it lies
// whole in the 64 bytes at the reading: "<key>", digits, "</key>", blanks and "<dict>"; writes
// their lines and opens the track's dictionary, as read_key and open_container do. Returns
// false, having read nothing, for any other text.
bool read_track_head(xml_reader& r, std::size_t indent) {
  block_reader& in = r.in;
  if (in.end - in.begin < 64) return false;
  const char* const b = input_at(in);
  if (!same_text(b, "<key>")) return false;
  std::size_t key_end = 5;
  while (key_end < 32 && static_cast<unsigned char>(b[key_end] - '0') < 10) ++key_end;
  if (key_end == 5 || !same_text(b + key_end, "</key>")) return false;
  std::size_t open = key_end + 6;
  while (open < 48) {
    const std::size_t blanks = leading_blanks(b + open);
    open += blanks;
    if (blanks < 8) break;
  }
  if (open > 64 - 8 || !same_text(b + open, "<dict>")) return false;
  r.key.assign(b + 5, key_end - 5);
  // The key's line, "<key>", its digits and "</key>" as they stand, and the "<dict>" line.
  const std::size_t key_line = indent + key_end + 6 + 1;
  const std::size_t size = key_line + indent + 7;
  char* const out = text_room(*r.sink, size + 64);
  std::memcpy(out, kTabs.data(), 8);
  copy64(out + indent, b);
  out[key_line - 1] = '\n';
  std::memcpy(out + key_line, kTabs.data(), 8);
  std::memcpy(out + key_line + indent, "<dict>\n", 7);
  r.sink->size += size;
  in.begin += open + 6;
  r.stack.push_back(frame{element::dict, role::track});
  return true;
}

// Reads the usual entries of a dictionary that follow, and its usual close tag; true when it
// read at least one of them. At most a few entries are read in one go, so that held text is
// spooled in runs.
bool read_usual_run(xml_reader& r) {
  constexpr int kRun = 64;
  if (r.stack.size() <= 1) return false;
  const frame& dict = r.stack.back();
  if (dict.kind != element::dict || dict.has_key) return false;
  const std::size_t indent = indent_of(r);
  // Pushing the track's frame moves the stack, and `dict` with it: nothing more is read here.
  if (dict.what == role::tracks && read_track_head(r, indent)) return true;
  int read = 0;
  while (read < kRun) {
    bool at_tag = false;
    if (!read_marked_entry(r, dict, indent, at_tag) && !read_usual_entry(r, dict, indent)) break;
    ++read;
    if (at_tag) continue;
    if (r.in.end - r.in.begin < 16 || !skip_blanks_quickly(r.in)) break;
  }
  // A track's close tag, and the next track's head, where they follow its entries (the
  // track's text goes to the main text, so that its close can not fail).
  if (read > 0 && dict.what == role::track && r.items_runs.empty() && r.in.end - r.in.begin >= 16 &&
      same_text(input_at(r.in), "</dict>")) {
    r.in.begin += 7;
    close_container(r, element::dict);
    if (r.in.end - r.in.begin >= 16 && skip_blanks_quickly(r.in)) read_track_head(r, indent_of(r));
  }
  return read > 0;
}

}  // namespace

void put_usual_item(text_out& to, std::size_t indent, std::string_view value) {
  const std::size_t inner = indent < kTabs.size() ? indent + 1 : indent;
  constexpr std::string_view kHead = "<key>Track ID</key><integer>";
  const std::size_t size = indent + 7 + inner + kHead.size() + value.size() + 11 + indent + 8;
  char* out = text_room(to, size);
  std::memcpy(out, kTabs.data(), 8);
  out += indent;
  std::memcpy(out, "<dict>\n", 7);
  out += 7;
  std::memcpy(out, kTabs.data(), 8);
  out += inner;
  std::memcpy(out, kHead.data(), kHead.size());
  out += kHead.size();
  std::memcpy(out, value.data(), value.size());
  out += value.size();
  std::memcpy(out, "</integer>\n", 11);
  out += 11;
  std::memcpy(out, kTabs.data(), 8);
  out += indent;
  std::memcpy(out, "</dict>\n", 8);
  to.size += size;
}

namespace {

// Passes over the blanks at `at`, not past `end`.
inline const char* past_blanks(const char* at, const char* end) {
  while (at < end) {
    const std::size_t blanks = leading_blanks(at);
    at += blanks;
    if (blanks < 8) break;
  }
  return at;
}

// Reads a playlist's usual item at once where it lies whole in the block: "<dict>",
// "<key>Track ID</key>", "<integer>…</integer>" and "</dict>", blanks between them; and writes
// its three lines, as the reading of one element at a time would (or, in a held playlist,
// holds its value, to write them when the held text is handed on). Returns false, having read
// nothing, for any other text.
bool read_usual_item(xml_reader& r) {
  block_reader& in = r.in;
  const char* at = input_at(in);
  const char* const end = in.block.get() + in.end;
  if (end - at < 64 || !same_text(at, "<dict>")) return false;
  at = past_blanks(at + 6, end);
  if (end - at < 32 || !same_text(at, "<key>Tra") || !same_text(at + 8, "ck ID</key>")) return false;
  at = past_blanks(at + 19, end);
  if (end - at < 16 || !same_text(at, "<integer>")) return false;
  const char* const value = at + 9;
  const char* const value_end = find_lt(value, end);
  if (value_end == nullptr || end - value_end < 16 || !same_text(value_end, "</integer>")) {
    return false;
  }
  at = past_blanks(value_end + 10, end);
  if (end - at < 8 || !same_text(at, "</dict>")) return false;
  const std::size_t indent = indent_of(r);
  const std::size_t value_size = static_cast<std::size_t>(value_end - value);
  if (r.out == r.held && r.sink == &r.parts[kParts - 1] && value_size < 256) {
    // A held playlist's item: held by its value until the held text is handed on.
    held_items& items = r.items_compact;
    const std::uint64_t offset = r.items_spooled + r.sink->size;
    if (items.runs.empty() || items.runs.back().at != offset || items.runs.back().indent != indent) {
      items.runs.push_back(item_run{offset, indent, items.values.size(), 0});
    }
    ++items.runs.back().count;
    items.values += static_cast<char>(value_size);
    items.values.append(value, value_size);
    in.begin = static_cast<std::size_t>(at + 7 - in.block.get());
    return true;
  }
  put_usual_item(*r.sink, indent, std::string_view(value, value_size));
  in.begin = static_cast<std::size_t>(at + 7 - in.block.get());
  return true;
}

// Reads the usual items of an array of plain role that follow, as read_usual_run reads
// entries; true when it read at least one.
bool read_usual_items(xml_reader& r) {
  constexpr int kRun = 64;
  int read = 0;
  while (read < kRun && !r.root_done && read_usual_item(r)) {
    ++read;
    if (r.in.end - r.in.begin < 16 || !skip_blanks_quickly(r.in)) break;
  }
  return read > 0;
}

// Reads an open tag "<dict>" or a close tag "</dict>" without attributes or blanks, where
// the block holds it; sets `ok` to whether it stands where it may.
bool read_usual_dict_tag(xml_reader& r, bool& ok) {
  block_reader& in = r.in;
  if (in.end - in.begin < 8 || r.root_done) return false;
  const char* const at = input_at(in);
  if (same_text(at, "<dict>")) {
    in.begin += 6;
    ok = open_container(r, element::dict, false);
    return true;
  }
  if (same_text(at, "</dict>")) {
    in.begin += 7;
    ok = close_container(r, element::dict);
    return true;
  }
  return false;
}

}  // namespace

step_result read_step(xml_reader& r) {
  spill_held(r);
  if (!skip_blanks_quickly(r.in)) {
    return r.root_done && !r.in.failed ? step_result::end : step_result::malformed;
  }
  if (input_byte(r.in) != '<') return step_result::malformed;
  if (r.in.end - r.in.begin < kEntryWindow) block_reader_refill(r.in, kEntryWindow);
  if (r.sink != nullptr && r.stack.size() > 1) {
    const frame& top = r.stack.back();
    if (top.kind == element::array && top.what == role::plain && read_usual_items(r)) {
      return step_result::more;
    }
    if (read_usual_run(r)) return step_result::more;
  }
  bool dict_ok = false;
  if (read_usual_dict_tag(r, dict_ok)) return dict_ok ? step_result::more : step_result::malformed;
  if (!block_reader_ensure(r.in, 2)) return step_result::malformed;
  bool ok = false;
  switch (input_byte(r.in, 1)) {
    case '?':
      ok = !r.root_done && skip_past(r.in, "?>");
      break;
    case '!':
      if (input_starts_with(r.in, "<!--")) {
        r.in.begin += 4;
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


}  // namespace plist_xml
