/*
 * Maps each hash algorithm to its name, digest size and platform identifier through plain switches
 * without state.
 */
#include "sign/hash_algorithm.h"

namespace veltrano::sign {

std::string_view hash_algorithm_name(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::sha384:
      return "SHA-384";
    case HashAlgorithm::sha512:
      return "SHA-512";
    // SHA-256 leaves the switch and shares the final return, which also answers for a value
    // outside the enumeration.
    case HashAlgorithm::sha256:
      break;
  }
  return "SHA-256";
}

// Compares against hash_algorithm_name, so both directions use one spelling; "sha-256" in lower
// case finds nothing. An algorithm added to the enumeration must join this list to be found.
std::optional<HashAlgorithm> hash_algorithm_named(std::string_view name) {
  for (const HashAlgorithm algorithm :
       {HashAlgorithm::sha256, HashAlgorithm::sha384, HashAlgorithm::sha512}) {
    if (name == hash_algorithm_name(algorithm)) return algorithm;
  }
  return std::nullopt;
}

std::size_t hash_length(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::sha384:
      return 48;
    case HashAlgorithm::sha512:
      return 64;
    case HashAlgorithm::sha256:
      break;
  }
  return 32;
}

platform::DigestAlgorithm platform_digest(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::sha384:
      return platform::DigestAlgorithm::sha384;
    case HashAlgorithm::sha512:
      return platform::DigestAlgorithm::sha512;
    case HashAlgorithm::sha256:
      break;
  }
  return platform::DigestAlgorithm::sha256;
}

}  // namespace veltrano::sign
