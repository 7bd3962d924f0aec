// Time-stamped signatures from each host executable (timestamp_e2e.h) against the test
// time-stamp authority (test_tsa.py) on loopback, configured as an installation configures the
// host (the Linux configuration file, the Windows registry's TimestampUrl): the signed document
// passes pdfsig, qpdf --check and openssl cms -verify, and the token taken out of the CMS passes
// openssl ts -verify over the signature value against the test root. Every failure of the
// server is its own SIGN_FAILED answer with no document.

#include "timestamp_e2e.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "protocol/base64.h"
#include "test_tsa.h"

namespace e2e {

namespace fs = std::filesystem;
using signed_pdf_checks::read_file;
using signed_pdf_checks::run_command;

namespace {

std::string stamped_request(const Bytes& document, const std::string& thumbprint, const char* timestamp) {
  std::string request = R"({"id":"t","action":"signPdf","pdf_base64":")" + veltrano::base64_encode(document) +
                        R"(","thumbprint":")" + thumbprint + R"(")";
  if (timestamp != nullptr) request += R"(,"timestamp":)" + std::string(timestamp);
  return request + "}";
}

// The signed document of a success response; nullopt for any other answer.
std::optional<Bytes> signed_pdf_of(const std::string& response) {
  const std::string marker = R"("signed_pdf_base64":")";
  const std::size_t at = response.find(marker);
  if (at == std::string::npos || !response.starts_with(R"({"id":"t","ok":true,)")) return std::nullopt;
  const std::size_t end = response.find('"', at + marker.size());
  auto pdf = veltrano::base64_decode(response.substr(at + marker.size(), end - at - marker.size()));
  if (!pdf) return std::nullopt;
  return Bytes(pdf->begin(), pdf->end());
}

}  // namespace

TEST_P(TimestampE2e, StampedSignatureThatPdfsigQpdfOpensslCmsAndOpensslTsAccept) {
  test_tsa::TestTsa tsa(host_->certificates(), scratch_ / "authority");
  ASSERT_EQ(tsa.failure(), "");
  host_->configure_timestamp_server(tsa.url("good"));
  const Bytes document = read_file(VELTRANO_SAMPLE_PDF);
  ASSERT_FALSE(document.empty());

  const std::string response = ask(stamped_request(document, thumbprint_of("signer"), "true"));
  const std::optional<Bytes> pdf = signed_pdf_of(response);
  ASSERT_TRUE(pdf.has_value()) << response.substr(0, 400);
  // The answer says the signature is stamped, and when: the authority's clock is this one.
  EXPECT_EQ(test_tsa::answered_stamp_time_failure(response), "");
  EXPECT_EQ(test_tsa::stamped_pdf_failures(document, *pdf, host_->certificates(),
                                           read_file(certificate("signer")), scratch_ / "signed"),
            "");

  // One query, as the host must ask: SHA-256, a nonce, the authority's certificate asked for,
  // posted as application/timestamp-query (the authority answers nothing else).
  const std::vector<Bytes> queries = tsa.queries();
  ASSERT_EQ(queries.size(), 1u);
  signed_pdf_checks::write_file(scratch_ / "query.tsq", queries.front());
  const auto query = run_command("openssl ts -query -in " + quoted(scratch_ / "query.tsq") + " -text");
  EXPECT_NE(query.output.find("Hash Algorithm: sha256"), std::string::npos) << query.output;
  EXPECT_NE(query.output.find("Nonce: 0x"), std::string::npos) << query.output;
  EXPECT_NE(query.output.find("Certificate required: yes"), std::string::npos) << query.output;
}

// AD-RT is AD-RB with the signature's time-stamp: the request names the policy alone, the token
// passes openssl ts -verify, and the signed attributes carry AD-RT's identifier.
TEST_P(TimestampE2e, AnAdRtSignatureIsStampedAndNamesItsPolicy) {
  test_tsa::TestTsa tsa(host_->certificates(), scratch_ / "authority");
  ASSERT_EQ(tsa.failure(), "");
  host_->configure_timestamp_server(tsa.url("good"));
  const Bytes document = read_file(VELTRANO_SAMPLE_PDF);
  std::string request = stamped_request(document, thumbprint_of("signer"), nullptr);
  request.insert(request.size() - 1, R"(,"policy":"AD-RT")");

  const std::string response = ask(request);
  const std::optional<Bytes> pdf = signed_pdf_of(response);
  ASSERT_TRUE(pdf.has_value()) << response.substr(0, 400);
  EXPECT_EQ(test_tsa::stamped_pdf_failures(document, *pdf, host_->certificates(),
                                           read_file(certificate("signer")), scratch_ / "signed"),
            "");
  const auto printed = run_command("openssl cms -cmsout -print -inform DER -in " +
                                   quoted(scratch_ / "signed" / "signature.der"));
  EXPECT_NE(printed.output.find("2.16.76.1.7.1.12.1.3"), std::string::npos) << printed.output;
  EXPECT_EQ(tsa.queries().size(), 1u);
}

TEST_P(TimestampE2e, WithoutTheMemberTheSignatureIsUnstampedAndNoServerIsAsked) {
  test_tsa::TestTsa tsa(host_->certificates(), scratch_ / "authority");
  ASSERT_EQ(tsa.failure(), "");
  host_->configure_timestamp_server(tsa.url("good"));
  for (const char* member : {static_cast<const char*>(nullptr), "false", "null"}) {
    const std::string response =
        ask(stamped_request(read_file(VELTRANO_SAMPLE_PDF), thumbprint_of("signer"), member));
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

// A batch asks the server once per document, each signature with its own token; a server that
// fails on the first document is the whole batch's error, and is not asked again for the others.
TEST_P(TimestampE2e, BatchStampsEachDocumentAndAFailingServerIsAskedOnce) {
  test_tsa::TestTsa tsa(host_->certificates(), scratch_ / "authority");
  ASSERT_EQ(tsa.failure(), "");
  const Bytes document = read_file(VELTRANO_SAMPLE_PDF);
  ASSERT_FALSE(document.empty());
  const std::string member = R"({"pdf_base64":")" + veltrano::base64_encode(document) + R"("})";
  const std::string batch = R"({"id":"t","action":"signPdfBatch","thumbprint":")" + thumbprint_of("signer") +
                            R"(","timestamp":true,"documents":[)" + member + "," + member + "," + member +
                            "]}";

  host_->configure_timestamp_server(tsa.url("good"));
  const std::string response = ask(batch);
  ASSERT_TRUE(response.starts_with(R"({"id":"t","ok":true,"results":[)")) << response.substr(0, 400);
  const std::string marker = R"("signed_pdf_base64":")";
  std::size_t signed_documents = 0;
  for (std::size_t at = response.find(marker); at != std::string::npos; at = response.find(marker, at)) {
    at += marker.size();
    const auto pdf = veltrano::base64_decode(response.substr(at, response.find('"', at) - at));
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(test_tsa::stamped_pdf_failures(document, Bytes(pdf->begin(), pdf->end()), host_->certificates(),
                                             read_file(certificate("signer")),
                                             scratch_ / ("signed" + std::to_string(signed_documents))),
              "")
        << "document " << signed_documents;
    ++signed_documents;
  }
  EXPECT_EQ(signed_documents, 3u);
  EXPECT_EQ(tsa.queries().size(), 3u);

  // The wrong-nonce mode keeps each query it gets, so the queries count the askings.
  host_->configure_timestamp_server(tsa.url("wrong-nonce"));
  EXPECT_EQ(ask(batch),
            error_response(
                "SIGN_FAILED",
                "o carimbo do tempo recebido não responde a este pedido (nonce diferente do pedido)", "t"));
  EXPECT_EQ(tsa.queries().size(), 4u) << "the failing server was asked again";
}

TEST_P(TimestampFailure, IsSignFailedWithItsCauseAndNoDocument) {
  const TimestampFailureCase& param = std::get<1>(GetParam());
  const std::string mode = param.mode;
  test_tsa::TestTsa tsa(host_->certificates(), scratch_ / "authority");
  ASSERT_EQ(tsa.failure(), "");
  std::string url = tsa.url(mode);
  // A port nothing listens on: bound by this test, so that no other takes it, but not listening.
  const int bound = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(bound, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int closed_port = ntohs(address.sin_port);
  if (mode == "closed-port") url = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
  // A server that would answer, named with a user and password.
  if (mode == "credentials") url = "http://ana:segredo@" + tsa.url("good").substr(7);
  host_->configure_timestamp_server(url);

  std::string message = param.message;
  bool whole = param.whole;
  if (mode == "closed-port") {
    if (const auto detail = host_->refused_connection_detail(closed_port)) {
      message += *detail;
      whole = true;
    }
  }
  const auto started = std::chrono::steady_clock::now();
  const std::string response =
      ask(stamped_request(read_file(VELTRANO_SAMPLE_PDF), thumbprint_of("signer"), "true"));
  const auto took = std::chrono::steady_clock::now() - started;
  const std::string head = R"({"error":"SIGN_FAILED","id":"t","message":")" + message;
  if (whole) {
    EXPECT_EQ(response, head + R"(","ok":false})");
  } else {
    EXPECT_TRUE(response.starts_with(head)) << response;
    EXPECT_TRUE(response.ends_with(R"(","ok":false})")) << response;
    EXPECT_EQ(response.find("signed_pdf_base64"), std::string::npos);
  }
  // Neither a redirect nor an address with a password brings the query to the authority.
  if (mode == "redirect" || mode == "credentials") {
    EXPECT_TRUE(tsa.queries().empty()) << "the query reached the authority";
  }
  // The authority answers 60 s late; the host's time limit ends the wait at 15 s. Under Wine the
  // host's start and the person's reading of the confirmation come on top, and in a new prefix the
  // first process that opens the confirmation waits 10 s more for ole32's RpcSs service (it ends
  // in "Failed to start RpcSs service"; later processes do not wait): still far from the answer.
  if (mode == "late") {
    EXPECT_LT(took, std::chrono::seconds(45)) << "the host waited for the late answer";
  }
  ::close(bound);
}

const TimestampFailureCase kTimestampFailureCases[11] = {
    {"http-error", "o servidor de carimbo do tempo respondeu HTTP 500", true},
    {"refusal",
     "o servidor de carimbo do tempo recusou o pedido (status 2, rejection): pedido recusado pela autoridade "
     "de teste",
     true},
    {"wrong-nonce", "o carimbo do tempo recebido não responde a este pedido (nonce diferente do pedido)",
     true},
    {"wrong-imprint", "o carimbo do tempo recebido não é o da assinatura (resumo diferente do pedido)", true},
    {"oversized",
     "o carimbo do tempo recebido não cabe no espaço reservado à assinatura: a assinatura com o carimbo "
     "teria ",
     false},
    {"huge", "o servidor de carimbo do tempo respondeu com mais de 64 KiB", true},
    {"no-such-mode", "o servidor de carimbo do tempo respondeu HTTP 404", true},
    // No redirect is followed, by either transport.
    {"redirect", "o servidor de carimbo do tempo respondeu HTTP 307", true},
    {"credentials", "o endereço do servidor de carimbo do tempo não pode conter usuário e senha", true},
    {"closed-port", "o servidor de carimbo do tempo recusou a conexão ou não está acessível: ", false},
    // The one case that waits out the time limit.
    {"late", "o servidor de carimbo do tempo não respondeu em 15 segundos", true},
};

std::string timestamp_host_name(const testing::TestParamInfo<HostKind>& info) { return info.param.name; }

std::string timestamp_failure_name(
    const testing::TestParamInfo<std::tuple<HostKind, TimestampFailureCase>>& info) {
  std::string name = std::get<1>(info.param).mode;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

}  // namespace e2e
