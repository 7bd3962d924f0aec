#pragma once

// The detached CAdES signature of a document digest, whoever holds the key: the CMS is built
// here once, and only the RSA signature of the signed attributes comes from the key's keeper.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "common/bytes.h"
#include "common/host_error.h"

namespace veltrano::sign {

using Digest = std::array<std::uint8_t, 32>;

// The big-endian RSASSA-PKCS1-v1_5 signature of a SHA-256 digest by the signer's key, or the
// keeper's SIGN_FAILED error.
using DigestSigner = std::function<Result<Bytes>(const Digest& digest)>;

// The DER of the ContentInfo with the SignedData over `document_digest` for the certificate
// `certificate_der`, the signed attributes' SHA-256 signed by `sign_digest`. The certificate is
// parsed before the signer is asked. The certificates of `chain` follow the signer's in the CMS.
// Every failure is SIGN_FAILED.
Result<Bytes> create_cms_signature(ByteView certificate_der, const Digest& document_digest,
                                   const DigestSigner& sign_digest, std::span<const Bytes> chain = {});

}  // namespace veltrano::sign
