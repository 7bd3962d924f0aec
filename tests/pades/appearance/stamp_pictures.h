#pragma once

// Pictures for stamps, made in the tests: PNG files written here (grey, RGBA, palette with
// tRNS), and JPEG files rendered by pdftoppm (grey, RGB, CMYK) from a small page.

#include <filesystem>
#include <string>

#include "common/bytes.h"

namespace veltrano::stamp_test {

// 40 x 20 pixels: the left half opaque red, the right half blue, or (with transparency) fully
// transparent.
Bytes png_rgba_half_transparent();
Bytes png_palette_half_transparent();
// 40 x 20 pixels, grey 8-bit: the left half black, the right half white.
Bytes png_grey();

// A 40 x 20 point page, left half red and right half blue, rendered by pdftoppm at 72 dpi as a
// JPEG: "rgb", "grey" or "cmyk". Empty when pdftoppm failed.
Bytes jpeg_half_red(const std::string& kind, const std::filesystem::path& scratch);

}  // namespace veltrano::stamp_test
