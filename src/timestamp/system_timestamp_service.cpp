// The service of the side the build links in: compiled into `veltrano_timestamp`, so that the
// shared core needs neither side.

#include "timestamp/timestamp_server.h"
#include "timestamp/timestamp_token.h"

namespace veltrano::timestamp {

TimestampService system_timestamp_service(platform::Platform& platform) {
  return TimestampService{
      .configured_server = [&platform] { return configured_server(platform); },
      .post = [&platform](const std::string& url,
                          ByteView query) { return post_timestamp_query(platform, url, query); },
  };
}

}  // namespace veltrano::timestamp
