/*
 * Runs handle_list_certificates over certificates placed in a fake Windows store and compares the
 * complete JSON text. The helper `answer` goes the whole way, from the Windows source through the
 * handler to the success response and the JSON writer, so key order, escaping and date format are
 * all pinned. The fake stays with the caller, which can then check that every handle was released.
 */
#include "host/list_certificates_handler.h"

#include <gtest/gtest.h>

#include <string>

#include "certsource/windows/windows_certificate_source.h"
#include "fake_platform.h"
#include "protocol/json_writer.h"
#include "protocol/response.h"

namespace veltrano {
namespace {

// The CryptoAPI store locations, which tell the fake whose store a certificate is in.
constexpr std::uint32_t kCurrentUser = 0x00010000;
constexpr std::uint32_t kLocalMachine = 0x00020000;

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::string answer(fake::FakePlatform& fake, const Request& request) {
  platform::Platform platform = fake.platform();
  certsource::WindowsCertificateSource certificates(platform);
  Result<json::Value> result = handle_list_certificates(request, certificates);
  EXPECT_TRUE(result.has_value());
  return json::write_json(success_response(request.id, std::move(*result)));
}

TEST(ListCertificatesHandler, NoSigningCertificatesGiveAnEmptyArray) {
  fake::FakePlatform fake;
  // With nothing to list, the answer is still a success and the array is present but empty.
  EXPECT_EQ(answer(fake, {"7", "listCertificates", {}, {}}), R"({"certificates":[],"id":"7","ok":true})");
}

TEST(ListCertificatesHandler, RecordsInListOrderWithSortedKeysAndEscapedNames) {
  fake::FakePlatform fake;
  fake::FakeCertificate first;
  first.sha256_property = Bytes(32, 0x0A);
  first.subject_name = u"Jos\u00e9 \"Z\u00e9\" C:\\dados";
  first.issuer_name = u"AC Teste";
  first.key_usage = 0xC0;
  // CryptoAPI keeps serial numbers with the lowest byte first, so 80 00 is printed as "0080",
  // leading zeros kept.
  first.serial = {0x80, 0x00};
  first.not_before = 133536816000000000ULL;  // 2024-02-29T12:00:00Z
  // The half second is dropped, not rounded: the answer says 09:03:00Z.
  first.not_after = 135854821805000000ULL;   // 2031-07-05T09:03:00.5Z
  fake.certificates.add_certificate(kCurrentUser, first);
  fake::FakeCertificate second;
  second.sha256_property = Bytes(32, 0x01);
  second.subject_name = u"Servidor";
  second.issuer_name = u"";
  second.serial = {0x00};
  // Zero is a real FILETIME, the start of 1601, and is printed as such; it does not mean a missing
  // date.
  second.not_before = 0;
  second.not_after = 0x24C85A5ED1C04000ULL;  // beyond 9999: empty
  fake.certificates.add_certificate(kLocalMachine, second);

  // Members other than the action are of no concern here.
  const std::string text = answer(fake, {"x", "listCertificates", "JVBERi0xLjQK", "ab"});

  EXPECT_EQ(text,
            "{\"certificates\":["
            "{\"issuer_cn\":\"AC "
            "Teste\",\"not_after\":\"2031-07-05T09:03:00Z\",\"not_before\":\"2024-02-29T12:00:00Z\","
            "\"serial_number\":\"0080\",\"subject_cn\":\"Jos\xC3\xA9 \\\"Z\xC3\xA9\\\" C:\\\\dados\","
            "\"thumbprint\":\"" +
                repeat("0a", 32) +
                "\"},"
                "{\"issuer_cn\":\"\",\"not_after\":\"\",\"not_before\":\"1601-01-01T00:00:00Z\",\"serial_"
                "number\":\"00\","
                "\"subject_cn\":\"Servidor\",\"thumbprint\":\"" +
                repeat("01", 32) +
                "\"}"
                "],\"id\":\"x\",\"ok\":true}");
  // Listing must close the stores and free the certificates it went through, in both locations.
  EXPECT_EQ(fake.ledger.unreleased(), std::vector<std::string>{});
}

}  // namespace
}  // namespace veltrano
