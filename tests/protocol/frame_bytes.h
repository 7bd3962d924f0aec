#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace veltrano {

using ByteVector = std::vector<std::uint8_t>;

// The frame of a body: its length as four little-endian bytes, then the body.
inline ByteVector frame(const std::string& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  ByteVector bytes(4 + body.size());
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  std::copy(body.begin(), body.end(), bytes.begin() + 4);
  return bytes;
}

}  // namespace veltrano
