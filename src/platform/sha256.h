#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 from the platform's crypto: CNG (bcrypt) on Windows, OpenSSL's libcrypto elsewhere.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything passed to update; the object is spent afterwards.
  Sha256Digest finish();

  static Sha256Digest digest(std::span<const std::uint8_t> bytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
