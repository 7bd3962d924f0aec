#pragma once

// The rules that choose the certificates offered for signing, whatever holds them: written once
// for the Windows stores and for the NSS database and tokens.

#include <cstdint>
#include <optional>
#include <string_view>

namespace veltrano::certsource {

// The first byte of the key-usage bits fits signing when digitalSignature (0x80) or
// nonRepudiation (0x40) is set and keyCertSign (0x04) is not. No key-usage extension
// (nullopt) holds nothing against the certificate.
bool key_usage_fits_signing(std::optional<std::uint8_t> first_usage_byte);

// Subject and issuer simple names equal ignoring ASCII letter case; an empty subject name is
// never self-issued.
bool is_self_issued(std::string_view subject_name, std::string_view issuer_name);

}  // namespace veltrano::certsource
