#pragma once

// Decodes the content of the streams the reader itself needs: cross-reference streams and object
// streams. FlateDecode and LZWDecode (each with no predictor, a PNG one or the TIFF one),
// ASCIIHexDecode, ASCII85Decode and RunLengthDecode are supported, alone or in chains; the image
// filters are not.

#include <cstddef>

#include "common/bytes.h"
#include "pades/pdf_object.h"
#include "pades/read_error.h"

namespace veltrano::pades {

// Decoded content of one stream is refused beyond this size: a small compressed stream can
// expand to any size.
inline constexpr std::size_t kMaxDecodedStreamSize = std::size_t{256} << 20;

// What the cross-reference and object streams of one document may decode to, all together,
// whatever the file's size: a few kilobytes of object stream full of null objects inflate a
// hundred times over, so no multiple of the file's size serves. Only the streams that lookups
// need are decoded, and those of real documents take a few megabytes. This is what the host can
// hold besides the request, the document and its signed copy (each under 64 MiB), and all that a
// decompression bomb can make it take.
inline constexpr std::size_t kMaxDecodedTotalSize = std::size_t{256} << 20;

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

// Reverses PNG row prediction (filter byte per row: None, Sub, Up, Average, Paeth). Rows or
// pixels of no bytes are refused.
ReadResult<Bytes> undo_png_predictor(ByteView data, std::size_t columns, std::size_t bytes_per_pixel);

}  // namespace veltrano::pades
