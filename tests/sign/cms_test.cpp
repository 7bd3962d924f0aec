/*
 * Pins the DER of the signed attributes and of SignedData byte by byte, without openssl and
 * without a real key. Two fixed digests and one handwritten attribute block are the expected
 * values shared by the tests. The attribute tests compare against that block, also with a fourth
 * attribute added; the SignedData tests walk the output with DerReader or look for byte runs in
 * it. Signatures are filler bytes, since only their placement and lengths are tested. Refusals are
 * compared by their full error text, position included.
 */
#include "sign/cms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "certificate_fixtures.h"
#include "sign/der.h"
#include "sign/signature_policy.h"

namespace veltrano::sign {
namespace {

using Digest = std::array<std::uint8_t, 32>;

// Each byte is one more than the byte before, so a shifted, cut or reversed digest shows in a
// comparison. Starting at 0xA0 gives A0 to BF.
Digest counting_from(std::uint8_t first) {
  Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(first + i);
  return digest;
}

// Copies the parts, so the temporaries passed as views need to live only until the call returns.
Bytes concat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (ByteView part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The two digests run from 00 to 1F and from A0 to BF. They share no byte value, so swapping them
// cannot go unnoticed.
const Digest kDocumentDigest = counting_from(0x00);
const Digest kCertificateHash = counting_from(0xA0);

// The attribute block for kDocumentDigest and kCertificateHash, written out by hand.
Bytes expected_block() {
  // Each length counts what follows it. In the first attribute 0x18 is 24: 11 bytes of OID element
  // and 13 of SET. The second has 11 + 36 = 47 (0x2F), the third 13 + 42 = 55 (0x37). A change
  // inside an element must be carried into every length around it.
  return concat({
      Bytes{0x30, 0x18, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03,
            0x31, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01},
      Bytes{0x30, 0x2F, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04, 0x31, 0x22, 0x04,
            0x20},
      kDocumentDigest,
      Bytes{0x30, 0x37, 0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10,
            0x02, 0x2F, 0x31, 0x28, 0x30, 0x26, 0x30, 0x24, 0x30, 0x22, 0x04, 0x20},
      kCertificateHash,
  });
}

TEST(SignedAttributes, GoldenBytes) {
  auto attributes = encode_signed_attributes(kDocumentDigest, kCertificateHash);
  ASSERT_TRUE(attributes) << der_error_text(attributes.error());
  const Bytes block = expected_block();
  // 26 + 49 + 57 = 132, which is 0x84. That is above 127, so the SET header needs the long form 31
  // 81 84.
  ASSERT_EQ(block.size(), 132u);
  EXPECT_EQ(attributes->to_be_signed, concat({Bytes{0x31, 0x81, 0x84}, block}));
  ASSERT_EQ(attributes->attributes.size(), 3u);
  EXPECT_EQ(attributes->attributes[0].size(), 26u);
  EXPECT_EQ(attributes->attributes[1].size(), 49u);
  EXPECT_EQ(attributes->attributes[2].size(), 57u);
  EXPECT_EQ(concat({attributes->attributes[0], attributes->attributes[1], attributes->attributes[2]}), block);
}

// The order starts ascending, so the loop goes through all six permutations before
// next_permutation reports that it wrapped around. Each must sort to the order in which the
// encoder returned the attributes.
TEST(SignedAttributes, SetOfOrderWhateverTheOrderGiven) {
  auto attributes = encode_signed_attributes(kDocumentDigest, kCertificateHash);
  ASSERT_TRUE(attributes);
  std::vector<std::size_t> order{0, 1, 2};
  do {
    // Holds views into the encoded attributes: sorting moves the views and leaves the bytes where
    // they are.
    std::vector<ByteView> set;
    for (std::size_t i : order) set.emplace_back(attributes->attributes[i]);
    ASSERT_TRUE(sort_set_of(set));
    for (std::size_t i = 0; i < set.size(); ++i) {
      EXPECT_TRUE(std::ranges::equal(set[i], attributes->attributes[i]));
    }
  } while (std::ranges::next_permutation(order).found);
}

// A stand-in for another attribute: Attribute { 1.2.3, SET { NULL } }, 10 bytes, so that it sorts
// before the three (30 08 < 30 18).
const Bytes kShortAttribute{0x30, 0x08, 0x06, 0x02, 0x2A, 0x03, 0x31, 0x02, 0x05, 0x00};

TEST(SignedAttributes, ExtraAttributeTakesItsSetOfPlace) {
  auto plain = encode_signed_attributes(kDocumentDigest, kCertificateHash);
  ASSERT_TRUE(plain);

  // One longer than the others (30 81 9A) goes last.
  auto policy = choose_signature_policy(PolicyKind::ad_rb, platform::DateTime{2026, 1, 1, 0, 0, 0});
  ASSERT_TRUE(policy);
  auto policy_attribute = encode_signature_policy_attribute(*policy);
  ASSERT_TRUE(policy_attribute);
  // 154 bytes of content (0x9A) and a three-byte header. Its second octet, 0x81, is greater than
  // the others' 0x18, 0x2F and 0x37, and this decides the order.
  ASSERT_EQ(policy_attribute->size(), 157u);
  auto with_policy = encode_signed_attributes(kDocumentDigest, kCertificateHash, *policy_attribute);
  ASSERT_TRUE(with_policy) << der_error_text(with_policy.error());
  ASSERT_EQ(with_policy->attributes.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(with_policy->attributes[i], plain->attributes[i]);
  EXPECT_EQ(with_policy->attributes[3], *policy_attribute);
  // 132 + 157 = 289 bytes: a two-octet length.
  EXPECT_EQ(with_policy->to_be_signed,
            concat({Bytes{0x31, 0x82, 0x01, 0x21}, expected_block(), *policy_attribute}));

  // The other end of the order: 10 + 132 = 142 bytes, hence the length 0x8E, with the extra
  // attribute ahead of the content type.
  auto with_short = encode_signed_attributes(kDocumentDigest, kCertificateHash, kShortAttribute);
  ASSERT_TRUE(with_short) << der_error_text(with_short.error());
  ASSERT_EQ(with_short->attributes.size(), 4u);
  EXPECT_EQ(with_short->attributes[0], kShortAttribute);
  EXPECT_EQ(with_short->to_be_signed, concat({Bytes{0x31, 0x81, 0x8E}, kShortAttribute, expected_block()}));
}

TEST(SignedAttributes, RefusesAMalformedOrRepeatedExtraAttribute) {
  // Positions count from the start of the extra attribute. The second content type has a different
  // value from the real one, so it is refused for repeating the type, not the whole encoding. "No
  // values" ends after 6 bytes where a SET must begin, hence 7 expected. The truncated one
  // announces 2 + 8 = 10 bytes and has 5.
  const struct {
    const char* what;
    Bytes extra;
    const char* text;
  } cases[] = {
      {"a second content type",
       {0x30, 0x0F, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03, 0x31, 0x02, 0x05, 0x00},
       "SET OF contains duplicate at DER byte 2"},
      {"a byte after it", concat({kShortAttribute, Bytes{0x00}}),
       "trailing data at end of DER message: decoded 10 bytes, 1 bytes remaining at DER byte 10"},
      {"a SET",
       {0x31, 0x08, 0x06, 0x02, 0x2A, 0x03, 0x31, 0x02, 0x05, 0x00},
       "unexpected ASN.1 DER tag: expected SEQUENCE, got SET at DER byte 0"},
      {"no values",
       {0x30, 0x04, 0x06, 0x02, 0x2A, 0x03},
       "ASN.1 DER message is incomplete: expected 7, actual 6 at DER byte 6"},
      {"a value outside the SET",
       {0x30, 0x0A, 0x06, 0x02, 0x2A, 0x03, 0x31, 0x02, 0x05, 0x00, 0x05, 0x00},
       "trailing data at end of DER message: decoded 10 bytes, 2 bytes remaining at DER byte 10"},
      {"a type that is no OID",
       {0x30, 0x08, 0x04, 0x02, 0x2A, 0x03, 0x31, 0x02, 0x05, 0x00},
       "unexpected ASN.1 DER tag: expected OBJECT IDENTIFIER, got OCTET STRING at DER byte 2"},
      {"a truncated one",
       {0x30, 0x08, 0x06, 0x02, 0x2A},
       "ASN.1 DER message is incomplete: expected 10, actual 5 at DER byte 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto attributes = encode_signed_attributes(kDocumentDigest, kCertificateHash, c.extra);
    ASSERT_FALSE(attributes);
    EXPECT_EQ(der_error_text(attributes.error()), c.text);
  }
}

// Reads the next element, which must carry `tag`, failing the test otherwise.
DerElement next(DerReader& reader, const Tag& tag) {
  // The error is read only when the check fails, as the message is built only then. The empty
  // element returned in that case lets the walk go on and record further failures instead of
  // ending the process.
  auto element = reader.read(tag);
  EXPECT_TRUE(element) << der_error_text(element.error());
  return element.value_or(DerElement{});
}

// Makes an owned copy, so that EXPECT_EQ compares contents and can print them.
Bytes bytes_of(ByteView view) { return Bytes(view.begin(), view.end()); }

// Each read consumes one element, so the order of the calls is the order of fields the test
// demands. The at_end checks show that no further field follows in that container.
TEST(SignedData, StructureAroundCertificateAttributesAndSignature) {
  const Bytes stored = read_certificate_fixture("v3_serial_leading_zero.der");
  auto certificate = parse_signer_certificate(stored);
  ASSERT_TRUE(certificate);
  auto attributes = encode_signed_attributes(kDocumentDigest, kCertificateHash);
  ASSERT_TRUE(attributes);
  const Bytes signature(256, 0x5A);
  auto cms = encode_signed_data(*certificate, *attributes, signature);
  ASSERT_TRUE(cms) << der_error_text(cms.error());

  DerReader top(*cms);
  DerReader content_info = DerReader::contents_of(next(top, tags::sequence));
  EXPECT_TRUE(top.at_end());
  EXPECT_EQ(bytes_of(next(content_info, tags::object_identifier).encoding),
            (Bytes{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02}));
  DerReader explicit_content = DerReader::contents_of(next(content_info, context_tag(0, true)));
  EXPECT_TRUE(content_info.at_end());
  DerReader signed_data = DerReader::contents_of(next(explicit_content, tags::sequence));
  EXPECT_TRUE(explicit_content.at_end());

  EXPECT_EQ(bytes_of(next(signed_data, tags::integer).encoding), (Bytes{0x02, 0x01, 0x01}));
  EXPECT_EQ(bytes_of(next(signed_data, tags::set).encoding),
            (Bytes{0x31, 0x0D, 0x30, 0x0B, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}));
  EXPECT_EQ(bytes_of(next(signed_data, tags::sequence).encoding),
            (Bytes{0x30, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01}));
  // The embedded certificate must equal the stored file exactly, because any change to its bytes
  // would invalidate the issuer's signature on it.
  EXPECT_EQ(bytes_of(next(signed_data, context_tag(0, true)).content), stored);
  // No crls: the signerInfos SET comes right after the certificates.
  DerReader signer_infos = DerReader::contents_of(next(signed_data, tags::set));
  EXPECT_TRUE(signed_data.at_end());
  DerReader signer_info = DerReader::contents_of(next(signer_infos, tags::sequence));
  EXPECT_TRUE(signer_infos.at_end());

  EXPECT_EQ(bytes_of(next(signer_info, tags::integer).encoding), (Bytes{0x02, 0x01, 0x01}));
  DerReader sid = DerReader::contents_of(next(signer_info, tags::sequence));
  // Offset 47 is where the issuer's SEQUENCE starts in this particular fixture, and the octet
  // after it is a short-form length; the 2 adds the header. Another certificate would need another
  // offset, and the tag check below guards against a wrong one.
  const ByteView tbs_issuer = ByteView(stored).subspan(47, 2 + stored[48]);  // issuer Name as stored
  ASSERT_EQ(tbs_issuer[0], 0x30);
  EXPECT_EQ(bytes_of(next(sid, tags::sequence).encoding), bytes_of(tbs_issuer));
  EXPECT_EQ(bytes_of(next(sid, tags::integer).content), certificate->serial_number);
  // The leading zero octet must survive into the SignerInfo, or the serial would no longer match
  // the certificate's own INTEGER.
  EXPECT_EQ(certificate->serial_number.front(), 0x00);
  EXPECT_TRUE(sid.at_end());
  EXPECT_EQ(bytes_of(next(signer_info, tags::sequence).encoding),
            (Bytes{0x30, 0x0B, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}));
  const DerElement signed_attrs = next(signer_info, context_tag(0, true));
  // The same block as was signed, but under the tag A0 instead of 31. Only the tag octet differs;
  // the length octets 81 84 stay.
  EXPECT_EQ(bytes_of(signed_attrs.encoding), concat({Bytes{0xA0, 0x81, 0x84}, expected_block()}));
  EXPECT_EQ(bytes_of(next(signer_info, tags::sequence).encoding),
            (Bytes{0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00}));
  EXPECT_EQ(bytes_of(next(signer_info, tags::octet_string).content), signature);
  // No unsignedAttrs: the signature ends the SignerInfo.
  EXPECT_TRUE(signer_info.at_end());
}

TEST(SignedData, CarriesTheBytesThatWereSigned) {
  auto certificate = parse_signer_certificate(read_certificate_fixture("v1_serial_1_octet.der"));
  ASSERT_TRUE(certificate);
  auto attributes = encode_signed_attributes(kDocumentDigest, kCertificateHash);
  ASSERT_TRUE(attributes);
  // The set is not rebuilt: whatever block was signed is the block written.
  attributes->to_be_signed = {0x31, 0x03, 0x04, 0x01, 0x77};
  // A one-byte signature is enough, as the encoder is given the bytes and no key to check them
  // with.
  auto cms = encode_signed_data(*certificate, *attributes, Bytes{0x01});
  ASSERT_TRUE(cms);
  // The replaced set 31 03 04 01 77 appears with its first octet turned into A0. The closing 30 0D
  // is the header of the signature algorithm, which must follow directly.
  const Bytes carried{0xA0, 0x03, 0x04, 0x01, 0x77, 0x30, 0x0D};
  EXPECT_NE(std::ranges::search(*cms, carried).begin(), cms->end());
}

TEST(SignedData, RefusesAMalformedSignedSet) {
  auto certificate = parse_signer_certificate(read_certificate_fixture("v1_serial_1_octet.der"));
  ASSERT_TRUE(certificate);
  // The list of single attributes stays empty: the refusals below come from the signed set alone.
  SignedAttributes attributes;
  // Announces 2 + 5 = 7 bytes but holds 3, whereas the second input below is complete and fails on
  // its tag.
  attributes.to_be_signed = {0x31, 0x05, 0x04};
  auto cms = encode_signed_data(*certificate, attributes, Bytes{0x01});
  ASSERT_FALSE(cms);
  EXPECT_EQ(der_error_text(cms.error()), "ASN.1 DER message is incomplete: expected 7, actual 3 at DER byte 0");
  attributes.to_be_signed = {0x30, 0x00};
  cms = encode_signed_data(*certificate, attributes, Bytes{0x01});
  ASSERT_FALSE(cms);
  EXPECT_EQ(der_error_text(cms.error()), "unexpected ASN.1 DER tag: expected SET, got SEQUENCE at DER byte 0");
}

TEST(SignedData, LongSignatureUsesLongLengths) {
  auto certificate = parse_signer_certificate(read_certificate_fixture("v3_extensions.der"));
  ASSERT_TRUE(certificate);
  auto attributes = encode_signed_attributes(kDocumentDigest, kCertificateHash);
  ASSERT_TRUE(attributes);
  // 70000 is 0x011170, too large for two length octets, so every element around the signature
  // needs the longer form as well.
  const Bytes signature(70000, 0xEE);  // three length octets
  auto cms = encode_signed_data(*certificate, *attributes, signature);
  ASSERT_TRUE(cms) << der_error_text(cms.error());
  DerReader reader(*cms);
  auto content_info = reader.read(tags::sequence);
  ASSERT_TRUE(content_info);
  EXPECT_TRUE(reader.at_end());
  // The octet after the outermost tag: 0x83 means that three length octets follow.
  EXPECT_EQ((*cms)[1], 0x83);
  // The signature is the last field of the last structure, so its bytes must end the whole
  // message.
  EXPECT_TRUE(std::equal(cms->end() - 70000, cms->end(), signature.begin()));
}

}  // namespace
}  // namespace veltrano::sign
