/*
 * Checks read_certificate_fields against certificates stored as DER files, and fits_signing
 * against the fields it returns. Each test loads its input through read_der and hands the bytes to
 * the reader; the table compares the whole summary and the key usage, while the later tests single
 * out names, listing rules and refused input. The expected values are written out here, so a
 * regenerated certificate file needs its row changed with it. The tests share no state and can run
 * in any order.
 */
#include "certsource/der_certificate_fields.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "sign/der_error.h"
#include "sign/signer_certificate.h"

namespace veltrano::certsource {
namespace {

// Paths are relative to the test data directory, so "../sign/..." reaches its sibling. A file that
// cannot be opened gives empty Bytes rather than an error, which callers have to tell apart from a
// refused certificate.
Bytes read_der(const std::string& path) {
  std::ifstream in(std::string(VELTRANO_TEST_DATA_DIR) + "/" + path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A `key_usage` of nullopt expects the reader to report none, which is not the same as a key usage
// of zero.
struct FieldsCase {
  const char* file;
  CertificateSummary summary;
  std::optional<std::uint8_t> key_usage;
};

// GoogleTest finds this by argument-dependent lookup and names a failing row by its file instead
// of dumping the struct's bytes.
void PrintTo(const FieldsCase& c, std::ostream* os) { *os << c.file; }

class DerCertificateFields : public testing::TestWithParam<FieldsCase> {};

// The texts are those the Windows certificate functions give for the same certificates.
TEST_P(DerCertificateFields, ReadsTheTextsOfTheListing) {
  const FieldsCase& param = GetParam();
  const Bytes der = read_der(param.file);
  ASSERT_FALSE(der.empty()) << param.file;

  const std::optional<CertificateFields> fields = read_certificate_fields(der);

  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->summary, param.summary);
  EXPECT_EQ(fields->key_usage, param.key_usage);
}

constexpr const char* kYear = "2026-12-16T01:36:22Z";
constexpr const char* kYearLater = "2027-12-16T01:36:22Z";

// A row gives the summary in member order: 64 hex digits, subject, issuer, serial, start and end
// of validity. The serial has two lower-case hex digits per octet, so a serial of ten is "0a".
// Names are expected in UTF-8, whatever string type the certificate uses.
INSTANTIATE_TEST_SUITE_P(
    Certificates, DerCertificateFields,
    testing::Values(
        FieldsCase{"../sign/certificates/v1_serial_1_octet.der",
                   {"285f6be9fbcd9af4fd08a95c6a5ea397a2f87578b9729d0c4b020b5def48f86e", "Version One",
                    "Version One", "01", kYear, kYearLater},
                   std::nullopt},
        // The common name wins over the organization and the country, wherever it stands.
        FieldsCase{"../sign/certificates/v3_serial_20_octets_printable.der",
                   {"c5d6775346e78931761525ec2548c5f801fb3f62f3d317ac317bce4215c7fb28", "Serial Vinte",
                    "Serial Vinte", "0102030405060708090a0b0c0d0e0f1011121314", kYear, kYearLater},
                   std::nullopt},
        // The DER sign byte is kept.
        FieldsCase{"../sign/certificates/v3_serial_leading_zero.der",
                   {"ec7f121081f785c11b42837b640500e2dc8106eeb7676cd30874c8d95aaad38e", "Serial com zero",
                    "Serial com zero", "008102030405060708090a0b0c0d0e0f1011121314", kYear, kYearLater},
                   std::nullopt},
        FieldsCase{"../sign/certificates/v3_bmp_names.der",
                   {"0795d2bf57585f1308fefc20f1f4db951ba1af47f3ce9b72d8ad09a0aa2488f5",
                    "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\xA2\xD0\xB5\xD1\x81\xD1\x82\xD0\xBE\xD0\xB2",
                    "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\xA2\xD0\xB5\xD1\x81\xD1\x82\xD0\xBE\xD0\xB2", "07",
                    kYear, kYearLater},
                   std::nullopt},
        // Beyond 2049 the validity is a GeneralizedTime.
        FieldsCase{"../sign/certificates/v3_generalized_time.der",
                   {"4a3533458513c2149ea8bd6973200b55586407e8bf9aa461cb2d6bd8a017b960", "Validade Longa",
                    "Validade Longa", "08", kYear, "2109-02-04T01:36:22Z"},
                   std::nullopt},
        FieldsCase{"../sign/certificates/v3_extensions.der",
                   {"7e1465f09f7d1031d17f21d110be9d148d97a86dea68fba7e3fd3cddb97fa7c2", "Com Extensoes",
                    "Com Extensoes", "09", kYear, kYearLater},
                   std::uint8_t{0xC0}},
        FieldsCase{"../sign/certificates/v3_multi_valued_rdn.der",
                   {"967392d870014f341177dfd1108172e0bdc564c4d777fe76121333524c17e724", "Alpha", "Alpha",
                    "0a", kYear, kYearLater},
                   std::nullopt},
        // UTCTime years 50 and 49 are 1950 and 2049.
        FieldsCase{"certificates/utc_time_1950_2049.der",
                   {"1d6fa7fd8632b4a3e933d933eaddb68eb7a383f682c73925770ff04c8d3a13ec", "Janela UTCTime",
                    "AC Janela", "0c", "1950-01-01T00:00:00Z", "2049-12-31T23:59:59Z"},
                   std::nullopt}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so directories and extension go:
      // "../sign/certificates/v3_extensions.der" becomes "v3_extensions". Names must also be
      // unique in the suite, so two rows cannot share a file name, even from different
      // directories.
      std::string name = info.param.file;
      name = name.substr(name.rfind('/') + 1);
      return name.substr(0, name.find('.'));
    });

// Without a common name: the unit, then the organization, then an e-mail attribute, then the
// alternative names' e-mail address, and else the first attribute of the name.
TEST(DerCertificateFieldsNames, FallBackInTheWindowsOrder) {
  const struct {
    const char* file;
    const char* subject;
    const char* issuer;
  } cases[] = {
      {"certificates/name_unit_over_organization.der", "Unidade", "Unidade"},
      {"certificates/name_email_attribute.der", "pessoa@veltrano.example", "pessoa@veltrano.example"},
      // The issuer has no alternative names of its own.
      {"certificates/name_alternative_email.der", "alt@veltrano.example", "BR"},
      {"certificates/name_first_attribute.der", "Lugar", "Lugar"},
  };
  for (const auto& c : cases) {
    const std::optional<CertificateFields> fields = read_certificate_fields(read_der(c.file));
    // Also catches a missing file, since empty input gives no fields.
    ASSERT_TRUE(fields.has_value()) << c.file;
    EXPECT_EQ(fields->summary.subject_cn, c.subject) << c.file;
    EXPECT_EQ(fields->summary.issuer_cn, c.issuer) << c.file;
  }
}

// The first certificate has key usage 0xC0, which includes the 0x80 accepted further down, so its
// equal names are what this case tests.
TEST(DerCertificateFieldsRules, TheListingRulesApply) {
  // Self-issued: subject and issuer names equal.
  EXPECT_FALSE(fits_signing(*read_certificate_fields(read_der("../sign/certificates/v3_extensions.der"))));
  // keyCertSign alone.
  const std::optional<CertificateFields> ca =
      read_certificate_fields(read_der("certificates/name_first_attribute.der"));
  ASSERT_TRUE(ca.has_value());
  // Key usage counts its bits from the top: keyCertSign is bit 5, and 0x80 >> 5 is 0x04.
  EXPECT_EQ(ca->key_usage, std::uint8_t{0x04});
  // This certificate has "Lugar" as both names, so the issuer is changed first; after that only
  // the key usage differs between the three checks.
  CertificateFields other_issuer = *ca;
  other_issuer.summary.issuer_cn = "Outra AC";
  EXPECT_FALSE(fits_signing(other_issuer));
  other_issuer.key_usage = std::uint8_t{0x80};
  EXPECT_TRUE(fits_signing(other_issuer));
  // A certificate without a key usage is not restricted by it.
  other_issuer.key_usage = std::nullopt;
  EXPECT_TRUE(fits_signing(other_issuer));
}

// The DER reader refuses UniversalString, so a certificate named with it cannot sign here; it is
// not listed either.
TEST(DerCertificateFieldsNames, UniversalStringNamesAreNotListed) {
  const Bytes der = read_der("certificates/universal_string_names.der");
  // Without this, a missing file would satisfy the last expectation for the wrong reason.
  ASSERT_FALSE(der.empty());
  const sign::DerResult<sign::SignerCertificate> parsed = sign::parse_signer_certificate(der);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(sign::der_error_text(parsed.error()), "unknown/unsupported ASN.1 DER tag: 0x1c at DER byte 38");
  EXPECT_FALSE(read_certificate_fields(der).has_value());
}

TEST(DerCertificateFieldsRules, WhatIsNotOneCertificateGivesNothing) {
  Bytes der = read_der("../sign/certificates/v3_extensions.der");
  // On an empty buffer, size() - 1 below would wrap round to the largest std::size_t.
  ASSERT_FALSE(der.empty());
  EXPECT_FALSE(read_certificate_fields(ByteView(der).first(der.size() - 1)).has_value());
  // The certificate is whole again here, followed by one stray byte: the input must end where the
  // certificate does.
  der.push_back(0);
  EXPECT_FALSE(read_certificate_fields(der).has_value());
  EXPECT_FALSE(read_certificate_fields(Bytes{}).has_value());
}

}  // namespace
}  // namespace veltrano::certsource
