#pragma once

#include <expected>
#include <string>

#include "common/bytes.h"
#include "pades/appearance/stamp_image.h"

namespace veltrano::pades {

// Whether the bytes begin with PNG's signature.
bool looks_like_png(ByteView file);

// Decodes a PNG file into 8-bit grey or RGB samples and, when it has transparency, 8-bit alpha.
std::expected<StampImage, std::string> png_stamp_image(ByteView file);

}  // namespace veltrano::pades
