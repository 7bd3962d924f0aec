#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace veltrano {

// Decodes standard padded Base64 taken exactly as given: no white space, no URL-safe symbols,
// padding required, unused bits of the last symbol zero. The error is the decoder's text, such
// as "Invalid symbol 32, offset 2."; offsets count bytes of the text. An empty text gives no bytes.
// The bytes come with at least `spare_capacity` bytes of room after them, for a caller that
// appends to them.
std::expected<Bytes, std::string> base64_decode(std::string_view text, std::size_t spare_capacity = 0);

// The same for the `size` bytes of text at `offset` in `buffer`, decoded over the text into the
// start of the buffer itself (the bytes are shorter than their text): the buffer comes back
// holding the decoded bytes, with at least `spare_capacity` bytes of room after them (the room
// the text leaves is used first). Same rules, same error texts.
std::expected<Bytes, std::string> base64_decode_in_place(Bytes buffer, std::size_t offset, std::size_t size,
                                                         std::size_t spare_capacity = 0);

// Pieces of a text decoded as they arrive (a frame's document, while the frame is read):
// - base64_symbol_run: how many of the bytes at `text` are symbols of the 64 (no '=').
// - base64_decode_groups: decodes whole groups of four such symbols to `out`, which has room
//   for groups.size() / 4 * 3 + 32 bytes; returns the bytes written.
// - base64_decode_rest: appends to `bytes` what the rest of a text decodes to, when its first
//   `decoded_symbols` symbols (whole groups of the 64) gave `bytes`: the same bytes and the
//   same errors, offsets included, as base64_decode of the whole text.
std::size_t base64_symbol_run(const std::uint8_t* text, std::size_t size);
std::size_t base64_decode_groups(std::string_view groups, std::uint8_t* out);
std::expected<void, std::string> base64_decode_rest(std::string_view rest, std::size_t decoded_symbols,
                                                    Bytes& bytes, std::size_t spare_capacity = 0);

// Standard Base64, padded with "=" to a multiple of four characters, without line breaks.
std::string base64_encode(ByteView bytes);

// The length of base64_encode's text for `size` bytes.
constexpr std::size_t base64_encoded_size(std::size_t size) { return (size + 2) / 3 * 4; }

}  // namespace veltrano
