#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace veltrano {

// An owned, growable byte buffer.
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

}  // namespace veltrano
