/*
 * Decides whether a byte string has the shape of CMS signed attributes before it may be signed.
 * check_signed_attributes opens the outer SET, passes each SEQUENCE in it to read_attribute and
 * keeps the two attributes it needs. Their number, value types and digest length are judged after
 * the loop, once the whole SET has been parsed. The first failure ends the check and its text is
 * returned.
 */
#include "sign/signed_attributes_check.h"

#include <array>
#include <cstdint>
#include <optional>

#include "sign/der.h"

namespace veltrano::sign {
namespace {

// Content octets without tag and length, because they are compared with Attribute::type, which
// holds an element's content.
constexpr std::array<std::uint8_t, 9> kIdContentType{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03};
constexpr std::array<std::uint8_t, 9> kIdMessageDigest{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};

using Check = std::expected<void, std::string>;

std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

std::unexpected<std::string> refuse_der(const DerError& error) { return refuse(der_error_text(error)); }

// The four-iterator form also compares the lengths, so a type that merely begins with one of the
// known identifiers does not match.
bool same_bytes(ByteView a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

std::string hex_octet(std::uint8_t octet) {
  constexpr const char* kDigits = "0123456789abcdef";
  return std::string("0x") + kDigits[octet >> 4] + kDigits[octet & 0x0F];
}

// The values of one Attribute { attrType OBJECT IDENTIFIER, attrValues SET OF ANY }.
struct Attribute {
  // This view, like those inside `values`, points into the caller's bytes and must not outlive
  // them.
  ByteView type;
  std::vector<DerElement> values;
};

// Requires exactly an OBJECT IDENTIFIER and a SET, in that order. Values may be of any type, and
// an empty SET gives an empty list, which the caller refuses.
DerResult<Attribute> read_attribute(const DerElement& element) {
  DerReader fields = DerReader::contents_of(element);
  auto type = fields.read(tags::object_identifier);
  if (!type) return std::unexpected(type.error());
  if (auto checked = check_object_identifier(*type); !checked) return std::unexpected(checked.error());
  auto values = fields.read(tags::set);
  if (!values) return std::unexpected(values.error());
  if (auto end = fields.expect_end(); !end) return std::unexpected(end.error());
  Attribute attribute{type->content, {}};
  DerReader value_reader = DerReader::contents_of(*values);
  while (!value_reader.at_end()) {
    auto value = value_reader.read_any();
    if (!value) return std::unexpected(value.error());
    attribute.values.push_back(*value);
  }
  return attribute;
}

}  // namespace

Check check_signed_attributes(ByteView attributes, HashAlgorithm algorithm) {
  if (attributes.empty()) return refuse("vazios");
  // Tested ahead of the reader so that the message can show the octet found, such as 0x30 for a
  // SEQUENCE.
  if (attributes[0] != tags::set.octet()) {
    return refuse("não são um SET OF Attribute (tag 0x31): começam por " + hex_octet(attributes[0]));
  }
  DerReader reader(attributes);
  auto set = reader.read(tags::set);
  if (!set) return refuse_der(set.error());
  if (!reader.at_end()) {
    // If 120 bytes came in and the SET's complete encoding takes 117, the message reports 3.
    return refuse(std::to_string(attributes.size() - set->encoding.size()) + " bytes depois do SET");
  }

  std::optional<Attribute> content_type;
  std::optional<Attribute> message_digest;
  DerReader members = DerReader::contents_of(*set);
  while (!members.at_end()) {
    auto element = members.read(tags::sequence);
    if (!element) return refuse_der(element.error());
    auto attribute = read_attribute(*element);
    if (!attribute) return refuse_der(attribute.error());
    if (attribute->values.empty()) return refuse("atributo sem valor");
    // Attributes of other types match neither branch and are dropped, but only after they have
    // parsed and shown at least one value.
    if (same_bytes(attribute->type, kIdContentType)) {
      // A second occurrence is refused instead of replacing the first, so there is no doubt about
      // which one counts.
      if (content_type) return refuse("content-type (1.2.840.113549.1.9.3) repetido");
      content_type = std::move(*attribute);
    } else if (same_bytes(attribute->type, kIdMessageDigest)) {
      if (message_digest) return refuse("message-digest (1.2.840.113549.1.9.4) repetido");
      message_digest = std::move(*attribute);
    }
  }

  if (!content_type) return refuse("sem o atributo content-type (1.2.840.113549.1.9.3)");
  if (!message_digest) return refuse("sem o atributo message-digest (1.2.840.113549.1.9.4)");
  // The size is tested first, which makes values[0] valid in the second half of the condition and
  // in the lines below.
  if (content_type->values.size() != 1 || content_type->values[0].tag != tags::object_identifier) {
    return refuse("o content-type deve ter um só valor, um OBJECT IDENTIFIER");
  }
  // read_attribute checks the attribute's type identifier but takes values as they come, so this
  // identifier needs its own check.
  if (auto checked = check_object_identifier(content_type->values[0]); !checked)
    return refuse_der(checked.error());
  if (message_digest->values.size() != 1 || message_digest->values[0].tag != tags::octet_string) {
    return refuse("o message-digest deve ter um só valor, um OCTET STRING");
  }
  const std::size_t digest_size = message_digest->values[0].content.size();
  // For SHA-384 the value must have 48 bytes; a 32-byte digest is refused even though it would fit
  // SHA-256.
  if (digest_size != hash_length(algorithm)) {
    return refuse("o message-digest tem " + std::to_string(digest_size) + " bytes, e " +
                  std::string(hash_algorithm_name(algorithm)) + " tem " +
                  std::to_string(hash_length(algorithm)));
  }
  return {};
}

}  // namespace veltrano::sign
