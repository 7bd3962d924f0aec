/*
 * Writes bytes as lower-case hex, as thumbprints and serial numbers are listed, and compares two
 * texts without regard to ASCII letter case.
 */
#include "certsource/certificate_summary.h"

namespace veltrano::certsource {

std::string lower_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Independent of the locale; bytes above 0x7F, as in UTF-8 sequences, stay as they are.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace veltrano::certsource
