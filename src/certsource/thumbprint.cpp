#include "certsource/thumbprint.h"

namespace veltrano::certsource {

std::string lower_case_thumbprint(std::string_view thumbprint) {
  // Only ASCII letters are mapped. In the full Unicode lower-case mapping no other character
  // becomes a hexadecimal digit (U+212A KELVIN SIGN becomes 'k', U+0130 becomes "i" and a
  // combining dot; the rest stay outside ASCII), so a request holding one can never equal a
  // thumbprint either way, and the comparison's outcome is that of the full mapping.
  std::string lower(thumbprint);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::unexpected<HostError> certificate_not_found() {
  return fail(kNoCertificate, "certificado não encontrado no repositório");
}

}  // namespace veltrano::certsource
