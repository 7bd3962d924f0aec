// The platform's digests and AES against published vectors, in both builds: CNG under Wine and
// OpenSSL natively must agree on them.

#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns each pair of hex digits into one byte. The loop condition needs a full pair, so a single
// digit left at the end is dropped, and an empty string gives no bytes.
Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

Bytes ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(PlatformDigest, KnownValuesOfAbc) {
  using platform::DigestAlgorithm;
  const std::pair<DigestAlgorithm, const char*> cases[] = {
      {DigestAlgorithm::md5, "900150983cd24fb0d6963f7d28e17f72"},
      {DigestAlgorithm::sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestAlgorithm::sha384,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {DigestAlgorithm::sha512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce8"
       "0e2a9ac94fa54ca49f"},
  };
  // The expected hex is printed on failure because it tells which algorithm's case went wrong.
  for (const auto& [algorithm, expected] : cases) {
    EXPECT_EQ(platform::digest(algorithm, ascii("abc")), from_hex(expected)) << expected;
  }
}

// NIST SP 800-38A, F.2.1 and F.2.5: the first two blocks of CBC-AES128 and CBC-AES256.
TEST(PlatformAes, CbcVectorsBothWays) {
  const Bytes iv = from_hex("000102030405060708090a0b0c0d0e0f");
  // Two blocks of 16 bytes, so the second one also checks the chaining: it is mixed with the first
  // ciphertext block instead of the IV.
  const Bytes plain = from_hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  // The key length picks the variant: 16 bytes for AES-128, 32 bytes for AES-256. Each ciphertext
  // is as long as the plaintext, so the comparison also fails if a padding block is added.
  const std::pair<Bytes, Bytes> cases[] = {
      {from_hex("2b7e151628aed2a6abf7158809cf4f3c"),
       from_hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2")},
      {from_hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"),
       from_hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d")},
  };
  for (const auto& [key, cipher] : cases) {
    EXPECT_EQ(platform::aes_cbc_encrypt(key, iv, plain), cipher);
    EXPECT_EQ(platform::aes_cbc_decrypt(key, iv, cipher), plain);
  }
}

// Each call breaks one size and keeps the others valid, so an empty result can be put down to that
// size: 15 bytes of data are no whole block, a 24-byte key is neither of the two lengths used
// above, and an 8-byte IV is half a block.
TEST(PlatformAes, SizesItCannotTakeGiveNothing) {
  const Bytes key(16, 1);
  const Bytes iv(16, 2);
  EXPECT_TRUE(platform::aes_cbc_encrypt(key, iv, Bytes(15, 0)).empty());
  EXPECT_TRUE(platform::aes_cbc_encrypt(Bytes(24, 1), iv, Bytes(16, 0)).empty());
  EXPECT_TRUE(platform::aes_cbc_decrypt(key, Bytes(8, 2), Bytes(16, 0)).empty());
}

// The comparison with zeros notices a call that leaves the buffer untouched, and the comparison of
// the two buffers notices one that writes the same bytes each time. With 32 random bytes, a chance
// match is too unlikely to matter.
TEST(PlatformRandom, FillsTheBuffer) {
  Bytes first(32, 0);
  Bytes second(32, 0);
  platform::random_bytes(first);
  platform::random_bytes(second);
  EXPECT_NE(first, Bytes(32, 0));
  EXPECT_NE(first, second);
}

}  // namespace
