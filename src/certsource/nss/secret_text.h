#pragma once

// A secret (a PIN) in a buffer of fixed capacity that never moves, wiped when dropped.

#include <string.h>

#include <array>
#include <cstddef>

namespace veltrano::certsource {

class SecretText {
 public:
  static constexpr std::size_t kCapacity = 256;

  SecretText() = default;
  ~SecretText() { explicit_bzero(bytes_.data(), bytes_.size()); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  // False when the secret would not fit.
  bool push_back(char c) {
    if (size_ + 1 >= kCapacity) return false;
    bytes_[size_++] = c;
    return true;
  }
  // NUL-terminated.
  const char* c_str() const { return bytes_.data(); }
  std::size_t size() const { return size_; }

 private:
  std::array<char, kCapacity> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace veltrano::certsource
