/*
 * Reads thumbprint, names and serial number from fake certificate contexts and compares them with
 * fixed texts. The thumbprint comes from the stored hash property or, failing that, from hashing
 * the encoding. Names are asked for twice, first for the length and then for the characters, and
 * are converted from UTF-16 to UTF-8. Two tests also compare the exact platform calls, which shows
 * when the second call is left out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "certsource/windows/certificate_fields.h"
#include "fake_platform.h"

namespace {

using veltrano::Bytes;
using veltrano::certsource::certificate_serial_text;
using veltrano::certsource::certificate_simple_name;
using veltrano::certsource::certificate_thumbprint;
using veltrano::certsource::lower_hex;
using veltrano::certsource::NameOf;

constexpr std::uint32_t kCurrentUser = 0x00010000;

class CertificateSummaryTest : public ::testing::Test {
 protected:
  platform::CertHandle add(fake::FakeCertificate certificate) {
    fake.certificates.add_store(kCurrentUser);
    const platform::CertHandle cert = fake.certificates.add_certificate(kCurrentUser, std::move(certificate));
    // Hold a reference as an enumeration would, so every read is on a live context.
    fake.ledger.acquired("cert", static_cast<std::uint64_t>(cert));
    return cert;
  }

  // Has to be declared before platform, whose initialiser uses it: members are initialised in the
  // order of their declaration.
  fake::FakePlatform fake;
  platform::Platform platform = fake.platform();
};

TEST(LowerHex, TwoLowerCaseDigitsPerByte) {
  EXPECT_EQ(lower_hex(Bytes{}), "");
  // A byte below 0x10 keeps its leading zero, so 0x0a gives "0a" and the text has two digits for
  // each byte.
  EXPECT_EQ(lower_hex(Bytes{0x00, 0x0a, 0xf0, 0xff, 0x12}), "000af0ff12");
}

TEST_F(CertificateSummaryTest, ThumbprintFromTheHashProperty) {
  fake::FakeCertificate certificate;
  certificate.sha256_property = Bytes(32, 0xAB);
  // A first byte unlike the others shows that the hash is written in its stored order, whereas the
  // serial number is reversed.
  certificate.sha256_property->front() = 0x01;
  const platform::CertHandle cert = add(certificate);

  std::string expected = "01";
  for (int i = 0; i < 31; ++i) expected += "ab";
  EXPECT_EQ(certificate_thumbprint(platform, cert), expected);
  // The first call asks for the size and the second fetches the 32 bytes.
  EXPECT_EQ(fake.ledger.calls(),
            (std::vector<std::string>{"CertGetCertificateContextProperty(0x1001, 107, null)",
                                      "CertGetCertificateContextProperty(0x1001, 107, buffer, 32)"}));
}

TEST_F(CertificateSummaryTest, ThumbprintWithoutTheHashPropertyIsTheHashOfTheEncoding) {
  fake::FakeCertificate certificate;
  // The expected text is the published SHA-256 test value for these three bytes.
  certificate.encoded = Bytes{'a', 'b', 'c'};
  certificate.sha256_property.reset();
  const platform::CertHandle cert = add(certificate);

  EXPECT_EQ(certificate_thumbprint(platform, cert),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(CertificateSummaryTest, NoThumbprintWithoutPropertyOrEncoding) {
  fake::FakeCertificate certificate;
  // With nothing to hash the answer is nullopt and not the hash of zero bytes, which would be the
  // same for every such certificate.
  certificate.encoded.clear();
  const platform::CertHandle cert = add(certificate);
  EXPECT_EQ(certificate_thumbprint(platform, cert), std::nullopt);
}

TEST_F(CertificateSummaryTest, SimpleNames) {
  struct Case {
    std::u16string name;
    std::string text;
  };
  // A surrogate without its partner becomes U+FFFD, the bytes EF BF BD, and the characters around
  // it survive. A valid pair becomes one UTF-8 sequence of four bytes.
  const Case cases[] = {
      {u"", ""},  // only the terminator
      {u"Maria da Silva", "Maria da Silva"},
      {u"Jo\u00e3o \"o\" \\ Ltda", "Jo\xC3\xA3o \"o\" \\ Ltda"},
      {std::u16string(u"x") + char16_t(0xDC00) + u"y", "x\xEF\xBF\xBDy"},  // unpaired surrogate
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    fake::FakeCertificate certificate;
    certificate.subject_name = c.name;
    // Different from each subject in the table, so reading the wrong one of the two names would be
    // noticed.
    certificate.issuer_name = u"AC Raiz";
    const platform::CertHandle cert = add(certificate);
    EXPECT_EQ(certificate_simple_name(platform, cert, NameOf::subject), c.text);
    EXPECT_EQ(certificate_simple_name(platform, cert, NameOf::issuer), "AC Raiz");
  }
}

TEST_F(CertificateSummaryTest, SimpleNameCallsAskTheLengthThenFill) {
  fake::FakeCertificate certificate;
  certificate.issuer_name = u"AC";
  const platform::CertHandle cert = add(certificate);
  certificate_simple_name(platform, cert, NameOf::issuer);
  certificate_simple_name(platform, cert, NameOf::subject);
  // The length includes the terminator: "AC" needs 3 characters, and an empty name reports 1,
  // which leaves nothing to fetch. The third argument is 1 for the issuer and 0 for the subject.
  EXPECT_EQ(fake.ledger.calls(),
            (std::vector<std::string>{
                "CertGetNameStringW(0x1001, 4, 1, null, null, 0)",
                "CertGetNameStringW(0x1001, 4, 1, null, buffer, 3)",
                "CertGetNameStringW(0x1001, 4, 0, null, null, 0)",  // length 1: no second call
            }));
}

TEST_F(CertificateSummaryTest, SerialNumberMostSignificantByteFirst) {
  struct Case {
    Bytes stored;
    // Gives the serial a length but no data pointer. The text must then be empty and the pointer
    // must not be read.
    bool null_data;
    std::string text;
  };
  // Windows stores the serial with its least significant byte first, so 34 12 is read from the end
  // and gives "1234". Zero bytes are kept: 80 00 gives "0080".
  const Case cases[] = {
      {{0x34, 0x12}, false, "1234"},
      {{0x80, 0x00}, false, "0080"},  // the sign byte stays
      {{0x00}, false, "00"},
      {{}, false, ""},
      {{0x01}, true, ""},
  };
  for (const Case& c : cases) {
    fake::FakeCertificate certificate;
    certificate.serial = c.stored;
    certificate.serial_data_null = c.null_data;
    EXPECT_EQ(certificate_serial_text(platform, add(certificate)), c.text);
  }
  fake::FakeCertificate without_info;
  without_info.has_cert_info = false;
  EXPECT_EQ(certificate_serial_text(platform, add(without_info)), "");
}

}  // namespace
