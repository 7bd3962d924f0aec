#pragma once

// The standard stream filters besides FlateDecode that an object stream or a cross-reference
// stream may carry, and the TIFF predictor. Each decoder gives at most `max_size` bytes and fails
// with "decompressed size exceeds {max_size} bytes" beyond that; other failures say what was
// wrong with the data.

#include <cstddef>

#include "common/bytes.h"
#include "pades/read_error.h"

namespace veltrano::pades {

// "decompressed size exceeds {max_size} bytes", the failure of every decoder that would pass it.
std::unexpected<ReadError> size_exceeded(std::size_t max_size);

// ASCIIHexDecode: pairs of hexadecimal digits up to ">", white space ignored; a last lone digit
// is followed by 0.
ReadResult<Bytes> ascii_hex_decode(ByteView data, std::size_t max_size);

// ASCII85Decode: groups of five characters from "!" to "u" (or "z" for four zero bytes) up to
// "~>", white space ignored; a last partial group of n characters gives n - 1 bytes.
ReadResult<Bytes> ascii85_decode(ByteView data, std::size_t max_size);

// RunLengthDecode: a length byte n, then n + 1 bytes to copy (n < 128) or one byte to repeat
// 257 - n times (n > 128); 128, or the end of the data, ends it.
ReadResult<Bytes> run_length_decode(ByteView data, std::size_t max_size);

// LZWDecode: codes of 9 to 12 bits, most significant bit first, 256 clearing the table and 257
// ending the data. With `early_change` the code width grows one code early.
ReadResult<Bytes> lzw_decode(ByteView data, std::size_t max_size, bool early_change);

// Reverses TIFF predictor 2 for 8-bit components: each byte but those of a row's first pixel
// was stored as its difference from the byte one pixel (`bytes_per_pixel`) to its left. Rows
// or pixels of no bytes are refused.
ReadResult<Bytes> undo_tiff_predictor(Bytes data, std::size_t row_size, std::size_t bytes_per_pixel);

}  // namespace veltrano::pades
