#pragma once

// Hot file: the reading of other writers' layouts (its budget: at most 1.5 times the time and
// the memory of the same library in iTunes' layout; `bench_import` prints both ratios).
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
//  - the bytes of keys and scalar values exactly as written, but a CDATA section inside one,
//    which is laid out as its text with "&", "<" and ">" written as "&amp;", "&lt;" and
//    "&gt;" (so the value decodes to the section's text), joined with the text around it;
//  - at the top level every entry in the file's order, but those keyed "Playlists", which
//    follow all the others (in their own order); in a track's dictionary "Track ID", then
//    "Track Type", then the rest; in a playlist's dictionary "Name", the rest, then "Folder",
//    then "Playlist Items";
//  - comments, processing instructions and the DOCTYPE left out, a byte-order mark passed
//    over, attributes ignored (but tags must be as XML writes them).
//
// The library is read once, from its start, and laid out as it is read: the checks of a
// well-formed property list and the laying out are one reading (layout_reader.h), which keeps
// its nesting on a stack of its own, not by recursion, and holds a track's or a playlist's
// dictionary at a time. The top-level Playlists entry, which comes before Tracks where the
// keys are sorted, is held (its usual items by their values, the rest of its text in a spool
// file in the output's temp folder) and handed on after the other entries.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "importers/plist/scan/block_reader.h"

enum class library_layout {
  itunes,  // a key and its scalar value on one line, as the scanner reads them
  other,   // any other layout: read through plist_layout
};

// Which layout `file` is in: the first "<key>…</key>" whose next tag, after spaces, tabs,
// CRs and LFs, is a scalar ("<string>", "<integer/>", "<true />" and the like) decides. The
// library is in iTunes' layout when that tag starts on the key's line and that line holds no
// other "<key>", or when no key has such a value (so any text that is no property list is read
// as iTunes' layout). Reads only as far as it must, from the file's start. None when the file
// cannot be read.
std::optional<library_layout> detect_library_layout(library_file& file);

// Whether the last bytes of `file` but spaces, tabs, CRs and LFs are "</plist>", read from
// the end it had when it was opened.
bool library_ends_as_plist(library_file& file);

// The laid-out text of a library, read a block at a time.
struct plist_layout;
struct plist_layout_closer {
  void operator()(plist_layout* layout) const;
};
using plist_layout_ptr = std::unique_ptr<plist_layout, plist_layout_closer>;

// Opens the laid-out text of `file`, read from its start (the file must outlive the reader).
// The top-level Playlists entries are laid out to a spool file made at `spool_path` (removed
// as soon as it is made) when that is given and can be written, else held in memory.
plist_layout_ptr plist_layout_open(library_file& file, std::string spool_path = {});
// Writes the next bytes of the laid-out text, at most `room`, at `into`. Returns how many, 0
// at the end of the text, -1 when the library cannot be read or is not well-formed.
ssize_t plist_layout_read(plist_layout& layout, char* into, std::size_t room);
// The same text, laid out straight into a block that is then read in place: lays out the
// next bytes into a block of the layout's own that begins with the bytes [begin, end) of
// `block`, and trades that block for `block`, as a block reader's `swap_in` does. Returns how
// many bytes `block` then holds (end - begin at the end of the text), -1 as plist_layout_read.
// A layout is read by the one function or by the other.
ssize_t plist_layout_swap_in(plist_layout& layout, padded_block& block, std::size_t begin,
                             std::size_t end);

// Whether the laying out stopped at what makes the library no well-formed property list:
// text other than spaces, tabs, CRs and LFs between elements; an element left open, closed
// twice or closed without opening; a key without a value or a value without a key in a
// dictionary; a key outside a dictionary; a tag not as XML writes it (an attribute not after
// a blank or not `name="value"` or `name='value'`, any other byte in a tag, blanks or
// anything else inside "<true>" or "<false>"); an element name other than plist, dict, array,
// key, string, integer, real, date, data, true and false (case-sensitive); markup inside a
// key or scalar value but a CDATA section; a CDATA section anywhere else, or one never
// closed; a DOCTYPE with an internal subset, or after the plist element
// opened; anything but blanks and comments after "</plist>".
bool plist_layout_malformed(const plist_layout& layout);

// Whether a key read so far is "Tracks": the laid-out text holds "<key>Tracks</key>".
bool plist_layout_met_tracks_key(const plist_layout& layout);
