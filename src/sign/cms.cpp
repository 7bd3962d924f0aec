/*
 * Builds a detached CMS signature in DER and reads two facts back out of such an encoding.
 * encode_signed_attributes comes first and yields the block to be signed; encode_signed_data then
 * wraps that same block with the signature, the certificates and an optional timestamp token. DER
 * puts each length before its content, so the encoders add up sizes from the inside out before
 * they write. cms_message_digest and cms_signer_common_name walk down the same nesting and return
 * nothing when a layer they depend on is not as expected.
 */
#include "sign/cms.h"

#include <algorithm>
#include <string>
#include <utility>

#include "sign/der.h"
#include "sign/timestamp_protocol.h"

namespace veltrano::sign {

namespace {

// OBJECT IDENTIFIER content octets.
constexpr std::array<std::uint8_t, 9> kIdSignedData{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
constexpr std::array<std::uint8_t, 9> kIdData{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
constexpr std::array<std::uint8_t, 9> kIdContentType{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03};
constexpr std::array<std::uint8_t, 9> kIdMessageDigest{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};
constexpr std::array<std::uint8_t, 11> kIdSigningCertificateV2{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                                               0x01, 0x09, 0x10, 0x02, 0x2F};

// AlgorithmIdentifier of SHA-256 without parameters, and of rsaEncryption with NULL parameters.
constexpr std::array<std::uint8_t, 13> kSha256Algorithm{0x30, 0x0B, 0x06, 0x09, 0x60, 0x86, 0x48,
                                                        0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
constexpr std::array<std::uint8_t, 15> kRsaEncryptionAlgorithm{0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                                               0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
// EncapsulatedContentInfo of id-data without eContent: the signature is detached.
constexpr std::array<std::uint8_t, 13> kDetachedContentInfo{0x30, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48,
                                                            0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
// A whole INTEGER element, so it is written with bytes() and counted by its size alone. It serves
// both version fields; in CMS, version 1 of a SignerInfo goes with naming the signer by issuer and
// serial number, as encode_signed_data does.
constexpr std::array<std::uint8_t, 3> kVersion1{0x02, 0x01, 0x01};

// The same tag marks three different places: the content of the outer ContentInfo, the
// certificates and the signed attributes. Which one is meant depends on the level being read or
// written.
constexpr Tag kContextConstructed0 = context_tag(0, true);

// SEQUENCE { attrType, SET { value } } with the value's complete encoding.
DerResult<Bytes> encode_attribute(ByteView type, ByteView value_encoding) {
  // For a 9-byte type and a 32-byte digest, whose OCTET STRING encoding is 34 bytes, the content
  // is 11 + 36 = 47 bytes and the whole attribute 49.
  const std::size_t content = der_element_length(type.size()) + der_element_length(value_encoding.size());
  DerWriter writer(der_element_length(content));
  writer.header(tags::sequence, content);
  writer.element(tags::object_identifier, type);
  writer.header(tags::set, value_encoding.size());
  writer.bytes(value_encoding);
  return std::move(writer).finish();
}

DerResult<Bytes> encode_element(const Tag& tag, ByteView content) {
  DerWriter writer(der_element_length(content.size()));
  writer.element(tag, content);
  return std::move(writer).finish();
}

// SigningCertificateV2 { certs SEQUENCE OF ESSCertIDv2 { certHash } }: hashAlgorithm is left
// out (its DEFAULT is SHA-256), as are issuerSerial and policies.
DerResult<Bytes> encode_signing_certificate_v2(ByteView certificate_hash) {
  // Sizes grow outwards by one header each: a 32-byte hash gives 34, then 36, then 38, and 40 for
  // the finished element. The headers are then written in the opposite order, outermost first.
  const std::size_t cert_id = der_element_length(certificate_hash.size());
  const std::size_t certs = der_element_length(cert_id);
  const std::size_t value = der_element_length(certs);
  DerWriter writer(der_element_length(value));
  writer.header(tags::sequence, value);
  writer.header(tags::sequence, certs);
  writer.header(tags::sequence, cert_id);
  writer.element(tags::octet_string, certificate_hash);
  return std::move(writer).finish();
}

// An extra attribute must be one whole Attribute { attrType, SET { ... } } of a type not built
// here, so that the block stays well formed and no type appears twice.
DerResult<void> check_extra_attribute(ByteView encoding, std::span<const ByteView> built_types) {
  DerReader reader(encoding);
  auto attribute = reader.read(tags::sequence);
  if (!attribute) return std::unexpected(attribute.error());
  if (auto end = reader.expect_end(); !end) return std::unexpected(end.error());
  DerReader fields = DerReader::contents_of(*attribute);
  auto type = fields.read(tags::object_identifier);
  if (!type) return std::unexpected(type.error());
  if (auto checked = check_object_identifier(*type); !checked) return checked;
  auto values = fields.read(tags::set);
  if (!values) return std::unexpected(values.error());
  if (auto end = fields.expect_end(); !end) return std::unexpected(end.error());
  // The comparison is on content octets without tag or length, the form in which the identifier
  // constants are kept.
  for (const ByteView built : built_types) {
    if (std::ranges::equal(built, type->content)) {
      return std::unexpected(der_error(DerErrorKind::set_duplicate, type->offset));
    }
  }
  return {};
}

}  // namespace

// Both hashes have the same array type, so swapped arguments would compile and put each hash in
// the other's attribute. An empty extra_attribute means there is none; any other must pass
// check_extra_attribute before it joins the set.
DerResult<SignedAttributes> encode_signed_attributes(const std::array<std::uint8_t, 32>& document_digest,
                                                     const std::array<std::uint8_t, 32>& certificate_hash,
                                                     ByteView extra_attribute) {
  auto content_type_value = encode_element(tags::object_identifier, kIdData);
  if (!content_type_value) return std::unexpected(content_type_value.error());
  auto digest_value = encode_element(tags::octet_string, document_digest);
  if (!digest_value) return std::unexpected(digest_value.error());
  auto certificate_value = encode_signing_certificate_v2(certificate_hash);
  if (!certificate_value) return std::unexpected(certificate_value.error());

  // These are views into the three encoded values above, which must stay alive until the
  // attributes are built.
  const std::array<std::pair<ByteView, ByteView>, 3> listed{{
      {kIdContentType, *content_type_value},
      {kIdMessageDigest, *digest_value},
      {kIdSigningCertificateV2, *certificate_value},
  }};
  std::vector<Bytes> built;
  built.reserve(listed.size());
  for (const auto& [type, value] : listed) {
    auto attribute = encode_attribute(type, value);
    if (!attribute) return std::unexpected(attribute.error());
    built.push_back(std::move(*attribute));
  }

  // Sorting moves views, not bytes. They point into built, which must not change from here until
  // the copies are made below.
  std::vector<ByteView> order(built.begin(), built.end());
  if (!extra_attribute.empty()) {
    std::array<ByteView, 3> built_types{};
    for (std::size_t i = 0; i < listed.size(); ++i) built_types[i] = listed[i].first;
    if (auto checked = check_extra_attribute(extra_attribute, built_types); !checked) {
      return std::unexpected(checked.error());
    }
    order.push_back(extra_attribute);
  }
  // DER orders a SET OF by the encodings of its elements, and a verifier that encodes the set
  // again must arrive at the signed bytes. The three built attributes differ first in their length
  // byte, 24, 47 and 55, so content type comes first, then message digest, then signing
  // certificate; an extra one is placed by the same rule.
  if (auto sorted = sort_set_of(order); !sorted) return std::unexpected(sorted.error());

  SignedAttributes result;
  std::size_t block = 0;
  for (const ByteView attribute : order) {
    // The result owns copies, since the buffers behind the views end with this function.
    result.attributes.emplace_back(attribute.begin(), attribute.end());
    block += attribute.size();
  }
  DerWriter writer(der_element_length(block));
  // CMS computes the signature over the block under its SET tag, although the message later
  // carries it under [0]. Signing the [0] form would give a signature that does not verify.
  writer.header(tags::set, block);
  for (const Bytes& attribute : result.attributes) writer.bytes(attribute);
  auto to_be_signed = std::move(writer).finish();
  if (!to_be_signed) return std::unexpected(to_be_signed.error());
  result.to_be_signed = std::move(*to_be_signed);
  return result;
}

// The signature must have been made over attributes.to_be_signed exactly as it stands; nothing
// here compares the two. An empty chain or an empty timestamp_token leaves that part out.
DerResult<Bytes> encode_signed_data(const SignerCertificate& certificate, const SignedAttributes& attributes,
                                    ByteView signature, std::span<const Bytes> chain,
                                    ByteView timestamp_token) {
  // The SignerInfo carries the very bytes that were signed, behind [0] in place of the SET tag.
  DerReader signed_bytes(attributes.to_be_signed);
  auto signed_set = signed_bytes.read(tags::set);
  if (!signed_set) return std::unexpected(signed_set.error());
  if (auto end = signed_bytes.expect_end(); !end) return std::unexpected(end.error());
  const ByteView block = signed_set->content;

  auto certificate_der = encode_certificate(certificate);
  if (!certificate_der) return std::unexpected(certificate_der.error());
  // This is the content length of the certificate set: the inputs are whole elements with their
  // own headers, so their sizes are added as they are.
  std::size_t certificates = certificate_der->size();
  for (const Bytes& issuer : chain) {
    // Each one whole element, so that the set stays well formed.
    DerReader reader(issuer);
    if (auto element = reader.read(tags::sequence); !element) return std::unexpected(element.error());
    if (auto end = reader.expect_end(); !end) return std::unexpected(end.error());
    certificates += issuer.size();
  }

  // unsignedAttrs [1] { SEQUENCE { id-aa-signatureTimeStampToken, SET { token } } }, the token
  // one whole element.
  std::size_t unsigned_attributes = 0;
  std::size_t timestamp_attribute = 0;
  if (!timestamp_token.empty()) {
    DerReader reader(timestamp_token);
    if (auto element = reader.read(tags::sequence); !element) return std::unexpected(element.error());
    if (auto end = reader.expect_end(); !end) return std::unexpected(end.error());
    timestamp_attribute =
        der_element_length(kIdSignatureTimeStampToken.size()) + der_element_length(timestamp_token.size());
    // The inner call adds the header of the Attribute, the outer one that of the SET inside [1].
    // An attribute content of 1000 bytes becomes 1004 and then 1008. Without a token the sum stays
    // 0 and adds nothing to the SignerInfo.
    unsigned_attributes = der_element_length(der_element_length(timestamp_attribute));
  }

  const std::size_t sid =
      name_length(certificate.issuer) + der_element_length(certificate.serial_number.size());
  // Each term stands for one write further down, in the same order. A field added, dropped or
  // resized in one place must change in the other too, or the enclosing headers declare a wrong
  // length. Constants that are whole encodings count by size(), bare contents by
  // der_element_length.
  const std::size_t signer_info = kVersion1.size() + der_element_length(sid) + kSha256Algorithm.size() +
                                  der_element_length(block.size()) + kRsaEncryptionAlgorithm.size() +
                                  der_element_length(signature.size()) + unsigned_attributes;
  const std::size_t signer_infos = der_element_length(signer_info);
  const std::size_t digest_algorithms = kSha256Algorithm.size();
  const std::size_t signed_data = kVersion1.size() + der_element_length(digest_algorithms) +
                                  kDetachedContentInfo.size() + der_element_length(certificates) +
                                  der_element_length(signer_infos);
  const std::size_t content_info =
      der_element_length(kIdSignedData.size()) + der_element_length(der_element_length(signed_data));

  DerWriter writer(der_element_length(content_info));
  writer.header(tags::sequence, content_info);
  writer.element(tags::object_identifier, kIdSignedData);
  // This [0] is explicit: it encloses the complete SignedData SEQUENCE, so its length includes
  // that element's header. The [0] of the certificates and that of the attributes are implicit and
  // take the place of the SET tag, so their lengths are those of the contents alone.
  writer.header(kContextConstructed0, der_element_length(signed_data));

  writer.header(tags::sequence, signed_data);
  writer.bytes(kVersion1);
  writer.header(tags::set, digest_algorithms);
  writer.bytes(kSha256Algorithm);
  writer.bytes(kDetachedContentInfo);
  writer.header(kContextConstructed0, certificates);
  writer.bytes(*certificate_der);
  for (const Bytes& issuer : chain) writer.bytes(issuer);
  // crls: absent.
  writer.header(tags::set, signer_infos);

  writer.header(tags::sequence, signer_info);
  writer.bytes(kVersion1);
  writer.header(tags::sequence, sid);
  write_name(writer, certificate.issuer);
  writer.element(tags::integer, certificate.serial_number);
  writer.bytes(kSha256Algorithm);
  writer.element(kContextConstructed0, block);
  // This identifier, together with the digest algorithm before it, fixes the kind of signature
  // accepted: RSA with PKCS #1 v1.5 padding over SHA-256. Another key type or padding needs
  // another identifier here and in the length sum.
  writer.bytes(kRsaEncryptionAlgorithm);
  writer.element(tags::octet_string, signature);
  // The token covers the signature value, so it can only exist once the signature does. It
  // therefore goes among the unsigned attributes, where adding it leaves the signed bytes
  // unchanged.
  if (!timestamp_token.empty()) {
    writer.header(context_tag(1, true), der_element_length(timestamp_attribute));
    writer.header(tags::sequence, timestamp_attribute);
    writer.element(tags::object_identifier, kIdSignatureTimeStampToken);
    writer.header(tags::set, timestamp_token.size());
    writer.bytes(timestamp_token);
  }
  return std::move(writer).finish();
}

// Returns the digest that the first SignerInfo states; nothing is computed from a document. Bytes
// after the outer SEQUENCE are not looked at, so padding behind the message does not matter.
std::optional<Bytes> cms_message_digest(ByteView cms) {
  DerReader outer(cms);
  const auto content_info = outer.read(tags::sequence);
  if (!content_info) return std::nullopt;
  DerReader info = DerReader::contents_of(*content_info);
  const auto type = info.read(tags::object_identifier);
  if (!type || !std::ranges::equal(type->content, kIdSignedData)) return std::nullopt;
  const auto explicit_content = info.read(kContextConstructed0);
  if (!explicit_content) return std::nullopt;
  DerReader wrapper = DerReader::contents_of(*explicit_content);
  const auto signed_data = wrapper.read(tags::sequence);
  if (!signed_data) return std::nullopt;
  DerReader data = DerReader::contents_of(*signed_data);
  // version, digestAlgorithms, encapContentInfo, then the optional [0] certificates and
  // [1] crls before signerInfos.
  if (!data.read(tags::integer) || !data.read(tags::set) || !data.read(tags::sequence)) return std::nullopt;
  // Reading with a tag that is not next fails, so an optional field is peeked at first. An absent
  // one is passed over, while one that is present but unreadable ends the search.
  if (data.peek_tag() == kContextConstructed0 && !data.read(kContextConstructed0)) return std::nullopt;
  if (data.peek_tag() == context_tag(1, true) && !data.read(context_tag(1, true))) return std::nullopt;
  const auto signer_infos = data.read(tags::set);
  if (!signer_infos) return std::nullopt;
  DerReader infos = DerReader::contents_of(*signer_infos);
  const auto signer_info = infos.read(tags::sequence);
  if (!signer_info) return std::nullopt;
  DerReader signer = DerReader::contents_of(*signer_info);
  // version, sid (issuerAndSerialNumber or [0] subjectKeyIdentifier), digestAlgorithm.
  if (!signer.read(tags::integer) || !signer.read_any() || !signer.read(tags::sequence)) return std::nullopt;
  const auto attributes = signer.read(kContextConstructed0);
  // Signed attributes are optional in CMS; a signature made without them has no message digest to
  // return.
  if (!attributes) return std::nullopt;
  DerReader list = DerReader::contents_of(*attributes);
  while (!list.at_end()) {
    const auto attribute = list.read(tags::sequence);
    if (!attribute) return std::nullopt;
    DerReader parts = DerReader::contents_of(*attribute);
    const auto attribute_type = parts.read(tags::object_identifier);
    const auto values = parts.read(tags::set);
    // Type and values are both read before the type is compared, so a malformed attribute ahead of
    // the digest ends the search rather than being skipped.
    if (!attribute_type || !values) return std::nullopt;
    if (!std::ranges::equal(attribute_type->content, kIdMessageDigest)) continue;
    DerReader value = DerReader::contents_of(*values);
    const auto digest = value.read(tags::octet_string);
    // Exactly one value is accepted; an empty set or a second value gives nothing. The length is
    // left to the caller: a SHA-256 digest has 32 bytes, a SHA-1 digest 20.
    if (!digest || !value.at_end()) return std::nullopt;
    return Bytes(digest->content.begin(), digest->content.end());
  }
  return std::nullopt;
}

namespace {

constexpr std::array<std::uint8_t, 3> kIdCommonName{0x55, 0x04, 0x03};

// Writes one, two or three bytes, which is enough for the callers: Latin-1 bytes and 16-bit units
// that are not surrogates. U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC. A point above U+FFFF
// would need a four-byte form.
void append_utf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

// A directory string as UTF-8: UTF8String, PrintableString and IA5String as they are,
// TeletexString read as Latin-1, BMPString as UTF-16BE (surrogates refused).
std::optional<std::string> directory_text(ByteView encoding) {
  DerReader reader(encoding);
  const auto value = reader.read_any();
  if (!value || !reader.at_end()) return std::nullopt;
  const ByteView bytes = value->content;
  std::string text;
  if (value->tag == tags::utf8_string || value->tag == tags::printable_string ||
      value->tag == Tag{TagClass::universal, false, 22}) {
    text.assign(bytes.begin(), bytes.end());
  } else if (value->tag == Tag{TagClass::universal, false, 20}) {
    // Latin-1 byte values equal their code points, so each byte can be passed on as it is.
    for (const std::uint8_t byte : bytes) append_utf8(text, byte);
  } else if (value->tag == Tag{TagClass::universal, false, 30} && bytes.size() % 2 == 0) {
    // The bytes 00 E7 form the unit U+00E7 and come out as C3 A7. A BMPString of odd length does
    // not enter this branch and is refused below.
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      const char32_t unit = (char32_t{bytes[i]} << 8) | bytes[i + 1];
      if (unit >= 0xD800 && unit < 0xE000) return std::nullopt;
      append_utf8(text, unit);
    }
  } else {
    return std::nullopt;
  }
  return text;
}

}  // namespace

// Looks up the certificate that the first SignerInfo names and returns the common name in its
// subject. When no certificate matches, the first readable one in the set is used instead.
std::optional<std::string> cms_signer_common_name(ByteView cms) {
  DerReader outer(cms);
  const auto content_info = outer.read(tags::sequence);
  if (!content_info) return std::nullopt;
  DerReader info = DerReader::contents_of(*content_info);
  const auto type = info.read(tags::object_identifier);
  if (!type || !std::ranges::equal(type->content, kIdSignedData)) return std::nullopt;
  const auto explicit_content = info.read(kContextConstructed0);
  if (!explicit_content) return std::nullopt;
  DerReader wrapper = DerReader::contents_of(*explicit_content);
  const auto signed_data = wrapper.read(tags::sequence);
  if (!signed_data) return std::nullopt;
  DerReader data = DerReader::contents_of(*signed_data);
  if (!data.read(tags::integer) || !data.read(tags::set) || !data.read(tags::sequence)) return std::nullopt;
  // The name comes from an embedded certificate, so a message without certificates gives nothing
  // here, whereas cms_message_digest passes over their absence.
  if (data.peek_tag() != kContextConstructed0) return std::nullopt;
  const auto certificates = data.read(kContextConstructed0);
  if (!certificates) return std::nullopt;
  if (data.peek_tag() == context_tag(1, true) && !data.read(context_tag(1, true))) return std::nullopt;
  // The serial number the first SignerInfo names, when it names its certificate by issuer and
  // serial number.
  std::optional<ByteView> serial;
  // From here a failed read only leaves serial empty instead of returning, and the choice below
  // falls back to the first readable certificate. A signer named by [0] subjectKeyIdentifier ends
  // the same way.
  if (const auto signer_infos = data.read(tags::set)) {
    DerReader infos = DerReader::contents_of(*signer_infos);
    if (const auto signer_info = infos.read(tags::sequence)) {
      DerReader signer = DerReader::contents_of(*signer_info);
      if (signer.read(tags::integer) && signer.peek_tag() == tags::sequence) {
        if (const auto sid = signer.read(tags::sequence)) {
          DerReader parts = DerReader::contents_of(*sid);
          if (parts.read(tags::sequence)) {
            if (const auto number = parts.read(tags::integer)) serial = number->content;
          }
        }
      }
    }
  }
  std::optional<SignerCertificate> chosen;
  DerReader list = DerReader::contents_of(*certificates);
  while (!list.at_end()) {
    const auto element = list.read_any();
    if (!element) return std::nullopt;
    if (element->tag != tags::sequence) continue;  // other certificate formats
    auto certificate = parse_signer_certificate(element->encoding);
    // A SEQUENCE that does not parse as a certificate is passed over, while an element that cannot
    // be read at all ends the search, since the position of the next one is unknown.
    if (!certificate) continue;
    // Compared before the move below, which may leave certificate without its serial number.
    const bool named = serial && std::ranges::equal(certificate->serial_number, *serial);
    // The first certificate is provisional. With serial numbers 5 and 9 in the set and a signer
    // naming 9, the one with 5 is kept at first, then replaced, and the loop stops; with no match,
    // 5 stays.
    if (!chosen || named) chosen = std::move(*certificate);
    if (named) break;
  }
  if (!chosen) return std::nullopt;
  for (const RelativeDistinguishedName& rdn : chosen->subject) {
    for (const AttributeTypeAndValue& attribute : rdn) {
      // The first common name in encoded order decides. If its text cannot be converted the result
      // is nothing, even when another common name follows.
      if (std::ranges::equal(attribute.type, kIdCommonName)) return directory_text(attribute.value);
    }
  }
  return std::nullopt;
}

}  // namespace veltrano::sign
