#pragma once

// Hot file: the reading of other writers' layouts (its budget: at most 3 times the time and
// twice the memory of the same library in iTunes' layout; `bench_import` prints both ratios).
// Tests: LibraryLayout.*, PlistLayout.*, PlistfeedResavedLibrary.*, the layouts fixture cases,
// replay_scanner_diff. Bench: `bench_import` (callgrind for instructions, paired runs for
// time); these tests must pass before and after a change.
//
// Libraries saved by other property-list writers. iTunes writes a key and its scalar value on
// one line, one element a line, indented with tabs, the top-level keys in a fixed order; the
// scanner reads that layout. Other writers (scripts that fix paths, conversion tools, plist
// libraries of many languages) write the same property list in another layout: key and value
// on separate lines, other indents and line ends, no line breaks at all, keys sorted, "<true />"
// or "<dict/>". Such a library is read through a stage in front of the scanner that lays it
// out afresh, as iTunes would have written it, so the scanner keeps its one grammar of lines:
//
//  - one element a line, but a key and its scalar value share a line; a key whose value is
//    a dictionary or an array stands alone, followed by the container's lines; an empty
//    "<dict/>" or "<array/>" becomes an opening and a closing line;
//  - as many tabs as there are dict and array elements around a line, at most 8; every line
//    ends in LF;
//  - "<true/>" and "<false/>" however written; an empty scalar as "<string></string>";
//  - the bytes of keys and scalar values exactly as written;
//  - at the top level every other key in the file's order, then "Tracks", then "Playlists";
//    in a track's dictionary "Track ID", then "Track Type", then the rest; in a playlist's
//    dictionary "Name", the rest, then "Folder", then "Playlist Items";
//  - comments, processing instructions and the DOCTYPE left out, a byte-order mark passed
//    over, attributes ignored.
//
// The library is read twice: once to check that it is a well-formed property list and to
// find its top-level entries, then to lay it out, each moved top-level entry read again
// where it lies. Both readings keep their nesting on a stack of their own, not by
// recursion, and hold only a track's or a playlist's dictionary at a time.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

enum class library_layout {
  itunes,  // a key and its scalar value on one line, as the scanner reads them
  other,   // any other layout: read through plist_layout
};

// Which layout the library at `path` is in: the first "<key>…</key>" whose next tag, after
// spaces, tabs, CRs and LFs, is a scalar ("<string>", "<integer/>", "<true />" and the like)
// decides. The library is in iTunes' layout when that tag starts on the key's line and that
// line holds no other "<key>", or when no key has such a value (so any text that is no
// property list is read as iTunes' layout). Reads only as far as it must. None when the
// library cannot be opened or read.
std::optional<library_layout> detect_library_layout(const char* path);

// A top-level entry of the library: the offsets of its key's "<" and one past the end of its
// value.
struct layout_entry {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint8_t group = 0;  // 1 for the key "Tracks", 2 for "Playlists", else 0
};

// What the first reading of a library in another layout found.
struct layout_plan {
  bool read_failed = false;    // the library could not be opened or read
  bool ends_as_plist = false;  // its last bytes but spaces, tabs, CRs and LFs are "</plist>"
  // Its plist element holds one dictionary, whose entries (in `entries`, in file order)
  // are laid out every other entry first, then those of "Tracks", then of "Playlists";
  // otherwise the library is laid out as it stands.
  bool moves_top_entries = false;
  std::vector<layout_entry> entries;
};

// Reads the library at `path` a first time, for the tail and the bounds of its top-level
// entries, from its tags alone (see layout_plan). Whether it is well-formed is told by the
// laying out.
layout_plan plist_layout_plan(const char* path);

// The laid-out text of a library, read a block at a time.
struct plist_layout;
struct plist_layout_closer {
  void operator()(plist_layout* layout) const;
};
using plist_layout_ptr = std::unique_ptr<plist_layout, plist_layout_closer>;

// Opens the library at `path` to read its laid-out text, by the `plan` that its first
// reading made (the plan must outlive the reader). Null when it cannot be opened.
plist_layout_ptr plist_layout_open(const char* path, const layout_plan& plan);

// Writes the next bytes of the laid-out text, at most `room`, at `into`. Returns how many, 0
// at the end of the text, -1 when the library cannot be read or is not well-formed.
ssize_t plist_layout_read(plist_layout& layout, char* into, std::size_t room);

// Whether the laying out stopped at what makes the library no well-formed property list:
// text other than spaces, tabs, CRs and LFs between elements; an element left open, closed
// twice or closed without opening; a key without a value or a value without a key in a
// dictionary; a key outside a dictionary; an element name other than plist, dict, array,
// key, string, integer, real, date, data, true and false (case-sensitive); markup inside a
// key or scalar value; CDATA; a DOCTYPE with an internal subset, or after the plist element
// opened; anything but blanks and comments after "</plist>".
bool plist_layout_malformed(const plist_layout& layout);

// Whether a key read so far is "Tracks": the laid-out text holds "<key>Tracks</key>".
bool plist_layout_met_tracks_key(const plist_layout& layout);
