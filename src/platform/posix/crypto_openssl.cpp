/*
 * Computes digests, AES-CBC and random bytes through OpenSSL. Both AES entry points share one
 * helper, which checks the sizes first and answers a refused input or a failed cipher call with an
 * empty vector. The digest and random functions abort the process on failure instead. No state is
 * kept between calls.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/crypto.h"

namespace platform {
namespace {

const EVP_MD* message_digest(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::md5:
      return EVP_md5();
    case DigestAlgorithm::sha256:
      return EVP_sha256();
    case DigestAlgorithm::sha384:
      return EVP_sha384();
    case DigestAlgorithm::sha512:
      return EVP_sha512();
  }
  return EVP_sha256();
}

// The key length later picks AES-128 or AES-256, so 24 bytes are refused. Padding is off, hence
// whole blocks only: 32 bytes pass, 33 do not. The upper limit exists because EVP_CipherUpdate
// takes an int length.
bool valid_cbc_input(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                     std::span<const std::uint8_t> data) {
  return (key.size() == 16 || key.size() == 32) && iv.size() == 16 && data.size() % 16 == 0 &&
         data.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max());
}

// Empty data also gives an empty result, so a caller that must notice failure has to know its
// input was not empty.
std::vector<std::uint8_t> aes_cbc(bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                  std::span<const std::uint8_t> data) {
  if (!valid_cbc_input(key, iv, data)) return {};
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                &EVP_CIPHER_CTX_free);
  if (!context) std::abort();  // only when the process is out of memory
  const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
  // EVP_CipherUpdate may need up to a block of room beyond the input; the resize below trims it.
  std::vector<std::uint8_t> out(data.size() + 16);
  int written = 0;
  int last = 0;
  // Padding can be turned off only once the cipher is set, so the order matters.
  if (EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
      EVP_CipherUpdate(context.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), out.data() + written, &last) != 1) {
    return {};
  }
  out.resize(static_cast<std::size_t>(written + last));
  return out;
}

}  // namespace

std::vector<std::uint8_t> digest(DigestAlgorithm algorithm, std::span<const std::uint8_t> bytes) {
  // Room for the longest digest, then cut to the real length, such as 16 bytes for MD5.
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, message_digest(algorithm), nullptr) != 1) {
    std::abort();  // only when the process is out of memory
  }
  out.resize(length);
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
  if (out.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    std::abort();  // an IV that is not random would weaken every string written with it
  }
}

}  // namespace platform
