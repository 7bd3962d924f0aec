// Time-stamped signatures from the native Linux host through real pipes, with the test NSS
// database (nss_database.sh) and the test time-stamp authority (test_tsa.py) on loopback: the
// signed document passes pdfsig, qpdf --check and openssl cms -verify, and the token taken out of
// the CMS passes openssl ts -verify over the signature value against the test root. Every
// failure of the server is its own SIGN_FAILED answer with no document, and a request for a
// time-stamp with no server configured is refused before any key is touched.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host_process.h"
#include "protocol/base64.h"
#include "scratch_directory.h"
#include "signed_pdf_checks.h"
#include "test_certificates.h"
#include "test_tsa.h"

namespace {

namespace fs = std::filesystem;
using signed_pdf_checks::Bytes;
using signed_pdf_checks::read_file;
using signed_pdf_checks::run_command;

const fs::path kDir = VELTRANO_NSS_E2E_DIR;
const fs::path kCertificates = kDir / "certificates";

std::string thumbprint_of(const std::string& name) {
  return test_certificates::facts_of(kCertificates / (name + ".der")).thumbprint;
}

std::string sign_request(const Bytes& document, const std::string& thumbprint, const char* timestamp) {
  std::string request = R"({"id":"t","action":"signPdf","pdf_base64":")" + veltrano::base64_encode(document) +
                        R"(","thumbprint":")" + thumbprint + R"(")";
  if (timestamp != nullptr) request += R"(,"timestamp":)" + std::string(timestamp);
  return request + "}";
}

std::string error_response(const std::string& code, const std::string& message) {
  return R"({"error":")" + code + R"(","id":"t","message":")" + message + R"(","ok":false})";
}

// The signed document of a success response; nullopt for any other answer.
std::optional<Bytes> signed_pdf_of(const std::string& response) {
  const std::string marker = R"("signed_pdf_base64":")";
  const std::size_t at = response.find(marker);
  if (at == std::string::npos || !response.starts_with(R"({"id":"t","ok":true,)")) return std::nullopt;
  auto pdf =
      veltrano::base64_decode(response.substr(at + marker.size(), response.size() - 2 - at - marker.size()));
  if (!pdf) return std::nullopt;
  return Bytes(pdf->begin(), pdf->end());
}

class TimestampE2e : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kDir / "ready"))
        << "no prepared NSS database in " << kDir << ": run the tests through ctest (fixture veltrano_nss)";
    fs::create_directory(runtime_dir_);
    fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(config_home_ / "veltrano-webpki-host");
    host_environment_ = {{"HOME", (kDir / "home").string()},
                         {"SOFTHSM2_CONF", (kDir / "softhsm2.conf").string()},
                         {"PATH", (kDir / "bin").string() + ":/usr/bin:/bin"},
                         {"PINENTRY_LOG", pinentry_log_.string()},
                         {"PINENTRY_PIN", "1234"},
                         {"XDG_RUNTIME_DIR", runtime_dir_.string()},
                         {"XDG_CONFIG_HOME", config_home_.string()},
                         // The loopback authority is reached directly, whatever proxy the
                         // machine names.
                         {"NO_PROXY", "127.0.0.1"},
                         {"no_proxy", "127.0.0.1"}};
    ::setenv("TZ", "UTC", 1);
  }

  void configure(const std::string& url) {
    std::ofstream(config_home_ / "veltrano-webpki-host/config.json")
        << R"({"comment": "test", "timestamp_url": ")" << url << R"("})";
  }

  // The host runs with the test's database, tokens, pinentry and configuration; the checkers
  // keep the test's environment.
  std::string ask(const std::string& request) {
    std::map<std::string, std::optional<std::string>> saved;
    for (const auto& [name, value] : host_environment_) {
      const char* old = ::getenv(name.c_str());
      saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    const std::vector<std::uint8_t> frame = veltrano::tools::frame_message(request);
    veltrano::tools::RunOptions options;
    options.timeout = std::chrono::seconds(600);  // tests that use the tokens take turns
    const auto run = veltrano::tools::run_host_process({VELTRANO_NATIVE_HOST}, frame, options);
    for (const auto& [name, value] : saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    EXPECT_TRUE(run.has_value()) << (run ? "" : run.error());
    if (!run) return "";
    EXPECT_EQ(run->exit_status, 0);
    EXPECT_EQ(run->errors, "");
    return veltrano::tools::unframe_message(run->output).value_or("");
  }

  bool pin_asked() const {
    const Bytes log = read_file(pinentry_log_);
    return std::string(log.begin(), log.end()).find("GETPIN") != std::string::npos;
  }

  scratch::ScratchDirectory scratch_{"veltrano-timestamp-e2e"};
  const fs::path runtime_dir_ = scratch_ / "runtime";
  const fs::path config_home_ = scratch_ / "config";
  const fs::path pinentry_log_ = scratch_ / "pinentry.log";
  std::map<std::string, std::string> host_environment_;
};

TEST_F(TimestampE2e, StampedSignatureThatPdfsigQpdfOpensslCmsAndOpensslTsAccept) {
  test_tsa::TestTsa tsa(kCertificates, scratch_ / "authority");
  ASSERT_EQ(tsa.failure(), "");
  configure(tsa.url("good"));
  const Bytes document = read_file(VELTRANO_SAMPLE_PDF);
  ASSERT_FALSE(document.empty());

  const std::string response = ask(sign_request(document, thumbprint_of("signer"), "true"));
  const std::optional<Bytes> pdf = signed_pdf_of(response);
  ASSERT_TRUE(pdf.has_value()) << response.substr(0, 400);
  // The answer says the signature is stamped, and when: the authority's clock is this one.
  EXPECT_EQ(test_tsa::answered_stamp_time_failure(response), "");
  EXPECT_EQ(test_tsa::stamped_pdf_failures(document, *pdf, kCertificates,
                                           read_file(kCertificates / "signer.der"), scratch_ / "signed"),
            "");

  // One query, as the host must ask: SHA-256, a nonce, the authority's certificate asked for.
  const std::vector<Bytes> queries = tsa.queries();
  ASSERT_EQ(queries.size(), 1u);
  signed_pdf_checks::write_file(scratch_ / "query.tsq", queries.front());
  const auto query = run_command("openssl ts -query -in '" + (scratch_ / "query.tsq").string() + "' -text");
  EXPECT_NE(query.output.find("Hash Algorithm: sha256"), std::string::npos) << query.output;
  EXPECT_NE(query.output.find("Nonce: 0x"), std::string::npos) << query.output;
  EXPECT_NE(query.output.find("Certificate required: yes"), std::string::npos) << query.output;
}

// AD-RT is AD-RB with the signature's time-stamp: the request names the policy alone, the token
// passes openssl ts -verify, and the signed attributes carry AD-RT's identifier.
TEST_F(TimestampE2e, AnAdRtSignatureIsStampedAndNamesItsPolicy) {
  test_tsa::TestTsa tsa(kCertificates, scratch_ / "authority");
  ASSERT_EQ(tsa.failure(), "");
  configure(tsa.url("good"));
  const Bytes document = read_file(VELTRANO_SAMPLE_PDF);
  std::string request = sign_request(document, thumbprint_of("signer"), nullptr);
  request.insert(request.size() - 1, R"(,"policy":"AD-RT")");

  const std::string response = ask(request);
  const std::optional<Bytes> pdf = signed_pdf_of(response);
  ASSERT_TRUE(pdf.has_value()) << response.substr(0, 400);
  EXPECT_EQ(test_tsa::stamped_pdf_failures(document, *pdf, kCertificates,
                                           read_file(kCertificates / "signer.der"), scratch_ / "signed"),
            "");
  const auto printed = run_command("openssl cms -cmsout -print -inform DER -in '" +
                                   (scratch_ / "signed" / "signature.der").string() + "'");
  EXPECT_NE(printed.output.find("2.16.76.1.7.1.12.1.3"), std::string::npos) << printed.output;
  EXPECT_EQ(tsa.queries().size(), 1u);
}

TEST_F(TimestampE2e, WithoutTheMemberTheSignatureIsUnstampedAndNoServerIsAsked) {
  test_tsa::TestTsa tsa(kCertificates, scratch_ / "authority");
  ASSERT_EQ(tsa.failure(), "");
  configure(tsa.url("good"));
  for (const char* member : {static_cast<const char*>(nullptr), "false", "null"}) {
    const std::string response =
        ask(sign_request(read_file(VELTRANO_SAMPLE_PDF), thumbprint_of("signer"), member));
    const std::optional<Bytes> pdf = signed_pdf_of(response);
    ASSERT_TRUE(pdf.has_value()) << response.substr(0, 400);
    EXPECT_NE(response.find(R"("timestamp_time":null,"timestamped":false)"), std::string::npos)
        << response.substr(0, 400);
    const auto embedded = signed_pdf_checks::embedded_signature(*pdf);
    ASSERT_TRUE(embedded.has_value());
    const auto stamped = test_tsa::signer_timestamp(embedded->cms);
    ASSERT_TRUE(stamped.has_value());
    EXPECT_TRUE(stamped->token.empty());
    EXPECT_FALSE(stamped->signature_value.empty());
  }
  EXPECT_TRUE(tsa.queries().empty()) << "the host talked to the server without being asked";
}

TEST_F(TimestampE2e, NoServerConfiguredIsRefusedBeforeTheTokenAsksForItsPin) {
  const std::string refused = error_response(
      "BAD_REQUEST",
      "carimbo do tempo pedido, mas nenhum servidor de carimbo do tempo está configurado neste computador");
  // No file; a file without the member; a value that is no http(s) address.
  const std::vector<std::string> configurations{"", R"({"other": 1})",
                                                R"({"timestamp_url": "ftp://tsa.example"})",
                                                R"({"timestamp_url": 17})", "not json"};
  for (const std::string& configuration : configurations) {
    SCOPED_TRACE(configuration);
    const fs::path file = config_home_ / "veltrano-webpki-host/config.json";
    fs::remove(file);
    if (!configuration.empty()) std::ofstream(file) << configuration;
    EXPECT_EQ(ask(sign_request(read_file(VELTRANO_SAMPLE_PDF), thumbprint_of("token_signer"), "true")),
              refused);
    EXPECT_FALSE(pin_asked()) << "the key was used";
  }
}

// A batch asks the server once per document, each signature with its own token; a server that
// fails on the first document is the whole batch's error, and is not asked again for the others.
TEST_F(TimestampE2e, BatchStampsEachDocumentAndAFailingServerIsAskedOnce) {
  test_tsa::TestTsa tsa(kCertificates, scratch_ / "authority");
  ASSERT_EQ(tsa.failure(), "");
  const Bytes document = read_file(VELTRANO_SAMPLE_PDF);
  ASSERT_FALSE(document.empty());
  const std::string member = R"({"pdf_base64":")" + veltrano::base64_encode(document) + R"("})";
  const std::string batch = R"({"id":"t","action":"signPdfBatch","thumbprint":")" + thumbprint_of("signer") +
                            R"(","timestamp":true,"documents":[)" + member + "," + member + "," + member +
                            "]}";

  configure(tsa.url("good"));
  const std::string response = ask(batch);
  ASSERT_TRUE(response.starts_with(R"({"id":"t","ok":true,"results":[)")) << response.substr(0, 400);
  const std::string marker = R"("signed_pdf_base64":")";
  std::size_t signed_documents = 0;
  for (std::size_t at = response.find(marker); at != std::string::npos; at = response.find(marker, at)) {
    at += marker.size();
    const auto pdf = veltrano::base64_decode(response.substr(at, response.find('"', at) - at));
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(test_tsa::stamped_pdf_failures(document, Bytes(pdf->begin(), pdf->end()), kCertificates,
                                             read_file(kCertificates / "signer.der"),
                                             scratch_ / ("signed" + std::to_string(signed_documents))),
              "")
        << "document " << signed_documents;
    ++signed_documents;
  }
  EXPECT_EQ(signed_documents, 3u);
  EXPECT_EQ(tsa.queries().size(), 3u);

  // The wrong-nonce mode keeps each query it gets, so the queries count the askings.
  configure(tsa.url("wrong-nonce"));
  EXPECT_EQ(
      ask(batch),
      error_response("SIGN_FAILED",
                     "o carimbo do tempo recebido não responde a este pedido (nonce diferente do pedido)"));
  EXPECT_EQ(tsa.queries().size(), 4u) << "the failing server was asked again";
}

struct FailureCase {
  const char* mode;
  std::string message;  // the start of the SIGN_FAILED message
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.mode; }

class TimestampFailure : public TimestampE2e, public testing::WithParamInterface<FailureCase> {};

TEST_P(TimestampFailure, IsSignFailedWithItsCauseAndNoDocument) {
  const FailureCase& param = GetParam();
  test_tsa::TestTsa tsa(kCertificates, scratch_ / "authority");
  ASSERT_EQ(tsa.failure(), "");
  std::string url = tsa.url(param.mode);
  // A port nothing listens on: bound by this test, so that no other takes it, but not listening.
  const int bound = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(bound, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &size), 0);
  if (std::string(param.mode) == "closed-port")
    url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  // A server that would answer, named with a user and password.
  if (std::string(param.mode) == "credentials") url = "http://ana:segredo@" + tsa.url("good").substr(7);
  configure(url);

  const auto started = std::chrono::steady_clock::now();
  const std::string response =
      ask(sign_request(read_file(VELTRANO_SAMPLE_PDF), thumbprint_of("signer"), "true"));
  const auto took = std::chrono::steady_clock::now() - started;
  const std::string head = R"({"error":"SIGN_FAILED","id":"t","message":")" + param.message;
  EXPECT_TRUE(response.starts_with(head)) << response;
  EXPECT_TRUE(response.ends_with(R"(","ok":false})")) << response;
  EXPECT_EQ(response.find("signed_pdf_base64"), std::string::npos);
  // Neither a redirect nor an address with a password brings the query to the authority.
  if (std::string(param.mode) == "redirect" || std::string(param.mode) == "credentials") {
    EXPECT_TRUE(tsa.queries().empty()) << "the query reached the authority";
  }
  if (std::string(param.mode) == "late") {
    EXPECT_LT(took, std::chrono::seconds(19)) << "the host waited for the late answer";
  }
  ::close(bound);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TimestampFailure,
    testing::Values(
        FailureCase{"http-error", "o servidor de carimbo do tempo respondeu HTTP 500\""},
        FailureCase{
            "refusal",
            "o servidor de carimbo do tempo recusou o pedido (status 2, rejection): pedido recusado pela "
            "autoridade de teste\""},
        FailureCase{"wrong-nonce",
                    "o carimbo do tempo recebido não responde a este pedido (nonce diferente do pedido)\""},
        FailureCase{"wrong-imprint",
                    "o carimbo do tempo recebido não é o da assinatura (resumo diferente do pedido)\""},
        FailureCase{
            "oversized",
            "o carimbo do tempo recebido não cabe no espaço reservado à assinatura: a assinatura com o "
            "carimbo teria "},
        FailureCase{"huge", "o servidor de carimbo do tempo respondeu com mais de 64 KiB\""},
        FailureCase{"no-such-mode", "o servidor de carimbo do tempo respondeu HTTP 404\""},
        // No redirect is followed, as on Windows.
        FailureCase{"redirect", "o servidor de carimbo do tempo respondeu HTTP 307\""},
        FailureCase{"credentials",
                    "o endereço do servidor de carimbo do tempo não pode conter usuário e senha\""},
        FailureCase{"closed-port",
                    "o servidor de carimbo do tempo recusou a conexão ou não está acessível: "},
        // The one case of this host that waits out the time limit.
        FailureCase{"late", "o servidor de carimbo do tempo não respondeu em 15 segundos\""}),
    [](const auto& info) {
      std::string name = info.param.mode;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
