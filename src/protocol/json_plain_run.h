#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltrano::json {

// Lengths of the leading run of bytes that a JSON string holds as they are, looked at sixteen at
// a time where the processor has SSE2 (every x86-64 one), else eight at a time: the Base64 text
// of a whole document passes through these, in and out.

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

template <bool kAsciiOnly>
std::size_t plain_run(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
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
