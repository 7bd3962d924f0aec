#pragma once

#include <expected>
#include <string>

#include "common/bytes.h"
#include "pades/appearance/stamp_image.h"

namespace veltrano::pades {

// Whether the bytes begin with JPEG's start-of-image marker.
bool looks_like_jpeg(ByteView file);

// Reads a JPEG file's frame header (size, components, Adobe marker) and wraps the file, as it
// is, in a DCTDecode image.
std::expected<StampImage, std::string> jpeg_stamp_image(ByteView file);

}  // namespace veltrano::pades
