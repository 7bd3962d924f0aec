#include "timestamp/timestamp_server.h"

namespace veltrano::timestamp {

// Until the registry and WinHTTP side is in, this executable names no time-stamp server, so a
// time-stamped signature is refused before the key is used.
std::optional<std::string> configured_server(platform::Platform&) { return std::nullopt; }

Result<Bytes> post_timestamp_query(platform::Platform&, const std::string&, ByteView) {
  return sign_failed("este programa não fala com servidores de carimbo do tempo");
}

}  // namespace veltrano::timestamp
