/*
 * Parses PDF bytes into the object model by recursive descent and finds where a stream's content
 * ends. read_object enters read_value at depth 0, which picks a reader from the first byte; arrays
 * and dictionaries call read_value again one level deeper. The readers share position_ and on
 * success leave it just past what they took, which is how the next one knows where to start.
 * Stream content is located by its declared length when that checks out, and otherwise by
 * searching for the closing keyword.
 */
#include "pades/pdf_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace veltrano::pades {

namespace {

bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Reals are held at 32-bit precision; the text is rounded once, straight to float.
std::optional<float> parse_real(std::string_view text) {
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc{} && end == text.data() + text.size()) return value;
  // A value outside float's range is parsed again as a double so that it can be clamped instead of
  // refused: 1 followed by 40 zeros fits a double and comes back as the largest float. Other
  // errors mean the text is not a number.
  if (error != std::errc::result_out_of_range) return std::nullopt;
  double wide = 0;
  const auto [wide_end, wide_error] = std::from_chars(text.data(), text.data() + text.size(), wide);
  if (wide_error != std::errc{} || wide_end != text.data() + text.size()) {
    // Beyond even a double: keep the sign, clamp the magnitude.
    return text.starts_with('-') ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
  }
  if (std::fabs(wide) > std::numeric_limits<float>::max()) {
    return wide < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
  }
  return static_cast<float>(wide);
}

// A dictionary entry whose value is null is the same as no entry at all: it is dropped as the
// dictionary is read, so that every lookup sees it absent. The other entries keep their order.
Dictionary without_null_entries(Dictionary dictionary) {
  const auto is_null = [](const DictionaryEntry& entry) { return entry.value.is<Null>(); };
  // Without nulls the dictionary is handed back as it is; entries are copied only when something
  // has to be dropped.
  if (std::ranges::none_of(dictionary.entries(), is_null)) return dictionary;
  std::vector<DictionaryEntry> kept;
  for (const DictionaryEntry& entry : dictionary.entries()) {
    if (!is_null(entry)) kept.push_back(entry);
  }
  return Dictionary::from_entries(std::move(kept));
}

}  // namespace

// Returns -1 for a byte that is no hexadecimal digit, so callers must test the sign before doing
// arithmetic with the result.
int hex_value(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

bool is_pdf_whitespace(std::uint8_t byte) {
  return byte == 0 || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

bool is_pdf_delimiter(std::uint8_t byte) {
  switch (byte) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
      return true;
    default:
      return false;
  }
}

// A comment is skipped up to its line end, which the next round then takes as whitespace. A '%'
// inside a string never gets here, because the string readers walk their bytes themselves.
void Parser::skip_whitespace() {
  while (position_ < bytes_.size()) {
    const std::uint8_t byte = bytes_[position_];
    if (is_pdf_whitespace(byte)) {
      ++position_;
    } else if (byte == '%') {
      while (position_ < bytes_.size() && bytes_[position_] != '\n' && bytes_[position_] != '\r') ++position_;
    } else {
      return;
    }
  }
}

// Only looks ahead: position_ stays put and the view points into the parser's bytes. The token is
// empty at the end of input or on a delimiter.
std::string_view Parser::token_at(std::size_t position) const {
  std::size_t end = position;
  while (end < bytes_.size() && !is_pdf_whitespace(bytes_[end]) && !is_pdf_delimiter(bytes_[end])) ++end;
  return {reinterpret_cast<const char*>(bytes_.data()) + position, end - position};
}

bool Parser::consume_keyword(std::string_view keyword) {
  skip_whitespace();
  if (at_end()) return false;
  // The whole token must match, so "R" is not found at the start of "RG". On a mismatch the
  // whitespace before the token stays consumed.
  if (token_at(position_) != keyword) return false;
  position_ += keyword.size();
  return true;
}

std::optional<std::uint64_t> Parser::read_unsigned() {
  skip_whitespace();
  const std::string_view token = token_at(position_);
  // Nineteen digits at most stay below 2^64 (about 1.8e19), so the value cannot overflow. Leading
  // zeros count towards the limit.
  if (token.empty() || token.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc{} || end != token.data() + token.size()) return std::nullopt;
  position_ += token.size();
  return value;
}

ReadResult<Object> Parser::read_object() { return read_value(0); }

ReadResult<Object> Parser::read_value(int depth) {
  skip_whitespace();
  if (at_end()) return read_error("unexpected end of input");
  const std::uint8_t byte = bytes_[position_];
  switch (byte) {
    case '/':
      return read_name();
    case '(':
      return read_literal_string();
    case '[':
      return read_array(depth);
    case '<':
      // One byte of lookahead separates a dictionary's "<<" from a hexadecimal string's "<".
      if (position_ + 1 < bytes_.size() && bytes_[position_ + 1] == '<') return read_dictionary(depth);
      return read_hex_string();
    default:
      break;
  }
  if (is_digit(byte) || byte == '+' || byte == '-' || byte == '.') return read_number();
  const std::string_view token = token_at(position_);
  if (token == "true" || token == "false") {
    position_ += token.size();
    return Object(token == "true");
  }
  if (token == "null") {
    position_ += token.size();
    return Object(Null{});
  }
  return read_error("unexpected token at byte offset " + std::to_string(position_));
}

ReadResult<Object> Parser::read_number() {
  const std::size_t start = position_;
  std::size_t cursor = position_;
  bool negative = false;
  if (bytes_[cursor] == '+' || bytes_[cursor] == '-') {
    negative = bytes_[cursor] == '-';
    ++cursor;
  }
  const std::size_t digits_start = cursor;
  bool has_dot = false;
  bool has_digit = false;
  // Stops at the first byte that cannot continue the number, a second dot included: "1.2.3" yields
  // 1.2 and leaves ".3" for the next read.
  while (cursor < bytes_.size()) {
    const std::uint8_t byte = bytes_[cursor];
    if (is_digit(byte)) {
      has_digit = true;
    } else if (byte == '.' && !has_dot) {
      has_dot = true;
    } else {
      break;
    }
    ++cursor;
  }
  // Refuses a sign or a dot with no digit beside it; "4." and ".5" both pass.
  if (!has_digit) return read_error("invalid number at byte offset " + std::to_string(start));
  std::string text;
  // Only a minus is carried over, because std::from_chars does not accept a leading plus.
  if (negative) text += '-';
  text.append(reinterpret_cast<const char*>(bytes_.data()) + digits_start, cursor - digits_start);
  // Must come before the reference lookahead, which reads on from position_.
  position_ = cursor;
  if (!has_dot) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc{} && end == text.data() + text.size()) {
      // An integer may be the start of a reference, which takes two more tokens to tell. "12 0 R"
      // becomes one Reference, while in "[12 0 5]" the lookahead fails and 12 is returned alone. A
      // negative number cannot name an object, so it is not tried.
      if (!negative) {
        if (const auto generation = try_reference_tail()) {
          // Checking both limits first keeps the narrowing casts below from changing a value.
          if (static_cast<std::uint64_t>(value) >= kObjectNumberEnd || *generation > kMaxGeneration) {
            return read_error("invalid reference at byte offset " + std::to_string(start));
          }
          return Object(
              Reference{static_cast<std::uint32_t>(value), static_cast<std::uint16_t>(*generation)});
        }
      }
      return Object(value);
    }
    // Too large for 64 bits: readers take such numbers as reals.
  }
  // Reached with a dot in the text or an integer past 64 bits: 9223372036854775808 is one too
  // large for int64 and becomes a float near 9.2e18.
  const auto real = parse_real(text);
  if (!real) return read_error("invalid number at byte offset " + std::to_string(start));
  return Object(*real);
}

std::optional<std::uint64_t> Parser::try_reference_tail() {
  const std::size_t saved = position_;
  const auto generation = read_unsigned();
  if (generation && consume_keyword("R")) return generation;
  // Rewinds over the whitespace and any number already read, so that a failed lookahead leaves no
  // trace and that number is read again as a value of its own.
  position_ = saved;
  return std::nullopt;
}

ReadResult<Object> Parser::read_name() {
  ++position_;  // '/'
  std::string bytes;
  while (position_ < bytes_.size()) {
    const std::uint8_t byte = bytes_[position_];
    if (is_pdf_whitespace(byte) || is_pdf_delimiter(byte)) break;
    // "#" is an escape only with two hexadecimal digits after it: "A#42" gives "AB", while "A#4"
    // followed by a space keeps the "#" as an ordinary byte.
    if (byte == '#' && position_ + 2 < bytes_.size() && hex_value(bytes_[position_ + 1]) >= 0 &&
        hex_value(bytes_[position_ + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(bytes_[position_ + 1]) * 16 + hex_value(bytes_[position_ + 2]));
      position_ += 3;
      continue;
    }
    bytes += static_cast<char>(byte);
    ++position_;
  }
  return Object(Name{std::move(bytes)});
}

ReadResult<Object> Parser::read_literal_string() {
  const std::size_t start = position_;
  ++position_;  // '('
  std::string bytes;
  // Counts the unescaped parentheses open inside the string, so "(a(b)c)" reads as a(b)c and ends
  // at the last one.
  int open = 0;
  while (position_ < bytes_.size()) {
    const std::uint8_t byte = bytes_[position_++];
    if (byte == '(') {
      ++open;
      bytes += '(';
    } else if (byte == ')') {
      if (open == 0) return Object(String{std::move(bytes), StringForm::kLiteral});
      --open;
      bytes += ')';
    } else if (byte == '\r') {
      // An end of line inside a string reads as a single line feed.
      if (position_ < bytes_.size() && bytes_[position_] == '\n') ++position_;
      bytes += '\n';
    } else if (byte != '\\') {
      bytes += static_cast<char>(byte);
    } else {
      // A backslash as the very last byte has nothing to escape; the string is reported as
      // unterminated.
      if (position_ >= bytes_.size()) break;
      const std::uint8_t escaped = bytes_[position_++];
      switch (escaped) {
        case 'n':
          bytes += '\n';
          break;
        case 'r':
          bytes += '\r';
          break;
        case 't':
          bytes += '\t';
          break;
        case 'b':
          bytes += '\b';
          break;
        case 'f':
          bytes += '\f';
          break;
        case '\r':  // a line continuation
          if (position_ < bytes_.size() && bytes_[position_] == '\n') ++position_;
          break;
        case '\n':
          break;
        default:
          if (escaped >= '0' && escaped <= '7') {
            // Takes one to three octal digits: "\1234" is octal 123, the letter S, followed by a
            // plain "4". Three digits can reach 511, so only the low eight bits are kept.
            int value = escaped - '0';
            for (int i = 0;
                 i < 2 && position_ < bytes_.size() && bytes_[position_] >= '0' && bytes_[position_] <= '7';
                 ++i) {
              value = value * 8 + (bytes_[position_++] - '0');
            }
            bytes += static_cast<char>(value & 0xFF);
          } else {
            bytes += static_cast<char>(escaped);  // \( \) \\ and unknown escapes: the byte itself
          }
      }
    }
  }
  return read_error("unterminated string at byte offset " + std::to_string(start));
}

ReadResult<Object> Parser::read_hex_string() {
  const std::size_t start = position_;
  ++position_;  // '<'
  std::string bytes;
  // Holds the first digit of a pair until its second arrives; -1 means none is waiting. Whitespace
  // may therefore stand between the two.
  int pending = -1;
  while (position_ < bytes_.size()) {
    const std::uint8_t byte = bytes_[position_++];
    if (byte == '>') {
      // An odd last digit is completed with a zero: "<414>" gives the bytes 0x41 and 0x40.
      if (pending >= 0) bytes += static_cast<char>(pending * 16);
      return Object(String{std::move(bytes), StringForm::kHexadecimal});
    }
    if (is_pdf_whitespace(byte)) continue;
    const int value = hex_value(byte);
    if (value < 0) break;
    if (pending < 0) {
      pending = value;
    } else {
      bytes += static_cast<char>(pending * 16 + value);
      pending = -1;
    }
  }
  return read_error("invalid hexadecimal string at byte offset " + std::to_string(start));
}

ReadResult<Object> Parser::read_array(int depth) {
  // Arrays and dictionaries count against the same depth, which bounds the recursion however the
  // two are mixed in the input.
  if (depth >= kMaxNesting) return read_error("objects nested too deeply");
  ++position_;  // '['
  Array items;
  while (true) {
    skip_whitespace();
    if (at_end()) return read_error("unexpected end of input");
    if (bytes_[position_] == ']') {
      ++position_;
      return Object(std::move(items));
    }
    auto item = read_value(depth + 1);
    // The first bad item fails the whole array; its error is passed up unchanged.
    if (!item) return item;
    items.push_back(std::move(*item));
  }
}

ReadResult<Object> Parser::read_dictionary(int depth) {
  if (depth >= kMaxNesting) return read_error("objects nested too deeply");
  position_ += 2;  // '<<'
  // Collected first: setting each key in turn would search all earlier keys every time.
  std::vector<DictionaryEntry> entries;
  while (true) {
    skip_whitespace();
    if (at_end()) return read_error("unexpected end of input");
    if (bytes_[position_] == '>') {
      if (position_ + 1 < bytes_.size() && bytes_[position_ + 1] == '>') {
        position_ += 2;
        return Object(without_null_entries(Dictionary::from_entries(std::move(entries))));
      }
      return read_error("invalid dictionary end at byte offset " + std::to_string(position_));
    }
    if (bytes_[position_] != '/') {
      return read_error("dictionary key is not a name at byte offset " + std::to_string(position_));
    }
    auto key = read_name();
    if (!key) return key;
    // A key without a value fails here: in "<< /A >>" read_value meets ">" and reports an
    // unexpected token.
    auto value = read_value(depth + 1);
    if (!value) return value;
    // get_if cannot return null, since read_name yields nothing but a Name.
    entries.push_back(DictionaryEntry{std::move(key->get_if<Name>()->bytes), std::move(*value)});
  }
}

}  // namespace veltrano::pades

namespace veltrano::pades {

std::optional<std::size_t> find_forward(ByteView bytes, std::string_view needle, std::size_t from) {
  // The bound keeps the subtraction below from wrapping. `from` equal to the size is allowed and
  // finds nothing.
  if (from > bytes.size() || needle.empty()) return std::nullopt;
  const std::string_view haystack(reinterpret_cast<const char*>(bytes.data()) + from, bytes.size() - from);
  const std::size_t found = haystack.find(needle);
  if (found == std::string_view::npos) return std::nullopt;
  return from + found;
}

// The first call scans the bytes and records each place of the keyword; later calls only search
// that list. `bytes` is ignored from then on, so one index must be used with one document.
std::optional<std::size_t> EndstreamIndex::next(ByteView bytes, std::size_t from) {
  if (!positions_) {
    positions_.emplace();
    for (auto found = find_forward(bytes, "endstream", 0); found;
         found = find_forward(bytes, "endstream", *found + 1))
      positions_->push_back(*found);
  }
  // The scan ran forward, so the positions are ascending as a binary search needs. A match exactly
  // at `from` counts.
  const auto next = std::ranges::lower_bound(*positions_, from);
  if (next == positions_->end()) return std::nullopt;
  return *next;
}

// `position` is the offset just after the stream keyword and must not exceed the size of `bytes`.
// The declared length is believed only when endstream follows the content it describes; a missing
// or wrong length falls back to the next endstream. Without `index` that search scans the bytes
// anew on each call.
ReadResult<StreamSpan> locate_stream_content(ByteView bytes, std::size_t position,
                                             std::optional<std::uint64_t> length, EndstreamIndex* index) {
  // The keyword is followed by CRLF or LF; a lone CR is taken as well.
  if (position < bytes.size() && bytes[position] == '\r') ++position;
  if (position < bytes.size() && bytes[position] == '\n') ++position;
  // Comparing with the remaining bytes, instead of adding to `position`, keeps a huge declared
  // length from overflowing.
  if (length && *length <= bytes.size() - position) {
    Parser after(bytes, position + static_cast<std::size_t>(*length));
    // consume_keyword skips whitespace first, so the line end before endstream need not be counted
    // in the length.
    if (after.consume_keyword("endstream")) return StreamSpan{position, static_cast<std::size_t>(*length)};
  }
  const auto end =
      index != nullptr ? index->next(bytes, position) : find_forward(bytes, "endstream", position);
  if (!end) return read_error("invalid stream: no endstream after byte offset " + std::to_string(position));
  std::size_t stop = *end;
  // Drops at most one line end, taken to belong to the keyword: "abc", CR, LF, endstream gives 3
  // bytes, and with two line feeds the first stays in the content. The tests against `position`
  // keep an empty stream from getting a negative length.
  if (stop > position && bytes[stop - 1] == '\n') --stop;
  if (stop > position && bytes[stop - 1] == '\r') --stop;
  return StreamSpan{position, stop - position};
}

}  // namespace veltrano::pades
