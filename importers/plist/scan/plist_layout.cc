#include "importers/plist/scan/plist_layout.h"

// Hot file: the reading of other writers' layouts (its budget: at most 1.5 times the time and
// the memory of the same library in iTunes' layout; `bench_import` prints both ratios).
// Tests: LibraryLayout.*, PlistLayout.*, PlistfeedResavedLibrary.*, the layouts fixture cases,
// replay_scanner_diff. Bench: `bench_import` (callgrind for instructions, paired runs for
// time); these tests must pass before and after a change.

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "common/retry.h"
#include "importers/plist/scan/layout_reader.h"
#include "importers/plist/scan/xml_tags.h"

using namespace plist_xml;

std::optional<library_layout> detect_library_layout(library_file& file) {
  block_reader in;
  in.source.file = &file;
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
      ++in.begin;
      continue;
    }
    const bool other_key_before = key_on_line;
    key_on_line = true;
    in.begin += 5;
    // The key's "</key>", then the next tag.
    bool broken = false;  // a line break since the key's "<key>"
    while (true) {
      if (!find_byte(in, '<', nullptr, &broken)) return ended();
      if (input_starts_with(in, "</key>")) break;
      ++in.begin;
    }
    in.begin += 6;
    if (!skip_blanks(in, &broken)) return ended();
    if (broken) key_on_line = false;
    if (input_byte(in) != '<') continue;
    block_reader_ensure(in, kLookAhead);
    std::size_t at = in.begin + 1;
    while (at < in.end && is_name_byte(in.block.get()[at])) ++at;
    const element kind = element_at(in.block.get() + in.begin + 1, in.end - in.begin - 1);
    if (kind < element::string) continue;  // not a scalar: passed over
    std::size_t after = at;
    while (after < in.end && (in.block.get()[after] == ' ' || in.block.get()[after] == '\t')) ++after;
    const bool scalar_tag =
        (after == at && after < in.end && in.block.get()[after] == '>') ||
        (after + 1 < in.end && in.block.get()[after] == '/' && in.block.get()[after + 1] == '>');
    if (!scalar_tag) continue;
    if (broken || other_key_before) return library_layout::other;
    // The rest of the key's line must hold no other "<key>".
    in.begin = at;
    while (true) {
      bool rest_broken = false;
      if (!find_byte(in, '<', nullptr, &rest_broken)) return ended();
      if (rest_broken) return library_layout::itunes;
      if (input_starts_with(in, "<key>")) return library_layout::other;
      ++in.begin;
    }
  }
}

bool library_ends_as_plist(library_file& file) {
  constexpr std::string_view kTail = "</plist>";
  std::string tail;  // the last bytes read that are not blanks, and those after them
  std::array<char, 4096> chunk;
  std::uint64_t end = file.size;
  while (end > 0 && tail.size() < kTail.size()) {
    const std::uint64_t start = end > chunk.size() ? end - chunk.size() : 0;
    const std::size_t size = static_cast<std::size_t>(end - start);
    const ssize_t n = library_file_read(file, chunk.data(), size, start);
    if (n != static_cast<ssize_t>(size)) {
      if (n >= 0) file.changed = true;  // shorter than when it was opened
      return false;
    }
    std::string_view read(chunk.data(), size);
    if (tail.empty()) {
      while (!read.empty() && is_blank(read.back())) read.remove_suffix(1);
    }
    tail.insert(0, read);
    end = start;
  }
  return std::string_view(tail).ends_with(kTail);
}

struct plist_layout {
  xml_reader reader;
  text_out out;  // laid-out text, handed on from `out_begin`
  std::size_t out_begin = 0;
  text_out held;  // the held text not in the spool file
  std::size_t held_run = 0;              // the held run being handed on
  std::uint64_t held_run_drained = 0;    // bytes of it handed on
  std::size_t held_begin = 0;            // bytes of `held` handed on
  std::uint64_t held_handed = 0;         // bytes of the held text handed on
  // The held items (xml_reader::held_compact) being laid out: the run, the items of it laid
  // out, where the next one's value is; and their lines not yet handed on.
  std::size_t items_run = 0;
  std::size_t items_done = 0;
  std::size_t items_value = 0;
  text_out staged;
  std::size_t staged_begin = 0;
  bool started = false;
  bool finished = false;
  bool malformed = false;
  bool failed = false;
};

void plist_layout_closer::operator()(plist_layout* layout) const { delete layout; }

plist_layout_ptr plist_layout_open(library_file& file, std::string spool_path) {
  plist_layout_ptr layout(new plist_layout);
  xml_reader& r = layout->reader;
  r.in.source.file = &file;
  r.main = r.out = r.sink = &layout->out;
  r.held = &layout->held;
  r.roles = true;
  r.spool_path = std::move(spool_path);
  return layout;
}

namespace {

// Lays out the next items of the held run that stands where the held text is handed on,
// up to a block of them.
void stage_items(plist_layout& layout) {
  const held_items& items = layout.reader.held_compact;
  const item_run& run = items.runs[layout.items_run];
  if (layout.items_done == 0) layout.items_value = run.first;
  layout.staged.size = 0;
  layout.staged_begin = 0;
  while (layout.items_done < run.count && layout.staged.size < (1 << 16)) {
    const std::size_t size = static_cast<unsigned char>(items.values[layout.items_value]);
    put_usual_item(layout.staged, run.indent,
                   std::string_view(items.values).substr(layout.items_value + 1, size));
    layout.items_value += 1 + size;
    ++layout.items_done;
  }
  if (layout.items_done == run.count) {
    ++layout.items_run;
    layout.items_done = 0;
  }
}

// Hands on the next bytes of the held text, at most `room`, at `into`: its runs in the spool
// file, then what memory holds, with the held items laid out where they stand. Returns how
// many, 0 once it is all handed on, -1 when the file can not be read.
ssize_t drain_held(plist_layout& layout, char* into, std::size_t room) {
  const xml_reader& r = layout.reader;
  const std::vector<item_run>& runs = r.held_compact.runs;
  if (layout.staged_begin == layout.staged.size && layout.items_run < runs.size() &&
      runs[layout.items_run].at == layout.held_handed) {
    stage_items(layout);
  }
  if (layout.staged_begin < layout.staged.size) {
    const std::size_t left = layout.staged.size - layout.staged_begin;
    const std::size_t size = left < room ? left : room;
    std::memcpy(into, layout.staged.data.get() + layout.staged_begin, size);
    layout.staged_begin += size;
    return static_cast<ssize_t>(size);
  }
  // No text past the place of the next run of items.
  if (layout.items_run < runs.size()) {
    const std::uint64_t before = runs[layout.items_run].at - layout.held_handed;
    if (before < room) room = static_cast<std::size_t>(before);
  }
  while (layout.held_run < r.held_runs.size()) {
    const spool_range& run = r.held_runs[layout.held_run];
    const std::uint64_t left = run.size - layout.held_run_drained;
    if (left == 0) {
      ++layout.held_run;
      layout.held_run_drained = 0;
      continue;
    }
    const std::size_t size = left < room ? static_cast<std::size_t>(left) : room;
    const ssize_t n = retry_on_eintr([&] {
      return pread(r.spool.fd.fd, into, size, static_cast<off_t>(run.offset + layout.held_run_drained));
    });
    if (n <= 0) {
      if (n < 0) r.in.source.file->error = errno;  // the run's failure line gives the reason
      return -1;
    }
    layout.held_run_drained += static_cast<std::uint64_t>(n);
    layout.held_handed += static_cast<std::uint64_t>(n);
    return n;
  }
  const std::size_t left = layout.held.size - layout.held_begin;
  const std::size_t size = left < room ? left : room;
  if (size > 0) std::memcpy(into, layout.held.data.get() + layout.held_begin, size);
  layout.held_begin += size;
  layout.held_handed += size;
  return static_cast<ssize_t>(size);
}

// Lays out more of the library, one step of its reading; false when it fails (and says how).
bool lay_out_step(plist_layout& layout) {
  const step_result step = read_step(layout.reader);
  if (step == step_result::end) layout.finished = true;
  if (step != step_result::malformed) return true;
  if (layout.reader.in.failed) {
    layout.failed = true;
  } else {
    layout.malformed = true;
  }
  return false;
}

// The held text is all handed on: what held it goes.
void end_held(plist_layout& layout) {
  xml_reader& r = layout.reader;
  r.held_due = false;
  layout.held = text_out{};
  r.held_runs.clear();
  r.held_compact = held_items{};
  layout.staged = text_out{};
  r.spool = spool_file{};
}

// Whether the layout may lay out more: false once it has failed; at the start, passes over a
// byte-order mark.
bool layout_ready(plist_layout& layout) {
  if (layout.failed || layout.malformed) return false;
  if (!layout.started) {
    layout.started = true;
    skip_byte_order_mark(layout.reader.in);
  }
  return true;
}

// Room left in a block traded in for the text of one more step, which is at most a few KiB
// but for a dictionary of many or long entries (the area grows for such a one).
constexpr std::size_t kStepRoom = 1 << 16;

}  // namespace

ssize_t plist_layout_swap_in(plist_layout& layout, padded_block& block, std::size_t begin,
                             std::size_t end) {
  if (!layout_ready(layout)) return -1;
  text_out& out = layout.out;  // empty between the trades
  const std::size_t unread = end - begin;
  std::memcpy(text_room(out, unread + kLibraryBlockSize + kStepRoom),
              block.get() + begin, unread);
  out.size = unread;
  const std::size_t target = out.capacity > kStepRoom ? out.capacity - kStepRoom : out.capacity;
  while (out.size < target && !layout.finished) {
    if (layout.reader.held_due) {
      // The held text follows everything laid out before it.
      const std::size_t room = target - out.size;
      const ssize_t n = drain_held(layout, text_room(out, room), room);
      if (n < 0) {
        layout.failed = true;
        return -1;
      }
      out.size += static_cast<std::size_t>(n);
      if (n == 0) end_held(layout);
      continue;
    }
    if (!lay_out_step(layout)) return -1;
  }
  // The area holds its capacity and kScanPadding bytes past it, as a block does.
  std::swap(out.data, block.bytes);
  const std::size_t size = out.size;
  out.capacity = std::exchange(block.size, out.capacity);
  out.size = 0;
  return static_cast<ssize_t>(size);
}

ssize_t plist_layout_read(plist_layout& layout, char* into, std::size_t room) {
  if (!layout_ready(layout)) return -1;
  xml_reader& r = layout.reader;
  text_out& out = layout.out;
  while (out.size - layout.out_begin < room && !layout.finished) {
    if (r.held_due) {
      // Everything laid out before the held text is handed on first.
      if (out.size > layout.out_begin) break;
      const ssize_t n = drain_held(layout, into, room);
      if (n != 0) {
        if (n < 0) layout.failed = true;
        return n;
      }
      end_held(layout);
      continue;
    }
    if (!lay_out_step(layout)) return -1;
  }
  const std::size_t left = out.size - layout.out_begin;
  const std::size_t size = left < room ? left : room;
  if (size > 0) std::memcpy(into, out.data.get() + layout.out_begin, size);
  layout.out_begin += size;
  // The text is handed on from a cursor; its rest moves to the front only once what was
  // handed on is at least as large, so that no byte moves more than once or twice.
  const std::size_t rest = out.size - layout.out_begin;
  if (rest == 0) {
    out.size = layout.out_begin = 0;
  } else if (layout.out_begin >= rest) {
    std::memcpy(out.data.get(), out.data.get() + layout.out_begin, rest);
    out.size = rest;
    layout.out_begin = 0;
  }
  return static_cast<ssize_t>(size);
}

bool plist_layout_malformed(const plist_layout& layout) { return layout.malformed; }

bool plist_layout_met_tracks_key(const plist_layout& layout) {
  return layout.reader.met_tracks_key;
}
