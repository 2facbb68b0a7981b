#pragma once

// Finds a byte in a piece of the library file: the newline that ends it, the "<" of its next
// element. Lines are short, so the search is made in place, a word or a vector register at a
// time, rather than by a library call each time; it may read up to kSearchSlack bytes past
// the bytes searched.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

inline constexpr std::size_t kSearchSlack = 32;

// Eight bytes at a time: the words that every processor's searches take.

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
// it may be false, also in the union of the flags of several bytes.
inline std::uint64_t byte_flags(std::uint64_t word, char byte) {
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  const std::uint64_t x = word ^ (kEveryByte * static_cast<unsigned char>(byte));
  return (x - kEveryByte) & ~x & kHighs;
}

// The offset in its word of the lowest byte flagged in `flags` (not 0).
inline std::size_t lowest_flag(std::uint64_t flags) {
  return static_cast<std::size_t>(__builtin_ctzll(flags)) >> 3;
}

// The high bit of every byte of `word` that is `byte`, and of no other: exact in every byte.
inline std::uint64_t exact_byte_flags(std::uint64_t word, char byte) {
  constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t x = word ^ (kEveryByte * static_cast<unsigned char>(byte));
  return ~(((x & kLows) + kLows) | x) & ~kLows;
}

// The flags of exact_byte_flags as eight bits, the lowest byte's lowest.
inline std::uint32_t flag_bits(std::uint64_t flags) {
  return static_cast<std::uint32_t>(((flags >> 7) * 0x0102040810204080ull) >> 56);
}

// The offset of the first `byte` among the `size` bytes at `at`, or `size` when there is
// none: eight bytes at a time, on any processor.
inline std::size_t byte_offset_portable(const char* at, std::size_t size, char byte) {
  for (std::size_t i = 0; i < size; i += 8) {
    if (const std::uint64_t found = byte_flags(load_word(at + i), byte)) {
      const std::size_t offset = i + lowest_flag(found);
      return offset < size ? offset : size;
    }
  }
  return size;
}

// The same, 16 or 32 bytes (`kStep`) at a time where the processor has SSE2: lines of a
// library take one or two steps of 32, their keys and values one of 16.
template <std::size_t kStep = 16>
inline std::size_t byte_offset(const char* at, std::size_t size, char byte) {
  static_assert(kStep == 16 || kStep == 32);
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(byte);
  for (std::size_t i = 0; i < size; i += kStep) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
    unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, wanted)));
    if constexpr (kStep == 32) {
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i + 16));
      found |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, wanted))) << 16;
    }
    if (found != 0) {
      const std::size_t offset = i + static_cast<std::size_t>(__builtin_ctz(found));
      return offset < size ? offset : size;
    }
  }
  return size;
#else
  return byte_offset_portable(at, size, byte);
#endif
}

// Where the newlines and the "<" lie among 64 bytes of a line: bit i stands for the byte i.
struct line_marks {
  std::uint64_t newlines = 0;
  std::uint64_t opens = 0;
};

// The marks of the 64 bytes at `at`, a word at a time on any processor.
inline line_marks line_marks_portable(const char* at) {
  line_marks marks;
  for (std::size_t i = 0; i < 64; i += 8) {
    const std::uint64_t word = load_word(at + i);
    marks.newlines |= static_cast<std::uint64_t>(flag_bits(exact_byte_flags(word, '\n'))) << i;
    marks.opens |= static_cast<std::uint64_t>(flag_bits(exact_byte_flags(word, '<'))) << i;
  }
  return marks;
}

// The same, sixteen bytes at a time where the processor has SSE2.
inline line_marks line_marks_of(const char* at) {
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i open = _mm_set1_epi8('<');
  line_marks marks;
  for (std::size_t i = 0; i < 64; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
    marks.newlines |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                          _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline))))
                      << i;
    marks.opens |= static_cast<std::uint64_t>(
                       static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, open))))
                   << i;
  }
  return marks;
#else
  return line_marks_portable(at);
#endif
}

#if defined(__x86_64__)
// The same, 32 bytes at a time, for processors with AVX2: line_marks_of_line takes it where
// the processor has it. Not inlined: the callers are built for every processor.
[[gnu::target("avx2")]] [[gnu::noinline]] inline line_marks line_marks_avx2(const char* at) {
  const __m256i newline = _mm256_set1_epi8('\n');
  const __m256i open = _mm256_set1_epi8('<');
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  line_marks marks;
  marks.newlines =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, newline))) |
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, newline))))
          << 32;
  marks.opens =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, open))) |
      static_cast<std::uint64_t>(
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, open))))
          << 32;
  return marks;
}

// Whether the processor running the program has AVX2, asked once as the program starts
// (hence the processor check made first, before any other initialisation).
inline bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
inline const bool kHasAvx2 = processor_has_avx2();
#endif

// The marks of the 64 bytes at `at`, by the widest search that the processor has.
inline line_marks line_marks_of_line(const char* at) {
#if defined(__x86_64__)
  if (kHasAvx2) return line_marks_avx2(at);
#endif
  return line_marks_of(at);
}

// Where two bytes lie among the 64 bytes at `at`: bit i of `first` stands for the byte i
// when it is `a`, of `second` when it is `b`. Sixteen bytes at a time where the processor
// has SSE2, else eight.
struct byte_pair_marks {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

inline byte_pair_marks byte_pair_marks_of(const char* at, char a, char b) {
  byte_pair_marks marks;
#if defined(__SSE2__)
  const __m128i wanted_a = _mm_set1_epi8(a);
  const __m128i wanted_b = _mm_set1_epi8(b);
  for (std::size_t i = 0; i < 64; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
    marks.first |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                       _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted_a))))
                   << i;
    marks.second |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted_b))))
                    << i;
  }
#else
  for (std::size_t i = 0; i < 64; i += 8) {
    const std::uint64_t word = load_word(at + i);
    marks.first |= static_cast<std::uint64_t>(flag_bits(exact_byte_flags(word, a))) << i;
    marks.second |= static_cast<std::uint64_t>(flag_bits(exact_byte_flags(word, b))) << i;
  }
#endif
  return marks;
}
