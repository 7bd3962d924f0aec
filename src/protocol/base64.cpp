#include "protocol/base64.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELTRANO_BASE64_AVX2 1
#endif

namespace veltrano {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPad = 0xFE;
constexpr std::uint8_t kPadByte = '=';

// Maps the 64 symbols to 0 through 63 and every other byte to a marker above that, which is what
// lets in_alphabet use a single comparison.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (std::uint8_t value = 0; value < 64; ++value) table[static_cast<std::uint8_t>(kAlphabet[value])] = value;
  table[kPadByte] = kPad;
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

bool in_alphabet(std::uint8_t c) { return kDecode[c] < 64; }

std::unexpected<std::string> invalid_symbol(std::uint8_t symbol, std::size_t offset) {
  return std::unexpected("Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".");
}

std::uint8_t byte_at(std::string_view text, std::size_t offset) { return static_cast<std::uint8_t>(text[offset]); }

#if defined(VELTRANO_BASE64_AVX2)

// 32 symbols to 24 bytes per step (the classification and packing of W. Muła and D. Lemire,
// "Faster Base64 Encoding and Decoding Using AVX2 Instructions"). Stops before the first block
// that holds anything but the 64 symbols, '=' included: the scalar loop takes over there, so
// that the errors and their offsets are the scalar loop's. Each store writes 32 bytes, the last
// 8 of them overwritten by the next step: the caller keeps 32 bytes of room after `written`.
// Returns how many symbols were decoded (a multiple of 32).
__attribute__((target("avx2"))) std::size_t decode_blocks_avx2(const std::uint8_t* text, std::size_t symbols,
                                                               std::uint8_t* out) {
  // The high and the low nibble of a valid symbol select bits that never meet; a '/' (0x2F)
  // shares its high nibble with '+' and is told apart by its own comparison.
  const __m256i lut_lo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                          0x1A, 0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11,
                                          0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                          0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08,
                                          0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What to add to a symbol, by its high nibble, to get its value ('/' at index 1).
  const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16,
                                            19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i slash = _mm256_set1_epi8(0x2F);
  // Four 6-bit values to 24 bits in each 32-bit lane, then the lanes' three bytes together.
  const __m256i merge_pairs = _mm256_set1_epi32(0x01400140);
  const __m256i merge_quads = _mm256_set1_epi32(0x00011000);
  const __m256i gather = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                                          5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  std::size_t at = 0;
  for (; symbols - at >= 32; at += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
    const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(block, 4), nibble);
    const __m256i lo_nibbles = _mm256_and_si256(block, nibble);
    const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
    const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
    if (!_mm256_testz_si256(lo, hi)) break;
    const __m256i roll =
        _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(_mm256_cmpeq_epi8(block, slash), hi_nibbles));
    const __m256i values = _mm256_add_epi8(block, roll);
    const __m256i pairs = _mm256_maddubs_epi16(values, merge_pairs);
    const __m256i quads = _mm256_madd_epi16(pairs, merge_quads);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, gather), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at / 4 * 3), bytes);
  }
  return at;
}

bool has_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

#endif

// Decodes `text` into `out`, which may be the text's own first byte or lie before it: each
// group of four symbols is read before its three bytes are written, and the bytes written never
// reach a symbol still to be read. `room` is how many bytes may be written at `out`, scratch
// included. Returns the number of bytes decoded.
std::expected<std::size_t, std::string> decode_over(std::string_view text, std::uint8_t* out,
                                                    std::size_t room, std::size_t base = 0) {
  const auto invalid_symbol = [base](std::uint8_t symbol, std::size_t offset) {
    return veltrano::invalid_symbol(symbol, base + offset);
  };
  const std::size_t n = text.size();
  std::size_t written = 0;
  if (n == 0) return written;
  const std::size_t remainder = n % 4;
  const std::size_t final_start = n - (remainder == 0 ? 4 : remainder);

  // The rules are checked in a fixed order; the first that applies is reported.
  if (remainder == 1) {
    const std::uint8_t last = byte_at(text, n - 1);
    if (last != kPadByte && !in_alphabet(last)) return invalid_symbol(last, n - 1);
  }

  std::size_t start = 0;
#if defined(VELTRANO_BASE64_AVX2)
  // The vector steps stop where their 32-byte stores would pass the room.
  if (has_avx2() && room >= 32) {
    const std::size_t symbols = std::min(final_start, (room - 32) / 3 * 4 + 32);
    start = decode_blocks_avx2(reinterpret_cast<const std::uint8_t*>(text.data()), symbols, out);
    written = start / 4 * 3;
  }
#else
  static_cast<void>(room);
#endif
  for (std::size_t at = start; at < final_start; at += 4) {
    const std::uint8_t a = kDecode[byte_at(text, at)];
    const std::uint8_t b = kDecode[byte_at(text, at + 1)];
    const std::uint8_t c = kDecode[byte_at(text, at + 2)];
    const std::uint8_t d = kDecode[byte_at(text, at + 3)];
    // Valid values are below 64; kInvalid and kPad both have the top bit set.
    if (((a | b | c | d) & 0x80) != 0) {
      std::size_t bad = at;
      while (in_alphabet(byte_at(text, bad))) ++bad;
      return invalid_symbol(byte_at(text, bad), bad);
    }
    const std::uint32_t bits = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    out[written] = static_cast<std::uint8_t>(bits >> 16);
    out[written + 1] = static_cast<std::uint8_t>(bits >> 8);
    out[written + 2] = static_cast<std::uint8_t>(bits);
    written += 3;
  }

  std::size_t symbols = 0;
  std::size_t first_pad = 0;
  bool padded = false;
  for (std::size_t at = final_start; at < n; ++at) {
    const std::uint8_t c = byte_at(text, at);
    if (c == kPadByte) {
      if (at - final_start < 2) return invalid_symbol(kPadByte, at);
      if (!padded) first_pad = at;
      padded = true;
    } else if (padded) {
      return invalid_symbol(kPadByte, first_pad);
    } else if (!in_alphabet(c)) {
      return invalid_symbol(c, at);
    } else {
      ++symbols;
    }
  }
  if (symbols == 1) return std::unexpected("Invalid input length: " + std::to_string(base + final_start + 1));
  if (n - final_start != 4) return std::unexpected(std::string("Invalid padding"));

  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) bits = (bits << 6) | kDecode[byte_at(text, final_start + i)];
  const std::size_t last = final_start + symbols - 1;
  const std::size_t decoded = symbols - 1;                    // 2 symbols give 1 byte, 3 give 2, 4 give 3
  const std::size_t spare_bits = symbols * 6 - decoded * 8;  // 4, 2 or 0
  if ((bits & ((1u << spare_bits) - 1)) != 0) {
    return std::unexpected("Invalid last symbol " + std::to_string(byte_at(text, last)) + ", offset " +
                           std::to_string(base + last) + ".");
  }
  bits >>= spare_bits;
  for (std::size_t i = decoded; i > 0; --i) out[written++] = static_cast<std::uint8_t>(bits >> (8 * (i - 1)));
  return written;
}

}  // namespace

std::expected<Bytes, std::string> base64_decode(std::string_view text, std::size_t spare_capacity) {
  // Four symbols give at most three bytes.
  const std::size_t most = text.size() / 4 * 3 + 3;
  Bytes buffer;
  buffer.reserve(most + spare_capacity);
  buffer.resize(most);
  const auto decoded = decode_over(text, buffer.data(), buffer.size());
  if (!decoded) return std::unexpected(decoded.error());
  buffer.resize(*decoded);
  return buffer;
}

std::expected<Bytes, std::string> base64_decode_in_place(Bytes buffer, std::size_t offset, std::size_t size,
                                                         std::size_t spare_capacity) {
  const std::string_view text(reinterpret_cast<const char*>(buffer.data()) + offset, size);
  const auto decoded = decode_over(text, buffer.data(), offset + size);
  if (!decoded) return std::unexpected(decoded.error());
  buffer.resize(*decoded);
  if (buffer.capacity() - buffer.size() < spare_capacity) buffer.reserve(buffer.size() + spare_capacity);
  return buffer;
}

std::size_t base64_symbol_run(const std::uint8_t* text, std::size_t size) {
  std::size_t run = 0;
  while (run < size && in_alphabet(text[run])) ++run;
  return run;
}

std::size_t base64_decode_groups(std::string_view groups, std::uint8_t* out) {
  // Whole groups of the 64 symbols: nothing can fail, and no final group needs its rules.
  const auto decoded = decode_over(groups, out, groups.size() / 4 * 3 + 32);
  return decoded ? *decoded : 0;
}

std::expected<void, std::string> base64_decode_rest(std::string_view rest, std::size_t decoded_symbols,
                                                    Bytes& bytes, std::size_t spare_capacity) {
  const std::size_t at = bytes.size();
  const std::size_t most = rest.size() / 4 * 3 + 3;
  if (bytes.capacity() - at < most + spare_capacity) bytes.reserve(at + most + spare_capacity);
  bytes.resize(at + most);
  const auto decoded = decode_over(rest, bytes.data() + at, most, decoded_symbols);
  if (!decoded) return std::unexpected(decoded.error());
  bytes.resize(at + *decoded);
  return {};
}

std::string base64_encode(ByteView bytes) {
  // The text starts out filled with '=', so padding is simply the positions that no symbol
  // overwrites.
  std::string text(base64_encoded_size(bytes.size()), '=');
  std::size_t in = 0;
  std::size_t out = 0;
  for (; bytes.size() - in >= 3; in += 3) {
    const std::uint32_t bits = (std::uint32_t{bytes[in]} << 16) | (std::uint32_t{bytes[in + 1]} << 8) | bytes[in + 2];
    text[out++] = kAlphabet[bits >> 18];
    text[out++] = kAlphabet[(bits >> 12) & 0x3F];
    text[out++] = kAlphabet[(bits >> 6) & 0x3F];
    text[out++] = kAlphabet[bits & 0x3F];
  }
  const std::size_t rest = bytes.size() - in;
  if (rest > 0) {
    // A missing second byte counts as zero bits. The single byte 0x41 gives 16 and 16, hence
    // "QQ=="; two remaining bytes give three symbols and one '='.
    const std::uint32_t bits = (std::uint32_t{bytes[in]} << 16) | (rest == 2 ? std::uint32_t{bytes[in + 1]} << 8 : 0);
    text[out++] = kAlphabet[bits >> 18];
    text[out++] = kAlphabet[(bits >> 12) & 0x3F];
    if (rest == 2) text[out] = kAlphabet[(bits >> 6) & 0x3F];
  }
  return text;
}

}  // namespace veltrano
