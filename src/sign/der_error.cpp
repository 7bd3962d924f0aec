/*
 * Builds DER errors and turns them into message text. The der_ maker functions fill a DerError
 * with its kind, an optional position and the fields that kind's message needs. der_error_text
 * then gets the wording from kind_text and appends the position if there is one. A kind made with
 * the wrong maker would still print, but with default values in place of its details.
 */
#include "sign/der_error.h"

#include <array>
#include <string_view>
#include <utility>

namespace veltrano::sign {

// The inverse of decode_tag: a constructed universal 16 gives 0x30, a constructed context-specific
// 0 gives 0xA0. The mask keeps a larger number from spilling into the constructed and class bits.
std::uint8_t Tag::octet() const {
  return static_cast<std::uint8_t>((static_cast<unsigned>(tag_class) << 6) | (constructed ? 0x20u : 0u) |
                                   (number & 0x1Fu));
}

namespace {

// Names the same numbers that is_der_universal in der.cpp accepts, so a type added there needs its
// name here. The empty result for other numbers is what tag_name tests for.
std::string_view universal_name(std::uint8_t number) {
  switch (number) {
    case 1: return "BOOLEAN";
    case 2: return "INTEGER";
    case 3: return "BIT STRING";
    case 4: return "OCTET STRING";
    case 5: return "NULL";
    case 6: return "OBJECT IDENTIFIER";
    case 9: return "REAL";
    case 10: return "ENUMERATED";
    case 12: return "UTF8String";
    case 16: return "SEQUENCE";
    case 17: return "SET";
    case 18: return "NumericString";
    case 19: return "PrintableString";
    case 20: return "TeletexString";
    case 21: return "VideotexString";
    case 22: return "IA5String";
    case 23: return "UTCTime";
    case 24: return "GeneralizedTime";
    case 26: return "VisibleString";
    case 30: return "BMPString";
    default: return {};
  }
}

// Gives, for example, "CONTEXT-SPECIFIC [0] (constructed)". The form is spelled out because two
// tags may differ in nothing else, and an unexpected-tag message would then show the same name
// twice.
std::string numbered_name(std::string_view class_name, const Tag& tag) {
  std::string text(class_name);
  text += " [";
  text += std::to_string(tag.number);
  text += "] (";
  text += tag.constructed ? "constructed" : "primitive";
  text += ")";
  return text;
}

// Each kind reads only its own fields of the error; the position is left to der_error_text.
std::string kind_text(const DerError& error) {
  switch (error.kind) {
    case DerErrorKind::date_time: return "date/time error";
    case DerErrorKind::operation_failed: return "operation failed";
    case DerErrorKind::file_not_found: return "file not found";
    // From DerReader the two numbers are offsets in the whole input, the end needed and the end
    // available. From DerWriter::finish they are the computed and the written size.
    case DerErrorKind::incomplete:
      return "ASN.1 DER message is incomplete: expected " + std::to_string(error.expected_length) + ", actual " +
             std::to_string(error.actual_length);
    case DerErrorKind::input_output: return "I/O error: " + error.text;
    case DerErrorKind::indefinite_length: return "indefinite length disallowed";
    case DerErrorKind::length: return "incorrect length for " + tag_name(error.tag);
    case DerErrorKind::non_canonical: return "ASN.1 " + tag_name(error.tag) + " not canonically encoded as DER";
    case DerErrorKind::malformed_oid: return "malformed OID";
    case DerErrorKind::unsupported_oid: return "unknown/unsupported OID: " + error.text;
    case DerErrorKind::set_duplicate: return "SET OF contains duplicate";
    case DerErrorKind::set_ordering: return "SET OF ordering error";
    case DerErrorKind::overflow: return "integer overflow";
    case DerErrorKind::overlength: return "ASN.1 DER message is too long";
    case DerErrorKind::non_minimal_length:
      return "ASN.1 DER length not minimally encoded";
    case DerErrorKind::pem: return "PEM error: " + error.text;
    case DerErrorKind::permission_denied: return "permission denied";
    case DerErrorKind::reader: return "reader does not support the requested operation";
    case DerErrorKind::tag_mode: return "unknown tag mode";
    case DerErrorKind::invalid_tag_number: return "invalid tag number";
    case DerErrorKind::unexpected_tag: {
      std::string text = "unexpected ASN.1 DER tag: ";
      // The expected tag is optional; without it the message tells just what was found.
      if (error.expected_tag) text += "expected " + tag_name(*error.expected_tag) + ", ";
      return text + "got " + tag_name(error.tag);
    }
    // Prints the raw octet, since decode_tag makes no Tag from a refused one. The high half comes
    // first, so a constructed OCTET STRING shows as 0x24.
    case DerErrorKind::unsupported_tag: {
      static constexpr std::array<char, 16> kHex{'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
      std::string text = "unknown/unsupported ASN.1 DER tag: 0x";
      text += kHex[error.octet >> 4];
      text += kHex[error.octet & 0x0F];
      return text;
    }
    case DerErrorKind::trailing_data:
      return "trailing data at end of DER message: decoded " + std::to_string(error.decoded_length) + " bytes, " +
             std::to_string(error.remaining_length) + " bytes remaining";
    case DerErrorKind::utf8: return error.text;
    case DerErrorKind::value: return "malformed ASN.1 DER value for " + tag_name(error.tag);
  }
  // Reached only if the kind holds a value outside the enumerators handled above. The switch has
  // no default, which lets a compiler warn when a new kind is not handled.
  return "operation failed";
}

}  // namespace

std::string tag_name(const Tag& tag) {
  switch (tag.tag_class) {
    case TagClass::universal: {
      const std::string_view name = universal_name(tag.number);
      // Only the universal tags above are ever decoded; anything else is named by its number.
      return name.empty() ? numbered_name("UNIVERSAL", tag) : std::string(name);
    }
    case TagClass::application: return numbered_name("APPLICATION", tag);
    case TagClass::context_specific: return numbered_name("CONTEXT-SPECIFIC", tag);
    case TagClass::private_use: return numbered_name("PRIVATE", tag);
  }
  return numbered_name("UNIVERSAL", tag);
}

std::string der_error_text(const DerError& error) {
  std::string text = kind_text(error);
  // Tests whether a position is present, not its value, so a fault at byte 0 is still located.
  if (error.position) {
    text += " at DER byte ";
    text += std::to_string(*error.position);
  }
  return text;
}

// The common base of the makers below: fields that a maker does not set keep their defaults from
// DerError.
DerError der_error(DerErrorKind kind, std::optional<std::size_t> position) {
  DerError error;
  error.kind = kind;
  error.position = position;
  return error;
}

DerError der_tag_error(DerErrorKind kind, const Tag& tag, std::optional<std::size_t> position) {
  DerError error = der_error(kind, position);
  error.tag = tag;
  return error;
}

// Takes the expected length before the actual one; both are plain sizes, so swapped arguments
// would compile and give a misleading message.
DerError der_incomplete(std::size_t expected_length, std::size_t actual_length, std::optional<std::size_t> position) {
  DerError error = der_error(DerErrorKind::incomplete, position);
  error.expected_length = expected_length;
  error.actual_length = actual_length;
  return error;
}

DerError der_trailing_data(std::size_t decoded_length, std::size_t remaining_length) {
  // The decoded length doubles as the position, because the first leftover byte follows directly
  // on what was decoded. With 10 bytes decoded and 2 left, the text ends in "2 bytes remaining at
  // DER byte 10".
  DerError error = der_error(DerErrorKind::trailing_data, decoded_length);
  error.decoded_length = decoded_length;
  error.remaining_length = remaining_length;
  return error;
}

DerError der_unexpected_tag(std::optional<Tag> expected, const Tag& actual, std::optional<std::size_t> position) {
  // The tag that was found goes into the general tag field, and the wanted one into expected_tag.
  DerError error = der_tag_error(DerErrorKind::unexpected_tag, actual, position);
  error.expected_tag = expected;
  return error;
}

DerError der_unsupported_tag(std::uint8_t octet, std::optional<std::size_t> position) {
  DerError error = der_error(DerErrorKind::unsupported_tag, position);
  error.octet = octet;
  return error;
}

// For the kinds whose message comes from the caller: with utf8 the text is the whole message, with
// input_output, pem and unsupported_oid it follows a fixed prefix.
DerError der_text_error(DerErrorKind kind, std::string text, std::optional<std::size_t> position) {
  DerError error = der_error(kind, position);
  error.text = std::move(text);
  return error;
}

}  // namespace veltrano::sign
