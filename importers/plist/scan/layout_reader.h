#pragma once

// Hot file: the reader that lays out a library in another layout, element by element. Tests:
// PlistLayout.*, PlistfeedResavedLibrary.*, the layouts fixture cases, replay_scanner_diff.
// Bench: `bench_import` (callgrind for instructions, paired runs for time); these tests must
// pass before and after a change.
//
// It reads the library once, from its start, checks that it is a well-formed property list
// and writes each element's line as iTunes would have written it (plist_layout.h). Nesting is
// kept on a stack of its own, never by recursion. A track's or a playlist's dictionary is
// gathered in parts, to put its keys in order; the entries of the top-level dictionary keyed
// "Playlists" go to the `held` text, which follows every other entry: its usual items by
// their values, the rest as text in a spool file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/handles.h"
#include "importers/plist/scan/block_reader.h"
#include "importers/plist/scan/xml_tags.h"

namespace plist_xml {

// How the entries of a dictionary are laid out, by what the dictionary is.
enum class role : std::uint8_t {
  plain,      // as they stand
  top,        // the top-level dictionary: its Playlists entries come after the others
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
inline constexpr std::size_t kParts = 4;

// Where laid-out text that waits for its turn is written, so that it need not be held in
// memory: one file in the output's temp folder, removed as soon as it is made, to which runs
// of text are appended. One that can not be made or written is unusable, and the text stays
// in memory.
struct spool_file {
  unique_fd fd;
  std::uint64_t written = 0;  // bytes in the file
  bool unusable = false;
};

// A run of text in the spool file.
struct spool_range {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Playlist items of the usual shape (layout_reader.cc) held by their values alone, each as
// its size (a byte) and its bytes, and laid out when the held text is handed on. A run of
// them stands at `at` in the held text (or in a playlist's items part): before the byte that
// has that offset among all the text's bytes.
struct item_run {
  std::uint64_t at = 0;
  std::size_t indent = 0;   // of the item's "<dict>" line
  std::size_t first = 0;    // offset of its first value in `values`
  std::size_t count = 0;
};

struct held_items {
  std::vector<item_run> runs;
  std::string values;
};

// Text waiting for its turn is written to a spool file in runs of this size.
inline constexpr std::size_t kSpoolRun = 1 << 20;

// The reading of a library's elements, which checks that they form a well-formed property
// list and lays them out.
struct xml_reader {
  block_reader in;
  std::vector<frame> stack;
  bool root_seen = false;    // the plist element has opened
  bool root_done = false;    // ... and closed
  std::size_t root_values = 0;  // values begun in the plist element
  std::string key;           // the last key's bytes
  bool met_tracks_key = false;
  bool roles = false;  // dictionaries have roles: the top-level entries are put in order

  // The laid-out text goes to `sink`: `out`, but in a track's or a playlist's dictionary,
  // whose entries gather in `parts` until it closes. `out` is `main`, the text handed on in
  // order, but in a top-level entry keyed "Playlists", which goes to `held`.
  text_out* main = nullptr;
  text_out* held = nullptr;
  text_out* out = nullptr;
  text_out* sink = nullptr;
  std::array<text_out, kParts> parts;
  bool held_any = false;  // an entry went to `held`
  // The spool file, made at `spool_path` (none where it is empty). The held text is its runs
  // in `held_runs`, in order, then what `held` holds; the Playlist Items part of a held
  // playlist being read is its runs in `items_runs`, then what its part holds.
  std::string spool_path;
  spool_file spool;
  std::vector<spool_range> held_runs;
  std::vector<spool_range> items_runs;
  std::uint64_t items_spooled = 0;  // the bytes of `items_runs`
  // The usual items of the held text, and of the items part of a held playlist being read.
  held_items held_compact;
  held_items items_compact;
  // The top-level dictionary has closed, its close line written to `held`: the held text
  // comes next, before anything more is laid out.
  bool held_due = false;
};

enum class step_result { more, end, malformed };

// Writes the three lines of a playlist's usual item whose "<dict>" line has `indent` tabs
// and whose Track ID is `value`, as they are laid out.
void put_usual_item(text_out& to, std::size_t indent, std::string_view value);

// Reads the blanks and the one piece of markup that come next (a tag with the content of a
// key or scalar, a comment, a processing instruction or a DOCTYPE), and lays it out. Held
// text of a run's size or more goes to its spool file.
step_result read_step(xml_reader& r);

}  // namespace plist_xml
