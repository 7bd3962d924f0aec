#pragma once

#include "certsource/certificate_source.h"
#include "common/host_error.h"
#include "protocol/json_value.h"
#include "protocol/request.h"

namespace veltrano {

// getCertificate: the DER of the certificate the thumbprint names and of its chain above it
// (issuer first, up to the root as far as the computer's stores reach), each in Base64, for a
// server that builds the signature itself.
Result<json::Value> handle_get_certificate(const Request& request,
                                           certsource::CertificateSource& certificates);

}  // namespace veltrano
