#pragma once

// The content of a stamp's appearance: its picture and its lines of text, upright in a box of
// its own size.

#include <optional>
#include <string>

#include "common/bytes.h"
#include "pades/appearance/page_geometry.h"
#include "pades/appearance/stamp_layout.h"

namespace veltrano::pades {

// Space kept free along the box's edges and between the picture and the text.
inline constexpr double kStampPadding = 2;

// The resource names the content uses.
inline constexpr const char* kStampFontName = "F1";
inline constexpr const char* kStampImageName = "Im1";

struct StampDrawing {
  std::optional<PlacedBox> image;  // where the picture is drawn
  PlacedBox text_area;             // the lines are left-aligned in it, centred from top to bottom
  std::optional<TextLayout> text;
};

// Content-stream operators that draw the picture (as kStampImageName) and the text (in
// kStampFontName, black).
Bytes stamp_content(const StampDrawing& drawing);

// A number as content streams and arrays write it: at most three decimals, no trailing zeros.
std::string content_number(double value);

}  // namespace veltrano::pades
