/*
 * Turns object-model values into PDF syntax, appended to a buffer the caller owns. Control enters
 * at write_object, which picks a writer by the value's type; arrays, dictionaries and stream
 * dictionaries come back to it for each value they hold. The container, not the value, puts the
 * separating space in front, by asking needs_leading_space. The marking variant lays out a
 * dictionary just as the plain one does and also notes offsets, so the two loops must stay in
 * step.
 */
#include "pades/pdf_writer.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "pades/pdf_parser.h"

namespace veltrano::pades {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Bytes outside the printable range, the delimiters and the escape character itself.
bool name_byte_needs_escape(std::uint8_t byte) {
  return byte < 0x21 || byte > 0x7E || byte == '#' || is_pdf_delimiter(byte);
}

void write_name(Bytes& out, std::string_view bytes) {
  out.push_back('/');
  for (const char c : bytes) {
    // Where char is signed, a byte above 0x7F would be negative and index before the digit table.
    const auto byte = static_cast<std::uint8_t>(c);
    if (name_byte_needs_escape(byte)) {
      out.push_back('#');
      out.push_back(static_cast<std::uint8_t>(kHexDigits[byte >> 4]));
      out.push_back(static_cast<std::uint8_t>(kHexDigits[byte & 0xF]));
    } else {
      out.push_back(byte);
    }
  }
}

// Parentheses are escaped only where they do not pair up, found in one pass from the start.
void write_literal_string(Bytes& out, std::string_view bytes) {
  // One flag per byte, set only for parentheses. In "a)(b(c)" the ")" at 1 finds nothing open and
  // the "(" at 2 is never closed, while 4 and 6 pair up, giving (a\)\(b(c)).
  std::vector<bool> escape(bytes.size(), false);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '(') {
      open.push_back(i);
    } else if (bytes[i] == ')') {
      if (open.empty()) {
        escape[i] = true;
      } else {
        open.pop_back();
      }
    }
  }
  for (const std::size_t i : open) escape[i] = true;

  out.push_back('(');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\\') {
      append(out, "\\\\");
    } else if (c == '\r') {
      // A reader takes a raw carriage return in a literal string as a line feed, so it would not
      // survive unescaped.
      append(out, "\\r");
    } else {
      if (escape[i]) out.push_back('\\');
      out.push_back(static_cast<std::uint8_t>(c));
    }
  }
  out.push_back(')');
}

void write_hex_string(Bytes& out, std::string_view bytes) {
  out.push_back('<');
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    out.push_back(static_cast<std::uint8_t>(kHexDigits[byte >> 4]));
    out.push_back(static_cast<std::uint8_t>(kHexDigits[byte & 0xF]));
  }
  out.push_back('>');
}

void write_dictionary(Bytes& out, const Dictionary& dictionary) {
  append(out, "<<");
  for (const DictionaryEntry& entry : dictionary.entries()) {
    write_name(out, entry.key);
    if (needs_leading_space(entry.value)) out.push_back(' ');
    write_object(out, entry.value);
  }
  append(out, ">>");
}

}  // namespace

std::vector<std::size_t> write_dictionary_marking(Bytes& out, const Dictionary& dictionary,
                                                  std::span<const std::string_view> keys) {
  std::vector<std::size_t> places(keys.size(), std::string::npos);
  append(out, "<<");
  for (const DictionaryEntry& entry : dictionary.entries()) {
    write_name(out, entry.key);
    if (needs_leading_space(entry.value)) out.push_back(' ');
    for (std::size_t k = 0; k < keys.size(); ++k) {
      // Taken after the space, so it is the offset of the value's first byte in the whole buffer:
      // with `out` empty, <</A 5>> gives 5 for A. Keys of nested dictionaries are not compared.
      if (entry.key == keys[k]) places[k] = out.size();
    }
    write_object(out, entry.value);
  }
  append(out, ">>");
  return places;
}

// `text` must not view `out` itself, since the insertion may move the buffer.
void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// These values start with a letter, digit or minus sign, which would merge with a preceding name
// or number; the others open with a delimiter, as in /Type/Sig against /P 12.
bool needs_leading_space(const Object& object) {
  switch (object.type()) {
    case ObjectType::kNull:
    case ObjectType::kBoolean:
    case ObjectType::kInteger:
    case ObjectType::kReal:
    case ObjectType::kReference:
      return true;
    default:
      return false;
  }
}

std::string format_real(float value) {
  // Infinity and NaN have no PDF form; the reader never produces them.
  if (!std::isfinite(value)) return "0";
  // The shortest digits that read back as the same value, then placed without an exponent.
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc{}) return "0";
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so the plus is skipped first.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);

  std::string result;
  if (mantissa.front() == '-') {
    result += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  // The value is 0.digits * 10^(exponent + 1).
  const int point = exponent + 1;
  // 0.05 arrives as 5e-02: point is -1, so one zero goes between "0." and the digit.
  if (point <= 0) {
    result += "0.";
    result.append(static_cast<std::size_t>(-point), '0');
    result += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    result += digits;
    result.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // 12.5 arrives as 1.25e+01: point 2 splits "125" after "12".
    result += digits.substr(0, static_cast<std::size_t>(point));
    result += '.';
    result += digits.substr(static_cast<std::size_t>(point));
  }
  // Negative zero ends up here with its sign still on.
  if (result == "-0") return "0";
  return result;
}

void write_object(Bytes& out, const Object& object) {
  struct Writer {
    Bytes& out;
    void operator()(const Null&) const { append(out, "null"); }
    void operator()(bool value) const { append(out, value ? "true" : "false"); }
    void operator()(std::int64_t value) const { append(out, std::to_string(value)); }
    void operator()(float value) const { append(out, format_real(value)); }
    void operator()(const Name& value) const { write_name(out, value.bytes); }
    void operator()(const String& value) const {
      if (value.form == StringForm::kHexadecimal) {
        write_hex_string(out, value.bytes);
      } else {
        write_literal_string(out, value.bytes);
      }
    }
    void operator()(const Array& value) const {
      out.push_back('[');
      for (std::size_t i = 0; i < value.size(); ++i) {
        // The bracket already separates the first element, so [0 0 5] has no space before its
        // first 0.
        if (i > 0 && needs_leading_space(value[i])) out.push_back(' ');
        write_object(out, value[i]);
      }
      out.push_back(']');
    }
    void operator()(const Dictionary& value) const { write_dictionary(out, value); }
    void operator()(const Stream& value) const {
      // Length is written as the dictionary holds it, not computed here: whoever changes the
      // content must set it first. The line feed before endstream is not counted in it.
      write_dictionary(out, value.dictionary);
      append(out, "stream\n");
      out.insert(out.end(), value.content.begin(), value.content.end());
      append(out, "\nendstream");
    }
    void operator()(const Reference& value) const {
      append(out, std::to_string(value.number) + " " + std::to_string(value.generation) + " R");
    }
  };
  std::visit(Writer{out}, object.value());
}

}  // namespace veltrano::pades
