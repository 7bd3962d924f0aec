#pragma once

// PDF text strings (the strings readers show as text: field names, a signature's reason):
// PDFDocEncoding, or UTF-16BE behind its byte-order mark, to and from UTF-8.

#include <string>
#include <string_view>

#include "pades/pdf_object.h"

namespace veltrano::pades {

// `utf8` (valid UTF-8) as a text string: PDFDocEncoding, written as a literal string, when every
// character is printable ASCII or in U+00A1..U+00FF (where PDFDocEncoding and Latin-1 agree);
// UTF-16BE with FE FF, written in hexadecimal, otherwise.
String text_string(std::string_view utf8);

// The text a text string's bytes hold, as UTF-8: UTF-16BE behind FE FF (an unpaired surrogate
// becomes U+FFFD), PDFDocEncoding otherwise (its bytes 0x18-0x1F and 0x80-0xA0, which differ from
// Latin-1, become U+FFFD).
std::string utf8_from_text_string(std::string_view bytes);

}  // namespace veltrano::pades
