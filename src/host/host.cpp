#include "host/host.h"

#include <optional>
#include <string>
#include <utility>

#include "host/dispatch.h"
#include "protocol/framing.h"
#include "host/launch_guard.h"
#include "protocol/request_decoder.h"
#include "protocol/response.h"

namespace veltrano {

int run_host(platform::Platform& platform, certsource::CertificateSource& certificates) {
  if (stdin_is_terminal(platform.console)) {
    show_launch_guard_message(platform.console);
    return 0;
  }

  auto body = read_message(platform.console);
  if (!body) return 0;  // the input ended before a whole frame: nobody to answer

  json::Value response;
  std::optional<std::string> id;
  // The request takes the frame over: the document's Base64 is read in place, and the frame is
  // released as soon as nothing refers to it any more.
  auto request = decode_request(std::move(*body));
  body.reset();
  if (!request) {
    response = decode_failure_response(request.error());
  } else {
    id = request->id;
    auto result = dispatch_request(std::move(*request), platform, certificates);
    response = result ? success_response(*id, std::move(*result)) : error_response(*id, result.error());
  }
  // A failed write has no one to report to.
  write_message(platform.console, response_within_browser_limit(std::move(response), id));
  return 0;
}

}  // namespace veltrano
