/*
 * Searches bytes for a needle by trying start positions from the end backwards.
 */
#include "pades/find_last.h"

#include <cstring>

namespace veltrano::pades {

std::optional<std::size_t> find_last(ByteView bytes, std::string_view needle) {
  if (needle.empty() || bytes.size() < needle.size()) return std::nullopt;
  // Decrements before the body: 10 bytes and a 3-byte needle try 7 down to 0.
  for (std::size_t start = bytes.size() - needle.size() + 1; start-- > 0;) {
    if (bytes[start] == static_cast<std::uint8_t>(needle[0]) &&
        std::memcmp(bytes.data() + start, needle.data(), needle.size()) == 0) {
      return start;
    }
  }
  return std::nullopt;
}

}  // namespace veltrano::pades
