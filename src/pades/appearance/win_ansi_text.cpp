/*
 * Turns UTF-8 text into single-byte WinAnsiEncoding and measures such bytes with Helvetica's
 * advance widths. The conversion decodes one sequence at a time and passes each code point to a
 * mapping that yields one byte. The width functions expect those bytes and not UTF-8, so text has
 * to be converted before it is measured. What can't be decoded or mapped becomes "?", and its
 * width is then that of "?". The tables are constant, so no state is kept between calls.
 */
#include "pades/appearance/win_ansi_text.h"

#include <array>
#include <cstdint>
#include <utility>

namespace veltrano::pades {
namespace {

// Helvetica's advance widths (its AFM metrics) for the codes 32 to 255 of WinAnsiEncoding; the
// codes the encoding leaves undefined hold the width of the "?" that stands for them.
constexpr std::array<std::uint16_t, 224> kHelveticaWidths = {
    // 32-63
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  //
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  //
    // 64-95
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  //
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,   //
    // 96-127
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  //
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 556,  //
    // 128-159
    556, 556, 222, 556, 333, 1000, 556, 556, 333, 1000, 667, 333, 1000, 556, 611, 556,  //
    556, 222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500, 333, 944, 556, 500, 667,   //
    // 160-191
    278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333,  //
    400, 584, 333, 333, 333, 556, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611,  //
    // 192-223
    667, 667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,  //
    722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,   //
    // 224-255
    556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 278, 278, 278, 278,  //
    556, 556, 556, 556, 556, 556, 556, 584, 611, 556, 556, 556, 556, 500, 556, 500,  //
};

// The characters WinAnsiEncoding places at 128-159, where Latin-1 has control characters.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 27> kWindowsOnly = {{
    {U'\u20AC', 128}, {U'\u201A', 130}, {U'\u0192', 131}, {U'\u201E', 132}, {U'\u2026', 133},
    {U'\u2020', 134}, {U'\u2021', 135}, {U'\u02C6', 136}, {U'\u2030', 137}, {U'\u0160', 138},
    {U'\u2039', 139}, {U'\u0152', 140}, {U'\u017D', 142}, {U'\u2018', 145}, {U'\u2019', 146},
    {U'\u201C', 147}, {U'\u201D', 148}, {U'\u2022', 149}, {U'\u2013', 150}, {U'\u2014', 151},
    {U'\u02DC', 152}, {U'\u2122', 153}, {U'\u0161', 154}, {U'\u203A', 155}, {U'\u0153', 156},
    {U'\u017E', 158}, {U'\u0178', 159},
}};

// ASCII from 0x20 to 0x7E and the codes 0xA0 to 0xFF keep their value; the rest is looked up in
// kWindowsOnly, so U+20AC gives 128. Where char is signed, codes from 128 up come out negative and
// must pass through unsigned char before they serve as an index.
char win_ansi_code(char32_t c) {
  if (c == U'\t') return ' ';
  if (c == U'\n') return '\n';
  if (c >= 0x20 && c < 0x7F) return static_cast<char>(c);
  if (c >= 0xA0 && c <= 0xFF) return static_cast<char>(c);
  for (const auto& [unicode, code] : kWindowsOnly) {
    if (unicode == c) return static_cast<char>(code);
  }
  return '?';
}

}  // namespace

std::string win_ansi_from_utf8(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // A continuation byte (10xxxxxx) or a byte from 0xF8 up can't start a sequence and gets length
    // 0.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    // Checked before the loop, which would otherwise read past the end when the last sequence is
    // cut short.
    bool valid = length != 0 && i + length <= utf8.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 =
      // 0xE9.
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid) {
      out.push_back('?');
      ++i;
      continue;
    }
    if (c != U'\r') out.push_back(win_ansi_code(c));  // CR LF breaks a line once
    i += length;
  }
  return out;
}

int helvetica_width(unsigned char code) {
  // The table starts at 32, so a lower code, such as a line feed the conversion kept, would index
  // before it.
  if (code < 32) return kHelveticaWidths['?' - 32];
  return kHelveticaWidths[code - 32];
}

double helvetica_text_width(std::string_view win_ansi, double font_size) {
  // Summed in whole thousandths and scaled once: "Hi" at 12 points is (722 + 222) * 12 / 1000 =
  // 11.328.
  long total = 0;
  for (const char c : win_ansi) total += helvetica_width(static_cast<unsigned char>(c));
  return static_cast<double>(total) * font_size / 1000.0;
}

}  // namespace veltrano::pades
