#pragma once

// Text in Helvetica with WinAnsiEncoding, the standard font every reader has without embedding.

#include <string>
#include <string_view>

namespace veltrano::pades {

// The WinAnsiEncoding bytes of UTF-8 text; a character the encoding lacks, and a control
// character, becomes "?" (a tab a space; line feeds stay, carriage returns go). Invalid UTF-8
// counts as characters it lacks.
std::string win_ansi_from_utf8(std::string_view utf8);

// The advance width of a WinAnsiEncoding byte in Helvetica, in thousandths of the font size.
int helvetica_width(unsigned char code);

// The width of WinAnsiEncoding text in Helvetica at `font_size` points.
double helvetica_text_width(std::string_view win_ansi, double font_size);

}  // namespace veltrano::pades
