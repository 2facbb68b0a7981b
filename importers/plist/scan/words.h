#pragma once

// Eight bytes at a time: the word tricks that every processor's searches take, whatever its
// byte order (a word's lowest byte is always the first in memory).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;  // 1 in every byte

// The eight bytes at `at` as a little-endian word, whatever the processor's byte order: the
// byte at `at` is the word's lowest.
inline std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The high bit of every byte of `word` that is `byte`. The lowest flag is exact; flags above
// it may be false, also in the union of the flags of several bytes. (A borrow runs upward
// from the lowest byte that is `byte`; see "Determine if a word has a byte equal to n" in
// Sean Eron Anderson's Bit Twiddling Hacks.)
//
//   word ^ bytes of `byte`:  .. 41 00 63 ..      a 00 where `byte` is
//   - kEveryByte:            .. 40 ff 62 ..      the 00 borrows and turns ff
//   & ~x & highs:            .. 00 80 00 ..
inline std::uint64_t byte_flags(std::uint64_t word, char byte) {
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  const std::uint64_t x = word ^ (kEveryByte * static_cast<unsigned char>(byte));
  return (x - kEveryByte) & ~x & kHighs;
}

// The offset in its word of the lowest byte flagged in `flags` (not 0).
inline std::size_t lowest_flag(std::uint64_t flags) {
  return static_cast<std::size_t>(__builtin_ctzll(flags)) >> 3;
}

// The high bit of every byte of `word` that is `byte`, and of no other: exact in every byte,
// since the low seven bits of each byte are added apart from its high bit, so no carry
// crosses into the next byte.
inline std::uint64_t exact_byte_flags(std::uint64_t word, char byte) {
  constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t x = word ^ (kEveryByte * static_cast<unsigned char>(byte));
  return ~(((x & kLows) + kLows) | x) & ~kLows;
}

// The flags of exact_byte_flags as eight bits, the lowest byte's lowest: the multiplication
// gathers bit 7 of byte i (moved to bit 8i) into bit 56 + i.
inline std::uint32_t flag_bits(std::uint64_t flags) {
  return static_cast<std::uint32_t>(((flags >> 7) * 0x0102040810204080ull) >> 56);
}
