/*
 * Looks up certificates by SHA-256 thumbprint in fake Windows stores and checks the answer
 * together with the order of the store calls. The search goes through the current user's store
 * first and opens the local machine's only when that gave no match. A match keeps a duplicated
 * context and its open store, which must be released context first. The ledger of the fake
 * platform records the calls and the handles still held, so most tests end by checking that
 * nothing is left. Lookups for signing skip what the listing leaves out, while Candidates::any
 * does not.
 */
#include "certsource/windows/certificate_lookup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "certsource/thumbprint.h"
#include "certsource/windows/signing_certificates.h"
#include "certsource/windows/windows_certificate_source.h"
#include "certstore_fixture.h"

namespace {

using namespace certstore_test;
using veltrano::HostError;
using veltrano::certsource::Candidates;
using veltrano::certsource::find_certificate_by_thumbprint;
using veltrano::certsource::FoundCertificate;
using veltrano::certsource::lower_case_thumbprint;

// The one answer for a failed lookup, whether the thumbprint is unknown or malformed, the
// certificate is not offered for signing, or no store opens.
const HostError kNotFound{"NO_CERTIFICATE", "certificado não encontrado no repositório"};

std::string upper(std::string text) {
  for (char& c : text) {
    // Only a to f need changing, since the other hex characters are digits.
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

class FindCertificateTest : public ::testing::Test {
 protected:
  // Searches as a signature request would unless a test asks for Candidates::any.
  veltrano::Result<FoundCertificate> find(std::string_view thumbprint,
                                          Candidates candidates = Candidates::offered_for_signing) {
    platform::Platform platform = fake.platform();
    return find_certificate_by_thumbprint(platform, thumbprint, candidates);
  }
  // Call this after each result in the test has been released or has gone out of scope. One that
  // is still alive holds its context and store, and they would be listed as unreleased.
  void expect_all_released() {
    EXPECT_EQ(fake.ledger.unreleased(), std::vector<std::string>{});
    EXPECT_EQ(fake.ledger.faults(), std::vector<std::string>{});
  }

  fake::FakePlatform fake;
};

TEST_F(FindCertificateTest, LetterCaseOfTheRequestDoesNotMatter) {
  const std::string thumbprint = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  fake::FakeCertificate certificate = signing_certificate(0);
  certificate.sha256_property = veltrano::Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  // Three more copies of the eight bytes make 32, the size of a SHA-256 hash, so that the property
  // matches the 64 digits above.
  for (int i = 0; i < 3; ++i) {
    certificate.sha256_property->insert(certificate.sha256_property->end(),
                                        {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef});
  }
  fake.certificates.add_certificate(kCurrentUser, certificate);

  // Lower case, upper case and a mix of both within one request. Each result is dropped at the end
  // of its round, so the check after the loop finds nothing held.
  for (const std::string& request :
       {thumbprint, upper(thumbprint), std::string("0123456789ABCdef") + thumbprint.substr(16)}) {
    veltrano::Result<FoundCertificate> found = find(request);
    ASSERT_TRUE(found.has_value()) << request;
    EXPECT_EQ(found->context(), platform::CertHandle{0x1001});
  }
  expect_all_released();
}

TEST_F(FindCertificateTest, HoldsItsOwnReferenceAndTheOpenStoreUntilReleasedContextFirst) {
  fake.certificates.add_certificate(kCurrentUser, signing_certificate(0x01));
  fake.certificates.add_certificate(kCurrentUser, signing_certificate(0x02));
  fake.certificates.add_certificate(kCurrentUser, signing_certificate(0x03));

  // The wanted certificate is the middle one of three, which shows both that the search moves on
  // from a mismatch and that it stops at the match.
  veltrano::Result<FoundCertificate> found = find(thumbprint_of(0x02));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->context(), platform::CertHandle{0x1002});
  EXPECT_EQ(fake.ledger.unreleased(), (std::vector<std::string>{"cert 0x1002", "store 0x5001"}));

  found->release();
  found->release();  // the second time does nothing
  // There is no call that frees 0x1001: CertEnumCertificatesInStore frees the context it is given
  // as the previous one. 0x1002 is never passed back to it, so that reference needs a free of its
  // own, next to the one for the duplicate. The store closes last, after both.
  EXPECT_EQ(fake.ledger.calls_named({"CertOpenStore", "CertEnumCertificatesInStore",
                                     "CertDuplicateCertificateContext", "CertFreeCertificateContext",
                                     "CertCloseStore"}),
            (std::vector<std::string>{
                "CertOpenStore(10, 0, 0x0, 0x18000, MY)",
                "CertEnumCertificatesInStore(0x5001, 0x0)",
                "CertEnumCertificatesInStore(0x5001, 0x1001)",
                "CertDuplicateCertificateContext(0x1002)",
                "CertFreeCertificateContext(0x1002)",  // the enumeration's own reference
                "CertFreeCertificateContext(0x1002)",  // the duplicate
                "CertCloseStore(0x5001, 0)",
            }));
  expect_all_released();
}

TEST_F(FindCertificateTest, ReleasedWhenDropped) {
  fake.certificates.add_certificate(kLocalMachine, signing_certificate(0x09));
  {
    veltrano::Result<FoundCertificate> found = find(thumbprint_of(0x09));
    ASSERT_TRUE(found.has_value());
    // The move hands over the context and the store. At the end of the block moved is destroyed
    // first and releases them, so found must have nothing left to release after it.
    FoundCertificate moved = std::move(*found);
    EXPECT_EQ(moved.context(), platform::CertHandle{0x1001});
  }
  const std::vector<std::string> calls = fake.ledger.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "CertFreeCertificateContext(0x1001)");
  EXPECT_EQ(calls[calls.size() - 1], "CertCloseStore(0x5001, 0)");
  expect_all_released();
}

// The key serves only what the listing offers: a certificate the listing leaves out answers as
// an unknown thumbprint does, before any key is asked for; getCertificate, which hands out no
// signature, still finds it.
TEST_F(FindCertificateTest, WhatTheListingLeavesOutIsNotFoundForSigning) {
  struct Case {
    const char* name;
    std::function<void(fake::FakeCertificate&)> change;
  };
  // Each change breaks one condition for signing. 0xC4 is 0x80 + 0x40 + 0x04, so the signing bits
  // do not make up for keyCertSign.
  const Case cases[] = {
      {"a CA's (keyCertSign)", [](auto& c) { c.key_usage = 0x86; }},
      {"keyCertSign beside both signing bits", [](auto& c) { c.key_usage = 0xC4; }},
      {"encipherment only", [](auto& c) { c.key_usage = 0x20; }},
      {"self-issued", [](auto& c) { c.issuer_name = u"FULANO DE TAL"; }},
      {"no private key", [](auto& c) { c.key_prov_info_size.reset(); }},
      {"no CERT_INFO", [](auto& c) { c.has_cert_info = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own platform instead of the fixture's, so its store holds just the changed
    // certificate and its ledger starts empty.
    fake::FakePlatform platform_fake;
    fake::FakeCertificate certificate = signing_certificate(0x07);
    c.change(certificate);
    platform_fake.certificates.add_certificate(kCurrentUser, certificate);
    platform::Platform platform = platform_fake.platform();
    veltrano::certsource::WindowsCertificateSource source(platform);

    // Checked on the same store as the lookup, so the listing and the lookup are seen to agree on
    // each case.
    EXPECT_TRUE(veltrano::certsource::list_signing_certificates(platform).empty());
    auto for_signing = source.find_by_thumbprint(thumbprint_of(0x07));
    ASSERT_FALSE(for_signing.has_value());
    EXPECT_EQ(for_signing.error(), kNotFound);
    auto handed_out = source.find_certificate(thumbprint_of(0x07));
    ASSERT_TRUE(handed_out.has_value());
    EXPECT_EQ((*handed_out)->der(), certificate.encoded);
    // The certificate would otherwise live to the end of the round and show up as unreleased in
    // the checks below.
    handed_out->reset();

    // Finding the certificate for either purpose must not touch its private key, which could
    // already bring up a dialog of the key's provider.
    EXPECT_TRUE(platform_fake.ledger.calls_named({"CryptAcquireCertificatePrivateKey"}).empty());
    EXPECT_EQ(platform_fake.ledger.unreleased(), std::vector<std::string>{});
    EXPECT_EQ(platform_fake.ledger.faults(), std::vector<std::string>{});
  }
}

// As the listing, which lists the machine's copy when the user's is left out.
TEST_F(FindCertificateTest, ACopyTheListingLeavesOutIsPassedOverForALaterOne) {
  // Both stores hold a certificate with the same thumbprint, but only the machine's copy has a
  // key.
  fake::FakeCertificate without_key = signing_certificate(0x05);
  without_key.key_prov_info_size.reset();
  const platform::CertHandle users = fake.certificates.add_certificate(kCurrentUser, without_key);
  const platform::CertHandle machines =
      fake.certificates.add_certificate(kLocalMachine, signing_certificate(0x05));

  veltrano::Result<FoundCertificate> found = find(thumbprint_of(0x05));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->context(), machines);
  // Both results stay in scope until the end of the test, so each has to be released by hand
  // before the final check.
  found->release();
  // Without the signing condition the first match counts, and that is the user's copy, key or no
  // key.
  veltrano::Result<FoundCertificate> any = find(thumbprint_of(0x05), Candidates::any);
  ASSERT_TRUE(any.has_value());
  EXPECT_EQ(any->context(), users);
  any->release();
  expect_all_released();
}

TEST_F(FindCertificateTest, CurrentUserCopyWinsAndTheMachineStoreStaysClosed) {
  fake.certificates.add_certificate(kCurrentUser, signing_certificate(0x05));
  fake.certificates.add_certificate(kLocalMachine, signing_certificate(0x05));
  veltrano::Result<FoundCertificate> found = find(thumbprint_of(0x05));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->context(), platform::CertHandle{0x1001});
  // A single open call means the search ended in the user's store. The result is still held here,
  // so this test makes no check for released handles.
  EXPECT_EQ(fake.ledger.calls_named({"CertOpenStore"}).size(), 1u);
}

TEST_F(FindCertificateTest, FoundInTheMachineStoreAfterTheUsersWasClosed) {
  fake.certificates.add_certificate(kCurrentUser, signing_certificate(0x01));
  fake::FakeCertificate no_thumbprint = signing_certificate(0x02);
  // Without the property and with an empty encoding there is nothing to take a thumbprint from.
  // Such a certificate must be passed over and must not end the search: the match comes after it,
  // as 0x1003.
  no_thumbprint.sha256_property.reset();
  no_thumbprint.encoded.clear();
  fake.certificates.add_certificate(kLocalMachine, no_thumbprint);
  fake.certificates.add_certificate(kLocalMachine, signing_certificate(0x03));

  veltrano::Result<FoundCertificate> found = find(thumbprint_of(0x03));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->context(), platform::CertHandle{0x1003});
  // The user's store is closed before the machine's is opened. The second store has no close call
  // yet because the result still holds it.
  EXPECT_EQ(fake.ledger.calls_named({"CertOpenStore", "CertCloseStore"}),
            (std::vector<std::string>{"CertOpenStore(10, 0, 0x0, 0x18000, MY)", "CertCloseStore(0x5001, 0)",
                                      "CertOpenStore(10, 0, 0x0, 0x28000, MY)"}));
}

TEST_F(FindCertificateTest, FoundByTheEncodingsHashWhereThePropertyIsMissing) {
  fake::FakeCertificate certificate = signing_certificate(0x01);
  certificate.sha256_property.reset();
  // The request below is the published SHA-256 test value for "abc", in upper case, so the
  // computed hash has to go through the same comparison without regard to case.
  certificate.encoded = {'a', 'b', 'c'};
  fake.certificates.add_certificate(kCurrentUser, certificate);
  EXPECT_TRUE(find("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD").has_value());
  expect_all_released();
}

TEST_F(FindCertificateTest, AnythingButTheBareDigitsFindsNothing) {
  fake.certificates.add_certificate(kCurrentUser, signing_certificate(0xAB));
  fake.certificates.add_certificate(kLocalMachine, signing_certificate(0xCD));
  const std::string digits = thumbprint_of(0xAB);
  std::string with_colons;
  std::string with_spaces;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    // The separator goes before each pair except the first, the way certificate viewers often show
    // a thumbprint.
    with_colons += (i == 0 ? "" : ":") + digits.substr(i, 2);
    with_spaces += (i == 0 ? "" : " ") + digits.substr(i, 2);
  }
  // This and the next two strings replace the first digit with a character outside ASCII that
  // wider Unicode case mapping or normalisation would change. The lookup must compare such bytes
  // as they are.
  std::string kelvin = digits;
  kelvin.replace(0, 1, "\xE2\x84\xAA");  // U+212A KELVIN SIGN, lower case 'k'
  std::string dotted_i = digits;
  dotted_i.replace(0, 1, "\xC4\xB0");  // U+0130, lower case "i" and a combining dot
  std::string fullwidth = digits;
  fullwidth.replace(0, 1, "\xEF\xBC\xA1");  // U+FF21 FULLWIDTH A
  // These cover a wrong length in both directions as well as the right length with wrong content:
  // 64 zero bytes are as long as a thumbprint but hold no digit. A prefix must not match either,
  // so 40 correct digits find nothing.
  const std::string requests[] = {
      with_colons,
      with_spaces,
      " " + digits,
      digits + " ",
      digits + "\n",
      digits.substr(0, 40),  // a SHA-1 sized prefix
      digits.substr(1),
      digits + "a",
      "",
      kelvin,
      dotted_i,
      fullwidth,
      std::string("\xFF\xFE", 2) + digits.substr(2),  // not UTF-8 at all
      std::string(64, '\0'),
  };
  for (const std::string& request : requests) {
    veltrano::Result<FoundCertificate> found = find(request);
    ASSERT_FALSE(found.has_value()) << request;
    // A malformed request gets the same error as an unknown thumbprint, with no separate message
    // about its form.
    EXPECT_EQ(found.error(), kNotFound);
  }
  expect_all_released();
}

TEST_F(FindCertificateTest, NoStoreOpensFindsNothing) {
  // Both stores refuse to open with error 5. The caller is not told about it and gets the answer
  // for a missing certificate.
  fake.certificates.add_unopenable_store(kCurrentUser, 5);
  fake.certificates.add_unopenable_store(kLocalMachine, 5);
  veltrano::Result<FoundCertificate> found = find(thumbprint_of(0x01));
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), kNotFound);
  expect_all_released();
}

TEST(LowerCaseThumbprint, MapsAsciiLettersOnly) {
  // The mapping covers A to Z, not just the hex letters: G and Z change as well, while digits and
  // punctuation stay.
  EXPECT_EQ(lower_case_thumbprint("09AFaf:GZ-"), "09afaf:gz-");
  // The literal is split because a hex escape takes in every hex digit that follows it, so an A
  // straight after \x89 would become part of the escape.
  EXPECT_EQ(lower_case_thumbprint("\xC3\x89"
                                  "A"),
            "\xC3\x89"
            "a");  // É is no hex digit either way
}

}  // namespace
