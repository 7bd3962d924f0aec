#pragma once

// Finding a certificate by the thumbprint a request names, the same on both sides: how the
// thumbprint is compared, and the error when no certificate has it.

#include <string>
#include <string_view>

#include "common/host_error.h"

namespace veltrano::certsource {

// The requested thumbprint in the lower case it is compared in.
std::string lower_case_thumbprint(std::string_view thumbprint);

// NO_CERTIFICATE: no certificate the host can reach has the requested thumbprint.
std::unexpected<HostError> certificate_not_found();

}  // namespace veltrano::certsource
