#include "pades/text_string.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrano::pades {
namespace {

// PDFDocEncoding for what Latin-1 and it share, UTF-16BE (with its byte-order mark, surrogate
// pairs beyond the BMP) for the rest; read back to the same UTF-8.
TEST(TextString, ChoosesTheEncodingAndReadsItBack) {
  struct Case {
    std::string utf8;
    StringForm form;
    std::string bytes;
  };
  const Case cases[] = {
      {"Aprovo este contrato", StringForm::kLiteral, "Aprovo este contrato"},
      {"São Paulo ¡ÿ", StringForm::kLiteral, "S\xE3o Paulo \xA1\xFF"},
      // U+00A0 (no-break space) is where PDFDocEncoding and Latin-1 differ.
      {"a\u00A0b", StringForm::kHexadecimal, std::string("\xFE\xFF\x00\x61\x00\xA0\x00\x62", 8)},
      {"—€", StringForm::kHexadecimal, "\xFE\xFF\x20\x14\x20\xAC"},
      {"\U0001F58A", StringForm::kHexadecimal, "\xFE\xFF\xD8\x3D\xDD\x8A"},
      {"", StringForm::kLiteral, ""},
  };
  for (const Case& c : cases) {
    const String encoded = text_string(c.utf8);
    EXPECT_EQ(encoded.form, c.form) << c.utf8;
    EXPECT_EQ(encoded.bytes, c.bytes) << c.utf8;
    EXPECT_EQ(utf8_from_text_string(encoded.bytes), c.utf8);
  }
  // Bytes where PDFDocEncoding is not Latin-1, and an unpaired surrogate, read as U+FFFD.
  EXPECT_EQ(utf8_from_text_string("a\x95"), "a\uFFFD");
  EXPECT_EQ(utf8_from_text_string(std::string("\xFE\xFF\xD8\x3D\x00\x41", 6)), "\uFFFDA");
}

}  // namespace
}  // namespace veltrano::pades
