/*
 * Calls handle_sign_pdf directly, without the decoder or the dispatch, and judges it by two
 * things: the answer it returns and the platform calls recorded in the fake's ledger. A test puts
 * a certificate into a fake platform, sends a request, then compares the JSON and the order of the
 * recorded calls. That order is the contract being kept: the input is checked, the certificate is
 * looked up, the clock is read, the key signs, and then the key, the certificate and the store are
 * released. The certificate has to be added before the request is sent, because adding it also
 * sets the clock that the expected signing times are derived from.
 */
#include "host/sign_pdf_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "certsource/windows/windows_certificate_source.h"
#include "platform/sha256.h"
#include "protocol/base64.h"
#include "protocol/json_writer.h"
#include "protocol/response.h"
#include "sign_pdf_fixture.h"
#include "support/pdf_builder.h"

namespace veltrano {
namespace {

using namespace sign_pdf_test;

// Goes into the AcquiredKey beside kCngKey and marks the key as a CNG one, so the signing and
// release calls to look for are NCryptSignHash and NCryptFreeObject.
constexpr std::uint32_t kNcryptKeySpec = 0xFFFFFFFF;

// GoogleTest builds a new fixture for each test, so the ledger starts empty and the handles come
// out the same, which is why tests can compare with literal values such as 0x1001 and 0x5001.
class SignPdfHandlerTest : public ::testing::Test {
 protected:
  // Sends one request with the id "42" that the expected answers repeat. An absent member is
  // passed as nullopt, which is not the same as an empty string. The platform and the certificate
  // source are locals, so whatever their destructors give back is already in the ledger when the
  // caller reads it.
  Result<json::Value> handle(std::optional<std::string> pdf_base64, std::optional<std::string> thumbprint,
                             bool update_only = false) {
    platform::Platform platform = fake.platform();
    certsource::WindowsCertificateSource certificates(platform);
    return handle_sign_pdf(
        Request{"42", "signPdf", std::move(pdf_base64), std::move(thumbprint), update_only}, platform,
        certificates);
  }
  // Meant for the end of a test, after the handler has returned: a handle still in use at that
  // moment would be listed as unreleased.
  void expect_all_released() {
    EXPECT_EQ(fake.ledger.unreleased(), std::vector<std::string>{});
    EXPECT_EQ(fake.ledger.faults(), std::vector<std::string>{});
  }

  fake::FakePlatform fake;
};

// The certificate is present and most cases carry its thumbprint, so a request that got past the
// input checks would reach the store and show up in the ledger.
TEST_F(SignPdfHandlerTest, InputChecksInOrderBeforeAnyStoreIsOpened) {
  add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});
  struct Case {
    std::optional<std::string> pdf_base64;
    std::optional<std::string> thumbprint;
    std::string message;
  };
  const std::string thumbprint = thumbprint_text();
  // The first case lacks both members and must name pdf_base64, which fixes the order of the two
  // checks. Offsets count from zero and symbols are given as byte values: in "QU JD" the space is
  // byte 32 at offset 2. "QQ" has valid symbols but lacks its "==". In "QR==" the R has the value
  // 17, binary 010001, and its last four bits, which belong to no byte, are not zero. The last
  // case has a good length of 16, so only its "-", from the URL alphabet, is at fault.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "pdf_base64 ausente"},
      {std::nullopt, thumbprint, "pdf_base64 ausente"},
      {"JVBERi0xLjQK", std::nullopt, "thumbprint ausente"},
      {"QUJD\n", thumbprint, "base64 inválido: Invalid symbol 10, offset 4."},
      {"QU JD", thumbprint, "base64 inválido: Invalid symbol 32, offset 2."},
      {"QUJDR", thumbprint, "base64 inválido: Invalid input length: 5"},
      {"QUJD=", thumbprint, "base64 inválido: Invalid symbol 61, offset 4."},
      {"QQ", thumbprint, "base64 inválido: Invalid padding"},
      {"QR==", thumbprint, "base64 inválido: Invalid last symbol 82, offset 1."},
      {"QUJDRUZHSU-LTE1O", thumbprint, "base64 inválido: Invalid symbol 45, offset 10."},
  };
  // The cases can share one fake because none of them may leave a trace in it.
  for (const Case& c : cases) {
    const Result<json::Value> result = handle(c.pdf_base64, c.thumbprint);
    ASSERT_FALSE(result.has_value()) << c.message;
    EXPECT_EQ(json::write_json(error_response("42", result.error())),
              R"({"error":"BAD_REQUEST","id":"42","message":")" + c.message + R"(","ok":false})");
  }
  // Compared once, after the loop, so a single platform call from any of the cases fails the test.
  EXPECT_EQ(fake.ledger.calls(), std::vector<std::string>{});
}

TEST_F(SignPdfHandlerTest, UnknownThumbprintSignsNothing) {
  add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});
  // As long as a real thumbprint, 64 hex digits, but different from the stored 5a bytes, so it is
  // the lookup that fails and not a check of the input.
  const std::string other(64, 'e');

  const Result<json::Value> result = handle("JVBERi0xLjQK", other);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(
      json::write_json(error_response("42", result.error())),
      R"({"error":"NO_CERTIFICATE","id":"42","message":"certificado não encontrado no repositório","ok":false})");
  EXPECT_TRUE(fake.ledger.calls_named({"CryptAcquireCertificatePrivateKey", "GetSystemTimePreciseAsFileTime"})
                  .empty());
  expect_all_released();
}

// An empty pdf_base64 counts as present and decodes to no bytes, so the error is SIGN_FAILED and
// not BAD_REQUEST. By then the certificate has been looked up, but the key must not have been
// acquired.
TEST_F(SignPdfHandlerTest, EmptyDocumentGoesOnAndThePdfReaderRefusesIt) {
  add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});

  const Result<json::Value> result = handle("", thumbprint_text());

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, "SIGN_FAILED");
  EXPECT_TRUE(fake.ledger.calls_named({"CryptAcquireCertificatePrivateKey"}).empty());
  const std::vector<std::string> calls = fake.ledger.calls();
  // Guards the index below: with fewer than two calls, size() - 2 would wrap round to a huge
  // unsigned value.
  ASSERT_GE(calls.size(), 2u);
  // The certificate goes back before the store it came from is closed.
  EXPECT_EQ(calls[calls.size() - 2], "CertFreeCertificateContext(0x1001)");
  EXPECT_EQ(calls.back(), "CertCloseStore(0x5001, 0)");
  expect_all_released();
}

TEST_F(SignPdfHandlerTest, SigningFailurePassesOnAndReleasesTheCertificate) {
  fake::FakePlatform& f = fake;
  add_signing_certificate(f, {kCngKey, kNcryptKeySpec, true});
  // Takes away only the key. The certificate is still found by its thumbprint, so the failure
  // comes from the acquisition.
  f.certificates.certificate(platform::CertHandle{0x1001}).private_key.reset();
  const Bytes document = test_document();

  const Result<json::Value> result = handle(base64_encode(document), thumbprint_text());

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (HostError{"SIGN_FAILED", "aquisição da chave: 0x8009200B"}));
  // A signed document takes two readings. The one seen here shows that the claimed signing time is
  // read before the key is acquired.
  EXPECT_EQ(f.ledger.calls_named({"GetSystemTimePreciseAsFileTime"}).size(),
            1u);  // no reading for the summary
  const std::vector<std::string> calls = f.ledger.calls();
  EXPECT_EQ(calls[calls.size() - 2], "CertFreeCertificateContext(0x1001)");
  EXPECT_EQ(calls.back(), "CertCloseStore(0x5001, 0)");
  expect_all_released();
}

TEST_F(SignPdfHandlerTest, SignedDocumentAndSummary) {
  add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});
  const Bytes document = test_document();
  ASSERT_FALSE(document.empty());

  // The thumbprint mixes upper-case and lower-case digits and must still match the stored bytes.
  Result<json::Value> result =
      handle(base64_encode(document), "5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");

  ASSERT_TRUE(result.has_value()) << result.error().message;
  // Copied out first, because the result is moved into the response in the next statement.
  const std::string signed_base64 = result->as_object().at("signed_pdf_base64").as_string();
  // The whole text is compared, so an extra or missing member fails too. The clock moves 2,500,000
  // units of 100 ns, or 0.25 s, per reading: the first gives 10:20:30 and the summary's second one
  // 10:20:30.25. The serial bytes 34 12 00 are stored lowest first and read "001234".
  EXPECT_EQ(
      json::write_json(success_response("42", std::move(*result))),
      "{\"id\":\"42\",\"ok\":true,\"signature_info\":{\"chain_included\":false,\"hash_algorithm\":\"SHA-"
      "256\","
      "\"issuer_cn\":\"AC Teste \xC3\x81\",\"serial_number\":\"001234\",\"signer_cn\":\"Fulano de Tal\","
      "\"signing_time\":\"2025-03-04T10:20:30.25Z\",\"stamp_page\":null,\"timestamp_time\":null,"
      "\"timestamped\":false},\"signed_pdf_base64\":\"" +
          signed_base64 + "\"}");

  const std::expected<Bytes, std::string> signed_pdf = base64_decode(signed_base64);
  ASSERT_TRUE(signed_pdf.has_value());
  // Must stay ahead of the comparison, which reads document.size() bytes from the signed file
  // without checking its end.
  ASSERT_GT(signed_pdf->size(), document.size());
  EXPECT_TRUE(std::equal(document.begin(), document.end(), signed_pdf->begin()));
  // The key's signature is in the document, as hex in the placeholder.
  EXPECT_NE(
      std::string(signed_pdf->begin(), signed_pdf->end()).find(fake::hex_bytes(fake.keys.last_signature)),
      std::string::npos);

  // The first reading is the signing time the signature dictionary claims; the summary has one
  // of its own, after signing.
  EXPECT_NE(
      std::string(signed_pdf->begin(), signed_pdf->end()).find("/M(D:20250304102030+00'00')/ByteRange["),
      std::string::npos);
  // One reading before the key signs, one after signing for the summary; then the release.
  EXPECT_EQ(fake.ledger.calls_named({"GetSystemTimePreciseAsFileTime", "NCryptSignHash", "NCryptFreeObject",
                                     "CertFreeCertificateContext", "CertCloseStore"}),
            (std::vector<std::string>{
                "CertFreeCertificateContext(0x1001)",  // the lookup's enumeration reference
                "GetSystemTimePreciseAsFileTime()",
                "NCryptSignHash(0xc0ffee, SHA256, 32 bytes, null, 0, 0x2)",
                "NCryptSignHash(0xc0ffee, SHA256, 32 bytes, buffer, 256, 0x2)",
                "NCryptFreeObject(0xc0ffee)",
                "GetSystemTimePreciseAsFileTime()",
                "CertFreeCertificateContext(0x1001)",
                "CertCloseStore(0x5001, 0)",
            }));
  expect_all_released();
}

// With update_only the answer carries what follows the document in the signed file, and the
// file's size: the document followed by it is the very file the whole answer would carry.
TEST_F(SignPdfHandlerTest, UpdateOnlyAnswersWithTheBytesAfterTheDocument) {
  // The whole answer comes from a fake of its own, prepared in the same way, so both runs read the
  // same times. The signing time is part of the file and of the summary, and a clock carried on
  // from the first run would make them differ.
  const Bytes document = test_document();
  fake::FakePlatform whole_fake;
  add_signing_certificate(whole_fake, {kCngKey, kNcryptKeySpec, true});
  platform::Platform whole_platform = whole_fake.platform();
  certsource::WindowsCertificateSource whole_certificates(whole_platform);
  Result<json::Value> whole = handle_sign_pdf(
      Request{"42", "signPdf", base64_encode(document), thumbprint_text(), false}, whole_platform,
      whole_certificates);
  ASSERT_TRUE(whole.has_value()) << whole.error().message;
  add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});

  Result<json::Value> result = handle(base64_encode(document), thumbprint_text(), true);

  ASSERT_TRUE(result.has_value()) << result.error().message;
  const std::string update_base64 = result->as_object().at("signed_update_base64").as_string();
  const std::uint64_t signed_size = result->as_object().at("signed_pdf_size").as_unsigned_integer();
  EXPECT_EQ(result->as_object().count("signed_pdf_base64"), 0u);
  // Has to come before the result is moved into the response below.
  EXPECT_EQ(result->as_object().at("signature_info"), whole->as_object().at("signature_info"));
  EXPECT_EQ(
      json::write_json(success_response("42", std::move(*result))),
      "{\"id\":\"42\",\"ok\":true,\"signature_info\":{\"chain_included\":false,\"hash_algorithm\":\"SHA-"
      "256\","
      "\"issuer_cn\":\"AC Teste \xC3\x81\",\"serial_number\":\"001234\",\"signer_cn\":\"Fulano de Tal\","
      "\"signing_time\":\"2025-03-04T10:20:30.25Z\",\"stamp_page\":null,\"timestamp_time\":null,"
      "\"timestamped\":false},\"signed_pdf_size\":" +
          std::to_string(signed_size) + ",\"signed_update_base64\":\"" + update_base64 + "\"}");

  // Does what the receiver of an update does: appends it to the document it already has.
  // signed_pdf_size is the length of that joined file, not of the update.
  Bytes assembled = document;
  const Bytes update = *base64_decode(update_base64);
  assembled.insert(assembled.end(), update.begin(), update.end());
  EXPECT_EQ(assembled.size(), signed_size);
  EXPECT_EQ(assembled, *base64_decode(whole->as_object().at("signed_pdf_base64").as_string()));
  expect_all_released();
}

// A visible signature's answer names the page its stamp went on, counted from 1 however the
// request named it.
TEST_F(SignPdfHandlerTest, SignatureInfoNamesTheStampsPage) {
  // Page -1 counts from the end, so in this three-page document it must be answered as 3, while
  // page 2 stays 2.
  const Bytes document = pades::testing::shifted_table_document(3, false);
  const struct {
    const char* appearance;
    std::uint64_t page;
  } cases[] = {{R"({"page":-1,"rect":[10,10,100,40]})", 3}, {R"({"page":2,"rect":[10,10,100,40]})", 2}};
  for (const auto& c : cases) {
    fake::FakePlatform f;
    add_signing_certificate(f, {kCngKey, kNcryptKeySpec, true});
    platform::Platform platform = f.platform();
    certsource::WindowsCertificateSource certificates(platform);
    Request request{"42", "signPdf", base64_encode(document), thumbprint_text(), false, c.appearance};
    const Result<json::Value> result = handle_sign_pdf(std::move(request), platform, certificates);
    ASSERT_TRUE(result.has_value()) << c.appearance << ": " << result.error().message;
    const json::Value& info = result->as_object().at("signature_info");
    EXPECT_EQ(info.as_object().at("stamp_page").as_unsigned_integer(), c.page) << c.appearance;
    EXPECT_EQ(info.as_object().at("timestamped"), json::Value(false));
    EXPECT_TRUE(info.as_object().at("timestamp_time").is_null());
  }
}

// A time-stamp is asked of the service the handler is given: with no server configured the
// request is refused before any store is opened; a failure of the server, after the key signed,
// is the answer unchanged, with the certificate released. The query carries the SHA-256 of the
// very signature value the key made.
TEST_F(SignPdfHandlerTest, TimestampGoesThroughTheConfiguredServer) {
  add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});
  // The service's lambdas hold this by reference, so giving it a value later configures the server
  // without building another service.
  std::optional<std::string> server;
  std::vector<Bytes> queries;
  std::vector<std::string> urls;
  const timestamp::TimestampService service{
      .configured_server = [&] { return server; },
      .post = [&](const std::string& url, ByteView query) -> Result<Bytes> {
        urls.push_back(url);
        // The query is only a view, so its bytes are copied to be compared after the handler has
        // returned.
        queries.emplace_back(query.begin(), query.end());
        return sign_failed("o servidor de carimbo do tempo respondeu HTTP 500");
      },
  };
  // Each call builds a new platform over the same fake, so the ledger runs on from one call to the
  // next. The refused request leaves it empty, and the later counts therefore belong to the second
  // request alone.
  const auto ask = [&] {
    platform::Platform platform = fake.platform();
    certsource::WindowsCertificateSource certificates(platform);
    Request request{"42", "signPdf", base64_encode(test_document()), thumbprint_text()};
    request.timestamp = true;
    return handle_sign_pdf(std::move(request), platform, certificates, service);
  };

  const Result<json::Value> refused = ask();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            (HostError{"BAD_REQUEST",
                       "carimbo do tempo pedido, mas nenhum servidor de carimbo do tempo está "
                       "configurado neste computador"}));
  EXPECT_EQ(fake.ledger.calls(), std::vector<std::string>{});
  EXPECT_TRUE(queries.empty());

  server = "https://tsa.example/tsr";
  const Result<json::Value> failed = ask();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), (HostError{"SIGN_FAILED", "o servidor de carimbo do tempo respondeu HTTP 500"}));
  // Two calls make one signature: the first asks for the size with a null buffer, the second
  // signs.
  EXPECT_EQ(fake.ledger.calls_named({"NCryptSignHash"}).size(), 2u);
  EXPECT_EQ(urls, std::vector<std::string>{"https://tsa.example/tsr"});
  // A single query means that a failing server is not asked again. It also guards the use of
  // queries[0].
  ASSERT_EQ(queries.size(), 1u);
  const platform::Sha256Digest imprint = platform::Sha256::digest(fake.keys.last_signature);
  // The 32-byte digest is expected at offset 22 and so ends at 54. A shorter query would be read
  // past its end.
  ASSERT_GT(queries[0].size(), 54u);
  EXPECT_TRUE(std::equal(imprint.begin(), imprint.end(), queries[0].begin() + 22));
  const std::vector<std::string> calls = fake.ledger.calls();
  EXPECT_EQ(calls.back(), "CertCloseStore(0x5001, 0)");
  expect_all_released();
}

}  // namespace
}  // namespace veltrano
