#pragma once

// What both transports of a time-stamp query (WinHTTP on Windows, libcurl on Linux) hold to, and
// the words of their failures, so that both hosts take and refuse the same servers and say the
// same things about them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/host_error.h"

namespace veltrano::timestamp::exchange {

// The whole exchange, from the first call to the reply's last byte.
inline constexpr std::uint64_t kTimeLimitMs = 15'000;
// The largest reply body taken; one byte more is refused without reading on.
inline constexpr std::size_t kMaxReplySize = 64 * 1024;
inline constexpr std::string_view kContentType = "application/timestamp-query";
inline constexpr std::string_view kUserAgent = "veltrano_webpki_host";
// Redirects are never followed: a 3xx answer is a status other than 200, refused like any
// other, so the query goes to the configured server only and never to where an answer points.

// Checked before anything is sent: an http:// or https:// address (the scheme in any case) with
// a host, and no user name or password before the host (they would travel with every query,
// and an address in the registry or a configuration file is no place for a password).
Result<void> check_address(std::string_view url);

// The failures, SIGN_FAILED with the words both hosts use. `server` is the host (and port) or
// the transport's own description of what failed.
std::unexpected<HostError> could_not_start();
std::unexpected<HostError> invalid_address(std::string_view url);
std::unexpected<HostError> credentials_in_address();
std::unexpected<HostError> timed_out();
std::unexpected<HostError> not_found(std::string_view server);
std::unexpected<HostError> refused(std::string_view server);
std::unexpected<HostError> interrupted(std::string_view server);
std::unexpected<HostError> tls_failed(std::string_view server);
std::unexpected<HostError> http_status(long status);
std::unexpected<HostError> reply_too_large();
std::unexpected<HostError> communication_failed(std::string_view detail);

}  // namespace veltrano::timestamp::exchange
