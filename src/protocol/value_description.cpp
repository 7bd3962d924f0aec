/*
 * Words an unexpected JSON value for an error message. Text is walked one code point at a time,
 * and the bytes of each character are either copied through or replaced by an escape. A double is
 * first printed as scientific digits, which are then laid out again around a decimal point placed
 * by the exponent. No state survives a call, and the input is taken as valid UTF-8 or a finite
 * number without a check.
 */
#include "protocol/value_description.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace veltrano::json {
namespace {

// Decodes one code point of valid UTF-8 at text[i] and advances i.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<std::uint8_t>(text[i]);
  std::size_t length = 1;
  char32_t c = b0;
  // The tests run from the longest form down, since each lower bound also admits the larger lead
  // bytes. For C3 A9, c starts as 3 and the loop makes it (3 << 6) | 0x29 = 0xE9.
  if (b0 >= 0xF0) {
    length = 4, c = b0 & 0x07;
  } else if (b0 >= 0xE0) {
    length = 3, c = b0 & 0x0F;
  } else if (b0 >= 0xC0) {
    length = 2, c = b0 & 0x1F;
  }
  for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
    c = (c << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
  }
  i += length;
  return c;
}

// Characters written as \u{hex}: controls, combining marks (they would attach to the quote),
// invisible format characters, separators, private use and non-characters.
bool needs_unicode_escape(char32_t c) {
  // The mask test near the end catches the last two code points of a plane: 0x1FFFF & 0xFFFE is
  // 0xFFFE.
  return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x2000 && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 ||
         (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
         (c >= 0xFFF0 && c <= 0xFFFB) || (c & 0xFFFE) == 0xFFFE || (c >= 0xE0000 && c <= 0xE0FFF) ||
         c >= 0xF0000;
}

}  // namespace

std::string describe_string(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "string \"";
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t start = i;
    const char32_t c = next_code_point(utf8, i);
    switch (c) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (needs_unicode_escape(c)) {
      out += "\\u{";
      bool started = false;
      for (int shift = 20; shift >= 0; shift -= 4) {
        const auto digit = static_cast<std::uint32_t>(c >> shift) & 0x0F;
        if (digit != 0 || started || shift == 0) {
          out.push_back(kHex[digit]);
          started = true;
        }
      }
      out.push_back('}');
    } else {
      out.append(utf8.substr(start, i - start));
    }
  }
  out.push_back('"');
  return out;
}

std::string describe_float(double value) {
  // The shortest round-trip digits come from the scientific form; they are then laid out in
  // positional notation, padded with zeros, never as the exact binary expansion.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));

  std::string_view mantissa = scientific.substr(0, scientific.find('e'));
  // The copy into a std::string gives atoi the terminating null that a string_view lacks.
  const int exponent = std::atoi(std::string(scientific.substr(scientific.find('e') + 1)).c_str());
  std::string sign;
  if (!mantissa.empty() && mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char ch : mantissa) {
    if (ch != '.') digits.push_back(ch);
  }
  // value = 0.digits * 10^(exponent + 1)
  const long point = static_cast<long>(exponent) + 1;
  std::string text;
  // Three places for the point: 1.5e-07 has digits 15 and point -6, giving 0.00000015; 1e+20 has
  // point 21, so 20 zeros and ".0" follow the 1; 1.25e+01 has point 2 and splits into 12.5. Zero
  // has point 1 and gives 0.0.
  if (point <= 0) {
    text = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    text = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    text = digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  return "floating point `" + sign + text + "`";
}

std::string describe_unsigned(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string describe_signed(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }

}  // namespace veltrano::json
