/*
 * Finds a font size by trial: fit_text starts at the largest and wraps the whole text afresh at
 * each step, since the line breaks depend on the size. wrap_paragraph measures with Helvetica
 * widths, so the text must be drawn in that font.
 */
#include "pades/appearance/stamp_layout.h"

#include "pades/appearance/win_ansi_text.h"

namespace veltrano::pades {
namespace {

// Breaks one paragraph into lines no wider than `width`; false when a single character is wider.
bool wrap_paragraph(std::string_view paragraph, double font_size, double width,
                    std::vector<std::string>& lines) {
  std::string line;
  auto fits = [&](std::string_view text) { return helvetica_text_width(text, font_size) <= width; };
  std::size_t start = 0;
  while (start <= paragraph.size()) {
    std::size_t end = paragraph.find(' ', start);
    if (end == std::string_view::npos) end = paragraph.size();
    std::string_view word = paragraph.substr(start, end - start);
    start = end + 1;
    // An empty paragraph passes here with an empty word, so a blank line is kept and takes up
    // height.
    if (line.empty() ? fits(word) : fits(line + " " + std::string(word))) {
      if (!line.empty()) line += ' ';
      line += word;
      continue;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
    // A word wider than the box is cut where it reaches the edge.
    while (!fits(word)) {
      std::size_t take = 0;
      while (take < word.size() && fits(word.substr(0, take + 1))) ++take;
      if (take == 0) return false;
      lines.emplace_back(word.substr(0, take));
      word.remove_prefix(take);
    }
    // What is left of a cut word starts the next line, and later words may join it.
    line = std::string(word);
  }
  lines.push_back(std::move(line));
  return true;
}

}  // namespace

std::optional<TextLayout> fit_text(std::string_view win_ansi, double width, double height) {
  // The step of 0.5 is exact in binary, so 4 itself is tried.
  for (double size = kLargestFontSize; size >= kSmallestFontSize; size -= kFontSizeStep) {
    TextLayout layout{size, {}};
    bool fitted = true;
    std::size_t start = 0;
    while (fitted && start <= win_ansi.size()) {
      std::size_t end = win_ansi.find('\n', start);
      if (end == std::string_view::npos) end = win_ansi.size();
      fitted = wrap_paragraph(win_ansi.substr(start, end - start), size, width, layout.lines);
      start = end + 1;
    }
    // Four lines need 46 points at size 10 and 39.1 at 8.5, so a height of 40 takes 8.5 if the
    // breaks stay the same.
    if (fitted && static_cast<double>(layout.lines.size()) * size * kLineSpacing <= height) return layout;
  }
  return std::nullopt;
}

}  // namespace veltrano::pades
