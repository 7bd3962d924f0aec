#pragma once

// The block cipher, digests and random numbers that reading and writing encrypted PDF documents
// needs, from the platform's crypto: CNG (bcrypt) on Windows, OpenSSL's libcrypto elsewhere.

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

enum class DigestAlgorithm { md5, sha256, sha384, sha512 };

std::vector<std::uint8_t> digest(DigestAlgorithm algorithm, std::span<const std::uint8_t> bytes);

// AES in CBC mode without padding: a key of 16 or 32 bytes, a 16-byte IV and whole 16-byte
// blocks of data. Other sizes give an empty result.
std::vector<std::uint8_t> aes_cbc_encrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                          std::span<const std::uint8_t> data);
std::vector<std::uint8_t> aes_cbc_decrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                          std::span<const std::uint8_t> data);

// Fills `out` from the system's cryptographic random generator.
void random_bytes(std::span<std::uint8_t> out);

}  // namespace platform
