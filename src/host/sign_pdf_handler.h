#pragma once

#include "certsource/certificate_source.h"
#include "common/host_error.h"
#include "protocol/json_value.h"
#include "protocol/request.h"
#include "platform/platform.h"

namespace veltrano {

// signPdf: signs the request's PDF with the certificate its thumbprint names. The request is
// taken over: its Base64 text (and the frame it lies in) is released once decoded.
Result<json::Value> handle_sign_pdf(Request request, platform::Platform& platform,
                                    certsource::CertificateSource& certificates);

}  // namespace veltrano
