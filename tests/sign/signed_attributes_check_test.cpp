/*
 * Builds sets of CMS signed attributes byte by byte and checks which ones check_signed_attributes
 * and check_names_signing_certificate accept. The helpers nest: tlv wraps content, attribute wraps
 * an OID with its values, and set_of or der_set_of closes the outer SET. The first function judges
 * structure, DER form and digest length for a hash algorithm; the second compares the certificate
 * hash held in the attributes with a certificate passed in. The refusal table compares whole error
 * texts, byte positions included, so changing a message, the order of the checks or a fixture's
 * size can fail it.
 */
#include "sign/signed_attributes_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/crypto.h"

namespace veltrano::sign {
namespace {

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Writes one DER element: tag, length, content. Up to 127 bytes of content take one length octet,
// 128 to 255 take 0x81 and one more. Content must stay within 255 bytes, because a single octet
// carries the length; the nesting case comes close, with 26 + 49 + 57 + 98 = 230 bytes inside its
// SET.
Bytes tlv(std::uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  if (content.size() < 0x80) {
    out.push_back(static_cast<std::uint8_t>(content.size()));
  } else {
    out.push_back(0x81);
    out.push_back(static_cast<std::uint8_t>(content.size()));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// The OID constants are whole elements, tag 06 and length included, so they go into join as they
// are and must not pass through tlv again.
const Bytes kContentTypeOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03};
const Bytes kMessageDigestOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};
const Bytes kSigningTimeOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05};
const Bytes kSigningCertificateV2Oid{0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                                     0x0D, 0x01, 0x09, 0x10, 0x02, 0x2F};
const Bytes kIdData{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
// SPC_INDIRECT_DATA_OBJID, the content type of an Authenticode code signature.
const Bytes kAuthenticode{0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x04};
const Bytes kSha1{0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A};
const Bytes kSha384{0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02};
const Bytes kSha512{0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03};

// Stands for the signing certificate's DER: only its hash is compared.
const Bytes kCertificate{0x30, 0x03, 0x02, 0x01, 0x07};
const Bytes kOtherCertificate{0x30, 0x03, 0x02, 0x01, 0x08};

// The values arrive already encoded and are neither sorted nor counted, so a caller can pass none,
// several or misordered ones to build an attribute that must be refused.
Bytes attribute(const Bytes& type, const Bytes& values) { return tlv(0x30, join({type, tlv(0x31, values)})); }
Bytes content_type(const Bytes& oid = kIdData) { return attribute(kContentTypeOid, oid); }
// A filler value is enough: check_signed_attributes receives just the attributes and the
// algorithm, so it can check the digest's length but not its value.
Bytes message_digest(std::size_t size) { return attribute(kMessageDigestOid, tlv(0x04, Bytes(size, 0xAB))); }
Bytes signing_time() {
  const std::string time = "250304102030Z";
  return attribute(kSigningTimeOid, tlv(0x17, Bytes(time.begin(), time.end())));
}
// One ESSCertIDv2: certHash, after the hash algorithm when one is given (none: SHA-256).
Bytes cert_id(const Bytes& hash, const Bytes& algorithm = {}) {
  // The algorithm comes as the content of its SEQUENCE, so an OID can be joined with parameters
  // such as NULL. When it is empty the whole field is left out, tag and length too, since an empty
  // SEQUENCE is not the same encoding as an absent default.
  return tlv(0x30, join({algorithm.empty() ? Bytes{} : tlv(0x30, algorithm), tlv(0x04, hash)}));
}
// The outer SEQUENCE is the SigningCertificateV2, the inner one its list of ESSCertIDv2. An empty
// list still yields the inner SEQUENCE, as 30 00, which the case without ESSCertIDv2 needs.
Bytes signing_certificate_of(std::initializer_list<Bytes> ids) {
  return attribute(kSigningCertificateV2Oid, tlv(0x30, tlv(0x30, join(ids))));
}
Bytes signing_certificate(const Bytes& certificate = kCertificate) {
  // No algorithm is written, so the hash has to be SHA-256 to agree with the default.
  return signing_certificate_of({cert_id(platform::digest(platform::DigestAlgorithm::sha256, certificate))});
}
// The members as given, in that order.
Bytes set_of(std::initializer_list<Bytes> attributes) { return tlv(0x31, join(attributes)); }
// The members in DER order.
Bytes der_set_of(std::vector<Bytes> attributes) {
  // Compares whole encodings octet by octet, the order DER asks of a SET OF. The attributes share
  // the tag 30, so the length usually decides: content-type 30 18, signing time 30 1C,
  // message-digest 30 2F, signing certificate 30 37. Repeated members are kept, so duplicates
  // reach the check.
  std::sort(attributes.begin(), attributes.end());
  Bytes content;
  for (const Bytes& member : attributes) content.insert(content.end(), member.begin(), member.end());
  return tlv(0x31, content);
}

TEST(SignedAttributesCheckTest, AcceptsADocumentSignaturesAttributesInDer) {
  struct Case {
    const char* name;
    HashAlgorithm algorithm;
    std::vector<Bytes> attributes;
  };
  const Bytes sha384_hash = platform::digest(platform::DigestAlgorithm::sha384, kCertificate);
  const Bytes sha512_hash = platform::digest(platform::DigestAlgorithm::sha512, kCertificate);
  // UTCTime has a two-digit year that CMS reads as 1950 to 2049, so a date in 2061 needs
  // GeneralizedTime, tag 0x18.
  const auto generalized = [](const std::string& time) {
    return attribute(kSigningTimeOid, tlv(0x18, Bytes(time.begin(), time.end())));
  };
  const Case cases[] = {
      {"SHA-256", HashAlgorithm::sha256, {content_type(), message_digest(32), signing_certificate()}},
      {"a GeneralizedTime",
       HashAlgorithm::sha256,
       {content_type(), generalized("20610304102030Z"), message_digest(32), signing_certificate()}},
      {"a GeneralizedTime with fractional seconds",
       HashAlgorithm::sha256,
       {content_type(), generalized("20610304102030.125Z"), message_digest(32), signing_certificate()}},
      {"SHA-384", HashAlgorithm::sha384, {content_type(), message_digest(48), signing_certificate()}},
      {"SHA-512", HashAlgorithm::sha512, {content_type(), message_digest(64), signing_certificate()}},
      // Other attributes, such as the signing time a library adds, may stand beside them.
      {"a signing time",
       HashAlgorithm::sha256,
       {content_type(), signing_time(), message_digest(32), signing_certificate()}},
      {"the certificate's SHA-384",
       HashAlgorithm::sha256,
       {content_type(), message_digest(32), signing_certificate_of({cert_id(sha384_hash, kSha384)})}},
      {"the certificate's SHA-512 with NULL parameters",
       HashAlgorithm::sha256,
       {content_type(), message_digest(32),
        signing_certificate_of({cert_id(sha512_hash, join({kSha512, tlv(0x05, {})}))})}},
      {"a second ESSCertIDv2, an issuer's",
       HashAlgorithm::sha256,
       {content_type(), message_digest(32),
        signing_certificate_of({cert_id(platform::digest(platform::DigestAlgorithm::sha256, kCertificate)),
                                cert_id(Bytes(32, 0x11))})}},
  };
  for (const Case& c : cases) {
    const Bytes attributes = der_set_of(c.attributes);
    const std::expected<void, std::string> checked = check_signed_attributes(attributes, c.algorithm);
    EXPECT_TRUE(checked) << c.name << ": " << (checked ? "" : checked.error());
    const std::expected<void, std::string> named = check_names_signing_certificate(attributes, kCertificate);
    EXPECT_TRUE(named) << c.name << ": " << (named ? "" : named.error());
  }
}

TEST(SignedAttributesCheckTest, RefusesAnythingElseNamingWhatIsWrong) {
  struct Case {
    const char* name;
    Bytes bytes;
    HashAlgorithm algorithm;
    std::string message;
  };
  // set_of gives a properly ordered set here because the members are listed by rising length
  // octet: 18, 2F, 37. The same bytes serve as a refused case under SHA-384, which needs a digest
  // of 48 bytes, not 32.
  const Bytes valid = set_of({content_type(), message_digest(32), signing_certificate()});
  Bytes trailing = valid;
  trailing.push_back(0x00);
  Bytes digest_info = tlv(
      0x30, join({tlv(0x30, {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00}),
                  tlv(0x04, Bytes(32, 0xAB))}));
  Bytes deep = tlv(0x04, {1});
  // Forty SEQUENCEs around one OCTET STRING exceed the limit of 32 levels named in the message.
  // Each layer adds two octets, so the value grows from 3 to 83 bytes and its lengths stay in the
  // short form.
  for (int i = 0; i < 40; ++i) deep = tlv(0x30, deep);
  // Decoder positions count from the first octet of the whole SET. The member that is no Attribute
  // lies at 2 + 26 = 28, after the SET header and content-type. The wrong BOOLEAN lies at 18: its
  // attribute (30 10) sorts first, after a 3-octet SET header, and its own headers and OID take 2
  // + 11 + 2. The GeneralizedTime's attribute (30 21) sorts after content-type, which gives 3 + 26
  // + 15 = 44. Adding or resizing a member shifts these numbers.
  const Case cases[] = {
      {"empty", {}, HashAlgorithm::sha256, "vazios"},
      {"a bare digest", Bytes(32, 0xAB), HashAlgorithm::sha256,
       "não são um SET OF Attribute (tag 0x31): começam por 0xab"},
      {"a bare DigestInfo", digest_info, HashAlgorithm::sha256,
       "não são um SET OF Attribute (tag 0x31): começam por 0x30"},
      {"bytes after the SET", trailing, HashAlgorithm::sha256, "1 bytes depois do SET"},
      {"no message-digest", set_of({content_type(), signing_time()}), HashAlgorithm::sha256,
       "sem o atributo message-digest (1.2.840.113549.1.9.4)"},
      {"two message-digests", set_of({content_type(), message_digest(32), message_digest(32)}),
       HashAlgorithm::sha256, "message-digest (1.2.840.113549.1.9.4) repetido"},
      {"no content-type", set_of({message_digest(32)}), HashAlgorithm::sha256,
       "sem o atributo content-type (1.2.840.113549.1.9.3)"},
      {"two content-types", set_of({content_type(), content_type(), message_digest(32)}),
       HashAlgorithm::sha256, "content-type (1.2.840.113549.1.9.3) repetido"},
      {"a digest of the wrong length", valid, HashAlgorithm::sha384,
       "o message-digest tem 32 bytes, e SHA-384 tem 48"},
      {"a digest of the wrong length", set_of({content_type(), message_digest(64)}), HashAlgorithm::sha256,
       "o message-digest tem 64 bytes, e SHA-256 tem 32"},
      {"a digest with two values",
       set_of({content_type(),
               attribute(kMessageDigestOid, join({tlv(0x04, Bytes(32, 1)), tlv(0x04, Bytes(32, 2))}))}),
       HashAlgorithm::sha256, "o message-digest deve ter um só valor, um OCTET STRING"},
      {"a digest that is not an OCTET STRING",
       set_of({content_type(), attribute(kMessageDigestOid, tlv(0x02, Bytes(32, 1)))}), HashAlgorithm::sha256,
       "o message-digest deve ter um só valor, um OCTET STRING"},
      {"a content type that is not an OID",
       set_of({attribute(kContentTypeOid, tlv(0x04, {1})), message_digest(32)}), HashAlgorithm::sha256,
       "o content-type deve ter um só valor, um OBJECT IDENTIFIER"},
      {"Authenticode's content type",
       der_set_of({content_type(kAuthenticode), message_digest(32), signing_certificate()}),
       HashAlgorithm::sha256,
       "o content-type deve ser id-data (1.2.840.113549.1.7.1), não 1.3.6.1.4.1.311.2.1.4"},
      {"an attribute without values",
       set_of({content_type(), attribute(kSigningTimeOid, {}), message_digest(32)}), HashAlgorithm::sha256,
       "atributo sem valor"},
      {"a member that is no Attribute", set_of({content_type(), tlv(0x02, {1}), message_digest(32)}),
       HashAlgorithm::sha256, "unexpected ASN.1 DER tag: expected SEQUENCE, got INTEGER at DER byte 28"},
      {"an Attribute with more fields",
       set_of({content_type(), tlv(0x30, join({kSigningTimeOid, tlv(0x31, tlv(0x05, {})), tlv(0x05, {})}))}),
       HashAlgorithm::sha256,
       "trailing data at end of DER message: decoded 45 bytes, 2 bytes remaining at DER byte 45"},
      {"an indefinite length", Bytes{0x31, 0x80, 0x00, 0x00}, HashAlgorithm::sha256,
       "indefinite length disallowed at DER byte 1"},
      // DER order: the message digest (30 2F ...) sorts before the signing certificate (30 37 ...).
      {"members out of DER order", set_of({content_type(), signing_certificate(), message_digest(32)}),
       HashAlgorithm::sha256,
       "os atributos não estão na ordem DER (um SET OF ordenado pelas codificações): o atributo "
       "1.2.840.113549.1.9.4 vem depois de um maior"},
      {"an attribute's values out of DER order",
       der_set_of({content_type(), message_digest(32), signing_certificate(),
                   attribute(kSigningTimeOid, join({tlv(0x04, {2}), tlv(0x04, {1})}))}),
       HashAlgorithm::sha256,
       "o atributo 1.2.840.113549.1.9.5 não está em DER: recodificado, não dá os mesmos bytes (um SET fora "
       "de "
       "ordem)"},
      {"a BOOLEAN TRUE that is not FF",
       der_set_of({content_type(), message_digest(32), signing_certificate(),
                   attribute(kSigningTimeOid, tlv(0x01, {0x01}))}),
       HashAlgorithm::sha256,
       "o atributo 1.2.840.113549.1.9.5 não está em DER: ASN.1 BOOLEAN not canonically encoded as DER at DER "
       "byte 18"},
      {"an INTEGER with a needless leading zero",
       der_set_of({content_type(), message_digest(32), signing_certificate(),
                   attribute(kSigningTimeOid, tlv(0x30, tlv(0x02, {0x00, 0x7F})))}),
       HashAlgorithm::sha256,
       "o atributo 1.2.840.113549.1.9.5 não está em DER: ASN.1 INTEGER not canonically encoded as DER at DER "
       "byte 20"},
      {"fractional seconds with a trailing zero",
       der_set_of({content_type(), message_digest(32), signing_certificate(),
                   attribute(kSigningTimeOid, tlv(0x18, {'2', '0', '6', '1', '0', '3', '0', '4', '1', '0',
                                                         '2', '0', '3', '0', '.', '5', '0', 'Z'}))}),
       HashAlgorithm::sha256,
       "o atributo 1.2.840.113549.1.9.5 não está em DER: malformed ASN.1 DER value for GeneralizedTime at "
       "DER "
       "byte 44"},
      {"a NULL with content",
       der_set_of({content_type(), message_digest(32), signing_certificate(),
                   attribute(kSigningTimeOid, tlv(0x05, {0x00}))}),
       HashAlgorithm::sha256,
       "o atributo 1.2.840.113549.1.9.5 não está em DER: incorrect length for NULL at DER byte 18"},
      {"nesting beyond the limit",
       der_set_of(
           {content_type(), message_digest(32), signing_certificate(), attribute(kSigningTimeOid, deep)}),
       HashAlgorithm::sha256, "o atributo 1.2.840.113549.1.9.5 aninha mais de 32 níveis"},
      {"no signing-certificate-v2", der_set_of({content_type(), signing_time(), message_digest(32)}),
       HashAlgorithm::sha256, "sem o atributo signing-certificate-v2 (1.2.840.113549.1.9.16.2.47)"},
      {"two signing-certificate-v2",
       der_set_of({content_type(), message_digest(32), signing_certificate(),
                   signing_certificate(kOtherCertificate)}),
       HashAlgorithm::sha256, "signing-certificate-v2 (1.2.840.113549.1.9.16.2.47) repetido"},
      {"a signing-certificate-v2 that is an OCTET STRING",
       der_set_of({content_type(), message_digest(32),
                   attribute(kSigningCertificateV2Oid, tlv(0x04, Bytes(32, 1)))}),
       HashAlgorithm::sha256,
       "o signing-certificate-v2 deve ter um só valor, um SigningCertificateV2 (SEQUENCE)"},
      {"a signing-certificate-v2 without ESSCertIDv2",
       der_set_of({content_type(), message_digest(32), signing_certificate_of({})}), HashAlgorithm::sha256,
       "o signing-certificate-v2 não tem nenhum ESSCertIDv2"},
      {"an ESSCertIDv2 without certHash",
       der_set_of({content_type(), message_digest(32), signing_certificate_of({tlv(0x30, {})})}),
       HashAlgorithm::sha256, "o signing-certificate-v2 tem um ESSCertIDv2 sem certHash"},
      {"an ESSCertIDv2 by SHA-1",
       der_set_of(
           {content_type(), message_digest(32), signing_certificate_of({cert_id(Bytes(20, 1), kSha1)})}),
       HashAlgorithm::sha256,
       "o signing-certificate-v2 usa um algoritmo de hash desconhecido: 1.3.14.3.2.26 (aceitos: SHA-256, "
       "SHA-384, SHA-512)"},
      {"a certHash of the wrong length",
       der_set_of({content_type(), message_digest(32), signing_certificate_of({cert_id(Bytes(48, 1))})}),
       HashAlgorithm::sha256, "o certHash do signing-certificate-v2 tem 48 bytes, e SHA-256 tem 32"},
  };
  // Several cases break more than one rule, and the expected text fixes which is reported: the set
  // with two message-digests also has no signing-certificate-v2, yet the repeat must be named.
  // Moving a check inside check_signed_attributes can therefore fail cases here.
  for (const Case& c : cases) {
    const std::expected<void, std::string> checked = check_signed_attributes(c.bytes, c.algorithm);
    // ASSERT rather than EXPECT, because error() is undefined on a successful result. It ends the
    // whole test, so later cases do not run after such a failure.
    ASSERT_FALSE(checked.has_value()) << c.name;
    EXPECT_EQ(checked.error(), c.message) << c.name;
  }
}

// The match comes after the lookup: attributes that pass every other rule but name another
// certificate than the one whose key would sign them.
TEST(SignedAttributesCheckTest, TheSigningCertificateMustBeTheOneThatSigns) {
  const Bytes sha384_hash = platform::digest(platform::DigestAlgorithm::sha384, kCertificate);
  // Both sets name the same certificate, one by the default SHA-256 and one by SHA-384, so the
  // match has to use the algorithm written in the ESSCertIDv2 and not the one given for the
  // message digest.
  for (const Bytes& attributes : {der_set_of({content_type(), message_digest(32), signing_certificate()}),
                                  der_set_of({content_type(), message_digest(32),
                                              signing_certificate_of({cert_id(sha384_hash, kSha384)})})}) {
    // With the structure accepted first, the refusal further down can come only from the
    // certificate passed in.
    ASSERT_TRUE(check_signed_attributes(attributes, HashAlgorithm::sha256));
    EXPECT_TRUE(check_names_signing_certificate(attributes, kCertificate));
    const std::expected<void, std::string> other =
        check_names_signing_certificate(attributes, kOtherCertificate);
    ASSERT_FALSE(other.has_value());
    // The rest of the message names the hash, so just the start common to both sets is compared.
    // The 58 counts bytes, not letters: ã takes two in UTF-8, and the cut falls inside the word
    // assina.
    EXPECT_EQ(other.error().substr(0, 58), "o signing-certificate-v2 não nomeia o certificado que ass");
  }
  // Only the first ESSCertIDv2 names the signer: the certificate as the second one is refused.
  const Bytes second = der_set_of(
      {content_type(), message_digest(32),
       signing_certificate_of({cert_id(Bytes(32, 0x11)),
                               cert_id(platform::digest(platform::DigestAlgorithm::sha256, kCertificate))})});
  // The first entry holds 32 octets of 0x11, which is not kCertificate's hash, and the right hash
  // stands second. The acceptance table has the reverse arrangement, which passes.
  EXPECT_EQ(check_names_signing_certificate(second, kCertificate).error(),
            "o signing-certificate-v2 não nomeia o certificado que assina (o certHash difere do SHA-256 do "
            "certificado)");
}

TEST(SignedAttributesCheckTest, EveryTruncatedPrefixIsRefused) {
  const Bytes valid = der_set_of({content_type(), signing_time(), message_digest(48), signing_certificate()});
  // Sizes run from 0, the empty input, to 180. A cut exactly between two attributes must fail too,
  // because the SET's length still announces 178 octets of content.
  for (std::size_t size = 0; size < valid.size(); ++size) {
    EXPECT_FALSE(check_signed_attributes(ByteView(valid).first(size), HashAlgorithm::sha384)) << size;
  }
}

}  // namespace
}  // namespace veltrano::sign
