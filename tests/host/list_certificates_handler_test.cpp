/*
 * Calls handle_list_certificates on certificates placed in the fake's stores and checks the JSON
 * text that comes out. The `answer` helper wraps a successful result in the response envelope, so
 * key order, escaping and the echoed id are checked along with the records. The ICP-Brasil tests
 * load DER files from a directory fixed at build time and give each certificate its own thumbprint
 * to recognise it by. Certificates have to be added before the call, because each call lists what
 * the fake holds at that moment.
 */
#include "host/list_certificates_handler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "certsource/windows/windows_certificate_source.h"
#include "fake_platform.h"
#include "protocol/json_writer.h"
#include "protocol/response.h"

namespace veltrano {
namespace {

// Store locations given to add_certificate; the tests list one certificate from each to check that
// both are searched.
constexpr std::uint32_t kCurrentUser = 0x00010000;
constexpr std::uint32_t kLocalMachine = 0x00020000;

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// For requests expected to succeed; a refused one calls the handler directly. The source is
// destroyed on return, so a caller that then reads the ledger sees what was left unreleased after
// its end.
std::string answer(fake::FakePlatform& fake, const Request& request) {
  platform::Platform platform = fake.platform();
  certsource::WindowsCertificateSource certificates(platform);
  Result<json::Value> result = handle_list_certificates(request, platform, certificates);
  EXPECT_TRUE(result.has_value());
  return json::write_json(success_response(request.id, std::move(*result)));
}

TEST(ListCertificatesHandler, NoSigningCertificatesGiveAnEmptyArray) {
  fake::FakePlatform fake;
  EXPECT_EQ(answer(fake, {"7", "listCertificates", {}, {}}), R"({"certificates":[],"id":"7","ok":true})");
}

TEST(ListCertificatesHandler, RecordsInListOrderWithSortedKeysAndEscapedNames) {
  fake::FakePlatform fake;
  fake::FakeCertificate first;
  // Thirty-two bytes of 0x0A come out as "0a" 32 times: 64 lowercase hexadecimal digits.
  first.sha256_property = Bytes(32, 0x0A);
  // Covers both kinds of character in JSON: quotes and backslashes must be escaped, while é is
  // written as its two UTF-8 bytes.
  first.subject_name = u"Jos\u00e9 \"Z\u00e9\" C:\\dados";
  first.issuer_name = u"AC Teste";
  first.key_usage = 0xC0;
  // Serial bytes are held least significant first and printed the other way round, so {0x80, 0x00}
  // becomes "0080", with the leading zero byte kept.
  first.serial = {0x80, 0x00};
  first.not_before = 133536816000000000ULL;  // 2024-02-29T12:00:00Z
  // The half second is dropped, not rounded: the answer reads 09:03:00Z.
  first.not_after = 135854821805000000ULL;   // 2031-07-05T09:03:00.5Z
  fake.certificates.add_certificate(kCurrentUser, first);
  fake::FakeCertificate second;
  second.sha256_property = Bytes(32, 0x01);
  second.subject_name = u"Servidor";
  second.issuer_name = u"";
  second.serial = {0x00};
  // Zero is a real date here, the start of the 1601 epoch, and not a missing one; only the date
  // past year 9999 below turns into an empty string.
  second.not_before = 0;
  second.not_after = 0x24C85A5ED1C04000ULL;  // beyond 9999: empty
  fake.certificates.add_certificate(kLocalMachine, second);

  // Members other than the action are of no concern here.
  const std::string text = answer(fake, {"x", "listCertificates", "JVBERi0xLjQK", "ab"});

  // The whole text is compared, so a new member or a change of order fails here. The current
  // user's certificate comes before the local machine's.
  EXPECT_EQ(text,
            "{\"certificates\":["
            "{\"icp_brasil\":null,\"issuer_cn\":\"AC "
            "Teste\",\"not_after\":\"2031-07-05T09:03:00Z\",\"not_before\":\"2024-02-29T12:00:00Z\","
            "\"serial_number\":\"0080\",\"subject_cn\":\"Jos\xC3\xA9 \\\"Z\xC3\xA9\\\" C:\\\\dados\","
            "\"thumbprint\":\"" +
                repeat("0a", 32) +
                "\"},"
                "{\"icp_brasil\":null,\"issuer_cn\":\"\",\"not_after\":\"\",\"not_before\":\"1601-01-01T00:"
                "00:00Z\",\"serial_"
                "number\":\"00\","
                "\"subject_cn\":\"Servidor\",\"thumbprint\":\"" +
                repeat("01", 32) +
                "\"}"
                "],\"id\":\"x\",\"ok\":true}");
  EXPECT_EQ(fake.ledger.unreleased(), std::vector<std::string>{});
}

// A file that can't be opened gives empty bytes and no error, so a test should check for emptiness
// before relying on the content. Binary mode keeps Windows from translating bytes that look like
// line ends.
Bytes icp_certificate(const std::string& name) {
  std::ifstream in(std::string(VELTRANO_ICP_BRASIL_CERTIFICATES_DIR) + "/" + name + ".der", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A signing certificate of the current user's store whose encoding is `der`.
void add_listed(fake::FakePlatform& fake, Bytes der, std::uint8_t thumbprint_byte, std::uint64_t not_after) {
  fake::FakeCertificate certificate;
  // The thumbprint is chosen freely and is not the hash of `der`, which lets a test find each
  // certificate in the answer by one repeated byte.
  certificate.sha256_property = Bytes(32, thumbprint_byte);
  certificate.subject_name = u"Titular";
  certificate.issuer_name = u"AC Teste ICP-Brasil";
  certificate.key_usage = 0xC0;
  certificate.encoded = std::move(der);
  certificate.not_before = 133'000'000'000'000'000ULL;  // 2022-06-18
  certificate.not_after = not_after;
  fake.certificates.add_certificate(kCurrentUser, certificate);
}

Request list_request(std::string filter = {}, bool include_personal_data = false) {
  Request request{"l", "listCertificates", {}, {}};
  // An empty `filter` leaves the member unset, so the default argument stands for a request
  // without any filter.
  if (!filter.empty()) request.filter = std::move(filter);
  request.include_personal_data = include_personal_data;
  return request;
}

constexpr std::uint64_t kYear2050 = 142'000'000'000'000'000ULL;  // 2050-12-24
constexpr std::uint64_t kYear2023 = 133'300'000'000'000'000ULL;  // 2023-05-31

TEST(ListCertificatesHandler, IcpBrasilMembersFromTheStoredEncodingPersonalDataOnlyWhenAsked) {
  fake::FakePlatform fake;
  const Bytes ecpf = icp_certificate("ecpf_a3_octet");
  ASSERT_FALSE(ecpf.empty());
  add_listed(fake, ecpf, 0x01, kYear2050);
  add_listed(fake, icp_certificate("not_icp"), 0x02, kYear2050);
  // Keys come out sorted, so the expected object is put together from pieces: birth_date goes
  // before this one, and the remaining personal members go after key_storage.
  const std::string common =
      R"("certificate_policy":"2.16.76.1.2.3.10","certificate_type":"A3","cnpj":null,"company_name":null,)"
      R"("cpf":"12345678909",)";
  const std::string after_cpf =
      R"("holder_kind":"person","key_storage":"hardware",)"
      R"("oab_number":null,"oab_uf":null,"responsible_cpf":null,"responsible_name":null)";
  const std::string personal =
      R"("nis":"12345678901",)"
      R"("oab_number":null,"oab_uf":null,"responsible_cpf":null,"responsible_name":null,"rg":"12345678",)"
      R"("rg_issuer":null,"rg_uf":null,"voter_city":"SAO PAULO","voter_id":"123456789012","voter_section":"4567",)"
      R"("voter_uf":"SP","voter_zone":"123")";

  const std::string plain = answer(fake, list_request());
  // The match runs from the opening of icp_brasil to the issuer_cn that follows it, so any extra
  // member in between, personal or not, would break it.
  EXPECT_NE(plain.find(R"({"icp_brasil":{)" + common + after_cpf + R"(},"issuer_cn")"), std::string::npos)
      << plain;
  EXPECT_NE(plain.find(R"({"icp_brasil":null,"issuer_cn")"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("birth_date"), std::string::npos) << plain;

  const std::string with_personal = answer(fake, list_request({}, true));
  EXPECT_NE(with_personal.find(R"({"icp_brasil":{"birth_date":"1980-03-15",)" + common +
                               R"("holder_kind":"person","key_storage":"hardware",)" + personal +
                               R"(},"issuer_cn")"),
            std::string::npos)
      << with_personal;
}

TEST(ListCertificatesHandler, FilterKeepsOnlyTheMatchingCertificates) {
  fake::FakePlatform fake;
  add_listed(fake, icp_certificate("ecpf_a3_octet"), 0x01, kYear2050);
  add_listed(fake, icp_certificate("ecnpj_a1"), 0x02, kYear2050);
  add_listed(fake, icp_certificate("oab_a3"), 0x03, kYear2023);  // expired
  // Names the certificates whose thumbprint occurs in the answer, in the fixed order of the list
  // below; the order of the records themselves is not checked.
  const auto thumbprints = [&](const std::string& filter) {
    const std::string text = answer(fake, list_request(filter));
    std::string found;
    for (const auto& [thumbprint, name] :
         {std::pair{repeat("01", 32), "ecpf"}, std::pair{repeat("02", 32), "ecnpj"},
          std::pair{repeat("03", 32), "oab"}})
      if (text.find(thumbprint) != std::string::npos) found += std::string(found.empty() ? "" : " ") + name;
    return found;
  };
  EXPECT_EQ(thumbprints(R"({"cpf":"12345678909"})"), "ecpf");
  // The root is the first eight digits of the CNPJ: 11222333 out of 11222333000181.
  EXPECT_EQ(thumbprints(R"({"cnpj_root":"11222333"})"), "ecnpj");
  // Without valid_now an expired certificate still matches, so the oab one is kept.
  EXPECT_EQ(thumbprints(R"({"certificate_types":["A3"]})"), "ecpf oab");
  EXPECT_EQ(thumbprints(R"({"valid_now":true})"), "ecpf ecnpj");  // the fake's clock reads 2024-01-19
  // Criteria are combined, and `cpf` means the holder's own: 11144477735 is the responsible
  // person's CPF in the e-CNPJ, which is valid now but still isn't listed.
  EXPECT_EQ(thumbprints(R"({"cpf":"11144477735","valid_now":true})"), "");
}

TEST(ListCertificatesHandler, ABadFilterIsRefusedBeforeAnyStoreIsOpened) {
  fake::FakePlatform fake;
  add_listed(fake, icp_certificate("ecpf_a3_octet"), 0x01, kYear2050);
  platform::Platform platform = fake.platform();
  certsource::WindowsCertificateSource certificates(platform);
  const Result<json::Value> result =
      handle_list_certificates(list_request(R"({"cpf":"123.456.789-09"})"), platform, certificates);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, kBadRequest);
  EXPECT_EQ(result.error().message,
            "filter.cpf deve ser um CPF de 11 dígitos, sem pontuação: recebido \"123.456.789-09\"");
  // A listable certificate is in the store, yet no call was recorded: the filter is parsed before
  // the source touches the platform.
  EXPECT_EQ(fake.ledger.calls(), std::vector<std::string>{});
}

}  // namespace
}  // namespace veltrano
