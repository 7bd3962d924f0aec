#pragma once

// A listed certificate's texts read from a Windows certificate context, over the port.

#include <optional>
#include <string>

#include "certsource/certificate_summary.h"
#include "platform/platform.h"

namespace veltrano::certsource {

// The SHA-256 thumbprint as lower-case hex, or nullopt when it cannot be obtained. Where the
// platform keeps no SHA-256 hash property, it is the SHA-256 of the encoded certificate, which
// is what that property holds.
std::optional<std::string> certificate_thumbprint(platform::Platform& platform, platform::CertHandle cert);

// The simple display name of the subject or the issuer; empty when there is none.
std::string certificate_simple_name(platform::Platform& platform, platform::CertHandle cert, NameOf which);

// The serial number, most significant byte first, leading zero bytes kept; empty when absent.
std::string certificate_serial_text(platform::Platform& platform, platform::CertHandle cert);

}  // namespace veltrano::certsource
