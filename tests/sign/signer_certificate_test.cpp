/*
 * Runs parse_signer_certificate and encode_certificate over stored DER certificates and damaged
 * copies of them. Accepted input is encoded again and compared with the expected bytes, while
 * refused input mostly goes through parse_error, whose text carries the byte position. Several
 * tests patch octets at fixed or searched offsets, so a regenerated fixture must keep the layout
 * they assert.
 */
#include "sign/signer_certificate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "certificate_fixtures.h"

namespace veltrano::sign {
namespace {

Bytes concat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (ByteView part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Returns npos when nothing matches. The starting offset must not exceed the haystack's size, or
// the first iterator would lie past the end.
std::size_t find(const Bytes& haystack, const Bytes& needle, std::size_t from = 0) {
  auto at = std::search(haystack.begin() + static_cast<std::ptrdiff_t>(from), haystack.end(), needle.begin(),
                        needle.end());
  return at == haystack.end() ? std::string::npos : static_cast<std::size_t>(at - haystack.begin());
}

// An accepted certificate gives the text "parsed", so an unexpected success shows as a mismatch
// and error() is not called on a value.
std::string parse_error(const Bytes& der) {
  auto parsed = parse_signer_certificate(der);
  return parsed ? "parsed" : der_error_text(parsed.error());
}

// The version is the encoded number, 0 for v1 and 2 for v3. The serial's count includes a leading
// zero octet, and an absent extensions field counts as 0.
struct RoundTripCase {
  const char* file;
  int version;
  std::size_t serial_octets;
  bool not_after_generalized;
  std::uint8_t name_string_tag;  // tag of the first name value
  std::size_t extensions;
  std::size_t critical_extensions;
};

// Each certificate is read and written back byte for byte.
TEST(SignerCertificate, RoundTripOfStoredDer) {
  const RoundTripCase cases[] = {
      {"v1_serial_1_octet.der", 0, 1, false, 0x13, 0, 0},
      {"v3_serial_20_octets_printable.der", 2, 20, false, 0x13, 1, 0},
      {"v3_serial_21_octets.der", 2, 21, false, 0x0C, 1, 0},
      {"v3_serial_leading_zero.der", 2, 21, false, 0x0C, 1, 0},
      {"v3_bmp_names.der", 2, 1, false, 0x1E, 1, 0},
      {"v3_generalized_time.der", 2, 1, true, 0x0C, 1, 0},
      {"v3_extensions.der", 2, 1, false, 0x0C, 4, 1},
      {"v3_multi_valued_rdn.der", 2, 1, false, 0x0C, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes stored = read_certificate_fixture(c.file);
    ASSERT_FALSE(stored.empty());
    auto parsed = parse_signer_certificate(stored);
    ASSERT_TRUE(parsed) << der_error_text(parsed.error());
    EXPECT_EQ(parsed->version, c.version);
    EXPECT_EQ(parsed->serial_number.size(), c.serial_octets);
    EXPECT_FALSE(parsed->not_before.generalized);
    EXPECT_EQ(parsed->not_after.generalized, c.not_after_generalized);
    ASSERT_FALSE(parsed->subject.empty());
    // A name value keeps its own tag and length, so its first octet tells the string type.
    EXPECT_EQ(parsed->subject.front().front().value.at(0), c.name_string_tag);
    const auto& extensions = parsed->extensions;
    EXPECT_EQ(extensions ? extensions->size() : 0, c.extensions);
    EXPECT_EQ(extensions ? std::ranges::count_if(*extensions, [](const Extension& e) { return e.critical; }) : 0,
              static_cast<std::ptrdiff_t>(c.critical_extensions));
    auto encoded = encode_certificate(*parsed);
    ASSERT_TRUE(encoded) << der_error_text(encoded.error());
    EXPECT_EQ(*encoded, stored);
  }
}

TEST(SignerCertificate, SerialWithLeadingZeroIsKept) {
  auto parsed = parse_signer_certificate(read_certificate_fixture("v3_serial_leading_zero.der"));
  ASSERT_TRUE(parsed);
  // DER integers are signed: 0x81 alone has its top bit set and would read as negative, so the
  // 0x00 before it belongs to the encoding and has to survive parsing.
  EXPECT_EQ(parsed->serial_number.at(0), 0x00);
  EXPECT_EQ(parsed->serial_number.at(1), 0x81);
}

TEST(SignerCertificate, SerialOf22OctetsIsAMalformedInteger) {
  // The round-trip table accepts 21 octets, so the limit lies between 21 and 22. Position 13 is
  // the INTEGER's tag, after two 4-octet SEQUENCE headers and the 5 octets of the version.
  EXPECT_EQ(parse_error(read_certificate_fixture("v3_serial_22_octets.der")),
            "malformed ASN.1 DER value for INTEGER at DER byte 13");
}

TEST(SignerCertificate, DuplicatedMemberOfANameIsRefused) {
  // The issuer's one relative distinguished name starts right after the signature algorithm.
  const Bytes stored = read_certificate_fixture("v3_duplicate_rdn_member.der");
  const std::size_t member = find(stored, concat({Bytes{0x30, 0x0B, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x04}, ascii("Same")}));
  ASSERT_NE(member, std::string::npos);
  // The first match is the issuer's, which precedes the subject. Two octets back, over the SET's
  // tag and length, lies the SET itself, where the duplicate is reported.
  EXPECT_EQ(parse_error(stored), "SET OF contains duplicate at DER byte " + std::to_string(member - 2));
}

// A multi-valued name listed out of DER order is accepted and written back in DER order, so the
// certificate's encoding (and its hash) change.
TEST(SignerCertificate, MembersOfANameAreSortedAsRead) {
  const Bytes stored = read_certificate_fixture("v3_multi_valued_rdn.der");
  const Bytes organization = concat({Bytes{0x30, 0x0B, 0x06, 0x03, 0x55, 0x04, 0x0A, 0x0C, 0x04}, ascii("Beta")});
  const Bytes common_name = concat({Bytes{0x30, 0x0C, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x05}, ascii("Alpha")});
  // DER order puts the organization first, because its second octet 0B is lower than the common
  // name's 0C. Both arrangements take 13 + 14 = 27 octets, so exchanging them leaves the enclosing
  // lengths valid.
  const Bytes in_order = concat({organization, common_name});
  const Bytes reversed = concat({common_name, organization});

  Bytes swapped = stored;
  std::size_t swaps = 0;
  for (std::size_t at = find(swapped, in_order); at != std::string::npos; at = find(swapped, in_order, at + 1)) {
    std::ranges::copy(reversed, swapped.begin() + static_cast<std::ptrdiff_t>(at));
    ++swaps;
  }
  ASSERT_EQ(swaps, 2u);  // issuer and subject
  ASSERT_NE(swapped, stored);

  auto parsed = parse_signer_certificate(swapped);
  ASSERT_TRUE(parsed) << der_error_text(parsed.error());
  ASSERT_EQ(parsed->subject.size(), 1u);
  ASSERT_EQ(parsed->subject[0].size(), 2u);
  // The input had Alpha first, so finding Beta here shows that the sorting happens while parsing,
  // not while encoding.
  EXPECT_EQ(parsed->subject[0][0].value, concat({Bytes{0x0C, 0x04}, ascii("Beta")}));
  auto encoded = encode_certificate(*parsed);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(*encoded, stored);
  EXPECT_NE(*encoded, swapped);
}

TEST(SignerCertificate, TrailingBytesAreCountedAndPlaced) {
  Bytes der = read_certificate_fixture("v1_serial_1_octet.der");
  ASSERT_EQ(der.size(), 279u);
  der.push_back(0x00);
  der.push_back(0x00);
  EXPECT_EQ(parse_error(der), "trailing data at end of DER message: decoded 279 bytes, 2 bytes remaining at DER byte 279");
}

TEST(SignerCertificate, DamagedLengths) {
  const Bytes stored = read_certificate_fixture("v1_serial_1_octet.der");
  ASSERT_EQ(stored[0], 0x30);
  ASSERT_EQ(stored[1], 0x82);  // 279 bytes: 30 82 01 13 ...
  // Drops the 4 header octets, leaving 0x0113 = 275 octets of content to put behind other headers.
  const ByteView content = ByteView(stored).subspan(4);

  const Bytes non_minimal = concat({Bytes{0x30, 0x83, 0x00, 0x01, 0x13}, content});
  EXPECT_EQ(parse_error(non_minimal), "ASN.1 DER length not minimally encoded at DER byte 1");

  const Bytes indefinite = concat({Bytes{0x30, 0x80}, content, Bytes{0x00, 0x00}});
  EXPECT_EQ(parse_error(indefinite), "indefinite length disallowed at DER byte 1");

  // Announces 0x10000000 = 268435456 octets. The length itself is refused at byte 1, rather than
  // the input being reported as incomplete.
  const Bytes huge = concat({Bytes{0x30, 0x84, 0x10, 0x00, 0x00, 0x00}, content});
  EXPECT_EQ(parse_error(huge), "integer overflow at DER byte 1");
}

TEST(SignerCertificate, EveryTruncationFailsCleanly) {
  for (const char* file : {"v1_serial_1_octet.der", "v3_extensions.der"}) {
    const Bytes stored = read_certificate_fixture(file);
    for (std::size_t size = 0; size < stored.size(); ++size) {
      auto parsed = parse_signer_certificate(ByteView(stored).first(size));
      ASSERT_FALSE(parsed) << file << " cut to " << size;
      EXPECT_FALSE(der_error_text(parsed.error()).empty());
    }
  }
}

// Strict DER has one encoding per value: whatever single octet is changed, the result is either
// refused or read and written back to exactly the changed bytes.
TEST(SignerCertificate, ChangedOctetsAreRefusedOrKeptExactly) {
  const Bytes stored = read_certificate_fixture("v3_extensions.der");
  for (std::size_t at = 0; at < stored.size(); ++at) {
    // Flips the lowest bit, the highest bit or all eight. No mask is zero, so the damaged copy
    // differs from the stored one in each round.
    for (std::uint8_t change : {0x01, 0x80, 0xFF}) {
      Bytes damaged = stored;
      damaged[at] ^= change;
      auto parsed = parse_signer_certificate(damaged);
      // A name whose members are out of order would parse and be written back sorted, so a fixture
      // with multi-valued names may not suit this loop.
      if (!parsed) continue;
      auto encoded = encode_certificate(*parsed);
      ASSERT_TRUE(encoded);
      ASSERT_EQ(*encoded, damaged) << "octet " << at << " changed by " << int{change};
    }
  }
}

TEST(SignerCertificate, EncodedDefaultsAreRefused) {
  const Bytes stored = read_certificate_fixture("v3_extensions.der");
  // basicConstraints, critical: SEQUENCE { OID 2.5.29.19, BOOLEAN TRUE, OCTET STRING }
  const Bytes basic_constraints{0x30, 0x0F, 0x06, 0x03, 0x55, 0x1D, 0x13, 0x01, 0x01, 0xFF};
  const std::size_t at = find(stored, basic_constraints);
  ASSERT_NE(at, std::string::npos);
  const std::string boolean_error =
      "ASN.1 BOOLEAN not canonically encoded as DER at DER byte " + std::to_string(at + 7);
  Bytes explicit_false = stored;
  // 00 is a proper FALSE, but FALSE is the default of the critical field, and DER leaves a default
  // out.
  explicit_false[at + 9] = 0x00;
  EXPECT_EQ(parse_error(explicit_false), boolean_error);
  Bytes non_der_true = stored;
  non_der_true[at + 9] = 0x01;
  EXPECT_EQ(parse_error(non_der_true), boolean_error);

  // Version v1 written out: [0] { INTEGER 0 } at offset 8.
  Bytes explicit_v1 = stored;
  ASSERT_EQ(explicit_v1[8], 0xA0);
  ASSERT_EQ(explicit_v1[12], 0x02);
  // 0 stands for v1, the default, so the refusal is placed at the [0] wrapper, byte 8. With 3 the
  // number itself is refused, and the INTEGER at byte 10 is named instead.
  explicit_v1[12] = 0x00;
  EXPECT_EQ(parse_error(explicit_v1), "ASN.1 CONTEXT-SPECIFIC [0] (constructed) not canonically encoded as DER at DER byte 8");
  explicit_v1[12] = 0x03;
  EXPECT_EQ(parse_error(explicit_v1), "malformed ASN.1 DER value for INTEGER at DER byte 10");
}

TEST(SignerCertificate, NotACertificate) {
  EXPECT_EQ(parse_error({}), "ASN.1 DER message is incomplete: expected 1, actual 0 at DER byte 0");
  EXPECT_EQ(parse_error(Bytes{0x31, 0x00}), "unexpected ASN.1 DER tag: expected SEQUENCE, got SET at DER byte 0");
  // An empty SEQUENCE is well formed by itself; the failure comes from reading the next element at
  // byte 2, where the input ends.
  EXPECT_EQ(parse_error(Bytes{0x30, 0x00}), "ASN.1 DER message is incomplete: expected 3, actual 2 at DER byte 2");
}

}  // namespace
}  // namespace veltrano::sign
