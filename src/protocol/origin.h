#pragma once

// The `origin` member: the requesting page's origin as the browser reported it to the extension,
// shown to the user when a signature is to be confirmed.

#include <string_view>

#include "common/host_error.h"

namespace veltrano {

// The longest host name the DNS allows.
inline constexpr std::size_t kMaxOriginHostLength = 253;

// Accepts "https://HOST[:PORT]" and, for a page on this computer only, "http://localhost[:PORT]"
// or "http://127.0.0.1[:PORT]": HOST in ASCII (an internationalized name in its xn-- form, so
// that a look-alike name cannot pass for another), at most 253 characters, letters, digits,
// hyphens and dots; PORT 1 to 65535; no user, path, query or fragment. Anything else is
// BAD_REQUEST "origin inválido: " and what is wrong.
Result<void> check_origin(std::string_view origin);

}  // namespace veltrano
