// Time-stamped signatures from the native Linux host through real pipes, with the test NSS
// database (nss_database.sh): timestamp_e2e_test.cpp's cases for this host, and what only it
// has: a request for a time-stamp with no server in its configuration files is refused before
// any key is touched.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "host_kinds.h"
#include "protocol/base64.h"
#include "timestamp_e2e.h"

namespace {

namespace fs = std::filesystem;
using signed_pdf_checks::read_file;

class NssTimestampE2e : public e2e::HostFixture {
 protected:
  void SetUp() override { start(e2e::kNssHost); }

  e2e::NssHost& nss() { return static_cast<e2e::NssHost&>(*host_); }
};

TEST_F(NssTimestampE2e, NoServerConfiguredIsRefusedBeforeTheTokenAsksForItsPin) {
  const std::string refused = e2e::error_response(
      "BAD_REQUEST",
      "carimbo do tempo pedido, mas nenhum servidor de carimbo do tempo está configurado neste computador",
      "t");
  const std::string request = R"({"id":"t","action":"signPdf","pdf_base64":")" +
                              veltrano::base64_encode(read_file(VELTRANO_SAMPLE_PDF)) +
                              R"(","thumbprint":")" + thumbprint_of("token_signer") +
                              R"(","timestamp":true})";
  // No file; a file without the member; a value that is no http(s) address.
  const std::vector<std::string> configurations{"", R"({"other": 1})",
                                                R"({"timestamp_url": "ftp://tsa.example"})",
                                                R"({"timestamp_url": 17})", "not json"};
  for (const std::string& configuration : configurations) {
    SCOPED_TRACE(configuration);
    const fs::path file = nss().config_home() / "veltrano-webpki-host/config.json";
    fs::remove(file);
    if (!configuration.empty()) std::ofstream(file) << configuration;
    EXPECT_EQ(ask(request), refused);
    EXPECT_EQ(nss().pinentry_log().find("GETPIN"), std::string::npos) << "the key was used";
  }
}

}  // namespace

namespace e2e {
VELTRANO_INSTANTIATE_TIMESTAMP_E2E(Nss, kNssHost);
}  // namespace e2e
