#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELTRANO_PLAIN_RUN_AVX2 1
#endif

namespace veltrano::json {

// Lengths of the leading run of bytes that a JSON string holds as they are, looked at 64 at a
// time where the processor has AVX2 (checked at run time), sixteen at a time with SSE2 (every
// x86-64 one), else eight at a time: the Base64 text of a whole document passes through these,
// in and out.

namespace plain_run_detail {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Nonzero exactly when some byte of `word` is below `n` (n at most 128).
constexpr std::uint64_t has_byte_below(std::uint64_t word, std::uint8_t n) {
  return (word - kOnes * n) & ~word & kHighBits;
}

constexpr std::uint64_t has_byte(std::uint64_t word, std::uint8_t value) {
  return has_byte_below(word ^ (kOnes * value), 1);
}

constexpr bool is_plain(std::uint8_t byte) { return byte >= 0x20 && byte != '"' && byte != '\\'; }

#if defined(VELTRANO_PLAIN_RUN_AVX2)
// One bit for each of the 32 bytes at `data` that stops a run.
template <bool kAsciiOnly>
__attribute__((target("avx2"))) std::uint32_t stop_mask_avx2(const std::uint8_t* data) {
  const __m256i last_control = _mm256_set1_epi8(0x1F);
  const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
  const __m256i control = _mm256_cmpeq_epi8(_mm256_max_epu8(chunk, last_control), last_control);
  __m256i stop = _mm256_or_si256(control, _mm256_or_si256(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('"')),
                                                          _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('\\'))));
  if (kAsciiOnly) stop = _mm256_or_si256(stop, chunk);  // the high bits
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(stop));
}

// 64 bytes a step; returns where the first stopper is, or the bytes looked at (a multiple of
// 64) when none was found in them.
template <bool kAsciiOnly>
__attribute__((target("avx2"))) std::size_t plain_run_avx2(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  for (; size - at >= 64; at += 64) {
    const std::uint32_t low = stop_mask_avx2<kAsciiOnly>(data + at);
    const std::uint32_t high = stop_mask_avx2<kAsciiOnly>(data + at + 32);
    if ((low | high) != 0) {
      const std::uint64_t mask = (std::uint64_t{high} << 32) | low;
      return at + static_cast<std::size_t>(std::countr_zero(mask));
    }
  }
  return at;
}

inline bool has_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}
#endif

template <bool kAsciiOnly>
std::size_t plain_run(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
#if defined(VELTRANO_PLAIN_RUN_AVX2)
  // Long runs (the Base64 of a document) only: short strings are not worth the check.
  if (size >= 256 && has_avx2()) {
    at = plain_run_avx2<kAsciiOnly>(data, size);
    if (size - at >= 64) return at;
  }
#endif
#if defined(__SSE2__)
  const __m128i last_control = _mm_set1_epi8(0x1F);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; size - at >= 16; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    // A byte is a control byte when the unsigned maximum with 0x1F leaves 0x1F.
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(chunk, last_control), last_control);
    const __m128i stop =
        _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (kAsciiOnly) mask |= static_cast<unsigned>(_mm_movemask_epi8(chunk));  // the high bits
    if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  for (; size - at >= 8; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + at, 8);
    std::uint64_t stop = has_byte_below(word, 0x20) | has_byte(word, '"') | has_byte(word, '\\');
    if (kAsciiOnly) stop |= word & kHighBits;
    if (stop != 0) break;
  }
  while (at < size && is_plain(data[at]) && (!kAsciiOnly || data[at] < 0x80)) ++at;
  return at;
}

}  // namespace plain_run_detail

// Bytes before the first quotation mark, backslash or control byte.
inline std::size_t plain_run(const std::uint8_t* data, std::size_t size) {
  return plain_run_detail::plain_run<false>(data, size);
}

// The same, stopping also at the first byte above 0x7F.
inline std::size_t plain_ascii_run(const std::uint8_t* data, std::size_t size) {
  return plain_run_detail::plain_run<true>(data, size);
}

}  // namespace veltrano::json
