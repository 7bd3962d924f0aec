// signPdfBatch through the decoder and the dispatch, on the scripted platform: the key is
// acquired once and released once for the whole batch, each document that cannot be signed
// gets its own error, and the answer never passes the browser's limit.

#include "host/sign_pdf_batch_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "certsource/windows/windows_certificate_source.h"
#include "frame_bytes.h"
#include "host/dispatch.h"
#include "protocol/base64.h"
#include "protocol/framing.h"
#include "protocol/json_writer.h"
#include "protocol/request_decoder.h"
#include "protocol/response.h"
#include "sign_pdf_fixture.h"
#include "support/pdf_builder.h"

namespace veltrano {
namespace {

using namespace sign_pdf_test;

constexpr std::uint32_t kNcryptKeySpec = 0xFFFFFFFF;
constexpr std::uint32_t kAtSignature = 2;

// A one-page document made `padding` bytes longer by a stream nothing reads.
Bytes padded_document(std::size_t padding) {
  pades::testing::PdfBuilder builder;
  builder.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  builder.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  builder.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  builder.stream(4, "", std::string(padding, 'x'));
  return builder.finish_with_table("<< /Size 5 /Root 1 0 R >>");
}

std::string document_member(const Bytes& pdf) { return R"({"pdf_base64":")" + base64_encode(pdf) + R"("})"; }

std::string batch_request(const std::vector<std::string>& documents, const std::string& more = "") {
  std::string list;
  for (const std::string& document : documents) list += (list.empty() ? "" : ",") + document;
  return R"({"id":"9","action":"signPdfBatch","thumbprint":")" + thumbprint_text() + R"(","documents":[)" +
         list + "]" + more + "}";
}

// The names of the ledger's calls among `names`, in order, without their arguments.
std::vector<std::string> call_names(const fake::Ledger& ledger,
                                    std::initializer_list<std::string_view> names) {
  std::vector<std::string> called;
  for (const std::string& call : ledger.calls_named(names)) called.push_back(call.substr(0, call.find('(')));
  return called;
}

class SignPdfBatchTest : public ::testing::Test {
 protected:
  // One request read from its frame (the documents' Base64 are views into it) and dispatched.
  // With `timestamps`, the batch handler is called with that time-stamp service instead.
  Result<json::Value> run(const std::string& body, const timestamp::TimestampService* timestamps = nullptr) {
    fake().console.set_stdin(frame(body));
    platform::Platform platform = fake().platform();
    auto message = read_message(platform.console);
    EXPECT_TRUE(message.has_value());
    auto request = decode_request(std::move(*message));
    EXPECT_TRUE(request.has_value()) << request.error();
    certsource::WindowsCertificateSource certificates(platform);
    Result<json::Value> answer =
        timestamps ? handle_sign_pdf_batch(std::move(*request), platform, certificates, *timestamps)
                   : dispatch_request(std::move(*request), platform, certificates);
    if (answer) {
      EXPECT_LE(json::json_text_size(success_response("9", *answer)), kMaxResponseSize);
    }
    return answer;
  }
  static const json::Value::Array& results(const Result<json::Value>& answer) {
    return answer->as_object().at("results").as_array();
  }
  static void expect_signed(const json::Value& result, const Bytes& document) {
    ASSERT_TRUE(result.as_object().at("ok").as_bool()) << json::write_json(result);
    EXPECT_EQ(result.as_object().at("signature_info").as_object().at("signer_cn").as_string(),
              "Fulano de Tal");
    expect_signed_over(*base64_decode(result.as_object().at("signed_pdf_base64").as_string()), document);
  }
  static void expect_error(const json::Value& result, const std::string& code,
                           const std::string& message_start) {
    const std::string text = json::write_json(result);
    EXPECT_EQ(result.as_object().at("ok"), json::Value(false)) << text;
    EXPECT_EQ(result.as_object().at("error"), json::Value(code)) << text;
    EXPECT_TRUE(result.as_object().at("message").as_string().starts_with(message_start)) << text;
    EXPECT_EQ(result.as_object().size(), 3u) << text;
  }
  void expect_all_released() {
    EXPECT_EQ(fake().ledger.unreleased(), std::vector<std::string>{});
    EXPECT_EQ(fake().ledger.faults(), std::vector<std::string>{});
  }

  fake::FakePlatform& fake() { return *fake_; }
  // A fresh platform, for the next case of a table.
  void renew() { fake_ = std::make_unique<fake::FakePlatform>(); }

 private:
  std::unique_ptr<fake::FakePlatform> fake_ = std::make_unique<fake::FakePlatform>();
};

// One acquisition, two signing calls per document, one release after the last signature and
// before the certificate and its store: for a CNG key and for a CryptoAPI key.
TEST_F(SignPdfBatchTest, OneKeyAcquisitionForEveryDocumentAndOneRelease) {
  const struct {
    platform::AcquiredKey key;
    std::string_view sign_call;
    std::string_view release_call;
  } keys[] = {{{kCngKey, kNcryptKeySpec, true}, "NCryptSignHash", "NCryptFreeObject"},
              {{kCapiProvider, kAtSignature, true}, "CryptSignHashW", "CryptReleaseContext"}};
  const std::vector<Bytes> documents = {test_document(), padded_document(10), padded_document(5000)};
  for (const auto& k : keys) {
    renew();
    add_signing_certificate(fake(), k.key);
    std::vector<std::string> members;
    for (const Bytes& document : documents) members.push_back(document_member(document));

    const Result<json::Value> answer = run(batch_request(members));

    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    ASSERT_EQ(results(answer).size(), documents.size());
    for (std::size_t i = 0; i < documents.size(); ++i) expect_signed(results(answer)[i], documents[i]);
    std::vector<std::string> expected = {"CertFreeCertificateContext", "CryptAcquireCertificatePrivateKey"};
    for (std::size_t i = 0; i < 2 * documents.size(); ++i) expected.emplace_back(k.sign_call);
    expected.insert(expected.end(),
                    {std::string(k.release_call), "CertFreeCertificateContext", "CertCloseStore"});
    EXPECT_EQ(call_names(fake().ledger, {"CryptAcquireCertificatePrivateKey", k.sign_call, k.release_call,
                                         "CertFreeCertificateContext", "CertCloseStore"}),
              expected)
        << k.sign_call;
    // Two readings per document: the claimed signing time and the summary's.
    EXPECT_EQ(fake().ledger.calls_named({"GetSystemTimePreciseAsFileTime"}).size(), 2 * documents.size());
    expect_all_released();
  }
}

// A CryptoAPI key whose own provider cannot hash SHA-256: the fallback provider is opened once,
// silently, for the batch, and released before the key's own provider at the end.
TEST_F(SignPdfBatchTest, TheFallbackProviderIsOpenedOnceForTheBatch) {
  add_signing_certificate(fake(), {kCapiProvider, kAtSignature, true});
  fake().keys.keys[kCapiProvider].fail_at = "CryptCreateHash";
  const std::vector<Bytes> documents = {test_document(), padded_document(10), padded_document(20)};
  std::vector<std::string> members;
  for (const Bytes& document : documents) members.push_back(document_member(document));

  const Result<json::Value> answer = run(batch_request(members));

  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  for (std::size_t i = 0; i < documents.size(); ++i) expect_signed(results(answer)[i], documents[i]);
  std::vector<std::string> expected = {"CryptAcquireCertificatePrivateKey", "CryptCreateHash",
                                       "CryptAcquireContextW", "CryptCreateHash"};
  for (std::size_t i = 1; i < documents.size(); ++i) expected.insert(expected.end(), 2, "CryptCreateHash");
  expected.insert(expected.end(), {"CryptReleaseContext(0xfa11, 0)", "CryptReleaseContext(0xcab1, 0)"});
  std::vector<std::string> called;
  for (const std::string& call :
       fake().ledger.calls_named({"CryptAcquireCertificatePrivateKey", "CryptAcquireContextW",
                                  "CryptCreateHash", "CryptReleaseContext"})) {
    called.push_back(call.starts_with("CryptReleaseContext") ? call : call.substr(0, call.find('(')));
  }
  EXPECT_EQ(called, expected);
  expect_all_released();
}

// A document that cannot be read, has bad Base64, lacks its Base64 or asks an impossible stamp
// gets its own error; the others are signed, with the key used for them alone.
TEST_F(SignPdfBatchTest, EachDocumentThatCannotBeSignedGetsItsOwnError) {
  add_signing_certificate(fake(), {kCngKey, kNcryptKeySpec, true});
  const Bytes first = test_document();
  const Bytes last = padded_document(100);
  // Cut off before its first object: nothing a scan of the file could rebuild (a document cut
  // in half keeps its catalog and pages, and is rebuilt and signed as readers open it).
  Bytes damaged = test_document();
  damaged.resize(20);

  const Result<json::Value> answer = run(batch_request({
      document_member(first),
      R"({"pdf_base64":"QQ"})",
      R"({"appearance":{"page":1}})",
      document_member(damaged),
      R"({"pdf_base64":")" + base64_encode(first) + R"(","appearance":{"page":0}})",
      R"({"pdf_base64":")" + base64_encode(last) + R"(","appearance":{"page":1,"text":"{signer}"}})",
  }));

  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  ASSERT_EQ(results(answer).size(), 6u);
  expect_signed(results(answer)[0], first);
  expect_error(results(answer)[1], "BAD_REQUEST", "base64 inválido: Invalid padding");
  expect_error(results(answer)[2], "BAD_REQUEST", "pdf_base64 ausente");
  expect_error(results(answer)[3], "SIGN_FAILED", "load PDF: ");
  expect_error(results(answer)[4], "BAD_REQUEST", "appearance");
  expect_signed(results(answer)[5], last);
  EXPECT_EQ(fake().ledger.calls_named({"CryptAcquireCertificatePrivateKey"}).size(), 1u);
  EXPECT_EQ(fake().ledger.calls_named({"NCryptSignHash"}).size(), 4u);
  expect_all_released();
}

// Errors that concern the whole batch answer as signPdf does: one error, no results. A key that
// fails before anything was signed is one of them, even after documents with errors of their own.
TEST_F(SignPdfBatchTest, WholeBatchErrorsHaveNoResults) {
  const std::string good = document_member(test_document());
  const struct {
    std::string request;
    bool key_missing;
    HostError error;
  } cases[] = {
      {R"({"id":"9","action":"signPdfBatch","thumbprint":"ab"})",
       false,
       {"BAD_REQUEST", "documents ausente"}},
      {R"({"id":"9","action":"signPdfBatch","thumbprint":"ab","documents":null})",
       false,
       {"BAD_REQUEST", "documents ausente"}},
      {R"({"id":"9","action":"signPdfBatch","thumbprint":"ab","documents":[]})",
       false,
       {"BAD_REQUEST", "documents vazio"}},
      {R"({"id":"9","action":"signPdfBatch","documents":[)" + good + "]}",
       false,
       {"BAD_REQUEST", "thumbprint ausente"}},
      {R"({"id":"9","action":"signPdfBatch","thumbprint":")" + std::string(64, 'e') + R"(","documents":[)" +
           good + "]}",
       false,
       {"NO_CERTIFICATE", "certificado não encontrado no repositório"}},
      {batch_request({good, good}), true, {"SIGN_FAILED", "aquisição da chave: 0x8009200B"}},
      {batch_request({R"({"pdf_base64":"QQ"})", good}),
       true,
       {"SIGN_FAILED", "aquisição da chave: 0x8009200B"}},
  };
  for (const auto& c : cases) {
    renew();
    add_signing_certificate(fake(), {kCngKey, kNcryptKeySpec, true});
    if (c.key_missing) fake().certificates.certificate(platform::CertHandle{0x1001}).private_key.reset();

    const Result<json::Value> answer = run(c.request);

    ASSERT_FALSE(answer.has_value()) << c.request.substr(0, 100);
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(fake().ledger.calls_named({"CryptAcquireCertificatePrivateKey"}).size(),
              c.key_missing ? 1u : 0u);
    EXPECT_EQ(fake().ledger.calls_named({"NCryptSignHash"}), std::vector<std::string>{});
    expect_all_released();
  }
}

// The key failing mid-batch (a token pulled out): the documents signed before keep their results,
// the rest carry the key's error, and the key is not tried again.
TEST_F(SignPdfBatchTest, KeyFailingAfterSomeDocumentsKeepsTheirResults) {
  add_signing_certificate(fake(), {kCngKey, kNcryptKeySpec, true});
  int signing_calls = 0;
  fake().keys.keys[kCngKey].sign = [this, &signing_calls](std::span<const std::uint8_t> hash) {
    // Two documents, two calls each; then the key is gone.
    if (++signing_calls == 4) fake().keys.keys[kCngKey].fail_at = "NCryptSignHash(size)";
    return fake::scripted_signature(hash);
  };
  const std::vector<Bytes> documents = {test_document(), padded_document(1), padded_document(2),
                                        padded_document(3)};
  std::vector<std::string> members;
  for (const Bytes& document : documents) members.push_back(document_member(document));

  const Result<json::Value> answer = run(batch_request(members));

  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  ASSERT_EQ(results(answer).size(), 4u);
  expect_signed(results(answer)[0], documents[0]);
  expect_signed(results(answer)[1], documents[1]);
  expect_error(results(answer)[2], "SIGN_FAILED", "NCryptSignHash(size): 0x80090008");
  EXPECT_EQ(results(answer)[3], results(answer)[2]);
  EXPECT_EQ(fake().ledger.calls_named({"NCryptSignHash"}).size(), 5u);
  EXPECT_EQ(fake().ledger.calls_named({"CryptAcquireCertificatePrivateKey"}).size(), 1u);
  EXPECT_EQ(fake().ledger.calls_named({"NCryptFreeObject"}).size(), 1u);
  expect_all_released();
}

// A result that would take the answer past the browser's limit is refused before the key signs
// it, saying it can be sent again; a later document that fits is still signed. With update_only
// the same documents all fit.
TEST_F(SignPdfBatchTest, ResultThatWouldNotFitIsRefusedBeforeTheKeyAndLaterOnesSign) {
  const std::vector<Bytes> documents = {padded_document(450'000), padded_document(400'000), test_document()};
  std::vector<std::string> members;
  for (const Bytes& document : documents) members.push_back(document_member(document));
  add_signing_certificate(fake(), {kCngKey, kNcryptKeySpec, true});

  const Result<json::Value> whole = run(batch_request(members));

  ASSERT_TRUE(whole.has_value()) << whole.error().message;
  ASSERT_EQ(results(whole).size(), 3u);
  expect_signed(results(whole)[0], documents[0]);
  expect_error(results(whole)[1], "SIGN_FAILED", "documento não assinado: seu resultado teria ");
  EXPECT_TRUE(results(whole)[1].as_object().at("message").as_string().ends_with(
      " bytes, e a resposta ao navegador passaria do limite de 1048576 bytes; envie este documento de novo "
      "em outra requisição"));
  expect_signed(results(whole)[2], documents[2]);
  EXPECT_EQ(fake().ledger.calls_named({"NCryptSignHash"}).size(), 4u);  // none for the refused one
  expect_all_released();

  renew();
  add_signing_certificate(fake(), {kCngKey, kNcryptKeySpec, true});
  const Result<json::Value> updates = run(batch_request(members, R"(,"update_only":true)"));

  ASSERT_TRUE(updates.has_value()) << updates.error().message;
  ASSERT_EQ(results(updates).size(), 3u);
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const json::Value::Object& result = results(updates)[i].as_object();
    ASSERT_EQ(result.at("ok"), json::Value(true));
    EXPECT_EQ(result.count("signed_pdf_base64"), 0u);
    Bytes assembled = documents[i];
    const Bytes update = *base64_decode(result.at("signed_update_base64").as_string());
    assembled.insert(assembled.end(), update.begin(), update.end());
    EXPECT_EQ(assembled.size(), result.at("signed_pdf_size").as_unsigned_integer());
    expect_signed_over(assembled, documents[i]);
  }
  EXPECT_LT(json::json_text_size(success_response("9", *updates)), 3u * 30'000);
}

// More documents than the answer could tell, each with the shortest error, are refused whole,
// before any store is opened.
TEST_F(SignPdfBatchTest, MoreDocumentsThanTheAnswerCanHoldAreRefusedWhole) {
  add_signing_certificate(fake(), {kCngKey, kNcryptKeySpec, true});
  const std::vector<std::string> empty(5000, R"({"pdf_base64":""})");

  const Result<json::Value> answer = run(batch_request(empty));

  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().code, "BAD_REQUEST");
  EXPECT_TRUE(answer.error().message.starts_with("documentos demais: ")) << answer.error().message;
  EXPECT_EQ(fake().ledger.calls(), std::vector<std::string>{});

  // As many as it can tell are answered, each with its own error, within the limit.
  renew();
  add_signing_certificate(fake(), {kCngKey, kNcryptKeySpec, true});
  const Result<json::Value> most = run(batch_request(std::vector<std::string>(3000, R"({"pdf_base64":""})")));
  ASSERT_TRUE(most.has_value()) << most.error().message;
  ASSERT_EQ(results(most).size(), 3000u);
  expect_error(results(most)[2999], "SIGN_FAILED", "");
  EXPECT_EQ(fake().ledger.calls_named({"CryptAcquireCertificatePrivateKey"}), std::vector<std::string>{});
  expect_all_released();
}

// With timestamp and no server configured the whole batch is refused before any store is
// opened; a server that fails on the first document is the batch's error after one signature,
// asked once, and the key and the certificate are released.
TEST_F(SignPdfBatchTest, TimestampWithoutAServerIsRefusedWholeAndAFailingServerIsAskedOnce) {
  add_signing_certificate(fake(), {kCngKey, kNcryptKeySpec, true});
  std::optional<std::string> server;
  int posts = 0;
  const timestamp::TimestampService service{
      .configured_server = [&] { return server; },
      .post = [&](const std::string&, ByteView) -> Result<Bytes> {
        ++posts;
        return sign_failed("o servidor de carimbo do tempo respondeu HTTP 500");
      },
  };
  const std::string body = batch_request(
      {document_member(test_document()), document_member(padded_document(1))}, R"(,"timestamp":true)");

  const Result<json::Value> refused = run(body, &service);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            (HostError{"BAD_REQUEST",
                       "carimbo do tempo pedido, mas nenhum servidor de carimbo do tempo está "
                       "configurado neste computador"}));
  EXPECT_EQ(fake().ledger.calls_named({"CertOpenStore", "CryptAcquireCertificatePrivateKey"}),
            std::vector<std::string>{});

  renew();
  add_signing_certificate(fake(), {kCngKey, kNcryptKeySpec, true});
  server = "http://tsa.example/";
  const Result<json::Value> failed = run(body, &service);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), (HostError{"SIGN_FAILED", "o servidor de carimbo do tempo respondeu HTTP 500"}));
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(fake().ledger.calls_named({"NCryptSignHash"}).size(), 2u);
  expect_all_released();
}

}  // namespace
}  // namespace veltrano
