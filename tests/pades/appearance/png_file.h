#pragma once

// PNG files written by the tests: the signature, an IHDR, optional PLTE and tRNS, the
// compressed image data split into IDAT chunks, IEND.

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "common/bytes.h"

namespace veltrano::stamp_test {

inline void put32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void png_chunk(Bytes& out, const char* type, const Bytes& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// `rows`: each row's filter byte, then its filtered bytes, compressed with zlib at level 9 and
// stored in IDAT chunks of at most `idat_size` bytes.
inline Bytes png_file(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour,
                      const Bytes& rows, const Bytes& palette = {}, const Bytes& trns = {},
                      std::size_t idat_size = SIZE_MAX) {
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  Bytes compressed(size);
  compress2(compressed.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9);
  compressed.resize(size);

  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {depth, colour, 0, 0, 0});
  png_chunk(out, "IHDR", header);
  if (!palette.empty()) png_chunk(out, "PLTE", palette);
  if (!trns.empty()) png_chunk(out, "tRNS", trns);
  for (std::size_t at = 0; at < compressed.size(); at += idat_size) {
    const std::size_t n = std::min(idat_size, compressed.size() - at);
    png_chunk(out, "IDAT",
              Bytes(compressed.begin() + static_cast<std::ptrdiff_t>(at),
                    compressed.begin() + static_cast<std::ptrdiff_t>(at + n)));
  }
  png_chunk(out, "IEND", {});
  return out;
}

}  // namespace veltrano::stamp_test
