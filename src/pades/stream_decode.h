#pragma once

// Decodes the content of the streams the reader itself needs: cross-reference streams and object
// streams. Only FlateDecode (with or without a PNG or no predictor) is supported.

#include <cstddef>

#include "common/bytes.h"
#include "pades/pdf_object.h"
#include "pades/read_error.h"

namespace veltrano::pades {

// Decoded content is refused beyond this size: a small compressed stream can expand to any size.
inline constexpr std::size_t kMaxDecodedStreamSize = std::size_t{256} << 20;

// What the cross-reference and object streams of one document may decode to, all together: a
// million bytes plus 64 times the file's size. Real streams compress a few times over; a file of
// a few kilobytes must not make the reader hold hundreds of megabytes.
std::size_t decoded_size_budget(std::size_t input_size);

// The stream's content with its filters applied, at most `max_size` bytes. `id` names the stream
// in error texts.
ReadResult<Bytes> decode_stream(const Stream& stream, ObjectId id,
                                std::size_t max_size = kMaxDecodedStreamSize);

// The same for content that stays where it is: a view of `content` itself when the stream has
// no filter, else a view of the decoded bytes, which go into `decoded`.
ReadResult<ByteView> decode_stream_content(const Dictionary& dictionary, ByteView content, ObjectId id,
                                           std::size_t max_size, Bytes& decoded);

// Inflates zlib data, at most `max_size` bytes of output. A stream cut short after some output
// (a missing checksum is common) yields what was decoded.
ReadResult<Bytes> inflate(ByteView compressed, std::size_t max_size);

// Reverses PNG row prediction (filter byte per row: None, Sub, Up, Average, Paeth).
ReadResult<Bytes> undo_png_predictor(ByteView data, std::size_t columns, std::size_t bytes_per_pixel);

}  // namespace veltrano::pades
