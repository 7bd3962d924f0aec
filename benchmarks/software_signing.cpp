#include "software_signing.h"

#include <algorithm>
#include <span>

#include "protocol/base64.h"
#include "openssl_signer.h"
#include "sign_pdf_fixture.h"

namespace veltrano::bench {

SoftwareSigning::SoftwareSigning(platform::Console& console) : console_(console) {
  const platform::AcquiredKey key{sign_pdf_test::kCngKey, 0xFFFFFFFF, true};
  certificate_ = sign_pdf_test::add_signing_certificate(fake_, key);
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

std::string signer_thumbprint() { return sign_pdf_test::thumbprint_text(); }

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
