#pragma once

#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/host_error.h"
#include "platform/platform.h"

namespace veltrano::timestamp {

// The address of the time-stamp server this installation names (http:// or https://), or
// nullopt when none is configured. Windows: TimestampUrl (REG_SZ) under
// HKCU\Software\Veltrano\Assinador, else HKLM. Linux: timestamp_url in
// $XDG_CONFIG_HOME/veltrano-webpki-host/config.json (default ~/.config/...), else
// /etc/veltrano-webpki-host/config.json. The first place that names a server decides; a value
// that is no http:// or https:// address (is_server_address) counts as none there, not as an
// error, and the next place is read (the README says the same).
std::optional<std::string> configured_server(platform::Platform& platform);

// Posts `query` (the DER TimeStampReq) to `url` as application/timestamp-query and returns the
// body of a 200 reply, under the policy both transports share (exchange_policy.h: http and https
// only, no user or password in the address, no redirect followed, 15 seconds in all, at most
// 64 KiB of reply). Any failure (an address refused, no answer in time, connection refused, TLS
// failure, HTTP status other than 200, a larger reply) is SIGN_FAILED with a Portuguese message
// that says what went wrong (e.g. "o servidor de carimbo do tempo não respondeu em 15
// segundos", "o servidor de carimbo do tempo respondeu HTTP 500").
Result<Bytes> post_timestamp_query(platform::Platform& platform, const std::string& url, ByteView query);

}  // namespace veltrano::timestamp
