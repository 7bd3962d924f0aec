// A PDFBox and BouncyCastle server signer against the native host with the test NSS database
// (nss_database.sh): it takes the certificate and chain from getCertificate and the signature
// over BouncyCastle's signed attributes from signCmsAttributes, one host process each; a soft
// key of the database, and the token's key after its PIN asked through the scripted pinentry.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "scratch_directory.h"
#include "server_signer.h"
#include "signed_pdf_checks.h"
#include "test_certificates.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDir = VELTRANO_NSS_E2E_DIR;
const fs::path kCertificates = kDir / "certificates";

struct SignerCase {
  const char* certificate;
  bool asks_pin;
};

void PrintTo(const SignerCase& c, std::ostream* os) { *os << c.certificate; }

class ServerSignerNss : public testing::TestWithParam<SignerCase> {
 protected:
  scratch::ScratchDirectory scratch_{"veltrano-server-signer-nss"};
};

TEST_P(ServerSignerNss, SignsWhatPdfsigQpdfAndOpensslAccept) {
  ASSERT_TRUE(fs::exists(kDir / "ready"))
      << "no prepared NSS database in " << kDir << ": run the tests through ctest (fixture veltrano_nss)";
  const SignerCase& param = GetParam();
  const fs::path certificate = kCertificates / (std::string(param.certificate) + ".der");
  const fs::path pinentry_log = scratch_ / "pinentry.log";
  const fs::path runtime_dir = scratch_ / "runtime";  // the hosts' token lock files
  fs::create_directory(runtime_dir);
  fs::permissions(runtime_dir, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path signed_pdf = scratch_ / "signed-by-server.pdf";

  server_signer::sign({VELTRANO_NATIVE_HOST}, test_certificates::facts_of(certificate).thumbprint,
                      VELTRANO_SAMPLE_PDF, signed_pdf,
                      {{"HOME", (kDir / "home").string()},
                       {"SOFTHSM2_CONF", (kDir / "softhsm2.conf").string()},
                       {"PATH", (kDir / "bin").string() + ":/usr/bin:/bin"},
                       {"PINENTRY_LOG", pinentry_log.string()},
                       {"PINENTRY_PIN", "1234"},
                       {"XDG_RUNTIME_DIR", runtime_dir.string()}},
                      scratch_ / "java");

  // The chain is the database's: the root alone verifies even chained_signer's signature, whose
  // issuer is an issuing CA below the root.
  server_signer::expect_valid_signature(VELTRANO_SAMPLE_PDF, signed_pdf, certificate,
                                        kCertificates / "ca.pem", scratch_ / "checks");
  const signed_pdf_checks::Bytes log = signed_pdf_checks::read_file(pinentry_log);
  EXPECT_EQ(std::string(log.begin(), log.end()).find("GETPIN") != std::string::npos, param.asks_pin)
      << std::string(log.begin(), log.end());
}

INSTANTIATE_TEST_SUITE_P(Keys, ServerSignerNss,
                         testing::Values(SignerCase{"chained_signer", false},
                                         SignerCase{"token_signer", true}),
                         [](const auto& info) { return std::string(info.param.certificate); });

}  // namespace
