#pragma once

// Our own strict DER reader and writer: definite lengths in their shortest form, lengths below
// 2^28, identifier octets of the low-tag-number form only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "platform/file_time.h"
#include "sign/der_error.h"

namespace veltrano::sign {

// Lengths of 2^28 bytes or more are refused, in reading and in writing.
inline constexpr std::size_t kMaxDerLength = (std::size_t{1} << 28) - 1;

// One element as read: its tag, its content, and its complete encoding.
struct DerElement {
  Tag tag;
  ByteView content;
  ByteView encoding;
  std::size_t offset = 0;          // of the identifier octet, in the whole input
  std::size_t content_offset = 0;  // of the first content octet, in the whole input
};

// Reads elements one after another from a range of the input. Positions are offsets in the
// whole input, so that nested readers report where in the message a fault lies.
class DerReader {
 public:
  explicit DerReader(ByteView input, std::size_t base_offset = 0);
  // A reader over an element's content.
  static DerReader contents_of(const DerElement& element);

  bool at_end() const { return next_ == input_.size(); }
  std::size_t position() const { return base_ + next_; }

  // The tag of the next element, without consuming it; nullopt at the end or on a bad octet.
  std::optional<Tag> peek_tag() const;

  DerResult<DerElement> read_any();
  // The next element, which must carry `expected`.
  DerResult<DerElement> read(const Tag& expected);

  // Fails with the trailing-data kind when bytes are left.
  DerResult<void> expect_end() const;

 private:
  ByteView input_;
  std::size_t base_ = 0;
  std::size_t next_ = 0;
};

// Decodes an identifier octet.
DerResult<Tag> decode_tag(std::uint8_t octet, std::optional<std::size_t> position);

// Value checks for primitive types, all reporting `element.offset`.
DerResult<void> check_integer(const DerElement& element);
DerResult<bool> read_boolean_value(const DerElement& element);
DerResult<void> check_object_identifier(const DerElement& element);
DerResult<void> check_bit_string(const DerElement& element);
DerResult<void> check_time(const DerElement& element);  // UTCTime or GeneralizedTime

// The date and time of a UTCTime (YYMMDDHHMMSSZ; years 50 to 99 are 1950 to 1999, 00 to 49 are
// 2000 to 2049) or GeneralizedTime (YYYYMMDDHHMMSSZ) content of the right size and digits.
platform::DateTime time_fields(ByteView content, bool generalized);

// The number of octets of a header (identifier and length) for a content of `content_length`.
std::size_t der_header_length(std::size_t content_length);
// The complete size of an element with a content of `content_length`.
inline std::size_t der_element_length(std::size_t content_length) {
  return der_header_length(content_length) + content_length;
}

// Writes into a buffer whose size was computed beforehand. Writing never goes beyond the
// buffer; finish() reports a mismatch between the computed and the written size with the
// incomplete kind, and a length that cannot be encoded with the overflow kind.
class DerWriter {
 public:
  explicit DerWriter(std::size_t computed_length);

  void header(const Tag& tag, std::size_t content_length);
  void bytes(ByteView data);
  void byte(std::uint8_t value);
  // A complete element: header and content.
  void element(const Tag& tag, ByteView content);

  DerResult<Bytes> finish() &&;

 private:
  Bytes buffer_;
  std::size_t written_ = 0;  // counts every byte asked for, including those that did not fit
  bool overflow_ = false;
};

// DER SET OF order: complete encodings compared as byte strings (a proper prefix first).
bool der_set_of_less(ByteView a, ByteView b);

// Sorts encodings into DER SET OF order (complete encodings compared as byte strings) and
// refuses two identical ones. `position` is reported with the duplicate error, if known.
DerResult<void> sort_set_of(std::vector<ByteView>& encodings, std::optional<std::size_t> position = std::nullopt);

// The element written again from what was read, in DER: nested elements re-encoded, the members
// of a universal SET sorted by their encodings, the values of BOOLEAN, INTEGER, BIT STRING,
// NULL, OBJECT IDENTIFIER and the times (a GeneralizedTime with fractional seconds too) checked. The reader
// already refuses lengths not in their shortest form and constructed strings, so the result equals
// `element.encoding` exactly when the element is DER throughout. Nesting deeper than kMaxDerNesting fails
// with the overflow kind.
inline constexpr std::size_t kMaxDerNesting = 32;
DerResult<Bytes> reencode_der(const DerElement& element);

// An OBJECT IDENTIFIER's content (as check_object_identifier passes it) in dotted decimal; an arc
// beyond 64 bits is written "?".
std::string object_identifier_text(ByteView content);

}  // namespace veltrano::sign
