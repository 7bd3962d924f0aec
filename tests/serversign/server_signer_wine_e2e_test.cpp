// A PDFBox and BouncyCastle server signer against the Windows host under Wine, with the test
// certificates in the prefix's stores (wine_prefix.sh): it takes the certificate and chain from
// getCertificate (the "CA" and "Root" stores) and the signature over BouncyCastle's signed
// attributes from signCmsAttributes, one host process each.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scratch_directory.h"
#include "server_signer.h"
#include "test_certificates.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDir = VELTRANO_WINE_E2E_DIR;
const fs::path kCertificates = kDir / "certificates";

TEST(ServerSignerWine, SignsWhatPdfsigQpdfAndOpensslAccept) {
  ASSERT_TRUE(fs::exists(kDir / "ready"))
      << "no prepared Wine prefix in " << kDir << ": run the tests through ctest (fixture veltrano_wine)";
  scratch::ScratchDirectory scratch{"veltrano-server-signer-wine"};
  const fs::path certificate = kCertificates / "chained_signer.der";
  const fs::path signed_pdf = scratch / "signed-by-server.pdf";

  server_signer::sign({VELTRANO_WINE_RUN, VELTRANO_WINDOWS_HOST},
                      test_certificates::facts_of(certificate).thumbprint, VELTRANO_SAMPLE_PDF, signed_pdf,
                      {{"WINEPREFIX", (kDir / "prefix").string()}}, scratch / "java");

  // chained_signer's issuer is an issuing CA below the root: the root alone verifies the
  // signature only when the CMS carries the chain that getCertificate gave.
  server_signer::expect_valid_signature(VELTRANO_SAMPLE_PDF, signed_pdf, certificate,
                                        kCertificates / "ca.pem", scratch / "checks");
}

}  // namespace
