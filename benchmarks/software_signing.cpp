#include "software_signing.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "openssl_signer.h"
#include "protocol/base64.h"

namespace veltrano::bench {

namespace {

constexpr std::uint32_t kCurrentUser = 0x00010000;  // CERT_SYSTEM_STORE_CURRENT_USER
constexpr platform::KeyHandle kCngKey = 0xC0FFEE;
constexpr std::uint8_t kThumbprintByte = 0x5A;
constexpr platform::FileTime kClock = 133855572300000000ULL;  // 2025-03-04T10:20:30Z
constexpr platform::FileTime kClockStep = 2'500'000;          // a quarter of a second per reading

}  // namespace

SoftwareSigning::SoftwareSigning(platform::Console& console) : console_(console) {
  const platform::AcquiredKey key{kCngKey, 0xFFFFFFFF, true};
  fake::FakeCertificate signer;
  signer.encoded = openssl_signer::signer_certificate_der();
  signer.sha256_property = Bytes(32, kThumbprintByte);
  signer.subject_name = u"Fulano de Tal";
  signer.issuer_name = u"AC Teste \u00c1";
  signer.serial = {0x34, 0x12, 0x00};
  signer.key_usage = 0x80;  // digitalSignature
  signer.private_key = key;
  fake_.clock.now = kClock;
  fake_.clock.step = kClockStep;
  certificate_ = fake_.certificates.add_certificate(kCurrentUser, signer);
  // The scripted key signs on every call, the size query included, where the real NCryptSignHash
  // only reports the size: the signature made for the size query is handed out once more, to
  // the call that follows it for the same hash, so that each signing costs one key operation.
  fake_.keys.keys[key.handle].sign =
      [pending_hash = Bytes(), pending_signature = Bytes()](std::span<const std::uint8_t> hash) mutable {
        if (hash.size() != 32) return Bytes{};
        if (!pending_hash.empty() &&
            std::equal(hash.begin(), hash.end(), pending_hash.begin(), pending_hash.end())) {
          pending_hash.clear();
          return std::move(pending_signature);
        }
        pending_hash.assign(hash.begin(), hash.end());
        pending_signature =
            openssl_signer::rsa_sign_sha256_digest(std::span<const std::uint8_t, 32>(hash.data(), 32));
        return pending_signature;
      };
}

std::string signer_thumbprint() {
  std::string text;
  for (int i = 0; i < 32; ++i) text += "5a";
  return text;
}

Bytes sign_pdf_frame(ByteView document, const std::string& thumbprint, bool update_only) {
  const std::string body = R"({"id":"bench","action":"signPdf","pdf_base64":")" + base64_encode(document) +
                           R"(","thumbprint":")" + thumbprint + "\"" +
                           (update_only ? R"(,"update_only":true})" : "}");
  const auto length = static_cast<std::uint32_t>(body.size());
  Bytes frame{static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
              static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
  frame.resize(4 + body.size());
  std::copy(body.begin(), body.end(), frame.begin() + 4);
  return frame;
}

}  // namespace veltrano::bench
