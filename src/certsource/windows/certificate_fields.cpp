/*
 * Reads a certificate's thumbprint, names and serial number through the platform port and returns
 * them as UTF-8 or lower-case hex text. The thumbprint and the names use the Windows habit of
 * calling twice, first for the size and then for the data. An absent value comes back as nullopt
 * or an empty string, not as an error.
 */
#include "certsource/windows/certificate_fields.h"

#include <algorithm>

#include "common/utf.h"
#include "platform/sha256.h"

namespace veltrano::certsource {
namespace {

constexpr std::uint32_t kCertSha256HashPropId = 107;
constexpr std::uint32_t kCertNameSimpleDisplayType = 4;
constexpr std::uint32_t kCertNameIssuerFlag = 1;

std::optional<std::string> sha256_hash_property(platform::Certificates& certificates,
                                                platform::CertHandle cert) {
  std::uint32_t size = 0;
  if (!certificates.cert_get_certificate_context_property(cert, kCertSha256HashPropId, nullptr, &size)) {
    return std::nullopt;
  }
  Bytes hash(size);
  if (!certificates.cert_get_certificate_context_property(cert, kCertSha256HashPropId, hash.data(), &size)) {
    return std::nullopt;
  }
  // The second call may report a smaller size, and the min keeps the view inside the buffer. A
  // 32-byte hash gives 64 hex digits.
  return lower_hex(ByteView(hash).first(std::min<std::size_t>(size, hash.size())));
}

}  // namespace

std::optional<std::string> certificate_thumbprint(platform::Platform& platform, platform::CertHandle cert) {
  if (std::optional<std::string> thumbprint = sha256_hash_property(platform.certificates, cert))
    return thumbprint;
  // Older Windows builds and Wine keep no SHA-256 hash property: hash the encoding ourselves.
  const ByteView encoded = platform.certificates.cert_encoded(cert);
  // Without this, a certificate with no readable encoding would get the hash of empty input as its
  // thumbprint.
  if (encoded.empty()) return std::nullopt;
  const platform::Sha256Digest digest = platform::Sha256::digest(encoded);
  return lower_hex(digest);
}

std::string certificate_simple_name(platform::Platform& platform, platform::CertHandle cert, NameOf which) {
  const std::uint32_t flags = which == NameOf::issuer ? kCertNameIssuerFlag : 0;
  // The lengths count UTF-16 code units including the terminating NUL.
  const std::uint32_t needed = platform.certificates.cert_get_name_string_w(cert, kCertNameSimpleDisplayType,
                                                                            flags, nullptr, nullptr, 0);
  // A count of 1 is the terminating NUL alone, so there is no name.
  if (needed <= 1) return {};
  std::u16string name(needed, u'\0');
  const std::uint32_t written = platform.certificates.cert_get_name_string_w(
      cert, kCertNameSimpleDisplayType, flags, nullptr, name.data(), needed);
  // For "Ana" both calls return 4 and the length is 3, which drops the NUL. A second call that
  // returns 0 yields an empty name, and testing for it keeps the subtraction from wrapping round.
  const std::size_t length = written == 0 ? 0 : written - 1;
  name.resize(std::min<std::size_t>(length, name.size()));
  return utf16_to_utf8(name);
}

std::string certificate_serial_text(platform::Platform& platform, platform::CertHandle cert) {
  const std::optional<platform::CertInfo> info = platform.certificates.cert_info(cert);
  if (!info || info->serial_size == 0 || info->serial_data == nullptr) return {};
  // CERT_INFO keeps the serial number least significant byte first.
  Bytes serial(info->serial_data, info->serial_data + info->serial_size);
  // Reverses the copy, not the context's own bytes: 01 A2 00 becomes "00a201".
  std::reverse(serial.begin(), serial.end());
  return lower_hex(serial);
}

}  // namespace veltrano::certsource
