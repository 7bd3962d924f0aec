#include "openssl_signer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>

namespace veltrano::openssl_signer {

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so fclose never gets the null of a
// failed fopen.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

std::unique_ptr<EVP_PKEY, KeyFree> load_key() {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(signer_key_path().c_str(), "rb"));
  if (!file) return nullptr;
  return std::unique_ptr<EVP_PKEY, KeyFree>(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
}

// The key, read once, as a key provider holds its keys: reading and checking the PEM file costs
// three times the signature itself.
EVP_PKEY* signer_key() {
  // Initialized once, even when several threads call first. A failed load is kept as null as well,
  // so the key file must be in place before the first signature.
  static const std::unique_ptr<EVP_PKEY, KeyFree> key = load_key();
  return key.get();
}

}  // namespace

std::string signer_key_path() { return std::string(VELTRANO_OPENSSL_SIGNER_DIR) + "/signer_key.pem"; }

std::string signer_certificate_path() {
  return std::string(VELTRANO_OPENSSL_SIGNER_DIR) + "/signer_certificate.der";
}

// Read with stdio: a file stream would set up the whole C++ locale machinery, whose code pages
// the benchmarks' host process would then count as its own memory.
Bytes signer_certificate_der() {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(signer_certificate_path().c_str(), "rb"));
  if (!file) return {};
  Bytes bytes;
  std::uint8_t chunk[4096];
  for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + count);
  return std::ferror(file.get()) ? Bytes{} : bytes;
}

Bytes rsa_sign_sha256_digest(std::span<const std::uint8_t, 32> digest) { return rsa_sign_digest(digest); }

Bytes rsa_sign_digest(std::span<const std::uint8_t> digest) {
  // A 48-byte digest selects EVP_sha384; a 20-byte one selects nothing and ends in an empty result
  // below.
  const EVP_MD* md = digest.size() == 32   ? EVP_sha256()
                     : digest.size() == 48 ? EVP_sha384()
                     : digest.size() == 64 ? EVP_sha512()
                                           : nullptr;
  EVP_PKEY* key = signer_key();
  if (key == nullptr || md == nullptr) return {};
  std::unique_ptr<EVP_PKEY_CTX, ContextFree> context(EVP_PKEY_CTX_new(key, nullptr));
  // The digest is wrapped in its DigestInfo and padded by PKCS #1 v1.5, as the key providers do.
  if (!context || EVP_PKEY_sign_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), md) <= 0) {
    return {};
  }
  std::size_t size = 0;
  // With no output buffer, this call only reports the largest size a signature can have, 256 bytes
  // for a 2048-bit key.
  if (EVP_PKEY_sign(context.get(), nullptr, &size, digest.data(), digest.size()) <= 0) return {};
  Bytes signature(size);
  if (EVP_PKEY_sign(context.get(), signature.data(), &size, digest.data(), digest.size()) <= 0) return {};
  // The second call put the length it wrote into size.
  signature.resize(size);
  return signature;
}

}  // namespace veltrano::openssl_signer
