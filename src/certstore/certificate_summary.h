#pragma once

// The text forms of a certificate's fields, as listed and as put in a signature's summary.

#include <optional>
#include <string>

#include "common/bytes.h"
#include "platform/platform.h"

namespace veltrano::certstore {

// The six texts of a listed certificate.
struct CertificateSummary {
  std::string thumbprint;
  std::string subject_cn;
  std::string issuer_cn;
  std::string serial_number;
  std::string not_before;
  std::string not_after;

  friend bool operator==(const CertificateSummary&, const CertificateSummary&) = default;
};

enum class NameOf { subject, issuer };

// Two lower-case hex digits per byte, in order, no separators.
std::string lower_hex(ByteView bytes);

// The SHA-256 thumbprint as lower-case hex, or nullopt when it cannot be obtained. Where the
// platform keeps no SHA-256 hash property, it is the SHA-256 of the encoded certificate, which
// is what that property holds.
std::optional<std::string> certificate_thumbprint(platform::Platform& platform, platform::CertHandle cert);

// The simple display name of the subject or the issuer; empty when there is none.
std::string certificate_simple_name(platform::Platform& platform, platform::CertHandle cert, NameOf which);

// The serial number, most significant byte first, leading zero bytes kept; empty when absent.
std::string certificate_serial_text(platform::Platform& platform, platform::CertHandle cert);

}  // namespace veltrano::certstore
