#include "protocol/json_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/json_plain_run.h"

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

bool write_string(const TextSink& sink, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (!sink("\"")) return false;
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of plain bytes, such as a whole Base64 text, are passed on in one piece.
    const std::size_t end = at + plain_run_at(text, at);
    if (end > at && !sink(text.substr(at, end - at))) return false;
    if (end == text.size()) break;
    const auto byte = static_cast<std::uint8_t>(text[end]);
    if (const char* escape = short_escape(byte)) {
      if (!sink(escape)) return false;
    } else {
      const char unicode[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
      if (!sink(std::string_view(unicode, sizeof unicode))) return false;
    }
    at = end + 1;
  }
  return sink("\"");
}

// Responses are a few levels deep, built by the host itself: plain recursion is bounded.
std::size_t value_size(const Value& value) {
  if (value.is_null()) return 4;
  if (value.is_bool()) return value.as_bool() ? 4 : 5;
  if (value.is_unsigned_integer()) return std::to_string(value.as_unsigned_integer()).size();
  if (value.is_number()) return value.number_text().size();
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

bool write_value(const TextSink& sink, const Value& value) {
  if (value.is_null()) return sink("null");
  if (value.is_bool()) return sink(value.as_bool() ? "true" : "false");
  if (value.is_unsigned_integer()) return sink(std::to_string(value.as_unsigned_integer()));
  if (value.is_number()) return sink(value.number_text());
  if (value.is_string()) return write_string(sink, value.as_string());
  if (value.is_array()) {
    if (!sink("[")) return false;
    bool first = true;
    for (const Value& element : value.as_array()) {
      if (!first && !sink(",")) return false;
      first = false;
      if (!write_value(sink, element)) return false;
    }
    return sink("]");
  }
  if (!sink("{")) return false;
  bool first = true;
  // std::map<std::string, ...> orders keys by their bytes taken as unsigned char.
  for (const auto& [key, member] : value.as_object()) {
    if (!first && !sink(",")) return false;
    first = false;
    if (!write_string(sink, key) || !sink(":") || !write_value(sink, member)) return false;
  }
  return sink("}");
}

}  // namespace

std::size_t json_text_size(const Value& value) { return value_size(value); }

std::string write_json(const Value& value) {
  std::string out;
  // The response to a signPdf holds the whole signed document: one allocation, no regrowth.
  out.reserve(value_size(value));
  write_value(
      [&out](std::string_view piece) {
        out += piece;
        return true;
      },
      value);
  return out;
}

bool write_json(const Value& value, const TextSink& sink) { return write_value(sink, value); }

Value Value::number(double n) {
  // Hundredths, rounded half away from zero; a negative zero is written as 0. Beyond ±10^12 the
  // value is clamped, where llround would overflow.
  const long long hundredths = std::llround(std::clamp(n, -1e12, 1e12) * 100);
  const unsigned long long magnitude = hundredths < 0 ? 0ULL - static_cast<unsigned long long>(hundredths)
                                                      : static_cast<unsigned long long>(hundredths);
  std::string text;
  if (hundredths < 0) text += '-';
  text += std::to_string(magnitude / 100);
  const unsigned long long fraction = magnitude % 100;
  if (fraction != 0) {
    text += '.';
    text += static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
  }
  Value value;
  value.data_ = Number{std::move(text)};
  return value;
}

}  // namespace veltrano::json
