/*
 * Implements hashing, AES-CBC and random bytes on Windows CNG. Sha256 keeps its provider and hash
 * handle from construction to destruction, while the free functions that need a provider open one
 * for a single call. Hash input and random output are handled in pieces of at most 1 GiB, because
 * CNG lengths are 32 bits wide. AES data goes through in one call, and a refused input or failed
 * step gives an empty vector. Where a status is tested, a negative value means failure.
 */
#include <windows.h>
// after windows.h, which it needs
#include <bcrypt.h>

#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/crypto.h"
#include "platform/sha256.h"

namespace platform {

// The hash is created from the algorithm provider, so it is opened second and destroyed first.
struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
      BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0) < 0) {
    std::abort();  // SHA-256 is always present; failing here means the system is broken
  }
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  if (state_->algorithm != nullptr) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  // BCryptHashData takes a ULONG length: feed large inputs in pieces.
  constexpr std::size_t kChunk = 1u << 30;
  // An input of 2.5 GiB takes three passes of 1, 1 and 0.5 GiB; an empty one takes none.
  while (!bytes.empty()) {
    const std::size_t n = bytes.size() < kChunk ? bytes.size() : kChunk;
    BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(n), 0);
    bytes = bytes.subspan(n);
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  // CNG wants the buffer length to equal the digest length, which the 32 bytes of Sha256Digest do.
  // The hash was created without the reusable flag, so it cannot take more data after this.
  BCryptFinishHash(state_->hash, out.data(), static_cast<ULONG>(out.size()), 0);
  return out;
}

namespace {

// An algorithm provider, closed when it goes.
class Provider {
 public:
  explicit Provider(const wchar_t* algorithm) {
    if (BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0) < 0) std::abort();  // always present
  }
  ~Provider() { BCryptCloseAlgorithmProvider(handle_, 0); }
  // A copy would close the same handle twice.
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// The names are CNG's own constants with static lifetime, so the pointer needs no owner. A value
// outside the four enumerators falls through to SHA-256.
const wchar_t* algorithm_name(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::md5:
      return BCRYPT_MD5_ALGORITHM;
    case DigestAlgorithm::sha256:
      return BCRYPT_SHA256_ALGORITHM;
    case DigestAlgorithm::sha384:
      return BCRYPT_SHA384_ALGORITHM;
    case DigestAlgorithm::sha512:
      return BCRYPT_SHA512_ALGORITHM;
  }
  return BCRYPT_SHA256_ALGORITHM;
}

std::vector<std::uint8_t> aes_cbc(bool encrypt, std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> iv, std::span<const std::uint8_t> data) {
  // Padding is the caller's work, so only whole blocks pass: 32 bytes do, 33 do not. A 24-byte key
  // is refused although AES defines that size. The length limit is that of the ULONG parameter.
  if ((key.size() != 16 && key.size() != 32) || iv.size() != 16 || data.size() % 16 != 0 ||
      data.size() > std::numeric_limits<ULONG>::max()) {
    return {};
  }
  const Provider aes(BCRYPT_AES_ALGORITHM);
  wchar_t chaining[] = BCRYPT_CHAIN_MODE_CBC;
  // The mode is set on the provider before the key is made, because the key takes it over from
  // there. The size is in bytes and includes the terminator.
  if (BCryptSetProperty(aes.get(), BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(chaining), sizeof chaining,
                        0) < 0) {
    return {};
  }
  BCRYPT_KEY_HANDLE key_handle = nullptr;
  if (BCryptGenerateSymmetricKey(aes.get(), &key_handle, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                 static_cast<ULONG>(key.size()), 0) < 0) {
    return {};
  }
  // The IV buffer is updated by the call, so it gets a copy.
  std::vector<std::uint8_t> chain(iv.begin(), iv.end());
  // Without the padding flag the output is as long as the input: 48 bytes give 48.
  std::vector<std::uint8_t> out(data.size());
  ULONG written = 0;
  const PUCHAR input = const_cast<PUCHAR>(data.data());
  const ULONG size = static_cast<ULONG>(data.size());
  const NTSTATUS status =
      encrypt
          ? BCryptEncrypt(key_handle, input, size, nullptr, chain.data(), 16, out.data(), size, &written, 0)
          : BCryptDecrypt(key_handle, input, size, nullptr, chain.data(), 16, out.data(), size, &written, 0);
  // Destroyed before the status is tested so that both outcomes release it, and before the
  // provider closes at the end of the scope.
  BCryptDestroyKey(key_handle);
  if (status < 0) return {};
  out.resize(written);
  return out;
}

}  // namespace

std::vector<std::uint8_t> digest(DigestAlgorithm algorithm, std::span<const std::uint8_t> bytes) {
  const Provider provider(algorithm_name(algorithm));
  BCRYPT_HASH_HANDLE hash = nullptr;
  DWORD length = 0;
  ULONG got = 0;
  // The provider is asked for the digest length, for example 16 for MD5 or 64 for SHA-512, which
  // later sizes the output exactly.
  if (BCryptGetProperty(provider.get(), BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length,
                        &got, 0) < 0 ||
      BCryptCreateHash(provider.get(), &hash, nullptr, 0, nullptr, 0, 0) < 0) {
    std::abort();
  }
  constexpr std::size_t kChunk = 1u << 30;
  while (!bytes.empty()) {
    const std::size_t n = bytes.size() < kChunk ? bytes.size() : kChunk;
    BCryptHashData(hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(n), 0);
    bytes = bytes.subspan(n);
  }
  std::vector<std::uint8_t> out(length);
  BCryptFinishHash(hash, out.data(), length, 0);
  // This has to precede the return, where the Provider's destructor closes the algorithm.
  BCryptDestroyHash(hash);
  return out;
}

std::vector<std::uint8_t> aes_cbc_encrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                          std::span<const std::uint8_t> data) {
  return aes_cbc(true, key, iv, data);
}

std::vector<std::uint8_t> aes_cbc_decrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                          std::span<const std::uint8_t> data) {
  return aes_cbc(false, key, iv, data);
}

void random_bytes(std::span<std::uint8_t> out) {
  constexpr std::size_t kChunk = 1u << 30;
  while (!out.empty()) {
    const std::size_t n = out.size() < kChunk ? out.size() : kChunk;
    // A null provider handle is accepted only together with the system-preferred flag.
    if (BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
      std::abort();  // an IV that is not random would weaken every string written with it
    }
    out = out.subspan(n);
  }
}

}  // namespace platform
