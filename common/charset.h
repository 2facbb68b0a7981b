#pragma once

// Character-set conversions between Latin-1 (one byte per character, code points 0 to 255),
// UTF-8 and UCS-2 (16-bit units in the machine's byte order, ended by a zero unit; every
// unit is one character, surrogates included), the append of converted text to a strbuf,
// the high-byte test, and the folding of accented Latin-1 letters to ASCII capitals.
//
// UTF-8 bytes are classed by their bit pattern alone, with no check for overlong forms:
// 0x00-0x7F single bytes; 0xC0-0xDF, 0xE0-0xEF, 0xF0-0xF7, 0xF8-0xFB and 0xFC-0xFD leads of
// 2- to 6-byte sequences; 0x80-0xBF continuation bytes; 0xFE and 0xFF no lead at all. The
// two-byte form of a Latin-1 byte b of 0x80-0xFF is its UTF-8 encoding: 0xC2 b below 0xC0,
// 0xC3 (b - 0x40) from 0xC0 on. Malformed UTF-8 is never an error, and no operation reads
// past the terminating zero byte of its input, whatever sequence the text ends with.
// Returned texts belong to the caller; none stands for a null result.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "common/strbuf.h"

struct ucs2_deleter {
  void operator()(std::uint16_t* text) const { std::free(text); }
};
// A UCS-2 text owned by the caller.
using ucs2_ptr = std::unique_ptr<std::uint16_t[], ucs2_deleter>;

// Returns the UTF-8 copy of the Latin-1 `text`: bytes below 0x80 as they are, every other
// byte in its two-byte form. None for a null or an empty text.
std::optional<std::string> latin1_to_utf8(const char* text);

// Returns a copy of `text` that keeps every complete UTF-8 sequence (a lead byte followed by
// all the continuation bytes it announces) and puts every other byte of 0x80-0xFF (a lead of
// a sequence cut short, a stray continuation byte, 0xFE, 0xFF) in its two-byte form, the
// bytes after it examined afresh. None for a null text.
std::optional<std::string> utf8_repair(const char* text);

// Returns the Latin-1 form of the UTF-8 `text`, none for a null text. ASCII is copied;
// 0xC2 x gives x and 0xC3 x gives x + 0x40 modulo 256, whatever x is (a zero byte so made
// ends the result); a lead of a 3- to 6-byte sequence gives "?" and passes over, unexamined,
// the bytes it announces; every other byte is dropped, so a two-byte character outside
// Latin-1 vanishes. A 0xC2 or 0xC3 that ends the text gives nothing.
std::optional<std::string> utf8_to_latin1(const char* text);

// Appends `text` (null for none), converted, and returns the buffer: with a non-zero
// `to_utf8` converted as by utf8_repair, with zero as by utf8_to_latin1. A null buffer is
// replaced, and the converted text appended, exactly as by strbuf_append. A given buffer
// keeps a reserve of twice the converted length n: it grows before the append when
// length + 2n exceeds capacity - 1, or when it has no data area, to twice its capacity, or
// to length + 2n + 1 when length + n + 1 exceeds twice the capacity. A buffer without a data
// area receives the converted text as its whole content. A buffer that cannot grow, or a
// null text, leaves the given buffer unchanged.
strbuf_ptr strbuf_append_converted(strbuf_ptr buffer, const char* text, int to_utf8);

// Returns the number of units before the first zero unit; 0 for null.
std::size_t ucs2_length(const std::uint16_t* text);

// Returns the UTF-8 encoding of the UCS-2 `text` (not null): one byte for a unit below 0x80,
// two for a unit below 0x800, three for every other unit.
std::optional<std::string> ucs2_to_utf8(const std::uint16_t* text);

// Returns the UCS-2 form of the UTF-8 `text` (not null), or null when storage runs out. The
// text divides into characters by their first byte alone: 0x00-0x7F is a character of one
// byte, 0xE0-0xFF begins one of three bytes, 0x80-0xDF one of two. The bytes after the
// first are taken whatever they are and give their low six bits, so a 4- to 6-byte sequence
// reads as a three-byte character and what follows it as two-byte ones. A character cut
// short by the end of the text gives no unit.
ucs2_ptr utf8_to_ucs2(const char* text);

// Returns 1 when the high bytes of `text` pass this program's test, else 0 (0 for a null or
// empty text). plistfeed: 1 as soon as a byte of 0x81-0x9F is met, otherwise 1 when the bytes
// above 0x80 are more than half the length, rounded down. plistfeed-base: 1 when there is a
// byte above 0x80 and their count less one is more than half the length, rounded down.
int text_high_byte_check(const char* text);

// Returns the ASCII capital that the accent folding table gives for the Latin-1 character
// `latin1` (Å and å give Z, the signs × and ÷ give O), or 0 where it gives none: Ð, Ý, Þ, ß,
// ð and everything outside 0xC0-0xFC.
unsigned char accent_fold_table(unsigned char latin1);

// Folds the character of the bytes `first` and `second`: when `first` is 0xC2 or 0xC3,
// returns the table's letter for `second` (after 0xC2) or `second` + 0x40 modulo 256 (after
// 0xC3). Returns `first` itself when it is neither, or when the table gives no letter.
unsigned char accent_fold_letter(unsigned char first, unsigned char second);
