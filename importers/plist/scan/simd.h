#pragma once

// Hot file: every processor-specific kernel of the scanner. Bench: `bench_import`; tests
// that must pass before and after a change: ByteSearch.* (byte_search_test.cc), DecodeInto.*,
// LineReader.*, ReadKeyedPiece.*, replay_scanner_diff, replay_value_plistfeed; and the whole
// suite in the portable build (UPNP_PORTABLE_SCAN=ON) and on the cross stage's processors.
//
// The scanner's kernels, each in its portable form (words of eight bytes, on any processor)
// beside its SSE2 and AVX2 forms. This is the one file that asks which processor it is built
// for: the choice is made here, once, at build time for SSE2 (every x86-64 has it) and as
// the program starts for AVX2. A build with UPNP_SCAN_PORTABLE (CMake's UPNP_PORTABLE_SCAN)
// takes the portable kernels on every processor. Every kernel exists on every processor, so
// that the tests compare each with the portable one wherever they run; where a vector form
// is not built, it is the portable form.
//
// A kernel may read past the bytes it is given, as far as its step: kScanPadding bounds it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "importers/plist/scan/padding.h"
#include "importers/plist/scan/words.h"

#if !defined(UPNP_SCAN_PORTABLE) && defined(__SSE2__)
#include <emmintrin.h>
#define UPNP_SCAN_SSE2 1
#else
#define UPNP_SCAN_SSE2 0
#endif
#if !defined(UPNP_SCAN_PORTABLE) && defined(__x86_64__)
#include <immintrin.h>
#define UPNP_SCAN_AVX2 1
#else
#define UPNP_SCAN_AVX2 0
#endif

namespace simd {

// Whether the SSE2 kernels are built (and so taken), and whether the AVX2 ones are built
// (they are taken where the processor has AVX2).
inline constexpr bool kSse2 = UPNP_SCAN_SSE2 != 0;
inline constexpr bool kAvx2Built = UPNP_SCAN_AVX2 != 0;

// Whether the processor running the program has AVX2 and the AVX2 kernels are built, asked
// once as the program starts (hence the processor check made first, before any other
// initialisation).
inline bool processor_has_avx2() {
#if UPNP_SCAN_AVX2
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}
inline const bool kHasAvx2 = processor_has_avx2();

// ---------------------------------------------------------------------------------------
// The offset of the first `byte` among the `size` bytes at `at`, or `size` when there is
// none. Reads up to a step past the bytes.

inline std::size_t byte_offset_portable(const char* at, std::size_t size, char byte) {
  for (std::size_t i = 0; i < size; i += 8) {
    if (const std::uint64_t found = byte_flags(load_word(at + i), byte)) {
      const std::size_t offset = i + lowest_flag(found);
      return offset < size ? offset : size;
    }
  }
  return size;
}

// 16 or 32 bytes (`kStep`) a step: lines of a library take one or two steps of 32, their
// keys and values one of 16.
template <std::size_t kStep>
inline std::size_t byte_offset_sse2(const char* at, std::size_t size, char byte) {
  static_assert(kStep == 16 || kStep == 32);
  static_assert(kStep <= kScanPadding, "a step reads past the bytes searched");
#if UPNP_SCAN_SSE2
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

template <std::size_t kStep = 16>
inline std::size_t byte_offset(const char* at, std::size_t size, char byte) {
  if constexpr (kSse2) return byte_offset_sse2<kStep>(at, size, byte);
  return byte_offset_portable(at, size, byte);
}

// ---------------------------------------------------------------------------------------
// Where the newlines and the "<" lie among 64 bytes of a line: bit i stands for the byte i.

struct line_marks {
  std::uint64_t newlines = 0;
  std::uint64_t opens = 0;
};

inline line_marks line_marks_portable(const char* at) {
  line_marks marks;
  for (std::size_t i = 0; i < 64; i += 8) {
    const std::uint64_t word = load_word(at + i);
    marks.newlines |= static_cast<std::uint64_t>(flag_bits(exact_byte_flags(word, '\n'))) << i;
    marks.opens |= static_cast<std::uint64_t>(flag_bits(exact_byte_flags(word, '<'))) << i;
  }
  return marks;
}

inline line_marks line_marks_sse2(const char* at) {
#if UPNP_SCAN_SSE2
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

#if UPNP_SCAN_AVX2
// 32 bytes at a time. Not inlined: the callers are built for every x86-64 processor.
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
#else
inline line_marks line_marks_avx2(const char* at) { return line_marks_portable(at); }
#endif

// The marks by the widest kernel that the processor has.
inline line_marks line_marks_of_line(const char* at) {
  if (kHasAvx2) return line_marks_avx2(at);
  if constexpr (kSse2) return line_marks_sse2(at);
  return line_marks_portable(at);
}

// ---------------------------------------------------------------------------------------
// Where two bytes lie among the 64 bytes at `at`: bit i of `first` stands for the byte i
// when it is `a`, of `second` when it is `b`.

struct byte_pair_marks {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

inline byte_pair_marks byte_pair_marks_portable(const char* at, char a, char b) {
  byte_pair_marks marks;
  for (std::size_t i = 0; i < 64; i += 8) {
    const std::uint64_t word = load_word(at + i);
    marks.first |= static_cast<std::uint64_t>(flag_bits(exact_byte_flags(word, a))) << i;
    marks.second |= static_cast<std::uint64_t>(flag_bits(exact_byte_flags(word, b))) << i;
  }
  return marks;
}

inline byte_pair_marks byte_pair_marks_sse2(const char* at, char a, char b) {
#if UPNP_SCAN_SSE2
  byte_pair_marks marks;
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
  return marks;
#else
  return byte_pair_marks_portable(at, a, b);
#endif
}

inline byte_pair_marks byte_pair_marks_of(const char* at, char a, char b) {
  if constexpr (kSse2) return byte_pair_marks_sse2(at, a, b);
  return byte_pair_marks_portable(at, a, b);
}

// ---------------------------------------------------------------------------------------
// Where the "<" and the blanks (space, tab, CR, LF) lie among 64 bytes of XML: bit i stands
// for the byte i.

struct tag_marks {
  std::uint64_t opens = 0;
  std::uint64_t blanks = 0;
};

inline tag_marks tag_marks_portable(const char* at) {
  tag_marks marks;
  for (std::size_t i = 0; i < 64; i += 8) {
    const std::uint64_t word = load_word(at + i);
    const std::uint64_t blanks = exact_byte_flags(word, ' ') | exact_byte_flags(word, '\t') |
                                 exact_byte_flags(word, '\n') | exact_byte_flags(word, '\r');
    marks.opens |= static_cast<std::uint64_t>(flag_bits(exact_byte_flags(word, '<'))) << i;
    marks.blanks |= static_cast<std::uint64_t>(flag_bits(blanks)) << i;
  }
  return marks;
}

inline tag_marks tag_marks_sse2(const char* at) {
#if UPNP_SCAN_SSE2
  const __m128i open = _mm_set1_epi8('<');
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  tag_marks marks;
  for (std::size_t i = 0; i < 64; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
    const __m128i blanks =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, space), _mm_cmpeq_epi8(bytes, tab)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
    marks.opens |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                       _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, open))))
                   << i;
    marks.blanks |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(blanks)))
                    << i;
  }
  return marks;
#else
  return tag_marks_portable(at);
#endif
}

#if UPNP_SCAN_AVX2
// 32 bytes at a time, the blanks told by one look-up of the byte's low four bits: the blank
// with those bits (space, tab, LF, CR) or a byte with other low bits, so that only a blank
// equals its entry (a byte from 0x80 up looks up 0). Not inlined: the callers are built for
// every x86-64 processor.
[[gnu::target("avx2")]] [[gnu::noinline]] inline tag_marks tag_marks_avx2(const char* at) {
  const __m256i blanks_by_low_bits =
      _mm256_setr_epi8(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0,
                       ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0);
  const __m256i open = _mm256_set1_epi8('<');
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  const __m256i low_blanks = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(blanks_by_low_bits, low), low);
  const __m256i high_blanks =
      _mm256_cmpeq_epi8(_mm256_shuffle_epi8(blanks_by_low_bits, high), high);
  tag_marks marks;
  marks.opens =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, open))) |
      static_cast<std::uint64_t>(
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, open))))
          << 32;
  marks.blanks = static_cast<std::uint32_t>(_mm256_movemask_epi8(low_blanks)) |
                 static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high_blanks)))
                     << 32;
  return marks;
}
#else
inline tag_marks tag_marks_avx2(const char* at) { return tag_marks_portable(at); }
#endif

// The marks by the widest kernel that the processor has.
inline tag_marks tag_marks_of(const char* at) {
  if (kHasAvx2) return tag_marks_avx2(at);
  if constexpr (kSse2) return tag_marks_sse2(at);
  return tag_marks_portable(at);
}

// ---------------------------------------------------------------------------------------
// The decoder's steps of sixteen bytes (plist_value.cc), where SSE2 is built; the portable
// decoder takes words of eight instead.

// Bit i stands for the byte i of the 16 at `at` when it is "%" or "&", and, with
// `with_zero`, a zero byte.
inline unsigned escape_bits16(const char* at, bool with_zero) {
#if UPNP_SCAN_SSE2
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  __m128i special = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('%')),
                                 _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')));
  if (with_zero) special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
  return static_cast<unsigned>(_mm_movemask_epi8(special));
#else
  unsigned bits = 0;
  for (std::size_t i = 0; i < 16; i += 8) {
    const std::uint64_t word = load_word(at + i);
    std::uint64_t flags = exact_byte_flags(word, '%') | exact_byte_flags(word, '&');
    if (with_zero) flags |= exact_byte_flags(word, '\0');
    bits |= flag_bits(flags) << i;
  }
  return bits;
#endif
}

// Copies the 16 bytes at `at` to `out`.
inline void copy16(char* out, const char* at) {
#if UPNP_SCAN_SSE2
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
#else
  std::memcpy(out, at, 16);
#endif
}

// Both at once, the bytes read once: copies the 16 bytes at `at` to `out` and returns the bits
// of escape_bits16(at, true).
inline unsigned copy16_escape_bits(char* out, const char* at) {
#if UPNP_SCAN_SSE2
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  const __m128i special =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('%')),
                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&'))),
                   _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
  return static_cast<unsigned>(_mm_movemask_epi8(special));
#else
  copy16(out, at);
  return escape_bits16(at, true);
#endif
}

}  // namespace simd
