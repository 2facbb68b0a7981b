#pragma once

// Small text services of the runtime library: case-insensitive search and comparison,
// decimal and hexadecimal numbers to and from text, durations in milliseconds to and from
// clock text, and path and URL operations (base64 is in common/base64.h). All of them are pure computation on
// zero-terminated byte texts, except mkdir_parents, which creates directories. Case rules
// are those of ASCII: only the letters a to z and A to Z form pairs.
//
// Which program has which operation: the search, comparison, number and duration operations
// are in plistfeed and plistfeed-base (textutil_itunes.cc); title_from_path, url_query_value and
// path_join_sanitized are in every program (textutil.cc); mkdir_parents is in radiofeed only.
//
// Texts that an operation makes are returned as a std::string the caller owns; none stands
// for the null result.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Returns the position inside `text` of the first match of `needle`, ignoring ASCII case,
// or null when none matches or either is null. An empty needle gives null in plistfeed; in
// plistfeed-base it gives the start of the text, or null when the text is empty.
const char* str_find_nocase(const char* text, const char* needle);

// Compares two texts byte by byte ignoring ASCII case, with the first byte of the UTF-8
// form of an accented Latin-1 letter compared as its base letter (see accent_fold_letter);
// the second byte of the pair is compared as a byte of its own. Returns 1, 0 or -1; a null
// text sorts before any other text and equals null.
int str_compare_fold(const char* a, const char* b);

// Returns the duration `ms` as "H:MM:SS.mmm", or as "H:MM:SS" when its milliseconds field
// is 0; fields truncate toward zero, hours are not padded, and at most 14 characters are
// kept.
std::optional<std::string> duration_to_text(std::int32_t ms);

// Size of a buffer that takes the ms_to_hms text of any count, negative ones included.
inline constexpr std::size_t MS_TO_HMS_BUFFER_SIZE = 13;

// Writes the duration `ms` as "HH:MM:SS" (milliseconds dropped, hours take more digits
// above 99) into `buffer` of `size` bytes, cut to size - 1 characters and a zero byte.
// Returns the number of characters written; 0, writing nothing, for a null buffer or a size
// of 0.
int ms_to_hms(std::int32_t ms, char* buffer, std::size_t size);

// Returns the milliseconds of a clock text "H:M:S:ms": each field is a decimal number as
// strtol reads it, found after the first, second and third ":" of the text, and a missing
// field counts 0 (a "." separates nothing). The sum wraps around in 32 bits. 0 for null.
std::int32_t hms_to_ms(const char* text);

// Returns the decimal number at the start of `text`, after an optional "+" and then an
// optional "-" (in that order only, no white space skipped), wrapping around in 64 bits.
// 0 for null or a text without digits.
std::int64_t text_to_int64(const char* text);

// Writes `value` in decimal into `buffer` of `size` bytes, cut to size - 1 characters and a
// zero byte. Returns the length of the full text, also when it was cut; 0, writing nothing,
// for a null buffer or a size of 0.
int int64_to_text(std::int64_t value, char* buffer, std::size_t size);

// Returns the value 0 to 15 of a hexadecimal digit of either case, 0 for any other byte.
int hex_digit_value(unsigned char byte);

// Returns the hexadecimal number in at most `count` bytes at the start of `text`, read up
// to the first byte that is not a digit and wrapping around in 64 bits. 0 for no digit or
// a null text.
std::uint64_t hex_to_uint64(const char* text, std::size_t count);

// Returns the hexadecimal number in at most 8 bytes at the start of `text`, as
// hex_to_uint64 reads it.
std::uint32_t hex8_to_uint32(const char* text);

// Writes `value` as 8 lower-case hexadecimal digits padded with zeros, and a zero byte,
// into `buffer`. Returns 8.
int uint32_to_hex8(std::uint32_t value, char (&buffer)[9]);

// Returns the file name of `path` (after its last "/" or "\") without its last "." and
// what follows, or "No Title" when that leaves nothing. None for null.
std::optional<std::string> title_from_path(const char* path);

// Returns the value of the query parameter `name` in `url`: the rest after "name=" of the
// first segment (the URL divided at every "?" and "&") that begins with it, exactly as it
// stands. None when no segment matches, or for a null URL or name.
std::optional<std::string> url_query_value(const char* url, const char* name);

// Returns `directory`, a "/" unless it already ends with "/" or "\", and `name` with every
// character a file name must not hold replaced by "_": / \ : ? " < > and the vertical bar
// in every program, "&" too in radiofeed, and every byte from 0x80 up in plistfeed and
// radiofeed. A name that is exactly "." or ".." has its dots replaced too, so the result
// always names an entry inside the directory. None when either is null or empty.
std::optional<std::string> path_join_sanitized(const char* directory, const char* name);

// Creates, in order from the start, the directory named by the text before every "/" of
// `path` except a leading one, with mode 0777 before the file mode mask; the part after the
// last "/" is taken to be a file name. A directory that exists or cannot be made does not
// stop the walk. Nothing for null.
void mkdir_parents(const char* path);
