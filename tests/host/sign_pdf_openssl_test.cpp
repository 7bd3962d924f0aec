// The whole signPdf path with the fake key signing through the software test key; the result
// is checked by pdfsig and openssl, which exist only natively.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "certsource/windows/windows_certificate_source.h"
#include "host/sign_cms_attributes_handler.h"
#include "host/sign_pdf_handler.h"
#include "openssl_signer.h"
#include "platform/crypto.h"
#include "protocol/base64.h"
#include "scratch_directory.h"
#include "server_signed_attributes.h"
#include "sign_pdf_fixture.h"
#include "signed_pdf_checks.h"
#include "support/pdf_builder.h"

namespace veltrano {
namespace {

using namespace sign_pdf_test;

// The signing certificate in the store, its key signing through the OpenSSL test key.
void add_openssl_signing_certificate(fake::FakePlatform& fake, platform::AcquiredKey key) {
  // The fixture call comes first, so the callback assigned below is the one left in place for this
  // key handle.
  add_signing_certificate(fake, key);
  // The lambda captures nothing, so it stays usable after this function returns, for as long as
  // the fake keeps it.
  fake.keys.keys[key.handle].sign = [](std::span<const std::uint8_t> hash) {
    // SHA-256 gives 32 bytes, the length the fixed-extent span below stands for. EXPECT is used
    // because ASSERT expands to a bare return, which does not compile in a lambda that returns a
    // value.
    EXPECT_EQ(hash.size(), 32u);
    return openssl_signer::rsa_sign_sha256_digest(std::span<const std::uint8_t, 32>(hash.data(), 32));
  };
}

// The parameter is the key the fake store hands out, so the same body runs once for each key
// listed in KeyKinds further down.
class SignPdfWithOpensslTest : public ::testing::TestWithParam<platform::AcquiredKey> {};

TEST_P(SignPdfWithOpensslTest, PdfsigAndOpensslAcceptTheSignature) {
  fake::FakePlatform fake;
  const platform::AcquiredKey key = GetParam();
  // The certificate and its callback are in the fake before the platform and the certificate
  // source are made from it. The fake is declared first, so it is also destroyed last and outlives
  // both.
  add_openssl_signing_certificate(fake, key);
  const Bytes document = test_document();
  platform::Platform platform = fake.platform();
  certsource::WindowsCertificateSource certificates(platform);

  // The handler is called directly with a filled Request, without the JSON decoder or the
  // dispatch. The document goes in as base64 and the signed file comes back the same way.
  Result<json::Value> result = handle_sign_pdf(
      Request{"1", "signPdf", base64_encode(document), thumbprint_text()}, platform, certificates);

  // ASSERT, not EXPECT, because the next line dereferences the result. The streamed message is
  // evaluated only on failure, which is the only time result.error() may be read.
  ASSERT_TRUE(result.has_value()) << result.error().message;
  const auto signed_pdf = base64_decode(result->as_object().at("signed_pdf_base64").as_string());
  ASSERT_TRUE(signed_pdf.has_value());

  // `dir` is a reference into `scratch`, so `scratch` has to stay in scope while paths are built
  // from it.
  const scratch::ScratchDirectory scratch("veltrano-sign-pdf");
  const std::filesystem::path& dir = scratch.path();
  const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(*signed_pdf, dir);
  // The two verdicts come from different tools, and each streams its own tool's report, so a
  // failure shows which one refused and why.
  EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
  EXPECT_TRUE(verdict.cms_verified) << verdict.cms;

  // This is checked while `certificates` is still alive, so nothing may be left over for its
  // destructor to release.
  EXPECT_EQ(fake.ledger.unreleased(), std::vector<std::string>{});
  EXPECT_EQ(fake.ledger.faults(), std::vector<std::string>{});
}

// A contract signed by one party and then by another: the second signature is added beside the
// first, which stays valid and keeps covering the revision it signed.
TEST(SignPdfTwiceWithOpensslTest, BothSignaturesStayValid) {
  fake::FakePlatform fake;
  const platform::AcquiredKey key{kCngKey, 0xFFFFFFFF, true};
  add_openssl_signing_certificate(fake, key);
  platform::Platform platform = fake.platform();
  certsource::WindowsCertificateSource certificates(platform);
  Bytes document = test_document();
  // Round 0 signs the plain document and adds Signature1; round 1 signs that output and adds
  // Signature2. The same certificate plays both parties.
  for (int round = 0; round < 2; ++round) {
    Result<json::Value> result = handle_sign_pdf(
        Request{"1", "signPdf", base64_encode(document), thumbprint_text()}, platform, certificates);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    auto signed_pdf = base64_decode(result->as_object().at("signed_pdf_base64").as_string());
    ASSERT_TRUE(signed_pdf.has_value());
    // Only the first document.size() bytes are compared, so the output may be longer but must
    // start with its input unchanged. In round 1 that input already carries a signature, and a
    // changed byte inside its signed range would invalidate it.
    ASSERT_TRUE(std::equal(document.begin(), document.end(), signed_pdf->begin()));
    // The move comes after the prefix check, which still needs the old input. The next round then
    // signs exactly the bytes this one produced.
    document = std::move(*signed_pdf);
  }

  const scratch::ScratchDirectory scratch("veltrano-sign-twice");
  const std::filesystem::path& dir = scratch.path();
  const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(document, dir);
  EXPECT_TRUE(verdict.cms_verified) << verdict.cms;  // the last signature
  const std::string& report = verdict.pdfsig;
  // The offset of the second heading splits the pdfsig report: what stands before it belongs to
  // the first signature, the rest to the second.
  const std::size_t second = report.find("Signature #2:");
  ASSERT_NE(report.find("Signature #1:"), std::string::npos) << report;
  // This has to hold before the split below, since substr with npos as its start throws
  // std::out_of_range.
  ASSERT_NE(second, std::string::npos) << report;
  EXPECT_EQ(report.find("Signature #3:"), std::string::npos) << report;
  const std::string first_report = report.substr(0, second);
  const std::string second_report = report.substr(second);
  // Searching each half on its own matters: in the whole report, one valid signature would satisfy
  // the search for both.
  for (const std::string& part : {first_report, second_report}) {
    EXPECT_NE(part.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
  }
  // The second signing must find Signature1 taken and move on to the next number, because two
  // fields sharing a name would not be separate signatures.
  EXPECT_NE(first_report.find("Signature Field Name: Signature1"), std::string::npos) << report;
  EXPECT_NE(second_report.find("Signature Field Name: Signature2"), std::string::npos) << report;
  // pdfsig prints this line for a signature whose range reaches the end of the file. The first
  // signature ends with its own revision and round 1 appended bytes after it, so only the second
  // half may contain the line.
  EXPECT_EQ(first_report.find("Total document signed"), std::string::npos) << report;
  EXPECT_NE(second_report.find("Total document signed"), std::string::npos) << report;
  // signed.pdf is the copy verify_signed_pdf left in the scratch directory. The single quotes keep
  // a path with spaces as one shell argument.
  const auto qpdf = signed_pdf_checks::run_command("qpdf --check '" + (dir / "signed.pdf").string() + "'");
  // qpdf exits with a nonzero status for warnings as well as for errors, so 0 also rules out
  // damage it could repair.
  EXPECT_EQ(qpdf.status, 0) << qpdf.output;
}

// A form whose default appearance reads like a signature placeholder and is copied into the
// update after the signature dictionary: the signature lands in the signature dictionary.
TEST(SignPdfWithOpensslTest, AContentsLookalikeInTheFormStillSignsValidly) {
  fake::FakePlatform fake;
  add_openssl_signing_certificate(fake, platform::AcquiredKey{kCngKey, 0xFFFFFFFF, true});
  platform::Platform platform = fake.platform();
  certsource::WindowsCertificateSource certificates(platform);
  const Bytes document = pades::testing::document_with_contents_lookalike();

  Result<json::Value> result = handle_sign_pdf(
      Request{"1", "signPdf", base64_encode(document), thumbprint_text()}, platform, certificates);
  // A refusal ends the test here, since the lines below read the signed document out of the
  // result.
  ASSERT_TRUE(result.has_value()) << result.error().message;
  const auto signed_pdf = base64_decode(result->as_object().at("signed_pdf_base64").as_string());
  ASSERT_TRUE(signed_pdf.has_value());

  const scratch::ScratchDirectory scratch("veltrano-sign-lookalike");
  const std::filesystem::path& dir = scratch.path();
  const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(*signed_pdf, dir);
  EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
  // Validity alone is not enough here: the signed range must also span the whole file, with the
  // gap for the signature value at the right place.
  EXPECT_TRUE(verdict.pdfsig_whole_document) << verdict.pdfsig;
  const auto qpdf =
      signed_pdf_checks::run_command("qpdf --check '" + (dir / "signed.pdf").string() + "' 2>&1");
  // The command merges stderr into the captured output, because qpdf writes its warnings there and
  // the search for WARNING below has to see them.
  EXPECT_EQ(qpdf.status, 0) << qpdf.output;
  EXPECT_EQ(qpdf.output.find("WARNING"), std::string::npos) << qpdf.output;
}

// Documents under the standard security handler that open without a password: the signed result
// still opens the same way, its earlier content still decrypts to the same text, and pdfsig reads
// the new field's name and signing time, which were written encrypted.
class SignEncryptedPdfTest : public ::testing::TestWithParam<const char*> {};

// The parameter is a file name in the encrypted fixtures directory, and each file goes through the
// same signing and the same checks.
TEST_P(SignEncryptedPdfTest, SignsAndEverythingStillDecrypts) {
  fake::FakePlatform fake;
  const platform::AcquiredKey key{kCngKey, 0xFFFFFFFF, true};
  add_openssl_signing_certificate(fake, key);
  platform::Platform platform = fake.platform();
  certsource::WindowsCertificateSource certificates(platform);
  const Bytes document =
      read_file(std::string(VELTRANO_TEST_DATA_DIR) + "/../pades/fixtures/encrypted/" + GetParam());
  // A fixture that yields no bytes stops the test here instead of showing up as a signing error.
  ASSERT_FALSE(document.empty());

  Result<json::Value> result = handle_sign_pdf(
      Request{"1", "signPdf", base64_encode(document), thumbprint_text()}, platform, certificates);

  ASSERT_TRUE(result.has_value()) << result.error().message;
  const auto signed_pdf = base64_decode(result->as_object().at("signed_pdf_base64").as_string());
  ASSERT_TRUE(signed_pdf.has_value());
  // The encrypted original must remain byte for byte at the front of the output. This also makes
  // document.size() the offset where the update begins, which the substring below relies on.
  ASSERT_TRUE(std::equal(document.begin(), document.end(), signed_pdf->begin()));
  // The update's strings are encrypted: no readable field name or date is left in it.
  const std::string update(signed_pdf->begin() + static_cast<std::ptrdiff_t>(document.size()),
                           signed_pdf->end());
  // These are the literal forms the strings would have if written in clear. Their absence proves
  // encryption only together with the pdfsig checks below, which find the same field name after
  // decryption.
  EXPECT_EQ(update.find("(Signature1)"), std::string::npos);
  EXPECT_EQ(update.find("(D:2025"), std::string::npos);

  const scratch::ScratchDirectory scratch("veltrano-sign-encrypted");
  const std::filesystem::path& dir = scratch.path();
  const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(*signed_pdf, dir);
  EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
  EXPECT_NE(verdict.pdfsig.find("Signature Field Name: Signature1"), std::string::npos) << verdict.pdfsig;
  EXPECT_NE(verdict.pdfsig.find("Signing Time: Mar 04 2025 10:20:30"), std::string::npos) << verdict.pdfsig;
  EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
  const std::string signed_path = (dir / "signed.pdf").string();
  const std::string original_path = (dir / "original.pdf").string();
  // The unsigned input is stored beside signed.pdf, so that pdftotext can be run on both files and
  // its outputs compared.
  signed_pdf_checks::write_file(original_path, document);
  // The empty password is given explicitly, since the documents are meant to open with it both
  // before and after signing.
  const auto qpdf = signed_pdf_checks::run_command("qpdf --check --password='' '" + signed_path + "'");
  EXPECT_EQ(qpdf.status, 0) << qpdf.output;
  // The catalog and the page were rewritten, their strings encrypted again with their own keys.
  const auto decrypted = signed_pdf_checks::run_command(
      "qpdf --password='' --decrypt --qdf --object-streams=disable '" + signed_path + "' -");
  // The command decrypts the file, expands its streams and dissolves object streams, so dictionary
  // strings appear as plain text on stdout. Otherwise a string could sit inside a compressed
  // stream and escape this search.
  EXPECT_NE(decrypted.output.find("/Lang (pt-BR)"), std::string::npos);
  EXPECT_NE(decrypted.output.find("/Nota (revisado)"), std::string::npos);
  const auto text_before = signed_pdf_checks::run_command("pdftotext '" + original_path + "' -");
  const auto text_after = signed_pdf_checks::run_command("pdftotext '" + signed_path + "' -");
  EXPECT_EQ(text_after.status, 0) << text_after.output;
  // This keeps the comparison below from passing on two empty outputs: the text extracted from the
  // original must really contain the contract's words.
  EXPECT_NE(text_before.output.find("CONTRATO DE PRESTACAO"), std::string::npos) << text_before.output;
  EXPECT_EQ(text_after.output, text_before.output);
}

// The suite runs once per fixture, covering RC4 and AES files, one with clear metadata and one
// with object streams.
INSTANTIATE_TEST_SUITE_P(Strengths, SignEncryptedPdfTest,
                         ::testing::Values("rc4_40.pdf", "rc4_128.pdf", "rc4_128_clear_metadata.pdf",
                                           "aes_128.pdf", "aes_256.pdf", "aes_256_r5.pdf",
                                           "aes_256_object_streams.pdf"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // GoogleTest allows only letters, digits and underscores in a
                           // parameter's name, so everything from the dot on is cut: "rc4_40.pdf"
                           // becomes "rc4_40". The stems must stay distinct, because duplicate
                           // test names are rejected.
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// Both keys go through the same checks, so a signature made through either one must satisfy pdfsig
// and openssl alike.
INSTANTIATE_TEST_SUITE_P(KeyKinds, SignPdfWithOpensslTest,
                         ::testing::Values(platform::AcquiredKey{kCngKey, 0xFFFFFFFF, true},
                                           platform::AcquiredKey{kCapiProvider, 2, true}));

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

using namespace sign_pdf_test;

// signCmsAttributes through the software key, each signature checked by openssl pkeyutl against
// the certificate's public key and the DigestInfo of the hash the request chose.
TEST(SignCmsAttributesWithOpensslTest, PkeyutlVerifiesEachAlgorithm) {
  // One directory serves all keys and algorithms: the certificate is written once, while the
  // signature and hash files are overwritten for each case.
  const scratch::ScratchDirectory scratch("veltrano-sign-cms-attributes");
  const std::filesystem::path& dir = scratch.path();
  // The DER certificate is converted to PEM once, for all verifications below. Without it every
  // one of them would fail for a reason unrelated to the signature, hence the ASSERT.
  ASSERT_EQ(signed_pdf_checks::run_command("openssl x509 -inform DER -in '" +
                                           openssl_signer::signer_certificate_path() + "' -out '" +
                                           (dir / "certificate.pem").string() + "'")
                .status,
            0);
  // content-type id-data, signing time and a message digest of `size` bytes, as a library writes them.
  struct Case {
    // Used both as the request's hash_algorithm and as the trace label.
    const char* name;
    // The spelling of the same algorithm in pkeyutl's digest option.
    const char* openssl_digest;
    // Length in bytes of the message digest placed in the attributes; it matches the hash, for
    // example 48 for SHA-384.
    std::size_t size;
    // Selects the hash the test computes itself, independently of the handler.
    platform::DigestAlgorithm digest;
  };
  // The four columns of a row must all mean the same algorithm, or the handler and openssl would
  // be asked about different hashes.
  const Case cases[] = {{"SHA-256", "sha256", 32, platform::DigestAlgorithm::sha256},
                        {"SHA-384", "sha384", 48, platform::DigestAlgorithm::sha384},
                        {"SHA-512", "sha512", 64, platform::DigestAlgorithm::sha512}};
  // Each key gets its own fake, so the ledger checks at the end of the loop body cover the three
  // signings made with that key alone.
  for (const platform::AcquiredKey key :
       {platform::AcquiredKey{kCngKey, 0xFFFFFFFF, true}, platform::AcquiredKey{kCapiProvider, 2, true}}) {
    fake::FakePlatform fake;
    add_signing_certificate(fake, key);
    // This callback passes on a hash of any length, unlike the 32-byte one at the top, because
    // SHA-384 and SHA-512 hand it 48 and 64 bytes.
    fake.keys.keys[key.handle].sign = [](std::span<const std::uint8_t> hash) {
      return openssl_signer::rsa_sign_digest(hash);
    };
    platform::Platform platform = fake.platform();
    certsource::WindowsCertificateSource certificates(platform);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const Bytes attributes = server_signing_test::server_signed_attributes(c.size, test_certificate_der());
      // The document member stays empty: this action signs the attributes set on the next line and
      // needs no PDF.
      Request request{"1", "signCmsAttributes", std::nullopt, thumbprint_text()};
      request.signed_attributes_base64 = base64_encode(attributes);
      request.hash_algorithm = c.name;

      const Result<json::Value> result = handle_sign_cms_attributes(request, certificates);

      ASSERT_TRUE(result.has_value()) << result.error().message;
      const auto signature = base64_decode(result->as_object().at("signature_base64").as_string());
      ASSERT_TRUE(signature.has_value());
      signed_pdf_checks::write_file(dir / "signature.bin", *signature);
      // The hash is taken over the same attribute bytes that were sent. Verification therefore
      // succeeds only if the handler hashed those bytes unchanged and with the requested
      // algorithm.
      signed_pdf_checks::write_file(dir / "hash.bin", platform::digest(c.digest, attributes));
      // pkeyutl takes the finished hash as its input, not the attributes, and the digest option
      // names the algorithm expected in the signature's DigestInfo.
      const signed_pdf_checks::CommandResult verified = signed_pdf_checks::run_command(
          "openssl pkeyutl -verify -certin -inkey '" + (dir / "certificate.pem").string() + "' -in '" +
          (dir / "hash.bin").string() + "' -sigfile '" + (dir / "signature.bin").string() +
          "' -pkeyopt digest:" + c.openssl_digest);
      EXPECT_EQ(verified.status, 0) << verified.output;
      EXPECT_NE(verified.output.find("Signature Verified Successfully"), std::string::npos)
          << verified.output;
      // The same signature does not pass as one over another hash.
      const signed_pdf_checks::CommandResult other = signed_pdf_checks::run_command(
          "openssl pkeyutl -verify -certin -inkey '" + (dir / "certificate.pem").string() + "' -in '" +
          (dir / "hash.bin").string() + "' -sigfile '" + (dir / "signature.bin").string() +
          "' -pkeyopt digest:" + (std::string(c.openssl_digest) == "sha256" ? "sha512" : "sha256"));
      // The conditional always picks a different algorithm: sha512 for the SHA-256 case and sha256
      // for the other two. Hash and signature files are unchanged, so the named digest alone makes
      // the check fail.
      EXPECT_NE(other.status, 0) << other.output;
    }
    EXPECT_EQ(fake.ledger.unreleased(), std::vector<std::string>{});
    EXPECT_EQ(fake.ledger.faults(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace veltrano
