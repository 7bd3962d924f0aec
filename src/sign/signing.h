#pragma once

// The Windows signing procedure: the signature value of a detached CAdES signature computed by
// the certificate's private key inside the Windows key providers (CNG, or CryptoAPI with a fixed
// fallback provider).

#include <array>
#include <cstdint>
#include <expected>

#include "common/bytes.h"
#include "common/host_error.h"
#include "platform/platform.h"
#include "sign/cms.h"
#include "sign/cms_signature.h"
#include "sign/hash_algorithm.h"
#include "sign/windows_error.h"

namespace veltrano::sign {

// The big-endian RSASSA-PKCS1-v1_5 signature of a SHA-256 digest by the certificate's key.
Result<Bytes> sign_attributes_digest(platform::Platform& platform, platform::CertHandle cert,
                                     const Digest& digest);

// The same for a hash of `algorithm` (`digest` as long as its hash): PKCS#1 v1.5 with that
// algorithm's DigestInfo, through the same providers and fallback.
Result<Bytes> sign_hash(platform::Platform& platform, platform::CertHandle cert, HashAlgorithm algorithm,
                        ByteView digest);

// Hash-and-sign through a CryptoAPI provider: the digest set as the hash value of a hash object
// of `algorithm`, the signature turned to big-endian. The error is that of the first call that
// failed.
std::expected<Bytes, PlatformError> capi_sign_digest(platform::Platform& platform,
                                                     platform::KeyHandle provider, std::uint32_t key_spec,
                                                     HashAlgorithm algorithm, ByteView digest);

}  // namespace veltrano::sign
