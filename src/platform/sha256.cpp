/*
 * Hashes a whole buffer in one call through a temporary hasher.
 */
#include "platform/sha256.h"

namespace platform {

Sha256Digest Sha256::digest(std::span<const std::uint8_t> bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

}  // namespace platform
