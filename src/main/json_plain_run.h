#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace veltrano::json {

// Lengths of the leading run of bytes that a JSON string holds as they are, looked at eight at a
// time: the Base64 text of a whole document passes through these, in and out.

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
