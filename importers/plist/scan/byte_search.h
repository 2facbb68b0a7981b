#pragma once

// Hot file: the byte searches of the scanner. Bench: `bench_import`; tests that must pass
// before and after a change: ByteSearch.* (byte_search_test.cc), LineReader.*,
// ReadKeyedPiece.*, replay_scanner_diff.
//
// Finds a byte in a piece of the library file: the newline that ends it, the "<" of its next
// element. Lines are short, so the search is made in place, a word or a vector register at a
// time, rather than by a library call each time; it may read up to kScanPadding bytes past
// the bytes searched. The kernels, for every processor, are in simd.h; the word tricks in
// words.h.

#include "importers/plist/scan/padding.h"
#include "importers/plist/scan/simd.h"
#include "importers/plist/scan/words.h"

using simd::byte_offset;
using simd::byte_pair_marks;
using simd::byte_pair_marks_of;
using simd::line_marks;
using simd::line_marks_of_line;
using simd::tag_marks;
using simd::tag_marks_of;
