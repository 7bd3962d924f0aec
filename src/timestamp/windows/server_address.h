#pragma once

#include <string_view>

namespace veltrano::timestamp {

// Whether `text` is usable as a time-stamp server's address: "http://" or "https://" (any
// letter case) followed by a host, with no spaces or control characters anywhere.
bool is_server_address(std::string_view text);

}  // namespace veltrano::timestamp
