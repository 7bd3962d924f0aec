#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The descriptions of an unexpected value inside "invalid type: {}, expected {}" messages,
// worded as the JSON reader words them.
namespace veltrano::json {

// "string \"...\"": the text quoted, with \" \\ \t \r \n \0 escaped and other characters that
// cannot be printed written as \u{hex}. The text must be valid UTF-8.
std::string describe_string(std::string_view utf8);

// "floating point `...`": the shortest decimal that reads back as the same double, without an
// exponent, with ".0" added when it has no decimal point. The value must be finite.
std::string describe_float(double value);

std::string describe_unsigned(std::uint64_t value);  // "integer `...`"
std::string describe_signed(std::int64_t value);     // "integer `...`"

}  // namespace veltrano::json
