#pragma once

#include "certsource/certificate_source.h"
#include "common/host_error.h"
#include "platform/platform.h"
#include "protocol/json_value.h"
#include "protocol/request.h"

namespace veltrano {

// listCertificates: the signing certificates that the certificate source offers, each with its
// icp_brasil member; with a filter, only those that match it (the clock tells valid_now).
Result<json::Value> handle_list_certificates(const Request& request, platform::Platform& platform,
                                             certsource::CertificateSource& certificates);

}  // namespace veltrano
