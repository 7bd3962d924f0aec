#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace certstore_test {

inline constexpr std::uint32_t kCurrentUser = 0x00010000;
inline constexpr std::uint32_t kLocalMachine = 0x00020000;

// A certificate that passes every listing test, its SHA-256 property made of `tag` bytes.
inline fake::FakeCertificate signing_certificate(std::uint8_t tag,
                                                 std::u16string subject = u"Fulano de Tal") {
  fake::FakeCertificate certificate;
  certificate.sha256_property = veltrano::Bytes(32, tag);
  certificate.encoded = veltrano::Bytes{0x30, 0x03, 0x02, 0x01, tag};
  certificate.subject_name = std::move(subject);
  certificate.issuer_name = u"AC Teste";
  certificate.key_usage = 0x80;
  certificate.serial = veltrano::Bytes{0x34, 0x12};
  certificate.not_before = 133536816000000000ULL;  // 2024-02-29T12:00:00Z
  certificate.not_after = 135854821805000000ULL;   // 2031-07-05T09:03:00.5Z
  return certificate;
}

// 64 hex digits of the thumbprint of signing_certificate(tag).
inline std::string thumbprint_of(std::uint8_t tag) {
  std::string text;
  for (int i = 0; i < 32; ++i) text += fake::hex_bytes(std::vector<std::uint8_t>{tag});
  return text;
}

// The text before '(' of each call.
inline std::vector<std::string> call_names(const std::vector<std::string>& calls) {
  std::vector<std::string> names;
  for (const std::string& call : calls) names.push_back(call.substr(0, call.find('(')));
  return names;
}

}  // namespace certstore_test
