#pragma once

#include "certsource/certificate_source.h"
#include "common/host_error.h"
#include "protocol/json_value.h"
#include "protocol/request.h"

namespace veltrano {

// listCertificates: the signing certificates that the certificate source offers.
Result<json::Value> handle_list_certificates(const Request& request,
                                             certsource::CertificateSource& certificates);

}  // namespace veltrano
