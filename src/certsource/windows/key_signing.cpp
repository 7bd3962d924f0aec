/*
 * Signs a hash with a certificate's private key through whichever Windows API holds that key.
 * Acquiring the key yields a handle and a key spec, and the key spec then decides which API signs
 * and which call releases the handle. A CNG key has one signing path; a CryptoAPI key is tried
 * with its own provider and then, unless the user cancelled, with a fallback provider on the same
 * container. NCrypt calls return their status, while CryptoAPI calls leave it in the thread's last
 * error, which is read right after the failing call. Both paths end in big-endian bytes.
 */
#include "certsource/windows/key_signing.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/sha256.h"

namespace veltrano::certsource {
namespace {

// Lets the acquisition hand back a CNG key as well as a CryptoAPI provider; without it, a key held
// only by CNG could not be acquired.
constexpr std::uint32_t kCryptAcquireAllowNcryptKeyFlag = 0x00010000;
// The key spec that marks an acquired handle as a CNG key. Signing, the owner window and the
// release all branch on it.
constexpr std::uint32_t kCertNcryptKeySpec = 0xFFFFFFFF;
constexpr std::uint32_t kNcryptPadPkcs1Flag = 0x2;
constexpr std::uint32_t kCalgSha256 = 0x0000800C;
constexpr std::uint32_t kCalgSha384 = 0x0000800D;
constexpr std::uint32_t kCalgSha512 = 0x0000800E;
constexpr std::uint32_t kHpHashval = 2;
constexpr std::uint32_t kCertKeyProvInfoPropId = 2;
constexpr std::uint32_t kProvRsaAes = 24;
constexpr std::uint32_t kCryptMachineKeyset = 0x20;
// Makes a provider fail instead of showing any window.
constexpr std::uint32_t kCryptSilent = 0x40;
constexpr const char16_t* kFallbackProvider = u"Microsoft Enhanced RSA and AES Cryptographic Provider";

// The CNG padding's algorithm id and the CryptoAPI hash algorithm of each hash.
const char16_t* cng_algorithm_id(sign::HashAlgorithm algorithm) {
  switch (algorithm) {
    case sign::HashAlgorithm::sha384:
      return u"SHA384";
    case sign::HashAlgorithm::sha512:
      return u"SHA512";
    case sign::HashAlgorithm::sha256:
      // SHA-256 leaves the switch for the final return, so the function has a result on every
      // path.
      break;
  }
  return u"SHA256";
}

std::uint32_t capi_algorithm_id(sign::HashAlgorithm algorithm) {
  switch (algorithm) {
    case sign::HashAlgorithm::sha384:
      return kCalgSha384;
    case sign::HashAlgorithm::sha512:
      return kCalgSha512;
    case sign::HashAlgorithm::sha256:
      break;
  }
  return kCalgSha256;
}

// Owns one CryptoAPI hash handle, so that each return after its creation destroys it. It is built
// only once the creation has succeeded, and the Keys it refers to must outlive it.
class HashObject {
 public:
  HashObject(platform::Keys& keys, platform::HashHandle hash) : keys_(keys), hash_(hash) {}
  ~HashObject() { keys_.crypt_destroy_hash(hash_); }
  HashObject(const HashObject&) = delete;
  HashObject& operator=(const HashObject&) = delete;

 private:
  platform::Keys& keys_;
  platform::HashHandle hash_;
};

// The providers' answers for a PIN dialog that the user closed: the smart-card stack's
// SCARD_W_CANCELLED_BY_USER and HRESULT_FROM_WIN32(ERROR_CANCELLED).
bool is_user_cancel(platform::Hresult code) {
  // Failure codes are negative as a signed Hresult: 0x8010006E is -2146434962. The cast lets them
  // be compared with the unsigned constants.
  const auto value = static_cast<std::uint32_t>(code);
  return value == 0x8010006Eu || value == 0x800704C7u;
}

// A provider's failure as the request's error: the user's refusal is CANCELLED, anything else
// SIGN_FAILED with `what` and the system's text.
std::unexpected<HostError> key_failure(const std::string& what, const platform::PlatformError& error) {
  if (is_user_cancel(error.code())) return fail(kCancelled, kCancelledByUser);
  return sign_failed(what + platform::windows_error_text(error));
}

// Signs in two calls, the first for the size and the second for the signature. Padding and
// algorithm must be the same in both, and the provider wraps the digest in the DigestInfo that the
// algorithm id names.
Result<Bytes> cng_sign_digest(platform::Platform& platform, platform::KeyHandle key,
                              sign::HashAlgorithm algorithm, ByteView digest) {
  std::uint32_t size = 0;
  // Without an output buffer the call only reports the size, such as 256 bytes for a 2048-bit RSA
  // key.
  platform::Hresult status = platform.keys.ncrypt_sign_hash(key, cng_algorithm_id(algorithm), digest, nullptr,
                                                            0, &size, kNcryptPadPkcs1Flag);
  if (status < 0)
    return key_failure("NCryptSignHash(size): ", platform::status_platform_error(platform.errors, status));
  Bytes signature(size);
  status = platform.keys.ncrypt_sign_hash(key, cng_algorithm_id(algorithm), digest, signature.data(), size,
                                          &size, kNcryptPadPkcs1Flag);
  if (status < 0)
    return key_failure("NCryptSignHash: ", platform::status_platform_error(platform.errors, status));
  // CNG already gives the signature big-endian.
  signature.resize(std::min<std::size_t>(size, signature.size()));
  return signature;
}

}  // namespace

std::expected<Bytes, platform::PlatformError> capi_sign_digest(platform::Platform& platform,
                                                               platform::KeyHandle provider,
                                                               std::uint32_t key_spec,
                                                               sign::HashAlgorithm algorithm,
                                                               ByteView digest) {
  platform::Keys& keys = platform.keys;
  platform::HashHandle hash = 0;
  // The hash object's algorithm selects the DigestInfo in the signature, so it must be the one
  // that produced the digest.
  if (!keys.crypt_create_hash(provider, capi_algorithm_id(algorithm), 0, 0, &hash)) {
    return std::unexpected(platform::last_platform_error(platform.errors));
  }
  // The error of a failed call is read before the hash object goes.
  const HashObject hash_object(keys, hash);
  // No length is passed: the provider reads as many bytes as the object's algorithm has, 32 for
  // SHA-256, 48 for SHA-384 and 64 for SHA-512. The digest must be exactly that long.
  if (!keys.crypt_set_hash_param(hash, kHpHashval, digest.data(), 0)) {
    return std::unexpected(platform::last_platform_error(platform.errors));
  }
  std::uint32_t size = 0;
  if (!keys.crypt_sign_hash_w(hash, key_spec, nullptr, 0, nullptr, &size)) {
    return std::unexpected(platform::last_platform_error(platform.errors));
  }
  Bytes signature(size);
  if (!keys.crypt_sign_hash_w(hash, key_spec, nullptr, 0, signature.data(), &size)) {
    return std::unexpected(platform::last_platform_error(platform.errors));
  }
  // CryptoAPI gives the signature least significant byte first.
  signature.resize(std::min<std::size_t>(size, signature.size()));
  // Reversed only after the trim, or unused tail bytes would move to the front. With a buffer of
  // 01 02 03 and a size of 2, trimming gives 01 02 and reversing 02 01; the other order would give
  // 03 02.
  std::reverse(signature.begin(), signature.end());
  return signature;
}

Result<PrivateKey> PrivateKey::acquire(platform::Platform& platform, platform::CertHandle cert,
                                       platform::WindowHandle owner) {
  // A window that cannot be set only leaves a PIN dialog without an owner; the signature goes on.
  if (owner != 0) (void)platform.keys.crypt_set_client_window(owner);
  // Neither silent nor preferring CNG: the provider may prompt, and a CryptoAPI key comes back
  // as a CryptoAPI provider.
  platform::AcquiredKey key;
  if (!platform.certificates.crypt_acquire_certificate_private_key(cert, kCryptAcquireAllowNcryptKeyFlag,
                                                                   nullptr, &key)) {
    return key_failure("aquisição da chave: ", platform::last_platform_error(platform.errors));
  }
  // The window is a property of the CNG key handle, so it can be set only once there is one. The
  // key spec test keeps a CryptoAPI provider handle out of an NCrypt call.
  if (owner != 0 && key.key_spec == kCertNcryptKeySpec)
    (void)platform.keys.ncrypt_set_window_handle(key.handle, owner);
  return PrivateKey(platform, cert, key);
}

// Both objects hold the same handles after the copy, so the source gives up ownership; otherwise
// its destructor would release the key and the fallback while the new object still uses them.
PrivateKey::PrivateKey(PrivateKey&& other) noexcept
    : platform_(other.platform_),
      cert_(other.cert_),
      key_(other.key_),
      fallback_(other.fallback_),
      owned_(other.owned_) {
  other.owned_ = false;
}

PrivateKey::~PrivateKey() {
  if (!owned_) return;
  // The fallback's provider first: the key's own provider is released last.
  if (fallback_) platform_->keys.crypt_release_context(fallback_->provider, 0);
  // When the platform keeps ownership of the key's handle, it is left alone. The fallback was
  // opened by this object and is released in either case.
  if (!key_.caller_must_free) return;
  if (key_.key_spec == kCertNcryptKeySpec) {
    platform_->keys.ncrypt_free_object(key_.handle);
  } else {
    platform_->keys.crypt_release_context(key_.handle, 0);
  }
}

Result<Bytes> PrivateKey::sign_hash(sign::HashAlgorithm algorithm, ByteView digest) {
  platform::Platform& platform = *platform_;
  // A CNG result is final, whether signature or error; the fallback serves CryptoAPI keys only.
  if (key_.key_spec == kCertNcryptKeySpec) return cng_sign_digest(platform, key_.handle, algorithm, digest);

  std::expected<Bytes, platform::PlatformError> signature =
      capi_sign_digest(platform, key_.handle, key_.key_spec, algorithm, digest);
  if (signature) return std::move(*signature);
  // A user who closed the provider's PIN dialog is not asked again through the fallback.
  if (is_user_cancel(signature.error().code())) return fail(kCancelled, kCancelledByUser);
  // The key's own provider is still held while the fallback runs.
  std::expected<Bytes, platform::PlatformError> fallback = fallback_sign_digest(algorithm, digest);
  if (fallback) return std::move(*fallback);
  // Neither provider could sign, so the message carries both errors, that of the key's own
  // provider first.
  return sign_failed(
      "assinatura CAPI falhou (provedor da chave: " + platform::windows_error_text(signature.error()) +
      "); fallback Enhanced-AES: " + platform::windows_error_text(fallback.error()));
}

std::expected<Bytes, platform::PlatformError> PrivateKey::fallback_sign_digest(sign::HashAlgorithm algorithm,
                                                                               ByteView digest) {
  platform::Platform& platform = *platform_;
  // Opened at the first need and then reused. A failed opening leaves it empty, so the next
  // signature that needs it tries again.
  if (!fallback_) {
    // Read in two calls, size first. A size of 41 gives (41 + 7) / 8 = 6 words, or 48 bytes, so
    // rounding up always leaves room for the whole property.
    std::uint32_t size = 0;
    if (!platform.certificates.cert_get_certificate_context_property(cert_, kCertKeyProvInfoPropId, nullptr,
                                                                     &size)) {
      return std::unexpected(platform::last_platform_error(platform.errors));
    }
    // Whole 8-byte words, so that the structure and the strings it points to are aligned.
    std::vector<std::uint64_t> property((size + std::size_t{7}) / 8, 0);
    if (!platform.certificates.cert_get_certificate_context_property(cert_, kCertKeyProvInfoPropId,
                                                                     property.data(), &size)) {
      return std::unexpected(platform::last_platform_error(platform.errors));
    }
    const platform::KeyProvInfo info = platform.certificates.key_prov_info_fields(property);

    platform::KeyHandle provider = 0;
    // Of the stored flags only the machine-keyset bit is kept: 0x21 becomes 0x20 | 0x40 = 0x60.
    // Without that bit a container of the machine would be looked for among the user's. A missing
    // container name is passed as null.
    if (!platform.keys.crypt_acquire_context_w(
            &provider, info.container_name ? info.container_name->c_str() : nullptr, kFallbackProvider,
            kProvRsaAes, (info.flags & kCryptMachineKeyset) | kCryptSilent)) {
      return std::unexpected(platform::last_platform_error(platform.errors));
    }
    // Stored only after the context was opened, so the destructor never releases a provider that
    // was not acquired.
    fallback_ = Fallback{provider, info.key_spec};
  }
  return capi_sign_digest(platform, fallback_->provider, fallback_->key_spec, algorithm, digest);
}

Result<Bytes> sign_attributes_digest(platform::Platform& platform, platform::CertHandle cert,
                                     const sign::Digest& digest) {
  return sign_hash(platform, cert, sign::HashAlgorithm::sha256, digest);
}

Result<Bytes> sign_hash(platform::Platform& platform, platform::CertHandle cert,
                        sign::HashAlgorithm algorithm, ByteView digest) {
  // No owner window is given, so a provider's prompt has no parent set here. The key is released
  // on return, after the result has been built.
  Result<PrivateKey> key = PrivateKey::acquire(platform, cert);
  if (!key) return std::unexpected(std::move(key.error()));
  return key->sign_hash(algorithm, digest);
}

}  // namespace veltrano::certsource
