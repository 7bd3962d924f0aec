#pragma once

// The hash algorithms a server may choose for the signature over its CMS signed attributes.

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/crypto.h"

namespace veltrano::sign {

enum class HashAlgorithm { sha256, sha384, sha512 };

// "SHA-256", "SHA-384" or "SHA-512": the names requests and answers use.
std::string_view hash_algorithm_name(HashAlgorithm algorithm);
// The algorithm with that exact name; nullopt for any other text.
std::optional<HashAlgorithm> hash_algorithm_named(std::string_view name);
// 32, 48 or 64.
std::size_t hash_length(HashAlgorithm algorithm);
platform::DigestAlgorithm platform_digest(HashAlgorithm algorithm);

}  // namespace veltrano::sign
