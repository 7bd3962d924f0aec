#pragma once

// The text forms of a certificate's fields, as listed and as put in a signature's summary; both
// certificate sources fill them.

#include <optional>
#include <string>
#include <string_view>

#include "certsource/icp_brasil.h"
#include "common/bytes.h"

namespace veltrano::certsource {

// The six texts of a listed certificate, and what an ICP-Brasil certificate says of its holder.
struct CertificateSummary {
  std::string thumbprint;
  std::string subject_cn;
  std::string issuer_cn;
  std::string serial_number;
  std::string not_before;
  std::string not_after;
  std::optional<IcpBrasil> icp_brasil = std::nullopt;

  friend bool operator==(const CertificateSummary&, const CertificateSummary&) = default;
};

enum class NameOf { subject, issuer };

// Two lower-case hex digits per byte, in order, no separators.
std::string lower_hex(ByteView bytes);

// Equal byte for byte after mapping A-Z to a-z; all other bytes must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace veltrano::certsource
