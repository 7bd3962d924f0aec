// Time-stamped signatures from the Windows host under Wine, WinHTTP for real: TimestampUrl in
// the test prefix's registry (HKCU) names the test time-stamp authority (test_tsa.py) on
// loopback. The signed document passes pdfsig, qpdf --check and openssl cms -verify, and the
// token taken out of the CMS passes openssl ts -verify over the signature value against the
// test root; a server's failure is its SIGN_FAILED answer with no document. The value is the
// prefix's, so these tests take turns (RESOURCE_LOCK veltrano_wine_timestamp_url).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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

const fs::path kDir = VELTRANO_WINE_E2E_DIR;
const fs::path kCertificates = kDir / "certificates";

std::string sign_request(const Bytes& document, const std::string& thumbprint) {
  return R"({"id":"t","action":"signPdf","pdf_base64":")" + veltrano::base64_encode(document) +
         R"(","thumbprint":")" + thumbprint + R"(","timestamp":true})";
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

class WineTimestampE2e : public testing::Test {
 protected:
  void SetUp() override {
    const std::string host = VELTRANO_WINDOWS_HOST;
    if (host.empty() || !fs::exists(host)) GTEST_SKIP() << "no Windows host given (VELTRANO_WINDOWS_HOST)";
    if (std::string(VELTRANO_WINDOWS_IMPORT_TOOL).empty())
      GTEST_SKIP()
          << "no certificate import tool given (VELTRANO_WINDOWS_IMPORT_TOOL), so no test certificates";
    ASSERT_TRUE(fs::exists(kDir / "ready"))
        << "no prepared Wine prefix in " << kDir << ": run the tests through ctest (fixture veltrano_wine)";
    ::setenv("WINEPREFIX", (kDir / "prefix").c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("TZ", "UTC", 1);
    host_ = host;
  }

  void TearDown() override {
    // Through the prefix's launcher, on its screen like every other Wine process of the prefix.
    if (configured_)
      run_command("'" + std::string(VELTRANO_WINE_RUN) +
                  "' reg delete 'HKCU\\Software\\Veltrano\\Assinador' /v TimestampUrl /f");
  }

  // TimestampUrl under HKCU, as an installation with /TSA= writes it.
  void configure(const std::string& url) {
    const auto added = run_command("'" + std::string(VELTRANO_WINE_RUN) +
                                   "' reg add 'HKCU\\Software\\Veltrano\\Assinador' /v TimestampUrl /t REG_SZ /d '" +
                                   url + "' /f");
    ASSERT_EQ(added.status, 0) << added.output;
    configured_ = true;
  }

  std::string ask(const std::string& request) {
    const auto run = veltrano::tools::run_host_process({VELTRANO_WINE_RUN, host_},
                                                       veltrano::tools::frame_message(request));
    EXPECT_TRUE(run.has_value()) << (run ? "" : run.error());
    if (!run) return "";
    EXPECT_EQ(run->exit_status, 0);
    return veltrano::tools::unframe_message(run->output).value_or("");
  }

  std::string signer_thumbprint() const {
    return test_certificates::facts_of(kCertificates / "signer.der").thumbprint;
  }

  scratch::ScratchDirectory scratch_{"veltrano-wine-timestamp-e2e"};
  std::string host_;
  bool configured_ = false;
};

TEST_F(WineTimestampE2e, StampedSignatureThatPdfsigQpdfOpensslCmsAndOpensslTsAccept) {
  test_tsa::TestTsa tsa(kCertificates, scratch_ / "authority");
  ASSERT_EQ(tsa.failure(), "");
  configure(tsa.url("good"));
  const Bytes document = read_file(VELTRANO_SAMPLE_PDF);
  ASSERT_FALSE(document.empty());

  const std::string response = ask(sign_request(document, signer_thumbprint()));
  const std::optional<Bytes> pdf = signed_pdf_of(response);
  ASSERT_TRUE(pdf.has_value()) << response.substr(0, 400);
  EXPECT_EQ(test_tsa::answered_stamp_time_failure(response), "");
  EXPECT_EQ(test_tsa::stamped_pdf_failures(document, *pdf, kCertificates,
                                           read_file(kCertificates / "signer.der"), scratch_ / "signed"),
            "");

  // One query through WinHTTP, posted as application/timestamp-query (the authority answers
  // nothing else).
  EXPECT_EQ(tsa.queries().size(), 1u);
}

struct FailureCase {
  const char* mode;     // the authority's mode, or "closed-port"
  std::string message;  // the whole SIGN_FAILED message; a port in it is written as PORT
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.mode; }

class WineTimestampFailure : public WineTimestampE2e, public testing::WithParamInterface<FailureCase> {};

TEST_P(WineTimestampFailure, IsSignFailedWithItsCauseAndNoDocument) {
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
  const std::string closed_port = std::to_string(ntohs(address.sin_port));
  if (std::string(param.mode) == "closed-port") url = "http://127.0.0.1:" + closed_port + "/";
  // A server that would answer, named with a user and password.
  if (std::string(param.mode) == "credentials") url = "http://ana:segredo@" + tsa.url("good").substr(7);
  configure(url);

  std::string message = param.message;
  if (const std::size_t at = message.find("PORT"); at != std::string::npos)
    message.replace(at, 4, closed_port);
  const auto started = std::chrono::steady_clock::now();
  const std::string response = ask(sign_request(read_file(VELTRANO_SAMPLE_PDF), signer_thumbprint()));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(response, R"({"error":"SIGN_FAILED","id":"t","message":")" + message + R"(","ok":false})");
  // The authority answers 20 s late; WinHTTP's timeouts end the wait at 15 s (plus Wine's start).
  // Neither a redirect nor an address with a password brings the query to the authority.
  if (std::string(param.mode) == "redirect" || std::string(param.mode) == "credentials") {
    EXPECT_TRUE(tsa.queries().empty()) << "the query reached the authority";
  }
  if (std::string(param.mode) == "late") {
    EXPECT_LT(took, std::chrono::seconds(19)) << "the host waited for the answer";
  }
  ::close(bound);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, WineTimestampFailure,
    testing::Values(FailureCase{"http-error", "o servidor de carimbo do tempo respondeu HTTP 500"},
                    FailureCase{"huge", "o servidor de carimbo do tempo respondeu com mais de 64 KiB"},
                    // No redirect is followed, as on Linux.
                    FailureCase{"redirect", "o servidor de carimbo do tempo respondeu HTTP 307"},
                    FailureCase{"credentials",
                                "o endereço do servidor de carimbo do tempo não pode conter usuário e senha"},
                    FailureCase{"closed-port",
                                "o servidor de carimbo do tempo recusou a conexão ou não está acessível: "
                                "127.0.0.1:PORT"},
                    FailureCase{"late", "o servidor de carimbo do tempo não respondeu em 15 segundos"}),
    [](const auto& info) {
      std::string name = info.param.mode;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
