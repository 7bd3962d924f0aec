#pragma once

// A stamp's picture as image XObjects.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "pades/pdf_object.h"

namespace veltrano::pades {

struct StampImage {
  std::uint32_t width = 0;  // pixels
  std::uint32_t height = 0;
  Stream image;                     // an image XObject, without its SMask entry
  std::optional<Stream> soft_mask;  // the transparency, when the picture has any
};

// A stamp's picture is decoded to at most this many pixels (4 megapixels), 8 bits per channel:
// at most 12 MiB of colour and 4 MiB of transparency before compression.
inline constexpr std::uint64_t kMaxStampPixels = 4'194'304;
// and at most this wide: a PNG is decoded a row at a time, two rows as stored (up to 8 bytes a
// pixel) held at once.
inline constexpr std::uint32_t kMaxStampWidth = 16'384;

// Refuses, in Portuguese, a picture of more than kMaxStampPixels pixels or wider than
// kMaxStampWidth; checked from the file's header, before anything is decoded.
std::expected<void, std::string> check_stamp_image_size(std::uint32_t width, std::uint32_t height);

// A PNG (grey, RGB or palette, 1 to 16 bits, with an alpha channel or a tRNS chunk) becomes
// 8-bit samples (16-bit ones reduced row by row) compressed with FlateDecode and its transparency a soft
// mask; a baseline or progressive JPEG (grey, RGB or CMYK) is embedded as it is, with DCTDecode. The error,
// in Portuguese, says what is wrong with the file.
std::expected<StampImage, std::string> stamp_image(ByteView file);

}  // namespace veltrano::pades
