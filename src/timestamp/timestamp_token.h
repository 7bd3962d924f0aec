#pragma once

// One time-stamp over a signature value, whichever transport carries it: the query (SHA-256 of
// the value, a fresh random nonce, certReq), one post to the configured server and the token of
// the checked reply.

#include <functional>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/host_error.h"
#include "platform/platform.h"

namespace veltrano::timestamp {

// The configured server and the exchange with it, as the signing handlers use them: the
// system's (timestamp_server.h), or a test's.
struct TimestampService {
  std::function<std::optional<std::string>()> configured_server;
  std::function<Result<Bytes>(const std::string& url, ByteView query)> post;
};

// The service of timestamp_server.h over `platform`, which must outlive it.
TimestampService system_timestamp_service(platform::Platform& platform);

// The BAD_REQUEST answer to a request for a time-stamp when no server is configured.
HostError no_server_configured();

// The complete DER of a time-stamp token over `signature_value` from the server at `url`, or
// the SIGN_FAILED error of the exchange or of the reply's checks.
Result<Bytes> fetch_signature_timestamp(const TimestampService& service, const std::string& url,
                                        ByteView signature_value);

}  // namespace veltrano::timestamp
