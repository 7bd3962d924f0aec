/*
 * Converts in both directions by way of Unicode code points held as char32_t. Going out,
 * text_string decodes the whole input first, because one character outside the shared range
 * switches the entire string from single bytes to UTF-16BE. Coming in, utf8_from_text_string picks
 * the encoding from the first two bytes and appends each character as UTF-8 while it reads.
 * Nothing is kept between calls.
 */
#include "pades/text_string.h"

#include <cstdint>
#include <vector>

namespace veltrano::pades {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Relies on valid UTF-8: the lead byte alone decides the sequence length, and each following byte
// adds its low six bits. For C3 A9, the lead gives 3, then (3 << 6) | 0x29 is 0xE9.
std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
      point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    points.push_back(point);
    i += length;
  }
  return points;
}

// Picks the shortest form that holds the point. U+20AC falls in the three-byte branch and becomes
// E2 82 AC.
void append_utf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

// Control characters, line breaks and tabs included, fall outside both ranges, so text containing
// one is written as UTF-16BE.
bool shared_with_latin1(char32_t point) {
  return (point >= 0x20 && point < 0x7F) || (point >= 0xA1 && point <= 0xFF);
}

}  // namespace

String text_string(std::string_view utf8) {
  const std::vector<char32_t> points = code_points(utf8);
  bool single_bytes = true;
  // Empty text leaves this true and so yields an empty literal string without a byte-order mark.
  for (const char32_t point : points) single_bytes = single_bytes && shared_with_latin1(point);
  std::string bytes;
  if (single_bytes) {
    for (const char32_t point : points) bytes.push_back(static_cast<char>(point));
    return String{std::move(bytes), StringForm::kLiteral};
  }
  bytes = "\xFE\xFF";
  const auto unit = [&bytes](char32_t value) {
    bytes.push_back(static_cast<char>(value >> 8));
    bytes.push_back(static_cast<char>(value & 0xFF));
  };
  for (const char32_t point : points) {
    if (point < 0x10000) {
      unit(point);
    } else {
      // Points above U+FFFF take two units of ten bits each: U+1F600 less 0x10000 is 0xF600, which
      // gives D83D and then DE00.
      unit(0xD800 + ((point - 0x10000) >> 10));
      unit(0xDC00 + ((point - 0x10000) & 0x3FF));
    }
  }
  return String{std::move(bytes), StringForm::kHexadecimal};
}

std::string utf8_from_text_string(std::string_view bytes) {
  std::string text;
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    // Stops before a lone last byte, which is dropped.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      char32_t unit =
          (char32_t{static_cast<unsigned char>(bytes[i])} << 8) | static_cast<unsigned char>(bytes[i + 1]);
      if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
        const char32_t low = (char32_t{static_cast<unsigned char>(bytes[i + 2])} << 8) |
                             static_cast<unsigned char>(bytes[i + 3]);
        if (low >= 0xDC00 && low < 0xE000) {
          append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          // Together with the loop's own step this skips all four bytes of the pair. Without a
          // matching low half, only the first unit is replaced and the next one is read on its
          // own.
          i += 2;
          continue;
        }
      }
      append_utf8(text, unit >= 0xD800 && unit < 0xE000 ? kReplacement : unit);
    }
    return text;
  }
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    const bool differs = (value >= 0x18 && value <= 0x1F) || (value >= 0x80 && value <= 0xA0);
    append_utf8(text, differs ? kReplacement : value);
  }
  return text;
}

}  // namespace veltrano::pades
