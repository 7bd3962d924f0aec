/*
 * Decodes or skips JSON strings, numbers and whole values in a byte buffer, moving one shared
 * position, index_, forward as it goes. The parse functions build a result; the skip functions
 * check the syntax and build nothing. Strings, literals and negative numbers are entered with
 * their first character (the quotation mark, the first letter, the minus sign) already consumed. A
 * number passes from parse_number as a 64-bit significand and a decimal exponent through the
 * fraction and exponent steps, and to_double makes the floating-point value. Errors take their
 * line and column from index_ at the moment of failure, so whether a byte is consumed before or
 * after a check decides the reported position.
 */
#include "protocol/json_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "common/utf.h"
#include "protocol/json_plain_run.h"

namespace veltrano::json {
namespace {

bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

// Accepts both letter cases; nullopt marks a byte that is not a hexadecimal digit, since 0 is a
// valid value.
std::optional<std::uint8_t> hex_value(std::uint8_t b) {
  if (b >= '0' && b <= '9') return static_cast<std::uint8_t>(b - '0');
  if (b >= 'a' && b <= 'f') return static_cast<std::uint8_t>(b - 'a' + 10);
  if (b >= 'A' && b <= 'F') return static_cast<std::uint8_t>(b - 'A' + 10);
  return std::nullopt;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<std::uint8_t>(text[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    // Only the second byte's range depends on the lead byte; later ones are always 0x80 to 0xBF.
    // The narrowed ranges shut out overlong forms (after E0 and F0), surrogates (after ED) and
    // values above U+10FFFF (after F4). For example, ED A0 80 would be U+D800, and is refused
    // because A0 is above 9F.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters;
    // they end in the refusal below, as does a continuation byte with no lead byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, before its missing bytes could be
    // read.
    if (text.size() - i < length) return false;
    const auto b1 = static_cast<std::uint8_t>(text[i + 1]);
    if (b1 < low || b1 > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      const auto b = static_cast<std::uint8_t>(text[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

// 1e0 to 1e308, each the double nearest to the power of ten.
const std::array<double, 309>& powers_of_ten() {
  // Built once, on the first call, and shared from then on. 1e308 is the last entry because 1e309
  // is beyond the range of a double.
  static const std::array<double, 309> table = [] {
    std::array<double, 309> powers{};
    for (int n = 0; n < 309; ++n) {
      const std::string text = "1e" + std::to_string(n);
      std::from_chars(text.data(), text.data() + text.size(), powers[static_cast<std::size_t>(n)]);
    }
    return powers;
  }();
  return table;
}

// Whether significand * 10 + digit would exceed limit.
bool would_overflow(std::uint64_t significand, std::uint64_t digit, std::uint64_t limit) {
  // Compares without multiplying, so the test itself cannot wrap. With the largest 64-bit value,
  // 18446744073709551615, limit / 10 is 1844674407370955161 and limit % 10 is 5: after that
  // significand a digit 5 still fits and a 6 does not.
  return significand >= limit / 10 && (significand > limit / 10 || digit > limit % 10);
}

std::int64_t saturate_to_int32(std::int64_t value) {
  return std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max());
}

}  // namespace

std::string ReadError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::optional<std::uint8_t> Reader::peek() const {
  if (index_ < input_.size()) return input_[index_];
  return std::nullopt;
}

// The end of input and a real zero byte look the same here. That suits the number code, where both
// simply end the digits; where the difference matters, peek or next is used.
std::uint8_t Reader::peek_or_null() const { return peek().value_or(0); }

std::optional<std::uint8_t> Reader::next() {
  const auto b = peek();
  if (b) ++index_;
  return b;
}

// Returns the first byte that is not whitespace without consuming it; nullopt means the input
// ended.
std::optional<std::uint8_t> Reader::skip_whitespace() {
  while (index_ < input_.size()) {
    const std::uint8_t b = input_[index_];
    if (b != ' ' && b != '\n' && b != '\t' && b != '\r') return b;
    ++index_;
  }
  return std::nullopt;
}

ReadError Reader::error_at(std::size_t index, std::string message) const {
  // The index may equal the input's size but not exceed it. The position is worked out from the
  // bytes before it, so the scan costs time only when an error is made.
  const ByteView before = input_.first(index);
  const auto last_newline = std::find(before.rbegin(), before.rend(), std::uint8_t{'\n'});
  const auto start_of_line = static_cast<std::size_t>(before.rend() - last_newline);
  const auto newlines =
      static_cast<std::size_t>(std::count(before.begin(), before.end(), std::uint8_t{'\n'}));
  // The cut held no line feed: on its line, the columns after it count its bytes.
  const std::size_t cut = index >= cut_at_ && start_of_line <= cut_at_ ? cut_size_ : 0;
  return ReadError{std::move(message), 1 + newlines, index - start_of_line + cut};
}

ReadError Reader::error(std::string message) const { return error_at(index_, std::move(message)); }

ReadError Reader::peek_error(std::string message) const {
  // Counts the peeked byte as if it had been consumed, so that the column names the offending byte
  // itself. At the end of input there is no such byte, and the position stays at the end.
  return error_at(std::min(input_.size(), index_ + 1), std::move(message));
}

ReadError Reader::positioned(ReadError error) const {
  if (error.line != 0) return error;
  return this->error(std::move(error.message));
}

// ----- strings -------------------------------------------------------------------------------

ReadResult<std::string> Reader::parse_string() {
  // Starts just after the opening quotation mark and ends just after the closing one. Runs of
  // ordinary bytes are copied whole, and each escape appends its decoded character between them.
  std::string out;
  for (;;) {
    const std::size_t start = index_;
    while (index_ < input_.size()) {
      const std::uint8_t b = input_[index_];
      if (b == '"' || b == '\\' || b < 0x20) break;
      ++index_;
    }
    out.append(reinterpret_cast<const char*>(input_.data()) + start, index_ - start);
    // Consumes the byte that stopped the run, so an error about a control character is placed just
    // after it.
    const auto b = next();
    if (!b) return std::unexpected(error(messages::kEofWhileParsingString));
    if (*b == '"') {
      // The copied bytes have not been checked until now; one pass over the finished text covers
      // them all, and a fault is reported at the end of the string rather than at the bad byte.
      if (!is_valid_utf8(out)) return std::unexpected(error(messages::kInvalidUnicodeCodePoint));
      return out;
    }
    if (*b == '\\') {
      if (auto escaped = parse_escape(out); !escaped) return std::unexpected(std::move(escaped.error()));
      continue;
    }
    return std::unexpected(error(messages::kControlCharacter));
  }
}

std::optional<std::string_view> Reader::parse_plain_string() {
  // The quick way for strings that need no decoding: the result points into the input and is
  // usable only while that memory stays unchanged. ASCII needs no UTF-8 check.
  const std::size_t end = index_ + plain_ascii_run(input_.data() + index_, input_.size() - index_);
  // An escape, a byte above 0x7F, a control byte or a missing closing mark gives nullopt with
  // index_ unmoved, so the same string can still be read from its start by parse_string.
  if (end >= input_.size() || input_[end] != '"') return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(input_.data()) + index_, end - index_);
  index_ = end + 1;
  return text;
}

ReadResult<void> Reader::parse_escape(std::string& out) {
  // The backslash is already consumed; this byte selects the escape.
  const auto b = next();
  if (!b) return std::unexpected(error(messages::kEofWhileParsingString));
  switch (*b) {
    case '"':
      out.push_back('"');
      break;
    case '\\':
      out.push_back('\\');
      break;
    case '/':
      out.push_back('/');
      break;
    case 'b':
      out.push_back('\b');
      break;
    case 'f':
      out.push_back('\f');
      break;
    case 'n':
      out.push_back('\n');
      break;
    case 'r':
      out.push_back('\r');
      break;
    case 't':
      out.push_back('\t');
      break;
    case 'u':
      return parse_unicode_escape(out);
    default:
      return std::unexpected(error(messages::kInvalidEscape));
  }
  return {};
}

ReadResult<void> Reader::parse_unicode_escape(std::string& out) {
  const auto first = parse_hex_escape();
  if (!first) return std::unexpected(first.error());
  const std::uint16_t n1 = *first;
  // The reader names a trailing surrogate without a leading one "lone leading surrogate".
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return std::unexpected(error(messages::kLoneLeadingSurrogate));
  // Outside the surrogate range, one escape is a whole character.
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(out, n1);
    return {};
  }
  // A leading surrogate must be followed by a \u escape holding a trailing one.
  for (const std::uint8_t expected : {std::uint8_t{'\\'}, std::uint8_t{'u'}}) {
    const auto b = next();
    if (!b) return std::unexpected(error(messages::kEofWhileParsingString));
    if (*b != expected) return std::unexpected(error(messages::kUnexpectedEndOfHexEscape));
  }
  const auto second = parse_hex_escape();
  if (!second) return std::unexpected(second.error());
  const std::uint16_t n2 = *second;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return std::unexpected(error(messages::kLoneLeadingSurrogate));
  append_utf8(out,
              0x10000 + ((static_cast<char32_t>(n1 - 0xD800) << 10) | static_cast<char32_t>(n2 - 0xDC00)));
  return {};
}

ReadResult<std::uint16_t> Reader::parse_hex_escape() {
  // With fewer than four bytes left, the position moves to the end of input, so that the error is
  // reported there.
  if (input_.size() - index_ < 4) {
    index_ = input_.size();
    return std::unexpected(error(messages::kEofWhileParsingString));
  }
  std::uint16_t n = 0;
  bool valid = true;
  for (std::size_t k = 0; k < 4; ++k) {
    const auto digit = hex_value(input_[index_ + k]);
    // A bad digit does not stop the loop: all four bytes are consumed first, and the error is
    // placed after the group whichever digit was wrong.
    if (!digit) valid = false;
    n = static_cast<std::uint16_t>((n << 4) | digit.value_or(0));
  }
  index_ += 4;
  if (!valid) return std::unexpected(error(messages::kInvalidEscape));
  return n;
}

// Walks over a string as parse_string does, but keeps no text and does not check its UTF-8.
ReadResult<void> Reader::skip_string() {
  for (;;) {
    while (index_ < input_.size()) {
      const std::uint8_t b = input_[index_];
      if (b == '"' || b == '\\' || b < 0x20) break;
      ++index_;
    }
    const auto b = peek();
    if (!b) return std::unexpected(error(messages::kEofWhileParsingString));
    if (*b == '"') {
      eat();
      return {};
    }
    if (*b == '\\') {
      eat();
      if (auto escaped = skip_escape(); !escaped) return escaped;
      continue;
    }
    // Unlike a decoded string, the position stays on the control character.
    return std::unexpected(error(messages::kControlCharacter));
  }
}

ReadResult<void> Reader::skip_escape() {
  const auto b = next();
  if (!b) return std::unexpected(error(messages::kEofWhileParsingString));
  switch (*b) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return {};
    case 'u': {
      const auto n = parse_hex_escape();
      if (!n) return std::unexpected(n.error());
      return {};
    }
    default:
      return std::unexpected(error(messages::kInvalidEscape));
  }
}

ReadResult<void> Reader::parse_ident(std::string_view rest) {
  // The caller has consumed the first letter, so "rue" completes "true". Nothing after the last
  // letter is looked at.
  for (const char expected : rest) {
    const auto b = next();
    if (!b) return std::unexpected(error(messages::kEofWhileParsingValue));
    if (*b != static_cast<std::uint8_t>(expected)) return std::unexpected(error(messages::kExpectedIdent));
  }
  return {};
}

// ----- numbers -------------------------------------------------------------------------------

ReadResult<Number> Reader::parse_number(bool positive) {
  // Expects the first digit next; `positive` is false when a minus sign came before it. Integers
  // that fit stay integers, and a fraction, an exponent or too many digits make the result
  // floating point.
  const auto first = next();
  if (!first) return std::unexpected(error(messages::kEofWhileParsingValue));
  if (*first == '0') {
    // Only one leading zero.
    if (is_digit(peek_or_null())) return std::unexpected(peek_error(messages::kInvalidNumber));
    return finish_number(positive, 0);
  }
  if (*first < '1' || *first > '9') return std::unexpected(error(messages::kInvalidNumber));
  std::uint64_t significand = *first - '0';
  for (;;) {
    const std::uint8_t b = peek_or_null();
    if (!is_digit(b)) return finish_number(positive, significand);
    const std::uint64_t digit = b - '0';
    if (would_overflow(significand, digit, std::numeric_limits<std::uint64_t>::max())) {
      // The digit that did not fit is still unread, so parse_long_integer counts it among the
      // dropped ones.
      const auto f = parse_long_integer(positive, significand);
      if (!f) return std::unexpected(f.error());
      return Number{*f};
    }
    eat();
    significand = significand * 10 + digit;
  }
}

ReadResult<Number> Reader::finish_number(bool positive, std::uint64_t significand) {
  const std::uint8_t b = peek_or_null();
  ReadResult<double> f;
  if (b == '.') {
    f = parse_fraction(positive, significand, 0);
  } else if (b == 'e' || b == 'E') {
    f = parse_exponent(positive, significand, 0);
  } else if (positive) {
    return Number{significand};
  } else {
    // Below the 64-bit signed range, and -0, are kept as floating point.
    const std::uint64_t negated = ~significand + 1;
    // The negation wraps in unsigned arithmetic, and the sign bit of the result tells whether it
    // fits. 9223372036854775808 gives the lowest signed value and stays an integer;
    // 9223372036854775809 wraps to a non-negative value and becomes a double. Zero also lands
    // here, as only a double can hold -0.
    if (static_cast<std::int64_t>(negated) >= 0) return Number{-static_cast<double>(significand)};
    return Number{static_cast<std::int64_t>(negated)};
  }
  if (!f) return std::unexpected(f.error());
  return Number{*f};
}

// `exponent` is the power of ten the significand already carries, above 0 when parse_long_integer
// dropped digits. Each digit taken into the significand lowers it by one: 12.34 becomes 1234 with
// exponent -2.
ReadResult<double> Reader::parse_fraction(bool positive, std::uint64_t significand, std::int64_t exponent) {
  eat();  // '.'
  std::int64_t digits_after_point = 0;
  for (std::uint8_t b = peek_or_null(); is_digit(b); b = peek_or_null()) {
    const std::uint64_t digit = b - '0';
    if (would_overflow(significand, digit, std::numeric_limits<std::uint64_t>::max())) {
      // The digit that does not fit is not in the count, so the exponent matches the digits the
      // significand really holds.
      return skip_extra_fraction_digits(positive, significand, exponent - digits_after_point);
    }
    eat();
    significand = significand * 10 + digit;
    ++digits_after_point;
  }
  // At least one digit must follow the point; "1." at the end of input and "1.x" get different
  // messages.
  if (digits_after_point == 0) {
    if (peek()) return std::unexpected(peek_error(messages::kInvalidNumber));
    return std::unexpected(peek_error(messages::kEofWhileParsingValue));
  }
  const std::uint8_t b = peek_or_null();
  if (b == 'e' || b == 'E') return parse_exponent(positive, significand, exponent - digits_after_point);
  return to_double(positive, significand, exponent - digits_after_point);
}

ReadResult<double> Reader::skip_extra_fraction_digits(bool positive, std::uint64_t significand,
                                                      std::int64_t exponent) {
  // Digits beyond 64 bits of significand do not change the double.
  while (is_digit(peek_or_null())) eat();
  const std::uint8_t b = peek_or_null();
  if (b == 'e' || b == 'E') return parse_exponent(positive, significand, exponent);
  return to_double(positive, significand, exponent);
}

// Combines the written exponent with the one carried in: 1.5e3 arrives as 15 with -1 and leaves as
// 15 with 2.
ReadResult<double> Reader::parse_exponent(bool positive, std::uint64_t significand, std::int64_t exponent) {
  eat();  // 'e' or 'E'
  bool positive_exponent = true;
  if (peek_or_null() == '+') {
    eat();
  } else if (peek_or_null() == '-') {
    eat();
    positive_exponent = false;
  }
  const auto first = next();
  if (!first) return std::unexpected(error(messages::kEofWhileParsingValue));
  if (!is_digit(*first)) return std::unexpected(error(messages::kInvalidNumber));
  std::int64_t value = *first - '0';
  for (std::uint8_t b = peek_or_null(); is_digit(b); b = peek_or_null()) {
    eat();
    const std::int64_t digit = b - '0';
    // Keeps the written exponent within 32 bits, so the 64-bit sums below cannot overflow.
    // 0e2147483648 and 1e-2147483648 both give zero, while 1e2147483648 is refused.
    if (would_overflow(static_cast<std::uint64_t>(value), static_cast<std::uint64_t>(digit),
                       std::numeric_limits<std::int32_t>::max())) {
      // An exponent beyond 32 bits: infinity is refused, anything else is zero.
      if (significand != 0 && positive_exponent) return std::unexpected(error(messages::kNumberOutOfRange));
      while (is_digit(peek_or_null())) eat();
      return positive ? 0.0 : -0.0;
    }
    value = value * 10 + digit;
  }
  // The carried exponent grows with the length of the input, so it is limited before the sum, and
  // the sum is limited again before scaling.
  const std::int64_t start = saturate_to_int32(exponent);
  return to_double(positive, significand,
                   saturate_to_int32(positive_exponent ? start + value : start - value));
}

ReadResult<double> Reader::parse_long_integer(bool positive, std::uint64_t significand) {
  // Each digit dropped from the integer part raises the exponent by one. 18446744073709551616
  // keeps 1844674407370955161 as its significand and ends with exponent 1.
  std::int64_t exponent = 0;
  for (;;) {
    const std::uint8_t b = peek_or_null();
    if (is_digit(b)) {
      eat();
      ++exponent;
    } else if (b == '.') {
      return parse_fraction(positive, significand, exponent);
    } else if (b == 'e' || b == 'E') {
      return parse_exponent(positive, significand, exponent);
    } else {
      return to_double(positive, significand, exponent);
    }
  }
}

// The reader's own conversion: the significand as a double, scaled by one power of ten at a
// time from the table. It is not always the nearest double, and it must stay that way so that
// descriptions of numbers match the reader's.
ReadResult<double> Reader::to_double(bool positive, std::uint64_t significand, std::int64_t exponent) {
  const auto& powers = powers_of_ten();
  double f = static_cast<double>(significand);
  for (;;) {
    const std::uint64_t magnitude =
        exponent < 0 ? static_cast<std::uint64_t>(-exponent) : static_cast<std::uint64_t>(exponent);
    // The table covers exponents from -308 to 308 in a single step; larger ones need the rounds
    // below.
    if (magnitude < powers.size()) {
      if (exponent >= 0) {
        f *= powers[magnitude];
        if (std::isinf(f)) return std::unexpected(error(messages::kNumberOutOfRange));
      } else {
        f /= powers[magnitude];
      }
      break;
    }
    // Must come before the range test: zero with a huge exponent, such as 0e400, is still zero and
    // not out of range. It also ends the division rounds early, since any 64-bit significand
    // reaches zero after two of them.
    if (f == 0.0) break;
    if (exponent >= 0) return std::unexpected(error(messages::kNumberOutOfRange));
    // Very small numbers are scaled in parts: 123 with exponent -310 is divided by 1e308, which
    // leaves exponent -2, and then by 100.
    f /= 1e308;
    exponent += 308;
  }
  return positive ? f : -f;
}

// ----- skipping ------------------------------------------------------------------------------

ReadResult<void> Reader::skip_number() {
  // Checks the form of a number without computing it, so 1e999 is skipped although parse_number
  // refuses it as out of range. A minus sign has already been consumed by the caller.
  const std::uint8_t first = peek_or_null();
  // A wrong byte is consumed before it is refused, which puts the error just after it. Nothing is
  // consumed at the end of input.
  if (first != 0) eat();
  if (first == '0') {
    if (is_digit(peek_or_null())) return std::unexpected(peek_error(messages::kInvalidNumber));
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek_or_null())) eat();
  } else {
    return std::unexpected(error(messages::kInvalidNumber));
  }
  const std::uint8_t b = peek_or_null();
  if (b == '.') return skip_fraction();
  if (b == 'e' || b == 'E') return skip_exponent();
  return {};
}

ReadResult<void> Reader::skip_fraction() {
  eat();  // '.'
  bool any_digit = false;
  while (is_digit(peek_or_null())) {
    eat();
    any_digit = true;
  }
  // A missing digit gets the same message at the end of input as before another byte, unlike in
  // parse_fraction.
  if (!any_digit) return std::unexpected(peek_error(messages::kInvalidNumber));
  const std::uint8_t b = peek_or_null();
  if (b == 'e' || b == 'E') return skip_exponent();
  return {};
}

ReadResult<void> Reader::skip_exponent() {
  eat();  // 'e' or 'E'
  const std::uint8_t sign = peek_or_null();
  if (sign == '+' || sign == '-') eat();
  const std::uint8_t first = peek_or_null();
  if (first != 0) eat();
  // The byte after the sign was consumed before this test, so the error lies just after it; 0, for
  // the end of input, is no digit either.
  if (!is_digit(first)) return std::unexpected(error(messages::kInvalidNumber));
  while (is_digit(peek_or_null())) eat();
  return {};
}

// Iterative: the open arrays and objects are kept as one bit each (true for an object), so
// that neither memory nor the call stack grows by more than that with the nesting.
ReadResult<void> Reader::skip_value() {
  // The last entry is the innermost open container. For {"a":[1]} it holds true, then true and
  // false; the closing bracket and brace remove them in turn, and the function returns when it is
  // empty.
  std::vector<bool> open_is_object;
  for (;;) {
    const auto b = skip_whitespace();
    if (!b) return std::unexpected(peek_error(messages::kEofWhileParsingValue));

    // Set when this round opened a container instead of completing a value; the steps below then
    // expect a first element or an immediate close.
    bool opened = false;
    switch (*b) {
      case 'n':
        eat();
        if (auto r = parse_ident("ull"); !r) return r;
        break;
      case 't':
        eat();
        if (auto r = parse_ident("rue"); !r) return r;
        break;
      case 'f':
        eat();
        if (auto r = parse_ident("alse"); !r) return r;
        break;
      case '-':
        eat();
        if (auto r = skip_number(); !r) return r;
        break;
      case '"':
        eat();
        if (auto r = skip_string(); !r) return r;
        break;
      case '[':
      case '{':
        eat();
        open_is_object.push_back(*b == '{');
        opened = true;
        break;
      default:
        if (!is_digit(*b)) return std::unexpected(peek_error(messages::kExpectedValue));
        if (auto r = skip_number(); !r) return r;
    }

    // After a complete value: close what ends here, and find where the next value starts.
    if (!opened && open_is_object.empty()) return {};
    // Right after an opening bracket a comma is wrong but a closing bracket is fine, so [] passes.
    // [,1] leaves the inner loop without consuming the comma and fails above, where a value is
    // expected.
    bool accept_comma = !opened;
    for (;;) {
      const bool in_object = open_is_object.back();
      const auto c = skip_whitespace();
      if (!c) {
        return std::unexpected(
            peek_error(in_object ? messages::kEofWhileParsingObject : messages::kEofWhileParsingList));
      }
      // After a comma the inner loop ends without looking for a closing bracket, so [1,] fails
      // where a value is expected and {"a":1,} where a key is.
      if (*c == ',' && accept_comma) {
        eat();
        break;
      }
      if (*c == (in_object ? '}' : ']')) {
        eat();
        open_is_object.pop_back();
        // Stops just after the outermost closing bracket; what follows it is left unread for the
        // caller.
        if (open_is_object.empty()) return {};
        // The container just closed is itself a complete value in its parent, so a comma or
        // another closing bracket may follow.
        accept_comma = true;
        continue;
      }
      if (accept_comma) {
        return std::unexpected(
            peek_error(in_object ? messages::kExpectedObjectCommaOrEnd : messages::kExpectedListCommaOrEnd));
      }
      break;
    }

    // In an object the key and its colon are passed over here, so that the next round of the outer
    // loop starts at the member's value, as it does for an array element.
    if (open_is_object.back()) {
      const auto quote = skip_whitespace();
      if (!quote) return std::unexpected(peek_error(messages::kEofWhileParsingObject));
      if (*quote != '"') return std::unexpected(peek_error(messages::kKeyMustBeAString));
      eat();
      if (auto r = skip_string(); !r) return r;
      const auto colon = skip_whitespace();
      if (!colon) return std::unexpected(peek_error(messages::kEofWhileParsingObject));
      if (*colon != ':') return std::unexpected(peek_error(messages::kExpectedColon));
      eat();
    }
  }
}

}  // namespace veltrano::json
