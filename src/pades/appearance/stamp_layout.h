#pragma once

// Fits a stamp's text into its box: the font size and the lines.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrano::pades {

inline constexpr double kLargestFontSize = 10;
inline constexpr double kSmallestFontSize = 4;
inline constexpr double kFontSizeStep = 0.5;
// Baseline to baseline, in font sizes.
inline constexpr double kLineSpacing = 1.15;

struct TextLayout {
  double font_size = 0;
  std::vector<std::string> lines;  // WinAnsiEncoding
};

// The largest font size from kLargestFontSize down to kSmallestFontSize at which the
// WinAnsiEncoding text, broken at its line feeds and wrapped at spaces (inside a word only when
// the word alone is too wide), fits `width` x `height` points; nullopt when it fits at none.
std::optional<TextLayout> fit_text(std::string_view win_ansi, double width, double height);

}  // namespace veltrano::pades
