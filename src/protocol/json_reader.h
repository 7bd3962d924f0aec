#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/bytes.h"

namespace veltrano::json {

// A failure of the JSON reader. Syntax errors carry their position when raised; the errors
// about the shape of the data ("missing field", ...) get it from the caller, at the point where
// the reader stands once the enclosing object or array has been closed.
struct ReadError {
  std::string message;
  std::size_t line = 0;  // 0: not positioned yet
  std::size_t column = 0;

  // "{message} at line {line} column {column}".
  std::string text() const;
};

template <typename T>
using ReadResult = std::expected<T, ReadError>;

// A number read in full, kept as the reader classifies it.
using Number = std::variant<std::uint64_t, std::int64_t, double>;

// A cursor over one JSON text, with the scanning steps the request decoder is built from.
// Whitespace is space, tab, line feed and carriage return. Positions: the line is 1 plus the
// line feeds before the point, the column the bytes of that line before it.
class Reader {
 public:
  explicit Reader(ByteView input) : input_(input) {}

  // `size` bytes of the text were cut out of the input before offset `at` (the decoded start of a
  // document, no line feed among them): positions after that point count them.
  void set_cut(std::size_t at, std::size_t size) {
    cut_at_ = at;
    cut_size_ = size;
  }

  std::optional<std::uint8_t> peek() const;
  std::uint8_t peek_or_null() const;  // 0 at the end of input
  void eat() { ++index_; }
  // Bytes taken so far.
  std::size_t offset() const { return index_; }
  std::optional<std::uint8_t> next();
  // Skips whitespace and returns the byte after it, without taking it.
  std::optional<std::uint8_t> skip_whitespace();

  // An error positioned where the reader stands, or on the byte it is looking at.
  ReadError error(std::string message) const;
  ReadError peek_error(std::string message) const;
  // Gives an unpositioned error the position where the reader now stands.
  ReadError positioned(ReadError error) const;

  // A string whose opening quotation mark has been taken: escapes resolved, UTF-8 checked.
  ReadResult<std::string> parse_string();
  // The same string as a view into the input, taken whole, when it is plain ASCII without
  // escapes (as Base64 text is); nullopt, with nothing taken, for any other string.
  std::optional<std::string_view> parse_plain_string();
  // The rest of a literal after its first letter, e.g. "ull" for null.
  ReadResult<void> parse_ident(std::string_view rest);
  // A number whose minus sign, if any, has been taken.
  ReadResult<Number> parse_number(bool positive);
  // Checks the syntax of one value and steps over it, without decoding it: strings are not
  // checked for UTF-8 or surrogates, numbers not for range. Any depth of nesting is followed, on
  // one bit of memory per open array or object and without growing the call stack.
  ReadResult<void> skip_value();

 private:
  ReadError error_at(std::size_t index, std::string message) const;
  ReadResult<void> skip_string();
  ReadResult<void> skip_escape();
  ReadResult<void> skip_number();
  ReadResult<void> skip_fraction();
  ReadResult<void> skip_exponent();
  ReadResult<void> parse_escape(std::string& out);
  ReadResult<void> parse_unicode_escape(std::string& out);
  ReadResult<std::uint16_t> parse_hex_escape();
  ReadResult<Number> finish_number(bool positive, std::uint64_t significand);
  ReadResult<double> parse_fraction(bool positive, std::uint64_t significand, std::int64_t exponent);
  ReadResult<double> parse_exponent(bool positive, std::uint64_t significand, std::int64_t exponent);
  ReadResult<double> parse_long_integer(bool positive, std::uint64_t significand);
  ReadResult<double> skip_extra_fraction_digits(bool positive, std::uint64_t significand,
                                                std::int64_t exponent);
  ReadResult<double> to_double(bool positive, std::uint64_t significand, std::int64_t exponent);

  ByteView input_;
  std::size_t index_ = 0;
  std::size_t cut_at_ = 0;
  std::size_t cut_size_ = 0;
};

// Texts of the reader's syntax errors.
namespace messages {
inline constexpr const char* kEofWhileParsingList = "EOF while parsing a list";
inline constexpr const char* kEofWhileParsingObject = "EOF while parsing an object";
inline constexpr const char* kEofWhileParsingString = "EOF while parsing a string";
inline constexpr const char* kEofWhileParsingValue = "EOF while parsing a value";
inline constexpr const char* kExpectedColon = "expected `:`";
inline constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr const char* kExpectedIdent = "expected ident";
inline constexpr const char* kExpectedValue = "expected value";
inline constexpr const char* kInvalidEscape = "invalid escape";
inline constexpr const char* kInvalidNumber = "invalid number";
inline constexpr const char* kNumberOutOfRange = "number out of range";
inline constexpr const char* kInvalidUnicodeCodePoint = "invalid unicode code point";
inline constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr const char* kKeyMustBeAString = "key must be a string";
inline constexpr const char* kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr const char* kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr const char* kTrailingComma = "trailing comma";
inline constexpr const char* kTrailingCharacters = "trailing characters";
}  // namespace messages

}  // namespace veltrano::json
