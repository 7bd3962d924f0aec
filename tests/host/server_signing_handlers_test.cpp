// getCertificate, signCmsAttributes and signPdf's include_chain through the Windows source over
// the scripted fake.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "certsource/windows/windows_certificate_source.h"
#include "host/dispatch.h"
#include "protocol/base64.h"
#include "protocol/json_writer.h"
#include "protocol/response.h"
#include "server_signed_attributes.h"
#include "sign_pdf_fixture.h"

namespace veltrano {
namespace {

using namespace sign_pdf_test;

// Windows reports this key spec for a key held by a CNG provider, which is why the tests look for
// NCryptSignHash.
constexpr std::uint32_t kNcryptKeySpec = 0xFFFFFFFF;

using server_signing_test::server_signed_attributes;

// Each test gets a new fixture and so a new fake. The test scripts the fake first, then calls
// `run`, then reads the ledger, which goes on collecting calls over several runs until
// clear_calls.
class ServerSigningTest : public ::testing::Test {
 protected:
  // Builds the source anew for each request and destroys it before returning, so
  // expect_all_released afterwards also covers whatever the source itself held.
  Result<json::Value> run(Request request) {
    platform::Platform platform = fake.platform();
    certsource::WindowsCertificateSource certificates(platform);
    return dispatch_request(std::move(request), platform, certificates);
  }
  // A nullopt argument leaves its member out of the request, which is how the "ausente" cases are
  // made. The id is the "7" that error_text and the expected answers use.
  static Request sign_request(std::optional<std::string> attributes, std::optional<std::string> algorithm,
                              std::optional<std::string> thumbprint) {
    Request request{"7", "signCmsAttributes", std::nullopt, std::move(thumbprint)};
    request.signed_attributes_base64 = std::move(attributes);
    request.hash_algorithm = std::move(algorithm);
    return request;
  }
  // Renders the failure as the complete response the browser would get. Only for results that hold
  // an error, so check has_value first.
  static std::string error_text(const Result<json::Value>& result) {
    return json::write_json(error_response("7", result.error()));
  }
  // Belongs after the last `run` of a test. It checks that no handle is still held and that the
  // ledger recorded no fault on the way.
  void expect_all_released() {
    EXPECT_EQ(fake.ledger.unreleased(), std::vector<std::string>{});
    EXPECT_EQ(fake.ledger.faults(), std::vector<std::string>{});
  }

  fake::FakePlatform fake;
};

TEST_F(ServerSigningTest, RefusedRequestsNeverOpenAStoreNorTouchTheKey) {
  // The certificate and its key are there and usable, so each refusal below comes from the request
  // alone and not from a failed lookup.
  add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});
  const std::string thumbprint = thumbprint_text();
  const std::string valid = base64_encode(server_signed_attributes(32, test_certificate_der()));
  Bytes trailing = server_signed_attributes(32, test_certificate_der());
  // The SET stays intact and one byte follows it, which separates the check for leftover bytes
  // from the check of the encoding itself.
  trailing.push_back(0);
  struct Case {
    std::optional<std::string> attributes;
    std::optional<std::string> algorithm;
    std::optional<std::string> thumbprint;
    std::string message;
  };
  // Each row departs from a valid request in one respect. Algorithm names are case-sensitive, so
  // "sha-256" is as unknown as "SHA-1". "QUJD" alone is valid base64; the line feed after it is
  // symbol 10 at offset 4. In the last row the attributes are well formed, but their 32-byte
  // message-digest doesn't fit the 64 bytes of SHA-512.
  const Case cases[] = {
      {std::nullopt, "SHA-256", thumbprint, "signed_attributes_base64 ausente"},
      {valid, std::nullopt, thumbprint, "hash_algorithm ausente"},
      {valid, "SHA-256", std::nullopt, "thumbprint ausente"},
      {valid, "SHA-1", thumbprint, "hash_algorithm desconhecido: SHA-1 (aceitos: SHA-256, SHA-384, SHA-512)"},
      {valid, "sha-256", thumbprint,
       "hash_algorithm desconhecido: sha-256 (aceitos: SHA-256, SHA-384, SHA-512)"},
      {"QUJD\n", "SHA-256", thumbprint,
       "signed_attributes_base64: base64 inválido: Invalid symbol 10, offset 4."},
      {base64_encode(Bytes(32, 0xAB)), "SHA-256", thumbprint,
       "atributos assinados inválidos: não são um SET OF Attribute (tag 0x31): começam por 0xab"},
      {base64_encode(trailing), "SHA-256", thumbprint,
       "atributos assinados inválidos: 1 bytes depois do SET"},
      {valid, "SHA-512", thumbprint,
       "atributos assinados inválidos: o message-digest tem 32 bytes, e SHA-512 tem 64"},
  };
  for (const Case& c : cases) {
    const Result<json::Value> result = run(sign_request(c.attributes, c.algorithm, c.thumbprint));
    ASSERT_FALSE(result.has_value()) << c.message;
    // The message is pasted into the JSON as it stands, so the messages in this table must not
    // need escaping.
    EXPECT_EQ(error_text(result),
              R"({"error":"BAD_REQUEST","id":"7","message":")" + c.message + R"(","ok":false})");
  }
  // Looked at once after all nine requests: none of them led to a single recorded platform call,
  // not even to open a store.
  EXPECT_EQ(fake.ledger.calls(), std::vector<std::string>{});
}

TEST_F(ServerSigningTest, SignsTheHashOfTheAttributesWithTheChosenAlgorithm) {
  // `size` serves twice: as the length of the message-digest placed inside the attributes, and as
  // the length of the hash handed to the key, since both use the same algorithm.
  struct Case {
    const char* name;
    std::size_t size;
    platform::DigestAlgorithm digest;
    const char* cng_id;
  };
  const Case cases[] = {{"SHA-256", 32, platform::DigestAlgorithm::sha256, "SHA256"},
                        {"SHA-384", 48, platform::DigestAlgorithm::sha384, "SHA384"},
                        {"SHA-512", 64, platform::DigestAlgorithm::sha512, "SHA512"}};
  add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});
  for (const Case& c : cases) {
    // Without this, the `at(0)` below would find the first case's signing call again in the later
    // ones.
    fake.ledger.clear_calls();
    const Bytes attributes = server_signed_attributes(c.size, test_certificate_der());

    const Result<json::Value> result =
        run(sign_request(base64_encode(attributes), c.name, thumbprint_text()));

    ASSERT_TRUE(result.has_value()) << result.error().message;
    // What gets signed is the digest of the attributes' full encoding as received, not the
    // message-digest they carry inside.
    EXPECT_EQ(fake.keys.last_signed_hash, platform::digest(c.digest, attributes));
    // The signature in the answer is the one the key produced, byte for byte, with no reordering.
    EXPECT_EQ(json::write_json(success_response("7", *result)),
              std::string(R"({"hash_algorithm":")") + c.name +
                  R"(","id":"7","ok":true,"signature_algorithm":)" +
                  R"("RSASSA-PKCS1-v1_5","signature_base64":")" + base64_encode(fake.keys.last_signature) +
                  R"("})");
    // The first signing call passes a null buffer of size 0, by which NCrypt only reports how long
    // the signature will be. `at` throws when there was no call, so that fails the test too.
    EXPECT_EQ(fake.ledger.calls_named({"NCryptSignHash"}).at(0),
              "NCryptSignHash(0xc0ffee, " + std::string(c.cng_id) + ", " + std::to_string(c.size) +
                  " bytes, null, 0, 0x2)");
  }
  expect_all_released();
}

// The signing-certificate-v2 must name the certificate whose key would sign: checked once the
// lookup has found it, before its key is asked for.
TEST_F(ServerSigningTest, AttributesNamingAnotherCertificateAreRefusedBeforeTheKeyIsTouched) {
  add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});
  // A tiny DER SEQUENCE holding the integer 9. All that matters is that its SHA-256 differs from
  // that of the certificate being used to sign.
  const Bytes another_certificate{0x30, 0x03, 0x02, 0x01, 0x09};
  const Result<json::Value> result = run(sign_request(
      base64_encode(server_signed_attributes(32, another_certificate)), "SHA-256", thumbprint_text()));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(error_text(result),
            R"x({"error":"BAD_REQUEST","id":"7","message":"atributos assinados inválidos: )x"
            R"x(o signing-certificate-v2 não nomeia o certificado que assina )x"
            R"x((o certHash difere do SHA-256 do certificado)","ok":false})x");
  // An opened store together with no key call places the refusal between the lookup and the key.
  EXPECT_FALSE(fake.ledger.calls_named({"CertOpenStore"}).empty());
  EXPECT_TRUE(fake.ledger.calls_named({"CryptAcquireCertificatePrivateKey", "NCryptSignHash"}).empty());
  expect_all_released();
}

TEST_F(ServerSigningTest, UnknownThumbprintAnswersAsSignPdfDoes) {
  add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});
  const std::string expected =
      R"({"error":"NO_CERTIFICATE","id":"7","message":"certificado não encontrado no repositório","ok":false})";
  // Sixty-four hexadecimal digits are a well-formed thumbprint that simply matches nothing, so the
  // answer is NO_CERTIFICATE; a missing thumbprint, further down, is a BAD_REQUEST instead.
  EXPECT_EQ(error_text(run(sign_request(base64_encode(server_signed_attributes(32, test_certificate_der())),
                                        "SHA-256", std::string(64, 'e')))),
            expected);
  EXPECT_EQ(error_text(run(Request{"7", "getCertificate", std::nullopt, std::string(64, 'e')})), expected);
  EXPECT_EQ(error_text(run(Request{"7", "getCertificate", std::nullopt, std::nullopt})),
            R"({"error":"BAD_REQUEST","id":"7","message":"thumbprint ausente","ok":false})");
  // Neither action goes on to the key or the chain when the lookup finds nothing.
  EXPECT_TRUE(
      fake.ledger.calls_named({"CryptAcquireCertificatePrivateKey", "CertGetCertificateChain"}).empty());
  expect_all_released();
}

// getCertificate reads icp_brasil from the certificate's own encoding, personal data only when asked.
TEST_F(ServerSigningTest, GetCertificateGivesTheIcpBrasilHolder) {
  std::ifstream in(std::string(VELTRANO_ICP_BRASIL_CERTIFICATES_DIR) + "/ecnpj_a1.der", std::ios::binary);
  const Bytes ecnpj(std::istreambuf_iterator<char>(in), {});
  // A fixture file that couldn't be read shows up as empty bytes; stopping here keeps that from
  // looking like a decoding failure.
  ASSERT_FALSE(ecnpj.empty());
  const platform::CertHandle cert = add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});
  // Only the encoding is replaced. The request below still finds the certificate by
  // thumbprint_text(), so the lookup doesn't depend on the encoding.
  fake.certificates.certificate(cert).encoded = ecnpj;
  // The expected object is cut after key_storage because keys are sorted and `nis`, present only
  // with personal data, falls between key_storage and oab_number.
  const std::string members =
      R"("certificate_policy":"2.16.76.1.2.1.5","certificate_type":"A1","cnpj":"11222333000181",)"
      R"("company_name":"EMPRESA EXEMPLO LTDA","cpf":null,"holder_kind":"company","key_storage":"software",)";
  const std::string after_storage =
      R"("oab_number":null,"oab_uf":null,"responsible_cpf":"11144477735","responsible_name":"FULANO RESPONSAVEL")";

  Result<json::Value> result = run(Request{"7", "getCertificate", std::nullopt, thumbprint_text()});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // The whole object is compared, so a personal member that appeared without being asked for would
  // fail here.
  EXPECT_EQ(json::write_json(result->as_object().at("icp_brasil")), "{" + members + after_storage + "}");

  Request personal{"7", "getCertificate", std::nullopt, thumbprint_text()};
  personal.include_personal_data = true;
  result = run(std::move(personal));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // An e-CNPJ carries no person data of its holder: the members are there, null.
  EXPECT_EQ(json::write_json(result->as_object().at("icp_brasil")),
            R"({"birth_date":null,)" + members + R"("nis":null,)" + after_storage +
                R"(,"rg":null,"rg_issuer":null,"rg_uf":null,"voter_city":null,"voter_id":null,)"
                R"("voter_section":null,"voter_uf":null,"voter_zone":null})");
  expect_all_released();
}

TEST_F(ServerSigningTest, GetCertificateGivesTheChainAboveTheCertificateWithoutTheNetwork) {
  fake::FakeCertificate intermediate;
  // The two encodings differ only in their last byte, which is enough to tell them apart in
  // base64: "MAMCAQE=" for the intermediate and "MAMCAQI=" for the root.
  intermediate.encoded = {0x30, 0x03, 0x02, 0x01, 0x01};
  fake::FakeCertificate root;
  root.encoded = {0x30, 0x03, 0x02, 0x01, 0x02};
  const platform::CertHandle intermediate_handle = fake.certificates.add_loose_certificate(intermediate);
  const platform::CertHandle root_handle = fake.certificates.add_loose_certificate(root);
  const platform::CertHandle cert = add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});
  // Lists only what lies above the certificate, nearest issuer first. The answer keeps that order
  // and gives the certificate itself in certificate_base64, not in chain_base64.
  fake.certificates.certificate(cert).chain = std::vector{intermediate_handle, root_handle};

  const Result<json::Value> result = run(Request{"7", "getCertificate", std::nullopt, thumbprint_text()});

  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(json::write_json(success_response("7", *result)),
            R"({"certificate_base64":")" + base64_encode(test_certificate_der()) +
                R"(","chain_base64":["MAMCAQE=","MAMCAQI="],"icp_brasil":null,"id":"7","ok":true})");
  // The current user's engine, cache-only retrieval and no root update; the chain freed.
  EXPECT_EQ(fake.ledger.calls_named({"CertGetCertificateChain", "CertFreeCertificateChain"}),
            (std::vector<std::string>{"CertGetCertificateChain(0x0, " +
                                          fake::hex(static_cast<std::uint64_t>(cert)) + ", 0x0, 0x80000100)",
                                      "CertFreeCertificateChain(0x9001)"}));
  // Reading a certificate and its chain must not ask for the private key.
  EXPECT_TRUE(fake.ledger.calls_named({"CryptAcquireCertificatePrivateKey"}).empty());
  expect_all_released();
}

// The fake's chain is left as it was set up. An absent issuer is no error: the request succeeds
// and chain_base64 is present as an empty array.
TEST_F(ServerSigningTest, CertificateWhoseIssuerIsAbsentHasAnEmptyChain) {
  add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});
  const Result<json::Value> result = run(Request{"7", "getCertificate", std::nullopt, thumbprint_text()});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_TRUE(result->as_object().at("chain_base64").as_array().empty());
  expect_all_released();
}

TEST_F(ServerSigningTest, FailedChainCallIsReportedAndReleasesTheLookup) {
  const platform::CertHandle cert = add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});
  // nullopt makes the chain call itself fail, unlike a chain with nothing in it, which is a
  // success.
  fake.certificates.certificate(cert).chain = std::nullopt;
  // The system text ends in a line break. The answer drops it and adds the error code in
  // parentheses.
  fake.errors.system_messages[0x80092004] = u"Objeto não encontrado.\r\n";
  const Result<json::Value> result = run(Request{"7", "getCertificate", std::nullopt, thumbprint_text()});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(
      error_text(result),
      R"x({"error":"INTERNAL","id":"7","message":"cadeia do certificado: Objeto não encontrado. (0x80092004)","ok":false})x");
  // The chain is asked for after the certificate has been found, so this failure path still has
  // the lookup's handles to give back.
  expect_all_released();
}

// signPdf's CMS: as before without include_chain (absent or false), with the chain after the
// signer's certificate with it.
TEST_F(ServerSigningTest, IncludeChainAddsTheChainAndNothingElse) {
  // Small but well-formed DER values with distinct contents, so that their hexadecimal text can be
  // searched for in the signed document.
  const Bytes intermediate_der{0x30, 0x05, 0x02, 0x03, 0x0A, 0x0B, 0x0C};
  const Bytes root_der{0x30, 0x05, 0x02, 0x03, 0x0D, 0x0E, 0x0F};
  // Signs the same document on a platform of its own each time, so the results differ only through
  // include_chain. nullopt leaves the member untouched, which keeps "absent" apart from an
  // explicit false.
  auto signed_document = [&](std::optional<bool> include_chain) {
    fake::FakePlatform local;
    fake::FakeCertificate intermediate;
    intermediate.encoded = intermediate_der;
    fake::FakeCertificate root;
    root.encoded = root_der;
    const platform::CertHandle i = local.certificates.add_loose_certificate(intermediate);
    const platform::CertHandle r = local.certificates.add_loose_certificate(root);
    const platform::CertHandle cert = add_signing_certificate(local, {kCngKey, kNcryptKeySpec, true});
    local.certificates.certificate(cert).chain = std::vector{i, r};
    platform::Platform platform = local.platform();
    certsource::WindowsCertificateSource certificates(platform);
    Request request{"7", "signPdf", base64_encode(test_document()), thumbprint_text()};
    if (include_chain) request.include_chain = *include_chain;
    Result<json::Value> result = dispatch_request(std::move(request), platform, certificates);
    EXPECT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(local.ledger.unreleased(), std::vector<std::string>{});
    EXPECT_EQ(local.ledger.faults(), std::vector<std::string>{});
    return *base64_decode(result->as_object().at("signed_pdf_base64").as_string());
  };
  // The PDF stores its CMS as hexadecimal text, so certificates have to be searched for in that
  // form. Bytes are converted one at a time and joined with nothing between them.
  const auto hex_of = [](const Bytes& bytes) {
    std::string text;
    for (const std::uint8_t b : bytes) text += fake::hex_bytes(std::span(&b, 1));
    return text;
  };
  const Bytes plain = signed_document(std::nullopt);
  // Compares the complete documents, so an explicit false may not change even one byte against
  // leaving the member out.
  EXPECT_EQ(signed_document(false), plain);
  const Bytes chained = signed_document(true);
  const std::string text(chained.begin(), chained.end());
  const std::string certificate_hex = hex_of(test_certificate_der());
  // Looks for the three encodings as one unbroken run: signer, intermediate, root. A different
  // order or anything in between would not match.
  const std::size_t at = text.find(certificate_hex + hex_of(intermediate_der) + hex_of(root_der));
  EXPECT_NE(at, std::string::npos);
  // Shows that the match above comes from include_chain, as the intermediate is nowhere in the
  // document signed without it.
  EXPECT_EQ(std::string(plain.begin(), plain.end()).find(hex_of(intermediate_der)), std::string::npos);
  EXPECT_EQ(chained.size(), plain.size());  // the same placeholder
}

}  // namespace
}  // namespace veltrano
