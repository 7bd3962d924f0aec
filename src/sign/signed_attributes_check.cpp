/*
 * Parses the attributes a server wants signed and refuses them with a Portuguese message at the
 * first rule they break. Both public checks start with read_attributes, which enforces the outer
 * SET, the order of its members and their DER form, and then look up attributes by the content
 * octets of their type. The first check needs only the attributes and the hash algorithm; the
 * second also needs the certificate and compares its hash with the one the attributes name. No
 * state passes between them: the second parses the input again, and the parsed pieces are views
 * into the caller's buffer, which must outlive them.
 */
#include "sign/signed_attributes_check.h"

#include <array>
#include <cstdint>
#include <optional>

#include "platform/crypto.h"
#include "sign/der.h"

namespace veltrano::sign {
namespace {

// The identifiers are kept as content octets, without tag and length, so that they compare
// directly with the content of an element that was read. The messages below give their dotted
// forms.
constexpr std::array<std::uint8_t, 9> kIdContentType{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03};
constexpr std::array<std::uint8_t, 9> kIdMessageDigest{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};
constexpr std::array<std::uint8_t, 11> kIdSigningCertificateV2{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                                               0x01, 0x09, 0x10, 0x02, 0x2F};
constexpr std::array<std::uint8_t, 9> kIdData{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
// 2.16.840.1.101.3.4.2.1, .2 and .3 (NIST's hash algorithms), the last octet left out.
constexpr std::array<std::uint8_t, 8> kNistHashArc{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02};

using Check = std::expected<void, std::string>;

// The bare `std::unexpected` converts to any `std::expected` with a string error, so one helper
// serves functions with different value types.
std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

std::unexpected<std::string> refuse_der(const DerError& error) { return refuse(der_error_text(error)); }

// The four-iterator form of std::equal also compares the lengths, so a prefix does not match a
// longer identifier; two empty views are equal.
bool same_bytes(ByteView a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

std::string hex_octet(std::uint8_t octet) {
  constexpr const char* kDigits = "0123456789abcdef";
  return std::string("0x") + kDigits[octet >> 4] + kDigits[octet & 0x0F];
}

// The values of one Attribute { attrType OBJECT IDENTIFIER, attrValues SET OF ANY }.
struct Attribute {
  // A view of the OID's content octets, not a copy.
  ByteView type;
  std::vector<DerElement> values;
};

// Expects an element already read as a SEQUENCE. It accepts an empty SET of values, which
// read_attributes then refuses with its own message, and it reads only the outer element of each
// value, leaving the inside to the re-encoding there.
DerResult<Attribute> read_attribute(const DerElement& element) {
  DerReader fields = DerReader::contents_of(element);
  auto type = fields.read(tags::object_identifier);
  if (!type) return std::unexpected(type.error());
  // Checked before anything else uses the type, because later error messages turn these octets
  // into dotted text.
  if (auto checked = check_object_identifier(*type); !checked) return std::unexpected(checked.error());
  auto values = fields.read(tags::set);
  if (!values) return std::unexpected(values.error());
  // An Attribute has exactly two fields, so anything after the SET is an error.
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

// The signing certificate as the first ESSCertIDv2 names it.
struct NamedCertificate {
  // Stands when the ESSCertIDv2 leaves out its hashAlgorithm, which is how DER writes the default.
  HashAlgorithm algorithm = HashAlgorithm::sha256;
  ByteView hash;
};

std::optional<HashAlgorithm> nist_hash(ByteView oid) {
  // The size test must come first: `first` requires a view at least as long as the count it is
  // given. Nine octets that start with the arc and end in 2 give SHA-384; an ending of 4 gives
  // nullopt.
  if (oid.size() != kNistHashArc.size() + 1 || !same_bytes(oid.first(kNistHashArc.size()), kNistHashArc)) {
    return std::nullopt;
  }
  switch (oid.back()) {
    case 1:
      return HashAlgorithm::sha256;
    case 2:
      return HashAlgorithm::sha384;
    case 3:
      return HashAlgorithm::sha512;
    default:
      return std::nullopt;
  }
}

// SigningCertificateV2 ::= SEQUENCE { certs SEQUENCE OF ESSCertIDv2, policies OPTIONAL }
// ESSCertIDv2 ::= SEQUENCE { hashAlgorithm AlgorithmIdentifier DEFAULT {id-sha256},
//                            certHash OCTET STRING, issuerSerial IssuerSerial OPTIONAL }
// The first ESSCertIDv2 names the signing certificate.
std::expected<NamedCertificate, std::string> read_signing_certificate(const Attribute& attribute) {
  const std::string prefix = "o signing-certificate-v2 ";
  // The count is tested before `values[0]` is touched; the order of the two conditions matters.
  if (attribute.values.size() != 1 || attribute.values[0].tag != tags::sequence) {
    return refuse(prefix + "deve ter um só valor, um SigningCertificateV2 (SEQUENCE)");
  }
  DerReader fields = DerReader::contents_of(attribute.values[0]);
  auto certs = fields.read(tags::sequence);
  if (!certs) return refuse(prefix + "não é um SigningCertificateV2: " + der_error_text(certs.error()));
  DerReader ids = DerReader::contents_of(*certs);
  if (ids.at_end()) return refuse(prefix + "não tem nenhum ESSCertIDv2");
  // Later ESSCertIDv2 entries and the optional policies are not interpreted; read_attributes has
  // already covered their encoding.
  auto first = ids.read(tags::sequence);
  if (!first) return refuse(prefix + "não é um SigningCertificateV2: " + der_error_text(first.error()));
  DerReader id = DerReader::contents_of(*first);
  NamedCertificate named;
  // The optional first field is a SEQUENCE and certHash an OCTET STRING, so the next tag tells
  // whether an algorithm is present. An explicit SHA-256 is accepted too and gives the same result
  // as leaving it out.
  if (id.peek_tag() == tags::sequence) {
    auto algorithm = id.read(tags::sequence);
    if (!algorithm)
      return refuse(prefix + "não é um SigningCertificateV2: " + der_error_text(algorithm.error()));
    DerReader algorithm_fields = DerReader::contents_of(*algorithm);
    auto oid = algorithm_fields.read(tags::object_identifier);
    if (!oid) return refuse(prefix + "não é um SigningCertificateV2: " + der_error_text(oid.error()));
    const std::optional<HashAlgorithm> hash = nist_hash(oid->content);
    if (!hash) {
      return refuse(prefix + "usa um algoritmo de hash desconhecido: " +
                    object_identifier_text(oid->content) + " (aceitos: SHA-256, SHA-384, SHA-512)");
    }
    named.algorithm = *hash;
  }
  // Asked before the read so that a missing certHash gets its own message instead of a general DER
  // error.
  if (id.at_end()) return refuse(prefix + "tem um ESSCertIDv2 sem certHash");
  auto hash = id.read(tags::octet_string);
  if (!hash) return refuse(prefix + "não é um SigningCertificateV2: " + der_error_text(hash.error()));
  named.hash = hash->content;
  // The length has to fit the algorithm named beside it: 32 octets under SHA-384 are refused,
  // since that hash has 48.
  if (named.hash.size() != hash_length(named.algorithm)) {
    return refuse("o certHash do signing-certificate-v2 tem " + std::to_string(named.hash.size()) +
                  " bytes, e " + std::string(hash_algorithm_name(named.algorithm)) + " tem " +
                  std::to_string(hash_length(named.algorithm)));
  }
  return named;
}

// The members of the SET in their order, each an Attribute in DER, the SET in DER order.
std::expected<std::vector<Attribute>, std::string> read_attributes(ByteView attributes) {
  // Must precede the look at `attributes[0]`, which an empty view does not have.
  if (attributes.empty()) return refuse("vazios");
  // CMS stores signed attributes in a SignerInfo under an implicit [0] tag but signs them under
  // the SET tag. Input copied from there unchanged starts with 0xa0 and is refused here, with that
  // octet in the message.
  if (attributes[0] != tags::set.octet()) {
    return refuse("não são um SET OF Attribute (tag 0x31): começam por " + hex_octet(attributes[0]));
  }
  DerReader reader(attributes);
  auto set = reader.read(tags::set);
  if (!set) return refuse_der(set.error());
  if (!reader.at_end()) {
    // Input of 120 bytes whose SET takes up 118 reports 2 bytes left over.
    return refuse(std::to_string(attributes.size() - set->encoding.size()) + " bytes depois do SET");
  }
  std::vector<Attribute> read;
  std::optional<ByteView> previous;
  DerReader members = DerReader::contents_of(*set);
  while (!members.at_end()) {
    auto element = members.read(tags::sequence);
    if (!element) return refuse_der(element.error());
    auto attribute = read_attribute(*element);
    if (!attribute) return refuse_der(attribute.error());
    if (attribute->values.empty()) return refuse("atributo sem valor");
    // The signature covers these very bytes, and a verifier re-encodes what it parsed: only one
    // encoding of the attributes may pass.
    if (previous && der_set_of_less(element->encoding, *previous)) {
      // DER sorts members by their encoded octets, not by OID. A content-type attribute for
      // id-data starts 30 18 and a message-digest with 32 octets starts 30 2f, so the content-type
      // comes first. Equal neighbours are not out of order and pass this test; repeats of the
      // three required attributes are caught in check_signed_attributes.
      return refuse(
          "os atributos não estão na ordem DER (um SET OF ordenado pelas codificações): o atributo " +
          object_identifier_text(attribute->type) + " vem depois de um maior");
    }
    previous = element->encoding;
    // Re-encoding walks the whole attribute, including values that read_attribute left unopened,
    // so a fault deep inside a value shows up here.
    const DerResult<Bytes> again = reencode_der(*element);
    // Singled out before the general failure below, so that an attribute nested too deeply gets a
    // message stating the limit.
    if (!again && again.error().kind == DerErrorKind::overflow) {
      return refuse("o atributo " + object_identifier_text(attribute->type) + " aninha mais de " +
                    std::to_string(kMaxDerNesting) + " níveis");
    }
    if (!again) {
      return refuse("o atributo " + object_identifier_text(attribute->type) +
                    " não está em DER: " + der_error_text(again.error()));
    }
    if (!same_bytes(*again, element->encoding)) {
      return refuse("o atributo " + object_identifier_text(attribute->type) +
                    " não está em DER: recodificado, não dá os mesmos bytes (um SET fora de ordem)");
    }
    // Moves the attribute away, so the messages that use its type have to come before this.
    read.push_back(std::move(*attribute));
  }
  return read;
}

}  // namespace

Check check_signed_attributes(ByteView attributes, HashAlgorithm algorithm) {
  auto read = read_attributes(attributes);
  if (!read) return std::unexpected(std::move(read.error()));

  // These point into the vector held by `read`, which must not be changed while they are in use.
  const Attribute* content_type = nullptr;
  const Attribute* message_digest = nullptr;
  const Attribute* signing_certificate = nullptr;
  // Other attribute types fall through without an error, having already passed the DER and order
  // rules.
  for (const Attribute& attribute : *read) {
    if (same_bytes(attribute.type, kIdContentType)) {
      if (content_type) return refuse("content-type (1.2.840.113549.1.9.3) repetido");
      content_type = &attribute;
    } else if (same_bytes(attribute.type, kIdMessageDigest)) {
      if (message_digest) return refuse("message-digest (1.2.840.113549.1.9.4) repetido");
      message_digest = &attribute;
    } else if (same_bytes(attribute.type, kIdSigningCertificateV2)) {
      if (signing_certificate) return refuse("signing-certificate-v2 (1.2.840.113549.1.9.16.2.47) repetido");
      signing_certificate = &attribute;
    }
  }

  if (!content_type) return refuse("sem o atributo content-type (1.2.840.113549.1.9.3)");
  if (!message_digest) return refuse("sem o atributo message-digest (1.2.840.113549.1.9.4)");
  if (content_type->values.size() != 1 || content_type->values[0].tag != tags::object_identifier) {
    return refuse("o content-type deve ter um só valor, um OBJECT IDENTIFIER");
  }
  // read_attribute checked the attribute's type but not its values, so this OID needs its own
  // check before it is compared or printed.
  if (auto checked = check_object_identifier(content_type->values[0]); !checked)
    return refuse_der(checked.error());
  if (!same_bytes(content_type->values[0].content, kIdData)) {
    return refuse("o content-type deve ser id-data (1.2.840.113549.1.7.1), não " +
                  object_identifier_text(content_type->values[0].content));
  }
  if (message_digest->values.size() != 1 || message_digest->values[0].tag != tags::octet_string) {
    return refuse("o message-digest deve ter um só valor, um OCTET STRING");
  }
  // Only the length can be tested, as the document's digest is not among the arguments. A digest
  // of 32 octets passes for SHA-256 and is refused for SHA-512, which has 64.
  const std::size_t digest_size = message_digest->values[0].content.size();
  if (digest_size != hash_length(algorithm)) {
    return refuse("o message-digest tem " + std::to_string(digest_size) + " bytes, e " +
                  std::string(hash_algorithm_name(algorithm)) + " tem " +
                  std::to_string(hash_length(algorithm)));
  }
  if (!signing_certificate)
    return refuse("sem o atributo signing-certificate-v2 (1.2.840.113549.1.9.16.2.47)");
  // The parsed name is dropped: at this stage it matters only that it can be read. Its hash
  // algorithm may differ from `algorithm`, which governs the message-digest alone.
  if (auto named = read_signing_certificate(*signing_certificate); !named)
    return std::unexpected(std::move(named.error()));
  return {};
}

Check check_names_signing_certificate(ByteView attributes, ByteView certificate) {
  auto read = read_attributes(attributes);
  if (!read) return std::unexpected(std::move(read.error()));
  for (const Attribute& attribute : *read) {
    if (!same_bytes(attribute.type, kIdSigningCertificateV2)) continue;
    auto named = read_signing_certificate(attribute);
    if (!named) return std::unexpected(std::move(named.error()));
    // Uses the algorithm that the attribute names for certHash, over the certificate's bytes
    // exactly as passed in; the same certificate in another encoding would not match.
    const Bytes hash = platform::digest(platform_digest(named->algorithm), certificate);
    if (!same_bytes(hash, named->hash)) {
      return refuse("o signing-certificate-v2 não nomeia o certificado que assina (o certHash difere do " +
                    std::string(hash_algorithm_name(named->algorithm)) + " do certificado)");
    }
    // The first such attribute decides; that there is no second one is established by
    // check_signed_attributes, not here.
    return {};
  }
  return refuse("sem o atributo signing-certificate-v2 (1.2.840.113549.1.9.16.2.47)");
}

}  // namespace veltrano::sign
