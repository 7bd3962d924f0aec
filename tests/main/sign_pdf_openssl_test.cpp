// The whole signPdf path with the fake key signing through the software test key; the result
// is checked by pdfsig and openssl, which exist only natively.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "main/base64.h"
#include "main/sign_pdf_handler.h"
#include "openssl_signer.h"
#include "signed_pdf_checks.h"
#include "sign_pdf_fixture.h"

namespace veltrano {
namespace {

using namespace sign_pdf_test;

// The parameter is the fake key to sign with; the KeyKinds list below runs the test once for each
// entry.
class SignPdfWithOpensslTest : public ::testing::TestWithParam<platform::AcquiredKey> {};

TEST_P(SignPdfWithOpensslTest, PdfsigAndOpensslAcceptTheSignature) {
  fake::FakePlatform fake;
  const platform::AcquiredKey key = GetParam();
  add_signing_certificate(fake, key);
  // Replaces the callback for this handle after the fixture call, so the RSA signature comes from
  // the software key; the digest must be 32 bytes to fill the fixed-extent span.
  fake.keys.keys[key.handle].sign = [](std::span<const std::uint8_t> hash) {
    EXPECT_EQ(hash.size(), 32u);
    return openssl_signer::rsa_sign_sha256_digest(std::span<const std::uint8_t, 32>(hash.data(), 32));
  };
  const Bytes document = test_document();
  platform::Platform platform = fake.platform();

  Result<json::Value> result =
      handle_sign_pdf(Request{"1", "signPdf", base64_encode(document), thumbprint_text()}, platform);

  ASSERT_TRUE(result.has_value()) << result.error().message;
  const auto signed_pdf = base64_decode(result->as_object().at("signed_pdf_base64").as_string());
  ASSERT_TRUE(signed_pdf.has_value());

  // The process id and the key handle in the name keep parallel runs, and the two parameters when
  // their handles differ, out of each other's directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("veltrano_sign_pdf_" + std::to_string(::getpid()) + "_" + std::to_string(key.handle));
  const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(*signed_pdf, dir);
  EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
  EXPECT_TRUE(verdict.cms_verified) << verdict.cms;

  EXPECT_EQ(fake.ledger.unreleased(), std::vector<std::string>{});
  EXPECT_EQ(fake.ledger.faults(), std::vector<std::string>{});
  // No assertion stands between the choice of the directory and this line, and a failed
  // expectation does not return, so a rejected signature still has its files removed.
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(KeyKinds, SignPdfWithOpensslTest,
                         ::testing::Values(platform::AcquiredKey{kCngKey, 0xFFFFFFFF, true},
                                           platform::AcquiredKey{kCapiProvider, 2, true}));

}  // namespace
}  // namespace veltrano
