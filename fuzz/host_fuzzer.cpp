// The whole request cycle on an arbitrary frame body: framing, JSON, request decoding, dispatch
// and both handlers. The scripted platform holds one signing certificate (thumbprint "5a" x 32)
// with a CNG key, so that signPdf requests reach the PDF reader, the writer and the CMS code.
// Every input must get exactly one well-framed response and leave no handle unreleased.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "certsource/windows/windows_certificate_source.h"
#include "fake_platform.h"
#include "fuzz_check.h"
#include "host/host.h"

namespace {

constexpr std::uint32_t kCurrentUser = 0x00010000;
constexpr platform::KeyHandle kCngKey = 0xC0FFEE;
constexpr std::uint32_t kNcryptKeySpec = 0xFFFFFFFF;

const veltrano::Bytes& test_certificate_der() {
  static const veltrano::Bytes der = [] {
    std::ifstream file(VELTRANO_FUZZ_CERTIFICATE, std::ios::binary);
    veltrano::Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    FUZZ_CHECK(!bytes.empty());
    return bytes;
  }();
  return der;
}

void add_signing_certificate(fake::FakePlatform& fake) {
  fake::FakeCertificate certificate;
  certificate.encoded = test_certificate_der();
  certificate.sha256_property = veltrano::Bytes(32, 0x5A);
  certificate.subject_name = u"Fulano de Tal";
  certificate.issuer_name = u"AC Teste";
  certificate.serial = {0x34, 0x12, 0x00};
  certificate.key_usage = 0x80;
  certificate.private_key = platform::AcquiredKey{kCngKey, kNcryptKeySpec, true};
  fake.clock.now = 133855572300000000ULL;  // 2025-03-04T10:20:30Z
  fake.clock.step = 2'500'000;
  fake.certificates.add_certificate(kCurrentUser, certificate);
}

std::vector<std::uint8_t> frame(const std::uint8_t* body, std::size_t size) {
  std::vector<std::uint8_t> bytes(4 + size);
  const auto length = static_cast<std::uint32_t>(size);
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
  std::copy(body, body + size, bytes.begin() + 4);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fake::FakePlatform fake;
  add_signing_certificate(fake);
  fake.console.set_stdin(frame(data, size));
  platform::Platform platform = fake.platform();

  veltrano::certsource::WindowsCertificateSource certificates(platform);
  FUZZ_CHECK(veltrano::run_host(platform, certificates) == 0);

  const std::vector<std::uint8_t>& out = fake.console.stdout_bytes;
  FUZZ_CHECK(out.size() > 4);
  const std::uint32_t length = static_cast<std::uint32_t>(out[0]) | static_cast<std::uint32_t>(out[1]) << 8 |
                               static_cast<std::uint32_t>(out[2]) << 16 |
                               static_cast<std::uint32_t>(out[3]) << 24;
  FUZZ_CHECK(length == out.size() - 4);
  FUZZ_CHECK(out[4] == '{' && out.back() == '}');
  FUZZ_CHECK(fake.ledger.unreleased().empty());
  FUZZ_CHECK(fake.ledger.faults().empty());
  return 0;
}
