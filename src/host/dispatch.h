#pragma once

#include "certsource/certificate_source.h"
#include "common/host_error.h"
#include "protocol/json_value.h"
#include "protocol/request.h"
#include "platform/platform.h"

namespace veltrano {

// The host's version, reported by getStatus.
inline constexpr const char* kHostVersion = "0.3.0";

// Runs the handler that the request's action names (compared whole, byte for byte) in the action
// table, with only the members that action reads (see keep_only); an unknown action is
// BAD_REQUEST "ação desconhecida: <action>". The request is handed over, so that the
// signPdf handler can let go of the document's Base64 once it is decoded.
Result<json::Value> dispatch_request(Request request, platform::Platform& platform,
                                     certsource::CertificateSource& certificates);

// {"version": "0.3.0", "protocol": 2, "capabilities": [...]}: the actions of the action table in
// its order, then the features of kFeatures; looks at nothing else and never fails.
json::Value handle_get_status(const Request& request);

}  // namespace veltrano
