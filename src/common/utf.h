#pragma once

#include <string>
#include <string_view>

namespace veltrano {

// Appends the UTF-8 encoding of one code point.
void append_utf8(std::string& out, char32_t c);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// UTF-8 to UTF-16; a byte sequence that is not UTF-8 becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace veltrano
