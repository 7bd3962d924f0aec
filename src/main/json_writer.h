#pragma once

#include <string>

#include "main/json_value.h"

namespace veltrano::json {

// The compact text of a value: no whitespace, object members in ascending byte order of their
// keys, strings raw UTF-8 except for the quotation mark, the backslash and control bytes.
std::string write_json(const Value& value);

}  // namespace veltrano::json
