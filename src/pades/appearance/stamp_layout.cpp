#include "pades/appearance/stamp_layout.h"

#include "pades/appearance/win_ansi_text.h"

namespace veltrano::pades {
namespace {

// Breaks one paragraph into lines no wider than `width`; false when a single character is wider.
// Widths are summed as they grow, in the font's integer units, so that the paragraph is walked
// once at each font size however long its words are.
bool wrap_paragraph(std::string_view paragraph, double font_size, double width,
                    std::vector<std::string>& lines) {
  const auto fits = [&](long units) { return static_cast<double>(units) * font_size / 1000.0 <= width; };
  const long space = helvetica_width(' ');
  std::string line;
  long line_units = 0;
  std::size_t start = 0;
  while (start <= paragraph.size()) {
    std::size_t end = paragraph.find(' ', start);
    if (end == std::string_view::npos) end = paragraph.size();
    std::string_view word = paragraph.substr(start, end - start);
    start = end + 1;
    long word_units = 0;
    for (const char c : word) word_units += helvetica_width(static_cast<unsigned char>(c));
    if (line.empty() ? fits(word_units) : fits(line_units + space + word_units)) {
      if (!line.empty()) {
        line += ' ';
        line_units += space;
      }
      line += word;
      line_units += word_units;
      continue;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
    // A word wider than the box is cut where it reaches the edge.
    while (!fits(word_units)) {
      std::size_t take = 0;
      long taken_units = 0;
      while (take < word.size()) {
        const long next = taken_units + helvetica_width(static_cast<unsigned char>(word[take]));
        if (!fits(next)) break;
        taken_units = next;
        ++take;
      }
      if (take == 0) return false;
      lines.emplace_back(word.substr(0, take));
      word.remove_prefix(take);
      word_units -= taken_units;
    }
    line = std::string(word);
    line_units = word_units;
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
