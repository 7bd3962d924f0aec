#pragma once

// The texts and the key usage of a certificate read from its DER with the host's own DER reader,
// for certificate sources that hand out certificates as DER (NSS). The texts are those that the
// Windows certificate functions give for the same certificate.

#include <cstdint>
#include <optional>
#include <string>

#include "certsource/certificate_summary.h"
#include "common/bytes.h"

namespace veltrano::certsource {

struct CertificateFields {
  CertificateSummary summary;
  // The first byte of the key-usage bits; nullopt without a key-usage extension.
  std::optional<std::uint8_t> key_usage;
};

// nullopt when the DER is not one certificate.
std::optional<CertificateFields> read_certificate_fields(ByteView der);

// The listing rules of signing_rules.h applied to the fields.
bool fits_signing(const CertificateFields& fields);

}  // namespace veltrano::certsource
