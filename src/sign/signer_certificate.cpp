/*
 * Parses a DER certificate into a SignerCertificate that owns its bytes, and encodes such a
 * structure back to DER. Reading descends one level at a time: each read_ function takes an
 * element from the caller's reader, opens a nested reader over its content and returns the first
 * error unchanged. Writing takes two passes, where the _length functions compute every size from
 * the inside out and the write_ functions then emit the same fields in the same order. The two
 * passes must stay in step, since the DerWriter's buffer is sized from the first one. Values of
 * open type are kept as complete encodings and written back as they are.
 */
#include "sign/signer_certificate.h"

#include <algorithm>
#include <array>
#include <utility>

namespace veltrano::sign {

namespace {

// A serial number longer than this is not a certificate serial number.
constexpr std::size_t kMaxSerialOctets = 21;

// [0] and [3] are constructed because they wrap a complete element. [1] and [2] are primitive
// because they replace the BIT STRING tag itself, leaving its content directly inside.
constexpr Tag kVersionTag = context_tag(0, true);
constexpr Tag kIssuerUniqueIdTag = context_tag(1, false);
constexpr Tag kSubjectUniqueIdTag = context_tag(2, false);
constexpr Tag kExtensionsTag = context_tag(3, true);

// Copies out of the input, so that the parsed certificate does not depend on the buffer it was
// read from.
Bytes to_bytes(ByteView view) { return Bytes(view.begin(), view.end()); }

// ---- reading ------------------------------------------------------------------------------

DerResult<Bytes> read_oid(DerReader& reader) {
  auto element = reader.read(tags::object_identifier);
  if (!element) return std::unexpected(element.error());
  if (auto ok = check_object_identifier(*element); !ok) return std::unexpected(ok.error());
  // Only the content is kept; the writing side adds the OBJECT IDENTIFIER header again.
  return to_bytes(element->content);
}

DerResult<AlgorithmIdentifier> read_algorithm(DerReader& reader) {
  auto sequence = reader.read(tags::sequence);
  if (!sequence) return std::unexpected(sequence.error());
  DerReader fields = DerReader::contents_of(*sequence);
  AlgorithmIdentifier algorithm;
  auto oid = read_oid(fields);
  if (!oid) return std::unexpected(oid.error());
  algorithm.algorithm = std::move(*oid);
  // Absent parameters and an explicit NULL are different encodings. The first leaves `parameters`
  // unset, the second stores the two octets of the NULL, and write_algorithm reproduces either.
  if (!fields.at_end()) {
    auto parameters = fields.read_any();
    if (!parameters) return std::unexpected(parameters.error());
    algorithm.parameters = to_bytes(parameters->encoding);
  }
  // Catches a further element after the parameters.
  if (auto end = fields.expect_end(); !end) return std::unexpected(end.error());
  return algorithm;
}

// The first content octet counts the unused bits and the rest are the data: content 05 A0 becomes
// unused_bits 5 and one byte A0. The content must not be empty, so check_bit_string has to come
// first, as in read_bit_string.
BitString bit_string_of(const DerElement& element) {
  return BitString{element.content[0], to_bytes(element.content.subspan(1))};
}

// The tag is a parameter because the unique identifiers carry the same content under a
// context-specific tag.
DerResult<BitString> read_bit_string(DerReader& reader, const Tag& tag) {
  auto element = reader.read(tag);
  if (!element) return std::unexpected(element.error());
  if (auto ok = check_bit_string(*element); !ok) return std::unexpected(ok.error());
  return bit_string_of(*element);
}

// Keeps a member's complete encoding beside its decoded form, because the sort in read_rdn needs
// the former and the result needs the latter. The view points into the input and is used only
// during the read.
struct ReadMember {
  ByteView encoding;
  AttributeTypeAndValue member;
};

DerResult<ReadMember> read_member(DerReader& reader) {
  auto sequence = reader.read(tags::sequence);
  if (!sequence) return std::unexpected(sequence.error());
  DerReader fields = DerReader::contents_of(*sequence);
  auto type = read_oid(fields);
  if (!type) return std::unexpected(type.error());
  // The value may be of any type, so its tag is kept as part of the stored encoding.
  auto value = fields.read_any();
  if (!value) return std::unexpected(value.error());
  if (auto end = fields.expect_end(); !end) return std::unexpected(end.error());
  return ReadMember{sequence->encoding, AttributeTypeAndValue{std::move(*type), to_bytes(value->encoding)}};
}

// The members of a relative distinguished name go into DER SET OF order as they are read.
DerResult<RelativeDistinguishedName> read_rdn(DerReader& reader) {
  auto set = reader.read(tags::set);
  if (!set) return std::unexpected(set.error());
  DerReader members = DerReader::contents_of(*set);
  std::vector<ReadMember> read;
  while (!members.at_end()) {
    auto member = read_member(members);
    if (!member) return std::unexpected(member.error());
    read.push_back(std::move(*member));
  }
  // Members that arrive in another order are accepted, so the name may be written back with
  // different bytes than it was read from.
  std::stable_sort(read.begin(), read.end(),
                   [](const ReadMember& a, const ReadMember& b) { return der_set_of_less(a.encoding, b.encoding); });
  RelativeDistinguishedName rdn;
  rdn.reserve(read.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    // After sorting, identical encodings are neighbours, so comparing each with the one before
    // finds every duplicate. Moving a member out below leaves its encoding view intact for the
    // next round.
    if (i > 0 && std::ranges::equal(read[i - 1].encoding, read[i].encoding)) {
      return std::unexpected(der_error(DerErrorKind::set_duplicate, set->offset));
    }
    rdn.push_back(std::move(read[i].member));
  }
  return rdn;
}

// An empty SEQUENCE gives an empty name, not an error. The relative names keep their input order,
// which is significant, unlike the order of members inside each one.
DerResult<Name> read_name(DerReader& reader) {
  auto sequence = reader.read(tags::sequence);
  if (!sequence) return std::unexpected(sequence.error());
  DerReader rdns = DerReader::contents_of(*sequence);
  Name name;
  while (!rdns.at_end()) {
    auto rdn = read_rdn(rdns);
    if (!rdn) return std::unexpected(rdn.error());
    name.push_back(std::move(*rdn));
  }
  return name;
}

DerResult<Time> read_time(DerReader& reader) {
  auto element = reader.read_any();
  if (!element) return std::unexpected(element.error());
  // Either of two types is allowed, so the element is read first and its tag judged afterwards;
  // the error can then name no single expected tag.
  if (element->tag != tags::utc_time && element->tag != tags::generalized_time) {
    return std::unexpected(der_unexpected_tag(std::nullopt, element->tag, element->offset));
  }
  if (auto ok = check_time(*element); !ok) return std::unexpected(ok.error());
  // The text stays as it was read, and the flag records which of the two tags write_time must use.
  return Time{element->tag == tags::generalized_time, to_bytes(element->content)};
}

// Returns the encoded number, which is one less than the version's usual name: A0 03 02 01 02
// gives 2, meaning version 3.
DerResult<int> read_version(DerReader& reader) {
  auto explicit_tag = reader.read(kVersionTag);
  if (!explicit_tag) return std::unexpected(explicit_tag.error());
  DerReader inner = DerReader::contents_of(*explicit_tag);
  auto integer = inner.read(tags::integer);
  if (!integer) return std::unexpected(integer.error());
  if (auto ok = check_integer(*integer); !ok) return std::unexpected(ok.error());
  if (auto end = inner.expect_end(); !end) return std::unexpected(end.error());
  // The size test comes first, so content[0] is looked at only when there is exactly one octet. A
  // negative number such as 0xFF is also above 2 as an unsigned octet and is refused here.
  if (integer->content.size() != 1 || integer->content[0] > 2) {
    return std::unexpected(der_tag_error(DerErrorKind::value, tags::integer, integer->offset));
  }
  // Version 1 is the DEFAULT, which DER leaves out.
  if (integer->content[0] == 0) {
    return std::unexpected(der_tag_error(DerErrorKind::non_canonical, kVersionTag, explicit_tag->offset));
  }
  return integer->content[0];
}

DerResult<Extension> read_extension(DerReader& reader) {
  auto sequence = reader.read(tags::sequence);
  if (!sequence) return std::unexpected(sequence.error());
  DerReader fields = DerReader::contents_of(*sequence);
  Extension extension;
  auto id = read_oid(fields);
  if (!id) return std::unexpected(id.error());
  extension.id = std::move(*id);
  // At the end of the content peek_tag gives nullopt, which equals no tag; the read of the OCTET
  // STRING below then reports the failure.
  if (fields.peek_tag() == tags::boolean) {
    auto element = fields.read(tags::boolean);
    if (!element) return std::unexpected(element.error());
    auto critical = read_boolean_value(*element);
    if (!critical) return std::unexpected(critical.error());
    // FALSE is the DEFAULT, which DER leaves out.
    if (!*critical) {
      return std::unexpected(der_tag_error(DerErrorKind::non_canonical, tags::boolean, element->offset));
    }
    extension.critical = true;
  }
  auto value = fields.read(tags::octet_string);
  if (!value) return std::unexpected(value.error());
  // Here the content alone is stored, unlike algorithm parameters, since the type is fixed and the
  // writer can restore the header.
  extension.value = to_bytes(value->content);
  if (auto end = fields.expect_end(); !end) return std::unexpected(end.error());
  return extension;
}

// The [3] wrapper must hold one SEQUENCE and nothing more. An empty SEQUENCE gives an empty list,
// which is still distinct from a certificate without the field and is written back as such.
DerResult<std::vector<Extension>> read_extensions(DerReader& reader) {
  auto explicit_tag = reader.read(kExtensionsTag);
  if (!explicit_tag) return std::unexpected(explicit_tag.error());
  DerReader inner = DerReader::contents_of(*explicit_tag);
  auto sequence = inner.read(tags::sequence);
  if (!sequence) return std::unexpected(sequence.error());
  if (auto end = inner.expect_end(); !end) return std::unexpected(end.error());
  DerReader items = DerReader::contents_of(*sequence);
  std::vector<Extension> extensions;
  while (!items.at_end()) {
    auto extension = read_extension(items);
    if (!extension) return std::unexpected(extension.error());
    extensions.push_back(std::move(*extension));
  }
  return extensions;
}

// Fields are taken strictly in the order of the encoding and stored as they are read. On an error
// `certificate` is left partly filled, and parse_signer_certificate then returns the error instead
// of it.
DerResult<void> read_tbs_certificate(DerReader& reader, SignerCertificate& certificate) {
  auto tbs = reader.read(tags::sequence);
  if (!tbs) return std::unexpected(tbs.error());
  DerReader fields = DerReader::contents_of(*tbs);

  // Without the wrapper, `version` keeps the value it had on entry.
  if (fields.peek_tag() == kVersionTag) {
    auto version = read_version(fields);
    if (!version) return std::unexpected(version.error());
    certificate.version = *version;
  }

  auto serial = fields.read(tags::integer);
  if (!serial) return std::unexpected(serial.error());
  if (auto ok = check_integer(*serial); !ok) return std::unexpected(ok.error());
  // The limit applies to the content octets, including a leading zero that keeps a positive number
  // from reading as negative: 0x80 is encoded as 00 80 and counts as two.
  if (serial->content.size() > kMaxSerialOctets) {
    return std::unexpected(der_tag_error(DerErrorKind::value, tags::integer, serial->offset));
  }
  certificate.serial_number = to_bytes(serial->content);

  auto signature = read_algorithm(fields);
  if (!signature) return std::unexpected(signature.error());
  certificate.signature = std::move(*signature);

  auto issuer = read_name(fields);
  if (!issuer) return std::unexpected(issuer.error());
  certificate.issuer = std::move(*issuer);

  // Both times must be present and nothing may follow them; whether the first precedes the second
  // is not compared here.
  auto validity = fields.read(tags::sequence);
  if (!validity) return std::unexpected(validity.error());
  DerReader times = DerReader::contents_of(*validity);
  auto not_before = read_time(times);
  if (!not_before) return std::unexpected(not_before.error());
  auto not_after = read_time(times);
  if (!not_after) return std::unexpected(not_after.error());
  if (auto end = times.expect_end(); !end) return std::unexpected(end.error());
  certificate.not_before = std::move(*not_before);
  certificate.not_after = std::move(*not_after);

  auto subject = read_name(fields);
  if (!subject) return std::unexpected(subject.error());
  certificate.subject = std::move(*subject);

  auto key_info = fields.read(tags::sequence);
  if (!key_info) return std::unexpected(key_info.error());
  DerReader key_fields = DerReader::contents_of(*key_info);
  auto key_algorithm = read_algorithm(key_fields);
  if (!key_algorithm) return std::unexpected(key_algorithm.error());
  auto key = read_bit_string(key_fields, tags::bit_string);
  if (!key) return std::unexpected(key.error());
  if (auto end = key_fields.expect_end(); !end) return std::unexpected(end.error());
  certificate.public_key_algorithm = std::move(*key_algorithm);
  certificate.public_key = std::move(*key);

  // Each optional field is looked for once, in ascending tag order. One that is repeated or out of
  // order is therefore not consumed, and expect_end below reports it as trailing data.
  if (fields.peek_tag() == kIssuerUniqueIdTag) {
    auto id = read_bit_string(fields, kIssuerUniqueIdTag);
    if (!id) return std::unexpected(id.error());
    certificate.issuer_unique_id = std::move(*id);
  }
  if (fields.peek_tag() == kSubjectUniqueIdTag) {
    auto id = read_bit_string(fields, kSubjectUniqueIdTag);
    if (!id) return std::unexpected(id.error());
    certificate.subject_unique_id = std::move(*id);
  }
  if (fields.peek_tag() == kExtensionsTag) {
    auto extensions = read_extensions(fields);
    if (!extensions) return std::unexpected(extensions.error());
    certificate.extensions = std::move(*extensions);
  }
  return fields.expect_end();
}

// ---- writing: every length is computed before anything is written --------------------------

std::size_t algorithm_length(const AlgorithmIdentifier& algorithm) {
  const std::size_t parameters = algorithm.parameters ? algorithm.parameters->size() : 0;
  // The inner call sizes the OBJECT IDENTIFIER, the outer one the SEQUENCE around it. With a
  // 9-octet identifier and a 2-octet NULL that is 2 + 9 + 2 = 13 of content and 15 in total.
  return der_element_length(der_element_length(algorithm.algorithm.size()) + parameters);
}

void write_algorithm(DerWriter& writer, const AlgorithmIdentifier& algorithm) {
  const std::size_t parameters = algorithm.parameters ? algorithm.parameters->size() : 0;
  writer.header(tags::sequence, der_element_length(algorithm.algorithm.size()) + parameters);
  writer.element(tags::object_identifier, algorithm.algorithm);
  // The parameters already include their own header, so they are copied without adding one.
  if (algorithm.parameters) writer.bytes(*algorithm.parameters);
}

// The extra octet holds the number of unused bits. The tag does not matter for the size, since
// every identifier octet takes one byte.
std::size_t bit_string_length(const BitString& bits) { return der_element_length(1 + bits.bytes.size()); }

void write_bit_string(DerWriter& writer, const Tag& tag, const BitString& bits) {
  writer.header(tag, 1 + bits.bytes.size());
  writer.byte(bits.unused_bits);
  writer.bytes(bits.bytes);
}

std::size_t member_content_length(const AttributeTypeAndValue& member) {
  // Only the type gets a header added; the value already carries its own. A 3-octet type and an
  // 8-octet value give 5 + 8 = 13.
  return der_element_length(member.type.size()) + member.value.size();
}

// Counts the members with their SEQUENCE headers but not the SET's own header, which
// name_content_length adds. The functions ending in _content_length all leave out the outermost
// header in this way.
std::size_t rdn_content_length(const RelativeDistinguishedName& rdn) {
  std::size_t length = 0;
  for (const auto& member : rdn) length += der_element_length(member_content_length(member));
  return length;
}

std::size_t name_content_length(const Name& name) {
  std::size_t length = 0;
  for (const auto& rdn : name) length += der_element_length(rdn_content_length(rdn));
  return length;
}

std::size_t time_length(const Time& time) { return der_element_length(time.text.size()); }

void write_time(DerWriter& writer, const Time& time) {
  writer.element(time.generalized ? tags::generalized_time : tags::utc_time, time.text);
}

std::size_t extension_content_length(const Extension& extension) {
  // The 3 is the complete BOOLEAN that write_tbs_certificate emits for a critical extension; for
  // others the field is omitted and takes no space.
  return der_element_length(extension.id.size()) + (extension.critical ? 3 : 0) +
         der_element_length(extension.value.size());
}

std::size_t extensions_content_length(const std::vector<Extension>& extensions) {
  std::size_t length = 0;
  for (const auto& extension : extensions) length += der_element_length(extension_content_length(extension));
  return length;
}

std::size_t validity_content_length(const SignerCertificate& c) {
  return time_length(c.not_before) + time_length(c.not_after);
}

std::size_t key_info_content_length(const SignerCertificate& c) {
  return algorithm_length(c.public_key_algorithm) + bit_string_length(c.public_key);
}

std::size_t tbs_content_length(const SignerCertificate& c) {
  std::size_t length = 0;
  // The INTEGER takes 3 octets and the [0] wrapper around it makes 5. Version 0 is the default and
  // is left out, so it adds nothing.
  if (c.version != 0) length += der_element_length(der_element_length(1));
  length += der_element_length(c.serial_number.size());
  length += algorithm_length(c.signature);
  length += name_length(c.issuer);
  length += der_element_length(validity_content_length(c));
  length += name_length(c.subject);
  length += der_element_length(key_info_content_length(c));
  if (c.issuer_unique_id) length += bit_string_length(*c.issuer_unique_id);
  if (c.subject_unique_id) length += bit_string_length(*c.subject_unique_id);
  // Two headers surround the list: the SEQUENCE inside and the [3] wrapper outside.
  if (c.extensions) length += der_element_length(der_element_length(extensions_content_length(*c.extensions)));
  return length;
}

// Must emit the same fields under the same conditions as tbs_content_length. If one of them
// changes alone, the sizes no longer agree and finish() returns an error instead of a certificate.
void write_tbs_certificate(DerWriter& writer, const SignerCertificate& c) {
  writer.header(tags::sequence, tbs_content_length(c));
  if (c.version != 0) {
    writer.header(kVersionTag, der_element_length(1));
    writer.header(tags::integer, 1);
    // The narrowing loses nothing, because encode_certificate has already limited the version to 0
    // to 2.
    writer.byte(static_cast<std::uint8_t>(c.version));
  }
  writer.element(tags::integer, c.serial_number);
  write_algorithm(writer, c.signature);
  write_name(writer, c.issuer);
  writer.header(tags::sequence, validity_content_length(c));
  write_time(writer, c.not_before);
  write_time(writer, c.not_after);
  write_name(writer, c.subject);
  writer.header(tags::sequence, key_info_content_length(c));
  write_algorithm(writer, c.public_key_algorithm);
  write_bit_string(writer, tags::bit_string, c.public_key);
  if (c.issuer_unique_id) write_bit_string(writer, kIssuerUniqueIdTag, *c.issuer_unique_id);
  if (c.subject_unique_id) write_bit_string(writer, kSubjectUniqueIdTag, *c.subject_unique_id);
  if (c.extensions) {
    // Computed once and used at both levels: as the SEQUENCE's content, and with that header added
    // as the content of the wrapper.
    const std::size_t content = extensions_content_length(*c.extensions);
    writer.header(kExtensionsTag, der_element_length(content));
    writer.header(tags::sequence, content);
    for (const auto& extension : *c.extensions) {
      writer.header(tags::sequence, extension_content_length(extension));
      writer.element(tags::object_identifier, extension.id);
      // A complete BOOLEAN: tag, length 1 and 0xFF, the one form DER allows for TRUE.
      if (extension.critical) writer.bytes(std::array<std::uint8_t, 3>{0x01, 0x01, 0xFF});
      writer.element(tags::octet_string, extension.value);
    }
  }
}

std::size_t certificate_content_length(const SignerCertificate& c) {
  return der_element_length(tbs_content_length(c)) + algorithm_length(c.signature_algorithm) +
         bit_string_length(c.signature_value);
}

}  // namespace

std::size_t name_length(const Name& name) { return der_element_length(name_content_length(name)); }

// Members are written in the order they stand in. read_rdn delivers them sorted, but a name put
// together by hand must already be in DER SET OF order. The writer needs name_length(name) octets
// of room.
void write_name(DerWriter& writer, const Name& name) {
  writer.header(tags::sequence, name_content_length(name));
  for (const auto& rdn : name) {
    writer.header(tags::set, rdn_content_length(rdn));
    for (const auto& member : rdn) {
      writer.header(tags::sequence, member_content_length(member));
      writer.element(tags::object_identifier, member.type);
      writer.bytes(member.value);
    }
  }
}

// Reads the three parts of the outer SEQUENCE in order: the certificate body, the signature
// algorithm and the signature. This covers the structure only; the signature is stored, not
// verified.
DerResult<SignerCertificate> parse_signer_certificate(ByteView der) {
  DerReader reader(der);
  auto outer = reader.read(tags::sequence);
  if (!outer) return std::unexpected(outer.error());
  DerReader fields = DerReader::contents_of(*outer);
  SignerCertificate certificate;
  if (auto tbs = read_tbs_certificate(fields, certificate); !tbs) return std::unexpected(tbs.error());
  auto algorithm = read_algorithm(fields);
  if (!algorithm) return std::unexpected(algorithm.error());
  certificate.signature_algorithm = std::move(*algorithm);
  auto signature = read_bit_string(fields, tags::bit_string);
  if (!signature) return std::unexpected(signature.error());
  certificate.signature_value = std::move(*signature);
  // Two ends are checked: this one for extra elements inside the outer SEQUENCE, the next for
  // bytes after it.
  if (auto end = fields.expect_end(); !end) return std::unexpected(end.error());
  if (auto end = reader.expect_end(); !end) return std::unexpected(end.error());
  return certificate;
}

DerResult<Bytes> encode_certificate(const SignerCertificate& certificate) {
  // Refused before any size is computed. The error has no position, since there is no input to
  // point into.
  if (certificate.version < 0 || certificate.version > 2) {
    return std::unexpected(der_tag_error(DerErrorKind::value, tags::integer));
  }
  const std::size_t content = certificate_content_length(certificate);
  // The buffer takes the full size, header included, while the header itself is given the content
  // length alone.
  DerWriter writer(der_element_length(content));
  writer.header(tags::sequence, content);
  write_tbs_certificate(writer, certificate);
  write_algorithm(writer, certificate.signature_algorithm);
  write_bit_string(writer, tags::bit_string, certificate.signature_value);
  // finish() can be called only on an rvalue, hence the move; the writer is not used again. It is
  // also where a size mismatch or a length too large to encode comes out as an error.
  return std::move(writer).finish();
}

}  // namespace veltrano::sign
