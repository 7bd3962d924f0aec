// The Windows host under Wine with real certificates and keys in the prefix's "MY" store: it
// lists the signing certificates and signs a PDF through Wine's key providers, and pdfsig and
// openssl accept the result. One key sits in the Enhanced RSA and AES provider, which signs
// directly; another in the Enhanced v1.0 provider, which cannot hash SHA-256, so the host's
// fallback signs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_process.h"
#include "main/base64.h"
#include "platform/sha256.h"
#include "signed_pdf_checks.h"

namespace {

namespace fs = std::filesystem;
using signed_pdf_checks::Bytes;
using signed_pdf_checks::read_file;
using signed_pdf_checks::run_command;

std::string lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

// The member's string value in a response (no escapes occur in the members read here).
std::string member(const std::string& json, const std::string& key) {
  const std::string marker = "\"" + key + "\":\"";
  const std::size_t at = json.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t start = at + marker.size();
  return json.substr(start, json.find('"', start) - start);
}

class WineSigningE2e : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string host = VELTRANO_WINDOWS_HOST;
    const std::string import_tool = VELTRANO_WINDOWS_IMPORT_TOOL;
    if (host.empty() || !fs::exists(host) || import_tool.empty() || !fs::exists(import_tool)) return;

    // A prefix of its own, so that the certificates imported here are seen by no other test.
    std::string prefix = (fs::temp_directory_path() / "veltrano-wine-signing.XXXXXX").string();
    if (::mkdtemp(prefix.data()) == nullptr) return;
    prefix_ = prefix;
    ::setenv("WINEPREFIX", prefix_.c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    if (run_command("wineboot -i").status != 0) return;

    certificates_ = prefix_ / "certificates";
    if (run_command(std::string("bash '") + VELTRANO_MAKE_TEST_CERTIFICATES + "' '" + certificates_.string() + "'")
            .status != 0) {
      return;
    }
    // name, provider type
    for (const auto& [name, type] : {std::pair{"signer", "24"}, {"fallback_signer", "1"}, {"encipher_only", "24"}}) {
      const std::string dir = certificates_.string();
      const auto imported = run_command("wine '" + import_tool + "' '" + dir + "/" + name + ".der' '" + dir + "/" +
                                        name + ".msblob' veltrano-e2e-" + name + " " + type);
      if (imported.status != 0) {
        setup_error_ = "import of " + std::string(name) + " failed: " + imported.output;
        return;
      }
    }
    host_ = host;
  }

  static void TearDownTestSuite() {
    if (prefix_.empty()) return;
    run_command("wineserver -k");
    fs::remove_all(prefix_);
  }

  void SetUp() override {
    if (host_.empty()) {
      if (!setup_error_.empty()) FAIL() << setup_error_;
      GTEST_SKIP() << "no Windows host or import tool given, or no Wine prefix could be made";
    }
  }

  static std::string thumbprint_of(const std::string& name) {
    return lower_hex(platform::Sha256::digest(read_file(certificates_ / (name + ".der"))));
  }

  // One request to the host under Wine; the response body.
  static std::string ask(const std::string& request) {
    const auto run =
        veltrano::tools::run_host_process({VELTRANO_WINE_RUN, host_}, veltrano::tools::frame_message(request));
    EXPECT_TRUE(run.has_value()) << (run ? "" : run.error());
    if (!run) return {};
    EXPECT_EQ(run->exit_status, 0);
    const auto body = veltrano::tools::unframe_message(run->output);
    EXPECT_TRUE(body.has_value()) << "no response frame";
    return body.value_or("");
  }

  static std::string sign_request(const Bytes& document, const std::string& thumbprint) {
    return R"({"id":"s","action":"signPdf","pdf_base64":")" + veltrano::base64_encode(document) +
           R"(","thumbprint":")" + thumbprint + R"("})";
  }

  static inline fs::path prefix_;
  static inline fs::path certificates_;
  static inline std::string host_;
  static inline std::string setup_error_;
};

TEST_F(WineSigningE2e, ListsTheSigningCertificatesOfTheStore) {
  const std::string response = ask(R"({"id":"l","action":"listCertificates"})");

  EXPECT_NE(response.find("\"thumbprint\":\"" + thumbprint_of("signer") + "\""), std::string::npos) << response;
  EXPECT_NE(response.find("\"thumbprint\":\"" + thumbprint_of("fallback_signer") + "\""), std::string::npos)
      << response;
  EXPECT_NE(response.find(R"("subject_cn":"Assinante de Teste")"), std::string::npos) << response;
  EXPECT_NE(response.find(R"("issuer_cn":"Veltrano Test CA")"), std::string::npos) << response;
  // keyEncipherment alone is no signing certificate.
  EXPECT_EQ(response.find(thumbprint_of("encipher_only")), std::string::npos) << response;
  EXPECT_NE(response.find(R"("id":"l","ok":true)"), std::string::npos) << response;
}

class WineSigningWithKey : public WineSigningE2e, public testing::WithParamInterface<const char*> {};

TEST_P(WineSigningWithKey, SignsAPdfThatPdfsigAndOpensslAccept) {
  const Bytes document = read_file(VELTRANO_SAMPLE_PDF);
  ASSERT_FALSE(document.empty());

  const std::string response = ask(sign_request(document, thumbprint_of(GetParam())));

  ASSERT_NE(response.find(R"("ok":true)"), std::string::npos) << response.substr(0, 400);
  EXPECT_EQ(member(response, "hash_algorithm"), "SHA-256");
  EXPECT_EQ(member(response, "issuer_cn"), "Veltrano Test CA");
  EXPECT_FALSE(member(response, "signing_time").empty());
  const auto signed_pdf = veltrano::base64_decode(member(response, "signed_pdf_base64"));
  ASSERT_TRUE(signed_pdf.has_value()) << signed_pdf.error();
  ASSERT_GT(signed_pdf->size(), document.size());
  EXPECT_TRUE(std::equal(document.begin(), document.end(), signed_pdf->begin()));

  const auto verdict = signed_pdf_checks::verify_signed_pdf(*signed_pdf, prefix_ / (std::string("out-") + GetParam()));
  EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
  EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
  const auto qpdf = run_command("qpdf --check '" + (prefix_ / (std::string("out-") + GetParam()) / "signed.pdf").string() + "'");
  EXPECT_EQ(qpdf.status, 0) << qpdf.output;
}

INSTANTIATE_TEST_SUITE_P(Providers, WineSigningWithKey, testing::Values("signer", "fallback_signer"));

TEST_F(WineSigningE2e, FindsTheCertificateByAnUpperCaseThumbprintButNotWithSeparators) {
  const Bytes document = read_file(VELTRANO_SAMPLE_PDF);
  std::string upper = thumbprint_of("signer");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(ask(sign_request(document, upper)).find(R"("ok":true)"), std::string::npos);

  std::string with_colons;
  for (std::size_t i = 0; i < upper.size(); i += 2) with_colons += (i ? ":" : "") + upper.substr(i, 2);
  EXPECT_EQ(ask(sign_request(document, with_colons)),
            "{\"error\":\"NO_CERTIFICATE\",\"id\":\"s\",\"message\":\"certificado n\xC3\xA3o encontrado no "
            "reposit\xC3\xB3rio\",\"ok\":false}");
}

}  // namespace
