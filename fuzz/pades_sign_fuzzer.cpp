// pades_sign on arbitrary bytes, with a stand-in for the CMS signer. A signed result must keep
// the input untouched at its start (an incremental update only appends) and carry the stand-in's
// bytes in hex where the signature goes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "pades/pades_sign.h"

namespace {

constexpr platform::FileTime kSigningTime = 133855572300000000ULL;  // 2025-03-04T10:20:30Z

// Not a CMS: bytes that depend on the digest, so that a wrong digest cannot go unnoticed by
// the hex search below.
veltrano::Bytes stand_in_cms(const veltrano::pades::DocumentDigest& digest) {
  veltrano::Bytes cms{0x30, 0x82, 0x01, 0x00};
  for (int round = 0; round < 8; ++round) cms.insert(cms.end(), digest.begin(), digest.end());
  return cms;
}

std::string lower_hex(const veltrano::Bytes& bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const veltrano::Bytes input(data, data + size);
  const veltrano::Bytes certificate{0x30, 0x03, 0x02, 0x01, 0x01};
  veltrano::Bytes signed_cms;
  const veltrano::pades::CmsSigner signer = [&](veltrano::ByteView certificate_der,
                                               const veltrano::pades::DocumentDigest& digest)
      -> veltrano::Result<veltrano::Bytes> {
    FUZZ_CHECK(std::equal(certificate_der.begin(), certificate_der.end(), certificate.begin(), certificate.end()));
    signed_cms = stand_in_cms(digest);
    return signed_cms;
  };

  const auto result = veltrano::pades::pades_sign(input, kSigningTime, certificate, signer);
  if (!result) {
    FUZZ_CHECK(!result.error().code.empty());
    // The read-back refuses only what the writer got wrong: never for a document it prepared.
    FUZZ_CHECK(!result.error().message.starts_with("verificação do documento assinado: "));
    return 0;
  }
  FUZZ_CHECK(!signed_cms.empty());
  FUZZ_CHECK(result->size() > input.size());
  FUZZ_CHECK(std::equal(input.begin(), input.end(), result->begin()));
  const std::string hex = lower_hex(signed_cms);
  FUZZ_CHECK(std::search(result->begin(), result->end(), hex.begin(), hex.end()) != result->end());
  return 0;
}
