#pragma once

#include <cstddef>
#include <string>

#include "main/json_value.h"

namespace veltrano::json {

// The compact text of a value: no whitespace, object members in ascending byte order of their
// keys, strings raw UTF-8 except for the quotation mark, the backslash and control bytes. The
// text is allocated once, at its exact size.
std::string write_json(const Value& value);

// The length of write_json(value), computed without writing it.
std::size_t json_text_size(const Value& value);

}  // namespace veltrano::json
