#pragma once

// A software signer for tests: an RSA key and its certificate made for the tests, used where the
// Windows key providers would sign.

#include <cstdint>
#include <span>
#include <string>

#include "common/bytes.h"

namespace veltrano::openssl_signer {

// The RSASSA-PKCS1-v1_5 signature of a SHA-256 digest with the test key (big-endian, as long as
// the modulus); empty if OpenSSL failed.
Bytes rsa_sign_sha256_digest(std::span<const std::uint8_t, 32> digest);
// The same for a SHA-256, SHA-384 or SHA-512 digest, told by its length (32, 48 or 64 bytes).
Bytes rsa_sign_digest(std::span<const std::uint8_t> digest);

// The DER of the key's self-signed certificate; empty if it could not be read.
Bytes signer_certificate_der();

// Files of the key (PEM) and of its certificate (DER).
std::string signer_key_path();
std::string signer_certificate_path();

}  // namespace veltrano::openssl_signer
