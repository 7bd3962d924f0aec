#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "protocol/json_value.h"

namespace veltrano::json {

// The compact text of a value: no whitespace, object members in ascending byte order of their
// keys, strings raw UTF-8 except for the quotation mark, the backslash and control bytes,
// integers in decimal. The text is allocated once, at its exact size.
std::string write_json(const Value& value);

// The length of write_json(value), computed without writing it.
std::size_t json_text_size(const Value& value);

// Takes the text of a value piece by piece; false stops the writing.
using TextSink = std::function<bool(std::string_view piece)>;

// Passes the text of write_json(value) to `sink` in order, without ever holding it whole: runs
// of a string that need no escape are passed as views into the value. False as soon as the
// sink returns false.
bool write_json(const Value& value, const TextSink& sink);

}  // namespace veltrano::json
