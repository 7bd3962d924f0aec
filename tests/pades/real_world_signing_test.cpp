// Documents that other readers open although they bend the rules, each signed through the whole
// signPdf path with the software test key, and the result checked by tools nobody here wrote:
// pdfsig validates the signature, openssl cms verifies the CMS over the signed ranges, and qpdf
// checks the document. Native only: the tools and the OpenSSL signer exist only here.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "certsource/windows/windows_certificate_source.h"
#include "host/sign_pdf_handler.h"
#include "openssl_signer.h"
#include "protocol/base64.h"
#include "scratch_directory.h"
#include "sign_pdf_fixture.h"
#include "signed_pdf_checks.h"
#include "support/fixtures.h"

namespace veltrano {
namespace {

using namespace sign_pdf_test;

struct Case {
  const char* fixture;  // under tests/pades/fixtures
  const char* shows;
};

// One fixture for each way a document bends the rules.
const Case kCases[] = {
    {"free_head_generation_65536.pdf", "a free-list head of generation 65536"},
    {"xref_stream_filter_null.pdf", "a cross-reference stream whose Filter is null"},
    {"object_stream_past_64x.pdf", "an object stream that inflates far more than 64 times the file"},
    {"encrypted/cf_indirect.pdf", "an encryption dictionary whose CF is an indirect object"},
    {"encrypted/aes_256_empty_owner.pdf", "an AES-256 (R6) document whose owner password is empty"},
    {"encrypted/aes_256_r5_empty_owner.pdf", "an AES-256 (R5) document whose owner password is empty"},
    {"encrypted/rc4_128_empty_owner.pdf", "an RC4 (R3) document whose owner password is empty"},
    {"encrypted/rc4_128_length_misspelled.pdf", "an RC4 document at V 2 without a valid Length"},
    {"xref_stream_tiff_predictor.pdf", "a cross-reference stream with the TIFF predictor"},
    {"streams_other_filters.pdf", "object and cross-reference streams in chains of the other filters"},
};

TEST(RealWorldDocuments, SignAndPassPdfsigOpensslAndQpdf) {
  fake::FakePlatform fake;
  const platform::AcquiredKey key{kCngKey, 0xFFFFFFFF, true};
  add_signing_certificate(fake, key);
  fake.keys.keys[key.handle].sign = [](std::span<const std::uint8_t> hash) {
    return openssl_signer::rsa_sign_sha256_digest(std::span<const std::uint8_t, 32>(hash.data(), 32));
  };
  platform::Platform platform = fake.platform();
  certsource::WindowsCertificateSource certificates(platform);

  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.fixture) + ": " + c.shows);
    const Bytes document = pades::testing::read_fixture(c.fixture);
    ASSERT_FALSE(document.empty());

    Result<json::Value> result = handle_sign_pdf(
        Request{"1", "signPdf", base64_encode(document), thumbprint_text()}, platform, certificates);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const auto signed_pdf = base64_decode(result->as_object().at("signed_pdf_base64").as_string());
    ASSERT_TRUE(signed_pdf.has_value());
    ASSERT_TRUE(std::equal(document.begin(), document.end(), signed_pdf->begin()));

    const scratch::ScratchDirectory scratch("veltrano-real-world");
    const std::filesystem::path& dir = scratch.path();
    const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(*signed_pdf, dir);
    EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
    EXPECT_TRUE(verdict.pdfsig_whole_document) << verdict.pdfsig;
    EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
    const auto qpdf =
        signed_pdf_checks::run_command("qpdf --check --password='' '" + (dir / "signed.pdf").string() + "'");
    EXPECT_EQ(qpdf.status, 0) << qpdf.output;
  }
  EXPECT_EQ(fake.ledger.unreleased(), std::vector<std::string>{});
  EXPECT_EQ(fake.ledger.faults(), std::vector<std::string>{});
}

}  // namespace
}  // namespace veltrano
