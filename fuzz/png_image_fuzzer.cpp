// The stamp's PNG decoder on arbitrary bytes, as they come and again with every chunk's CRC
// made right (so that mutations reach the image data rather than stopping at the checksum). A
// decoded picture is within the size caps and its FlateDecode samples inflate to exactly one grey
// or RGB byte triple per pixel, its soft mask to one byte per pixel.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "pades/appearance/png_image.h"

namespace {

using veltrano::Bytes;
using veltrano::ByteView;

// The inflated size of a zlib stream, at most `limit` bytes plus one.
std::size_t inflated_size(const Bytes& compressed, std::size_t limit) {
  z_stream stream{};
  FUZZ_CHECK(inflateInit(&stream) == Z_OK);
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::vector<std::uint8_t> piece(std::size_t{1} << 16);
  std::size_t total = 0;
  int status = Z_OK;
  while (status == Z_OK && total <= limit) {
    stream.next_out = piece.data();
    stream.avail_out = static_cast<uInt>(piece.size());
    status = inflate(&stream, Z_NO_FLUSH);
    total += piece.size() - stream.avail_out;
  }
  inflateEnd(&stream);
  FUZZ_CHECK(status == Z_STREAM_END);
  return total;
}

void check(ByteView file) {
  const auto image = veltrano::pades::png_stamp_image(file);
  if (!image) {
    FUZZ_CHECK(!image.error().empty());
    return;
  }
  const std::size_t pixels = static_cast<std::size_t>(image->width) * image->height;
  FUZZ_CHECK(pixels > 0 && pixels <= veltrano::pades::kMaxStampPixels);
  FUZZ_CHECK(image->width <= veltrano::pades::kMaxStampWidth);
  const std::size_t samples = inflated_size(image->image.content, 3 * pixels);
  FUZZ_CHECK(samples == pixels || samples == 3 * pixels);
  if (image->soft_mask) FUZZ_CHECK(inflated_size(image->soft_mask->content, pixels) == pixels);
}

std::uint32_t big_endian32(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The file with the CRC of every whole chunk after the signature recomputed.
Bytes with_right_crcs(ByteView file) {
  Bytes fixed(file.begin(), file.end());
  for (std::size_t at = 8; at + 12 <= fixed.size();) {
    const std::uint32_t length = big_endian32(fixed, at);
    if (length > fixed.size() - at - 12) break;
    const auto crc = static_cast<std::uint32_t>(crc32(0, fixed.data() + at + 4, length + 4));
    for (int i = 0; i < 4; ++i) fixed[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at += 12 + static_cast<std::size_t>(length);
  }
  return fixed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file(data, size);
  check(file);
  if (veltrano::pades::looks_like_png(file)) check(with_right_crcs(file));
  return 0;
}
