#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/bytes.h"

namespace veltrano::pades {

// The start of the last occurrence of `needle` (not empty) in `bytes`, searching from the end,
// so its cost is the distance from the end to the match.
std::optional<std::size_t> find_last(ByteView bytes, std::string_view needle);

}  // namespace veltrano::pades
