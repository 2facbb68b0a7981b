#pragma once

// Hot file: the scanner's read-past bound. Bench: `bench_import`; tests that must pass before
// and after a change: plist_importer_plistfeed_test (ByteSearch, LineReader, FindPieceKey,
// ReadKeyedPiece, DecodeInto), replay_scanner_diff and replay_value_plistfeed.
//
// The one padding of the scanner: every area that its searches, key tests and decoders read
// (the line reader's block, the laid-out reader's block, a piece, a value of the property
// list) has this many readable bytes past its last byte, and every area that they write (the
// property list's values, the laid-out text) this many writable ones, so that they take a
// word, a vector register or a short text at once without stopping short of the end. Each
// consumer asserts that its own need fits it.

#include <cstddef>

inline constexpr std::size_t kScanPadding = 32;
