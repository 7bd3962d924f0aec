/*
 * Converts bytes to padded Base64 and back, refusing any text that the encoder would not produce.
 * Both decoding functions share decode_over: one writes to a new buffer, the other over the buffer
 * that holds the text. Complete groups go through a lookup table, and the last group is handled
 * apart because padding may appear only there. Errors are strings that mostly name a symbol's byte
 * value and its offset. Callers can ask for spare capacity behind the result, to append without
 * another allocation.
 */
#include "protocol/base64.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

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

// Decodes `text` into `out`, which may be the text's own first byte or lie before it: each
// group of four symbols is read before its three bytes are written, and the bytes written never
// reach a symbol still to be read. Returns the number of bytes written.
std::expected<std::size_t, std::string> decode_over(std::string_view text, std::uint8_t* out) {
  const std::size_t n = text.size();
  std::size_t written = 0;
  if (n == 0) return written;
  const std::size_t remainder = n % 4;
  // The last group is held back even when it is complete, since it may contain padding: lengths 6
  // and 8 both give 4.
  const std::size_t final_start = n - (remainder == 0 ? 4 : remainder);

  // The rules are checked in a fixed order; the first that applies is reported.
  if (remainder == 1) {
    // With a length such as 5, a bad final symbol is reported ahead of bad symbols earlier in the
    // text.
    const std::uint8_t last = byte_at(text, n - 1);
    if (last != kPadByte && !in_alphabet(last)) return invalid_symbol(last, n - 1);
  }

  for (std::size_t at = 0; at < final_start; at += 4) {
    const std::uint8_t a = kDecode[byte_at(text, at)];
    const std::uint8_t b = kDecode[byte_at(text, at + 1)];
    const std::uint8_t c = kDecode[byte_at(text, at + 2)];
    const std::uint8_t d = kDecode[byte_at(text, at + 3)];
    // Valid values are below 64; kInvalid and kPad both have the top bit set.
    if (((a | b | c | d) & 0x80) != 0) {
      // The search needs no bound, because one of these four symbols is known to be outside the
      // alphabet. A '=' counts as such here.
      std::size_t bad = at;
      while (in_alphabet(byte_at(text, bad))) ++bad;
      return invalid_symbol(byte_at(text, bad), bad);
    }
    // "QUJD" has the values 16, 20, 9 and 3, which join to 0x414243, the bytes of "ABC".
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
      // Two symbols are the least that can hold a byte, so '=' may stand only third or fourth in
      // the group.
      if (at - final_start < 2) return invalid_symbol(kPadByte, at);
      if (!padded) first_pad = at;
      padded = true;
    } else if (padded) {
      // A symbol after padding is blamed on the first '=': "QQ=A" reports offset 2.
      return invalid_symbol(kPadByte, first_pad);
    } else if (!in_alphabet(c)) {
      return invalid_symbol(c, at);
    } else {
      ++symbols;
    }
  }
  // A single symbol carries 6 bits, too few for a byte. Past this check there are at least two
  // symbols, so the subtractions below cannot wrap.
  if (symbols == 1) return std::unexpected("Invalid input length: " + std::to_string(final_start + 1));
  // Padding is mandatory: "QQ" is refused and "QQ==" accepted.
  if (n - final_start != 4) return std::unexpected(std::string("Invalid padding"));

  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) bits = (bits << 6) | kDecode[byte_at(text, final_start + i)];
  const std::size_t last = final_start + symbols - 1;
  const std::size_t decoded = symbols - 1;                    // 2 symbols give 1 byte, 3 give 2, 4 give 3
  const std::size_t spare_bits = symbols * 6 - decoded * 8;  // 4, 2 or 0
  // Bits that belong to no byte must be zero, so that each byte sequence has just one accepted
  // text. "QQ==" gives 1040, whose low 4 bits are clear, and decodes to 65; "QR==" gives 1041 and
  // is refused, naming the R at offset 1.
  if ((bits & ((1u << spare_bits) - 1)) != 0) {
    return std::unexpected("Invalid last symbol " + std::to_string(byte_at(text, last)) + ", offset " +
                           std::to_string(last) + ".");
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
  // Reserving before resizing lets one allocation cover both the result and the spare room;
  // shrinking later keeps the capacity.
  buffer.reserve(most + spare_capacity);
  buffer.resize(most);
  const auto decoded = decode_over(text, buffer.data());
  if (!decoded) return std::unexpected(decoded.error());
  buffer.resize(*decoded);
  return buffer;
}

// The text must lie within the buffer, at `offset` for `size` bytes. The result is written from
// the buffer's start, over whatever stood before the text. On failure the buffer, perhaps partly
// overwritten, is not given back.
std::expected<Bytes, std::string> base64_decode_in_place(Bytes buffer, std::size_t offset, std::size_t size,
                                                         std::size_t spare_capacity) {
  const std::string_view text(reinterpret_cast<const char*>(buffer.data()) + offset, size);
  const auto decoded = decode_over(text, buffer.data());
  if (!decoded) return std::unexpected(decoded.error());
  buffer.resize(*decoded);
  // Reallocates only if the room freed by decoding is smaller than the spare capacity asked for.
  if (buffer.capacity() - buffer.size() < spare_capacity) buffer.reserve(buffer.size() + spare_capacity);
  return buffer;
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
