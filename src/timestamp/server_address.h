#pragma once

// What both sides accept as a time-stamp server's address, whichever place it was read from.

#include <cstddef>
#include <string_view>

namespace veltrano::timestamp {

// True for an http:// or https:// address (the scheme in any case) with a host after it and no
// whitespace or control characters in it. Anything else read from the configuration counts as
// no server configured.
bool is_server_address(std::string_view value);

// The length of the address's "http://" or "https://" (either in any case); 0 for another scheme.
std::size_t server_scheme_size(std::string_view value);

}  // namespace veltrano::timestamp
