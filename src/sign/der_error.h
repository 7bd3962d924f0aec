#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace veltrano::sign {

enum class TagClass : std::uint8_t { universal = 0, application = 1, context_specific = 2, private_use = 3 };

// One DER identifier octet: class, constructed bit and a tag number of 0 to 30.
struct Tag {
  TagClass tag_class = TagClass::universal;
  bool constructed = false;
  std::uint8_t number = 0;

  std::uint8_t octet() const;

  friend bool operator==(const Tag&, const Tag&) = default;
};

// The universal tags in their DER form (SEQUENCE and SET constructed, the others primitive).
namespace tags {
inline constexpr Tag boolean{TagClass::universal, false, 1};
inline constexpr Tag integer{TagClass::universal, false, 2};
inline constexpr Tag bit_string{TagClass::universal, false, 3};
inline constexpr Tag octet_string{TagClass::universal, false, 4};
inline constexpr Tag null{TagClass::universal, false, 5};
inline constexpr Tag object_identifier{TagClass::universal, false, 6};
inline constexpr Tag utf8_string{TagClass::universal, false, 12};
inline constexpr Tag sequence{TagClass::universal, true, 16};
inline constexpr Tag set{TagClass::universal, true, 17};
inline constexpr Tag printable_string{TagClass::universal, false, 19};
inline constexpr Tag utc_time{TagClass::universal, false, 23};
inline constexpr Tag generalized_time{TagClass::universal, false, 24};
inline constexpr Tag bmp_string{TagClass::universal, false, 30};
}  // namespace tags

inline constexpr Tag context_tag(std::uint8_t number, bool constructed) {
  return Tag{TagClass::context_specific, constructed, number};
}

// "BOOLEAN", ..., or "CONTEXT-SPECIFIC [0] (constructed)" and the like.
std::string tag_name(const Tag& tag);

enum class DerErrorKind {
  date_time,
  operation_failed,
  file_not_found,
  incomplete,    // expected_length, actual_length
  input_output,  // text
  indefinite_length,
  length,         // tag
  non_canonical,  // tag
  malformed_oid,
  unsupported_oid,  // text: the OID in dotted decimal
  set_duplicate,
  set_ordering,
  overflow,
  overlength,
  non_minimal_length,
  pem,  // text
  permission_denied,
  reader,
  tag_mode,
  invalid_tag_number,
  unexpected_tag,   // expected_tag (optional), tag: the tag found
  unsupported_tag,  // octet
  trailing_data,    // decoded_length, remaining_length
  utf8,             // text
  value,            // tag
};

// A failure of the DER reader or writer. Errors found while decoding carry the byte offset in
// the input at which they were found; errors found while encoding carry none.
struct DerError {
  DerErrorKind kind = DerErrorKind::operation_failed;
  Tag tag{};
  std::optional<Tag> expected_tag;
  std::size_t expected_length = 0;
  std::size_t actual_length = 0;
  std::size_t decoded_length = 0;
  std::size_t remaining_length = 0;
  std::uint8_t octet = 0;
  std::string text;
  std::optional<std::size_t> position;

  friend bool operator==(const DerError&, const DerError&) = default;
};

template <typename T>
using DerResult = std::expected<T, DerError>;

// The error's text, with " at DER byte N" when it carries a position.
std::string der_error_text(const DerError& error);

// Builders for each kind that carries details.
DerError der_error(DerErrorKind kind, std::optional<std::size_t> position = std::nullopt);
DerError der_tag_error(DerErrorKind kind, const Tag& tag, std::optional<std::size_t> position = std::nullopt);
DerError der_incomplete(std::size_t expected_length, std::size_t actual_length,
                        std::optional<std::size_t> position = std::nullopt);
DerError der_trailing_data(std::size_t decoded_length, std::size_t remaining_length);
DerError der_unexpected_tag(std::optional<Tag> expected, const Tag& actual, std::optional<std::size_t> position);
DerError der_unsupported_tag(std::uint8_t octet, std::optional<std::size_t> position);
DerError der_text_error(DerErrorKind kind, std::string text, std::optional<std::size_t> position = std::nullopt);

}  // namespace veltrano::sign
