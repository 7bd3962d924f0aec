#include "main/json_writer.h"

#include <cstdint>
#include <string_view>

#include "main/json_plain_run.h"

namespace veltrano::json {
namespace {

// The escape of a byte that is not plain, or nullptr for the six-character \u00XX form.
const char* short_escape(std::uint8_t byte) {
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case 0x08:
      return "\\b";
    case 0x09:
      return "\\t";
    case 0x0A:
      return "\\n";
    case 0x0C:
      return "\\f";
    case 0x0D:
      return "\\r";
    default:
      return nullptr;
  }
}

// The bytes from `at` that are written as they are.
std::size_t plain_run_at(std::string_view text, std::size_t at) {
  return plain_run(reinterpret_cast<const std::uint8_t*>(text.data()) + at, text.size() - at);
}

std::size_t string_size(std::string_view text) {
  std::size_t size = 2;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t run = plain_run_at(text, at);
    size += run;
    at += run;
    if (at == text.size()) break;
    size += short_escape(static_cast<std::uint8_t>(text[at])) != nullptr ? 2 : 6;
    ++at;
  }
  return size;
}

void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of plain bytes, such as a whole Base64 text, are copied in one step.
    const std::size_t end = at + plain_run_at(text, at);
    out.append(text, at, end - at);
    if (end == text.size()) break;
    const auto byte = static_cast<std::uint8_t>(text[end]);
    if (const char* escape = short_escape(byte)) {
      out += escape;
    } else {
      out += "\\u00";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
    at = end + 1;
  }
  out.push_back('"');
}

// Responses are a few levels deep, built by the host itself: plain recursion is bounded.
std::size_t value_size(const Value& value) {
  if (value.is_null()) return 4;
  if (value.is_bool()) return value.as_bool() ? 4 : 5;
  if (value.is_string()) return string_size(value.as_string());
  std::size_t size = 2;
  if (value.is_array()) {
    for (const Value& element : value.as_array()) size += value_size(element) + 1;
    if (!value.as_array().empty()) --size;  // one comma fewer than elements
  } else {
    for (const auto& [key, member] : value.as_object()) size += string_size(key) + 1 + value_size(member) + 1;
    if (!value.as_object().empty()) --size;
  }
  return size;
}

void write_value(std::string& out, const Value& value) {
  if (value.is_null()) {
    out += "null";
  } else if (value.is_bool()) {
    out += value.as_bool() ? "true" : "false";
  } else if (value.is_string()) {
    write_string(out, value.as_string());
  } else if (value.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const Value& element : value.as_array()) {
      if (!first) out.push_back(',');
      first = false;
      write_value(out, element);
    }
    out.push_back(']');
  } else {
    out.push_back('{');
    bool first = true;
    // std::map<std::string, ...> orders keys by their bytes taken as unsigned char.
    for (const auto& [key, member] : value.as_object()) {
      if (!first) out.push_back(',');
      first = false;
      write_string(out, key);
      out.push_back(':');
      write_value(out, member);
    }
    out.push_back('}');
  }
}

}  // namespace

std::size_t json_text_size(const Value& value) { return value_size(value); }

std::string write_json(const Value& value) {
  std::string out;
  // The response to a signPdf holds the whole signed document: one allocation, no regrowth.
  out.reserve(value_size(value));
  write_value(out, value);
  return out;
}

}  // namespace veltrano::json
