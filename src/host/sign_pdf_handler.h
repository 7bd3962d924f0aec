#pragma once

#include "certsource/certificate_source.h"
#include "common/host_error.h"
#include "platform/platform.h"
#include "protocol/json_value.h"
#include "protocol/request.h"
#include "timestamp/timestamp_token.h"

namespace veltrano {

// signPdf: signs the request's PDF with the certificate its thumbprint names. The request is
// taken over: its Base64 text (and the frame it lies in) is released once decoded.
// With `timestamp`, the signature value is time-stamped by the system's configured server.
Result<json::Value> handle_sign_pdf(Request request, platform::Platform& platform,
                                    certsource::CertificateSource& certificates);

// The same with the time-stamp server given.
Result<json::Value> handle_sign_pdf(Request request, platform::Platform& platform,
                                    certsource::CertificateSource& certificates,
                                    const timestamp::TimestampService& timestamps);

}  // namespace veltrano
