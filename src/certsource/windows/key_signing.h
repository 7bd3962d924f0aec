#pragma once

// The Windows signing procedure: the signature value of a detached CAdES signature computed by
// the certificate's private key inside the Windows key providers (CNG, or CryptoAPI with a fixed
// fallback provider).

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "common/bytes.h"
#include "common/host_error.h"
#include "platform/platform.h"
#include "platform/windows_error.h"
#include "sign/cms.h"
#include "sign/cms_signature.h"
#include "sign/hash_algorithm.h"

namespace veltrano::certsource {

// The certificate's private key, acquired once from the key providers and then used for any
// number of signatures: a CNG key handle or a CryptoAPI provider context, and with it the PIN that
// its provider cached for it. Released when dropped, when the platform says the caller must.
class PrivateKey {
 public:
  // CryptAcquireCertificatePrivateKey, allowing a CNG key, neither silent nor preferring CNG:
  // the provider may prompt, in front of `owner` when one is given (CryptoAPI's client window
  // set before, a CNG key's window handle after). Fails with SIGN_FAILED "aquisição da chave: ...".
  static Result<PrivateKey> acquire(platform::Platform& platform, platform::CertHandle cert,
                                    platform::WindowHandle owner = 0);

  PrivateKey(PrivateKey&& other) noexcept;
  PrivateKey& operator=(PrivateKey&&) = delete;
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;
  ~PrivateKey();

  // PKCS#1 v1.5 with the DigestInfo of `algorithm` over `digest` (as long as its hash),
  // big-endian: CNG, or CryptoAPI with the key's own provider and, when that fails, the same
  // container opened silently through the fixed fallback provider, which is then kept, like the
  // key, for the signatures that follow (released before the key's own provider).
  Result<Bytes> sign_hash(sign::HashAlgorithm algorithm, ByteView digest);

 private:
  // The fallback provider and the key spec that the key-provider property names.
  struct Fallback {
    platform::KeyHandle provider = 0;
    std::uint32_t key_spec = 0;
  };

  PrivateKey(platform::Platform& platform, platform::CertHandle cert, const platform::AcquiredKey& key)
      : platform_(&platform), cert_(cert), key_(key) {}

  std::expected<Bytes, platform::PlatformError> fallback_sign_digest(sign::HashAlgorithm algorithm,
                                                                     ByteView digest);

  platform::Platform* platform_;
  platform::CertHandle cert_;
  platform::AcquiredKey key_;
  std::optional<Fallback> fallback_;
  bool owned_ = true;  // false once moved from
};

// The big-endian RSASSA-PKCS1-v1_5 signature of a SHA-256 digest by the certificate's key.
Result<Bytes> sign_attributes_digest(platform::Platform& platform, platform::CertHandle cert,
                                     const sign::Digest& digest);

// The same for a hash of `algorithm` (`digest` as long as its hash): PKCS#1 v1.5 with that
// algorithm's DigestInfo, through the same providers and fallback. Both acquire the key for this
// one signature and release it before they return.
Result<Bytes> sign_hash(platform::Platform& platform, platform::CertHandle cert,
                        sign::HashAlgorithm algorithm, ByteView digest);

// Hash-and-sign through a CryptoAPI provider: the digest set as the hash value of a hash object
// of `algorithm`, the signature turned to big-endian. The error is that of the first call that
// failed.
std::expected<Bytes, platform::PlatformError> capi_sign_digest(platform::Platform& platform,
                                                               platform::KeyHandle provider,
                                                               std::uint32_t key_spec,
                                                               sign::HashAlgorithm algorithm,
                                                               ByteView digest);

}  // namespace veltrano::certsource
