// The whole signPdf path with the fake key signing through the software test key; the result
// is checked by pdfsig and openssl, which exist only natively.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "main/base64.h"
#include "main/sign_pdf_handler.h"
#include "openssl_signer.h"
#include "sign_pdf_fixture.h"

namespace veltrano {
namespace {

using namespace sign_pdf_test;

struct CommandResult {
  int status = -1;
  std::string output;
};

CommandResult run(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, count);
  result.status = ::pclose(pipe);
  return result;
}

void write_file(const std::filesystem::path& path, ByteView bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The signed ranges and the CMS DER that the placeholder holds between them.
struct Embedded {
  Bytes signed_ranges;
  Bytes cms;
};

std::optional<Embedded> embedded_signature(const Bytes& pdf) {
  const std::string text(pdf.begin(), pdf.end());
  const std::size_t at = text.rfind("/ByteRange");
  if (at == std::string::npos) return std::nullopt;
  unsigned long long r[4] = {};
  if (std::sscanf(text.c_str() + at, "/ByteRange [%llu %llu %llu %llu]", &r[0], &r[1], &r[2], &r[3]) != 4 &&
      std::sscanf(text.c_str() + at, "/ByteRange[%llu %llu %llu %llu]", &r[0], &r[1], &r[2], &r[3]) != 4) {
    return std::nullopt;
  }
  if (r[0] != 0 || r[1] + 2 > r[2] || r[2] + r[3] != pdf.size()) return std::nullopt;
  Embedded embedded;
  embedded.signed_ranges.assign(pdf.begin(), pdf.begin() + static_cast<std::ptrdiff_t>(r[1]));
  embedded.signed_ranges.insert(embedded.signed_ranges.end(), pdf.begin() + static_cast<std::ptrdiff_t>(r[2]),
                                pdf.end());
  // "<" hex digits, zero padding, ">"; the DER's own length says where it ends.
  const std::string hex = text.substr(r[1] + 1, r[2] - r[1] - 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    embedded.cms.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  if (embedded.cms.size() < 4 || embedded.cms[0] != 0x30 || embedded.cms[1] != 0x82) return std::nullopt;
  embedded.cms.resize(4 + (std::size_t{embedded.cms[2]} << 8 | embedded.cms[3]));
  return embedded;
}

class SignPdfWithOpensslTest : public ::testing::TestWithParam<platform::AcquiredKey> {};

TEST_P(SignPdfWithOpensslTest, PdfsigAndOpensslAcceptTheSignature) {
  fake::FakePlatform fake;
  const platform::AcquiredKey key = GetParam();
  add_signing_certificate(fake, key);
  fake.keys.keys[key.handle].sign = [](std::span<const std::uint8_t> hash) {
    EXPECT_EQ(hash.size(), 32u);
    return openssl_signer::rsa_sign_sha256_digest(std::span<const std::uint8_t, 32>(hash.data(), 32));
  };
  const Bytes document = test_document();
  platform::Platform platform = fake.platform();

  Result<json::Value> result =
      handle_sign_pdf(Request{"1", "signPdf", base64_encode(document), thumbprint_text()}, platform);

  ASSERT_TRUE(result.has_value()) << result.error().message;
  const auto signed_pdf = base64_decode(result->as_object().at("signed_pdf_base64").as_string());
  ASSERT_TRUE(signed_pdf.has_value());

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("veltrano_sign_pdf_" + std::to_string(::getpid()) + "_" + std::to_string(key.handle));
  std::filesystem::create_directories(dir);
  write_file(dir / "signed.pdf", *signed_pdf);

  const CommandResult pdfsig = run("pdfsig '" + (dir / "signed.pdf").string() + "'");
  EXPECT_NE(pdfsig.output.find("Signature is Valid"), std::string::npos) << pdfsig.output;

  const std::optional<Embedded> embedded = embedded_signature(*signed_pdf);
  ASSERT_TRUE(embedded.has_value());
  write_file(dir / "content.bin", embedded->signed_ranges);
  write_file(dir / "signature.der", embedded->cms);
  const CommandResult cms =
      run("openssl cms -verify -binary -inform DER -in '" + (dir / "signature.der").string() +
          "' -content '" + (dir / "content.bin").string() + "' -noverify -out /dev/null");
  EXPECT_EQ(cms.status, 0) << cms.output;
  EXPECT_NE(cms.output.find("Verification successful"), std::string::npos) << cms.output;

  EXPECT_EQ(fake.ledger.unreleased(), std::vector<std::string>{});
  EXPECT_EQ(fake.ledger.faults(), std::vector<std::string>{});
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(KeyKinds, SignPdfWithOpensslTest,
                         ::testing::Values(platform::AcquiredKey{kCngKey, 0xFFFFFFFF, true},
                                           platform::AcquiredKey{kCapiProvider, 2, true}));

}  // namespace
}  // namespace veltrano
