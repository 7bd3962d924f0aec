// Documents whose cross-reference data does not match the file, signed through the whole
// signPdf path once rebuilt, and checked by pdfsig, openssl cms, qpdf and mutool; and the two
// kinds refused (earlier signatures, no catalog) with their messages. Native only, like the
// tools and the OpenSSL signer.

#include <gtest/gtest.h>

#include <string>

#include "certsource/windows/windows_certificate_source.h"
#include "host/sign_pdf_handler.h"
#include "openssl_signer.h"
#include "protocol/base64.h"
#include "scratch_directory.h"
#include "sign_pdf_fixture.h"
#include "signed_pdf_checks.h"
#include "support/damaged_documents.h"

namespace veltrano {
namespace {

using namespace sign_pdf_test;

// Signs with a fake platform whose key is backed by a real OpenSSL signature, so pdfsig and
// openssl can check the result as they would any signed file. Each test gets a fresh fixture, and
// so its own ledger.
class DamagedTableSigning : public ::testing::Test {
 protected:
  void SetUp() override {
    add_signing_certificate(fake_, key_);
    // The fixed-size span takes the first 32 bytes of the hash, so the callback relies on being
    // handed a whole SHA-256 digest.
    fake_.keys.keys[key_.handle].sign = [](std::span<const std::uint8_t> hash) {
      return openssl_signer::rsa_sign_sha256_digest(std::span<const std::uint8_t, 32>(hash.data(), 32));
    };
  }
  // Runs after refused documents as well as signed ones, so an error path that keeps a handle
  // fails the test too. Comparing with an empty list makes a failure print the entries left over.
  void TearDown() override {
    EXPECT_EQ(fake_.ledger.unreleased(), std::vector<std::string>{});
    EXPECT_EQ(fake_.ledger.faults(), std::vector<std::string>{});
  }
  // Goes through the request handler with the document in base64, as a caller of signPdf would
  // send it. The platform and certificate source are built for each call and outlive it, since the
  // handler is given both.
  Result<json::Value> sign(const Bytes& document) {
    platform::Platform platform = fake_.platform();
    certsource::WindowsCertificateSource certificates(platform);
    return handle_sign_pdf(Request{"1", "signPdf", base64_encode(document), thumbprint_text()}, platform,
                           certificates);
  }

  fake::FakePlatform fake_;
  const platform::AcquiredKey key_{kCngKey, 0xFFFFFFFF, true};
};

TEST_F(DamagedTableSigning, SignsAndPassesPdfsigOpensslQpdfAndMutool) {
  for (const pades::testing::DamagedDocument& damaged : pades::testing::rebuildable_documents()) {
    SCOPED_TRACE(damaged.name);
    // Declared inside the loop, so one document's input.pdf and signed.pdf never mix with the next
    // one's.
    const scratch::ScratchDirectory scratch("veltrano-damaged-table");
    const std::filesystem::path& dir = scratch.path();
    // The damage is real: qpdf rebuilds the input's table.
    signed_pdf_checks::write_file(dir / "input.pdf", damaged.bytes);
    // Only the text is checked: qpdf ends with a non-zero status when it has warnings, which is
    // expected for this input.
    const auto input_check =
        signed_pdf_checks::run_command("qpdf --check '" + (dir / "input.pdf").string() + "'");
    EXPECT_NE(input_check.output.find("reconstruct"), std::string::npos) << input_check.output;

    Result<json::Value> result = sign(damaged.bytes);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const auto signed_pdf = base64_decode(result->as_object().at("signed_pdf_base64").as_string());
    ASSERT_TRUE(signed_pdf.has_value());
    expect_signed_over(*signed_pdf, damaged.bytes);

    // Must come before the qpdf and mutool runs: they read signed.pdf from the directory, and the
    // test does not write that file itself.
    const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(*signed_pdf, dir);
    EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
    EXPECT_TRUE(verdict.pdfsig_whole_document) << verdict.pdfsig;
    EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
    // The signed file reads through its own last section: no errors, and nothing rebuilt.
    const std::string signed_path = (dir / "signed.pdf").string();
    const auto qpdf = signed_pdf_checks::run_command("qpdf --check '" + signed_path + "'");
    EXPECT_EQ(qpdf.status, 0) << qpdf.output;
    EXPECT_EQ(qpdf.output.find("reconstruct"), std::string::npos) << qpdf.output;
    EXPECT_NE(qpdf.output.find("No syntax or stream encoding errors found"), std::string::npos)
        << qpdf.output;
    const auto mutool = signed_pdf_checks::run_command("mutool info '" + signed_path + "' 2>&1");
    EXPECT_EQ(mutool.status, 0) << mutool.output;
    EXPECT_EQ(mutool.output.find("error"), std::string::npos) << mutool.output;
    EXPECT_NE(mutool.output.find("Pages: 1"), std::string::npos) << mutool.output;
  }
}

TEST_F(DamagedTableSigning, RefusesEarlierSignaturesAndAMissingCatalog) {
  const std::pair<Bytes, const char*> cases[] = {
      {pades::testing::damaged_with_signature(), pades::testing::kDamagedWithSignatures},
      {pades::testing::damaged_without_catalog(), pades::testing::kDamagedWithoutCatalog},
  };
  for (const auto& [document, message] : cases) {
    // A refusal must come back as an error value with the exact code and message, because the
    // message is what tells the two cases apart.
    Result<json::Value> result = sign(document);
    ASSERT_FALSE(result.has_value()) << message;
    EXPECT_EQ(result.error().code, kSignFailed);
    EXPECT_EQ(result.error().message, message);
  }
}

}  // namespace
}  // namespace veltrano
