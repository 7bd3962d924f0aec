/*
 * Tests the check that a block handed over for signing really is a set of signed attributes for
 * the chosen hash. Small helpers build the block from the inside out: tlv wraps content in a tag
 * and length, attribute pairs a type with its values, and set_of wraps the attributes. Accepted
 * blocks vary the algorithm and add a further attribute; refused ones have one thing wrong, and
 * the exact message is compared. The last test cuts a valid block at every possible point.
 */
#include "sign/signed_attributes_check.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace veltrano::sign {
namespace {

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Handles content up to 255 octets, as the long form here has one length octet. The largest block
// below needs it: 26 + 30 + 81 = 137 octets with a 64-byte digest and a signing time.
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

const Bytes kContentTypeOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03};
const Bytes kMessageDigestOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};
const Bytes kSigningTimeOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05};
const Bytes kIdData{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};

// `values` holds the encoded values back to back, so two of them joined give a two-valued
// attribute and empty Bytes give one without values.
Bytes attribute(const Bytes& type, const Bytes& values) { return tlv(0x30, join({type, tlv(0x31, values)})); }
Bytes content_type() { return attribute(kContentTypeOid, kIdData); }
Bytes message_digest(std::size_t size) { return attribute(kMessageDigestOid, tlv(0x04, Bytes(size, 0xAB))); }
Bytes signing_time() {
  const std::string time = "250304102030Z";
  return attribute(kSigningTimeOid, tlv(0x17, Bytes(time.begin(), time.end())));
}
// Members stay in the order given; nothing is sorted or checked for duplicates, which lets the
// tests build faulty sets.
Bytes set_of(std::initializer_list<Bytes> attributes) { return tlv(0x31, join(attributes)); }

TEST(SignedAttributesCheckTest, AcceptsAContentTypeAndADigestOfTheAlgorithmsLength) {
  struct Case {
    HashAlgorithm algorithm;
    std::size_t size;
  };
  // Each digest length is paired with the algorithm that produces it; the next test covers pairs
  // that do not match.
  for (const Case c :
       {Case{HashAlgorithm::sha256, 32}, Case{HashAlgorithm::sha384, 48}, Case{HashAlgorithm::sha512, 64}}) {
    EXPECT_TRUE(check_signed_attributes(set_of({content_type(), message_digest(c.size)}), c.algorithm));
    // Other attributes, such as the signing time a library adds, may stand beside them.
    EXPECT_TRUE(check_signed_attributes(set_of({content_type(), signing_time(), message_digest(c.size)}),
                                        c.algorithm));
  }
}

TEST(SignedAttributesCheckTest, RefusesAnythingElseNamingWhatIsWrong) {
  struct Case {
    const char* name;
    Bytes bytes;
    HashAlgorithm algorithm;
    std::string message;
  };
  // Correct for SHA-256. The table also uses it with SHA-384, where the digest length is then the
  // sole fault.
  const Bytes valid = set_of({content_type(), message_digest(32)});
  Bytes trailing = valid;
  // Falls outside the length of the SET, which still says 75.
  trailing.push_back(0x00);
  // Well-formed DER with a digest of the right length, so it is the leading 0x30 that gives it
  // away.
  Bytes digest_info = tlv(
      0x30, join({tlv(0x30, {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00}),
                  tlv(0x04, Bytes(32, 0xAB))}));
  // Faults in the attributes get the check's own messages, while structural ones come through with
  // the DER reader's text and position. Positions count from the start of the block: the SET
  // header and content-type take 2 + 26 = 28 octets, where the INTEGER stands. The Attribute with
  // an extra field also starts there, and 2 + 11 + 4 octets later, at byte 45, its 2 surplus
  // octets begin.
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
  };
  for (const Case& c : cases) {
    const std::expected<void, std::string> checked = check_signed_attributes(c.bytes, c.algorithm);
    // Stops the test here, because error() may not be called on a successful result.
    ASSERT_FALSE(checked.has_value()) << c.name;
    EXPECT_EQ(checked.error(), c.message) << c.name;
  }
}

TEST(SignedAttributesCheckTest, EveryTruncatedPrefixIsRefused) {
  const Bytes valid = set_of({content_type(), signing_time(), message_digest(48)});
  // Runs from the empty block to one octet short of the full 123. The uncut block is left out
  // because it is valid, so the missing octets are the one reason for refusal.
  for (std::size_t size = 0; size < valid.size(); ++size) {
    EXPECT_FALSE(check_signed_attributes(ByteView(valid).first(size), HashAlgorithm::sha384)) << size;
  }
}

}  // namespace
}  // namespace veltrano::sign
