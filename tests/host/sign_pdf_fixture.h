#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "common/bytes.h"
#include "fake_platform.h"
#include "platform/crypto.h"
#include "protocol/request.h"

namespace veltrano::sign_pdf_test {

inline constexpr std::uint32_t kCurrentUser = 0x00010000;
inline constexpr platform::KeyHandle kCngKey = 0xC0FFEE;
inline constexpr platform::KeyHandle kCapiProvider = 0xCAB1;
inline constexpr platform::FileTime kClock = 133855572300000000ULL;  // 2025-03-04T10:20:30Z
inline constexpr platform::FileTime kClockStep = 2'500'000;          // a quarter of a second per reading

inline Bytes read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A one-page PDF made for the tests.
inline Bytes test_document() {
  return read_file(std::string(VELTRANO_TEST_DATA_DIR) + "/../pades/fixtures/classic.pdf");
}

// The test signer's certificate (its key is in tests/support/openssl_signer).
inline Bytes test_certificate_der() {
  return read_file(std::string(VELTRANO_TEST_DATA_DIR) + "/../support/openssl_signer/signer_certificate.der");
}

inline std::string thumbprint_text() {
  std::string text;
  for (int i = 0; i < 32; ++i) text += "5a";
  return text;
}

// The signing certificate in the current user's store, with a key of the given kind.
inline platform::CertHandle add_signing_certificate(fake::FakePlatform& fake, platform::AcquiredKey key) {
  fake::FakeCertificate certificate;
  certificate.encoded = test_certificate_der();
  certificate.sha256_property = Bytes(32, 0x5A);
  certificate.subject_name = u"Fulano de Tal";
  certificate.issuer_name = u"AC Teste \u00c1";
  certificate.serial = {0x34, 0x12, 0x00};
  certificate.key_usage = 0x80;
  certificate.private_key = key;
  fake.clock.now = kClock;
  fake.clock.step = kClockStep;
  return fake.certificates.add_certificate(kCurrentUser, certificate);
}

// A signed document must be the original bytes, then an update whose CMS holds the digest of the
// bytes its ByteRange covers.
inline void expect_signed_over(const Bytes& signed_pdf, const Bytes& document) {
  ASSERT_GT(signed_pdf.size(), document.size());
  ASSERT_TRUE(std::equal(document.begin(), document.end(), signed_pdf.begin()))
      << "the original bytes changed";
  const std::string text(signed_pdf.begin(), signed_pdf.end());
  const std::size_t range_at = text.rfind("/ByteRange[");
  ASSERT_NE(range_at, std::string::npos);
  std::size_t range[4] = {};
  ASSERT_EQ(std::sscanf(text.c_str() + range_at, "/ByteRange[%zu %zu %zu %zu]", &range[0], &range[1],
                        &range[2], &range[3]),
            4);
  ASSERT_EQ(range[0], 0u);
  ASSERT_EQ(range[2] + range[3], signed_pdf.size());
  ASSERT_LT(range[1] + 2, range[2]);
  Bytes covered(signed_pdf.begin(), signed_pdf.begin() + static_cast<std::ptrdiff_t>(range[1]));
  covered.insert(covered.end(), signed_pdf.begin() + static_cast<std::ptrdiff_t>(range[2]),
                 signed_pdf.end());
  const Bytes digest = platform::digest(platform::DigestAlgorithm::sha256, covered);
  // The gap is the Contents string: "<", the CMS in hex, ">".
  Bytes cms;
  for (std::size_t i = range[1] + 1; i + 1 < range[2] - 1; i += 2) {
    cms.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  EXPECT_NE(std::search(cms.begin(), cms.end(), digest.begin(), digest.end()), cms.end())
      << "the CMS does not hold the digest of the signed bytes";
}

}  // namespace veltrano::sign_pdf_test
