#include "host/host.h"

#include <optional>
#include <string>
#include <utility>

#include "host/dispatch.h"
#include "host/launch_guard.h"
#include "host/request_watchdog.h"
#include "pades/pades_sign.h"
#include "protocol/framing.h"
#include "protocol/request_decoder.h"
#include "protocol/response.h"

namespace veltrano {

int run_host(platform::Platform& platform, certsource::CertificateSource& certificates) {
  if (stdin_is_terminal(platform.console)) {
    show_launch_guard_message(platform.console);
    return 0;
  }

  // Every answer goes through the gate, the backstop's too, so that only one is ever written.
  AnswerGate gate;
  const RequestWatchdog watchdog(platform, gate);

  // A document decoded as it arrives gets the room its signature's update needs.
  auto body = read_message(platform.console, pades::kSpareCapacityForSigning);
  if (!body) {
    // A frame too long is refused from its prefix; an input that ended before a whole frame has
    // nobody to answer.
    if (body.error().refusal) {
      gate.write_once(platform.console, response_within_browser_limit(
                                            decode_failure_response(*body.error().refusal), std::nullopt));
    }
    return 0;
  }

  json::Value response;
  std::optional<std::string> id;
  // The request takes the frame over: the document's Base64 is read in place, and the frame is
  // released as soon as nothing refers to it any more.
  auto request = decode_request(std::move(*body));
  if (!request) {
    response = decode_failure_response(request.error());
  } else {
    id = request->id;
    gate.set_id(*id);
    auto result = dispatch_request(std::move(*request), platform, certificates);
    response = result ? success_response(*id, std::move(*result)) : error_response(*id, result.error());
  }
  // A failed write has no one to report to.
  gate.write_once(platform.console, response_within_browser_limit(std::move(response), id));
  return 0;
}

}  // namespace veltrano
