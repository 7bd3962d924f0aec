// A document of 20,000 pages whose table entries between one a byte long and one a byte short
// lie a byte off where the others put them, signed with a stamp (placing it reads every page
// through the table) through the whole signPdf path, beside the same document without the
// shift; pdfsig, openssl cms and qpdf check both. Native only, like the tools and the OpenSSL
// signer. How long each takes is benchmarks/shifted_table_benchmark.cpp's to measure.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "certsource/windows/windows_certificate_source.h"
#include "host/sign_pdf_handler.h"
#include "openssl_signer.h"
#include "protocol/base64.h"
#include "scratch_directory.h"
#include "sign_pdf_fixture.h"
#include "signed_pdf_checks.h"
#include "support/pdf_builder.h"

namespace veltrano {
namespace {

using namespace sign_pdf_test;

constexpr std::size_t kPages = 20'000;

TEST(ShiftedTable, ADocumentOf20000PagesSignsWithAStampOnItsLastPage) {
  fake::FakePlatform fake;
  const platform::AcquiredKey key{kCngKey, 0xFFFFFFFF, true};
  add_signing_certificate(fake, key);
  fake.keys.keys[key.handle].sign = [](std::span<const std::uint8_t> hash) {
    return openssl_signer::rsa_sign_sha256_digest(std::span<const std::uint8_t, 32>(hash.data(), 32));
  };
  platform::Platform platform = fake.platform();
  certsource::WindowsCertificateSource certificates(platform);

  for (const bool shifted : {true, false}) {
    SCOPED_TRACE(shifted ? "shifted" : "not shifted");
    const Bytes document = pades::testing::shifted_table_document(kPages, shifted);
    ASSERT_GT(document.size(), 2'000'000u);
    // The shift is there: the entry lines are not all 20 bytes.
    const std::string text(document.begin(), document.end());
    EXPECT_EQ(text.find(" n  \n") != std::string::npos, shifted);
    EXPECT_EQ(text.find(" n\n") != std::string::npos, shifted);

    Request request{"1", "signPdf", base64_encode(document), thumbprint_text()};
    // Over the browser's 1 MiB answer: the update alone comes back, and goes after the input.
    request.update_only = true;
    request.appearance = R"({"page":-1,"rect":[40,40,200,60],"text":"Assinado"})";
    Result<json::Value> result = handle_sign_pdf(std::move(request), platform, certificates);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    auto signed_update = base64_decode(result->as_object().at("signed_update_base64").as_string());
    ASSERT_TRUE(signed_update.has_value());
    Bytes signed_pdf_bytes = document;
    signed_pdf_bytes.insert(signed_pdf_bytes.end(), signed_update->begin(), signed_update->end());
    const std::optional<Bytes> signed_pdf = std::move(signed_pdf_bytes);
    expect_signed_over(*signed_pdf, document);
    // The stamp went on the last page.
    const std::string last_page = "\n" + std::to_string(2 + kPages) + " 0 obj\n";
    const std::string update(signed_pdf->begin() + static_cast<std::ptrdiff_t>(document.size()),
                             signed_pdf->end());
    EXPECT_NE(update.find(last_page), std::string::npos);

    const scratch::ScratchDirectory scratch("veltrano-shifted-table");
    const signed_pdf_checks::Verdict verdict =
        signed_pdf_checks::verify_signed_pdf(*signed_pdf, scratch.path());
    EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
    EXPECT_TRUE(verdict.pdfsig_whole_document) << verdict.pdfsig;
    EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
    const auto qpdf =
        signed_pdf_checks::run_command("qpdf --check '" + (scratch.path() / "signed.pdf").string() + "'");
    EXPECT_EQ(qpdf.status, 0) << qpdf.output;
  }
  EXPECT_EQ(fake.ledger.unreleased(), std::vector<std::string>{});
  EXPECT_EQ(fake.ledger.faults(), std::vector<std::string>{});
}

}  // namespace
}  // namespace veltrano
