/*
 * Turns a laid-out stamp into PDF content stream operators. The image is drawn first and the text
 * after it, so text lies on top where they overlap; a part that is absent adds nothing.
 */
#include "pades/appearance/appearance_stream.h"

#include <cmath>
#include <cstdio>

namespace veltrano::pades {
namespace {

// Where a line's baseline sits above the bottom of its line, in font sizes: room for descenders.
constexpr double kBaselineRise = 0.25;

void add(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Two digits per byte, so parentheses and backslashes need no escape: "A(" becomes <4128>.
std::string hex_string(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "<";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  out.push_back('>');
  return out;
}

}  // namespace

std::string content_number(double value) {
  // Caught before formatting, or -0.0002 would come out as "-0".
  if (std::fabs(value) < 0.0005) return "0";
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  std::string out(text);
  while (out.back() == '0') out.pop_back();
  // 12.500 has become 12.5 by now, and 10.000 is "10." until its point goes too.
  if (out.back() == '.') out.pop_back();
  return out;
}

Bytes stamp_content(const StampDrawing& drawing) {
  Bytes out;
  if (drawing.image) {
    const PlacedBox& box = *drawing.image;
    // The matrix stretches the image's unit square to the box; q and Q keep it from affecting the
    // text.
    add(out, "q " + content_number(box.width) + " 0 0 " + content_number(box.height) + " " +
                 content_number(box.x) + " " + content_number(box.y) + " cm /" + kStampImageName + " Do Q\n");
  }
  if (drawing.text && !drawing.text->lines.empty()) {
    const TextLayout& text = *drawing.text;
    const double line = text.font_size * kLineSpacing;
    const double block = line * static_cast<double>(text.lines.size());
    const PlacedBox& area = drawing.text_area;
    // Centres the block vertically: an area at y 10, 60 high, with a block of 40 gives 60, leaving
    // 10 above and below.
    const double top = area.y + (area.height + block) / 2;
    add(out, "BT 0 g /" + std::string(kStampFontName) + " " + content_number(text.font_size) + " Tf " +
                 content_number(line) + " TL " + content_number(area.x) + " " +
                 content_number(top - line + kBaselineRise * text.font_size) + " Td\n");
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
      // Td has already placed the first line; each T* drops by the leading set with TL.
      if (i > 0) add(out, "T* ");
      add(out, hex_string(text.lines[i]) + " Tj\n");
    }
    add(out, "ET\n");
  }
  return out;
}

}  // namespace veltrano::pades
