/*
 * Decides from a certificate's key usage and names whether it suits signing, without touching any
 * store.
 */
#include "certsource/signing_rules.h"

#include "certsource/certificate_summary.h"

namespace veltrano::certsource {
namespace {
constexpr std::uint8_t kDigitalSignatureOrNonRepudiation = 0x40;  // either 0x80 or 0x40 makes b >= 0x40
constexpr std::uint8_t kKeyCertSign = 0x04;
}  // namespace

bool key_usage_fits_signing(std::optional<std::uint8_t> first_usage_byte) {
  if (!first_usage_byte) return true;
  // 0xC0 passes; 0x06 is below 0x40 and fails; 0x44 reaches 0x40 but fails for its keyCertSign
  // bit.
  return *first_usage_byte >= kDigitalSignatureOrNonRepudiation && (*first_usage_byte & kKeyCertSign) == 0;
}

bool is_self_issued(std::string_view subject_name, std::string_view issuer_name) {
  return !subject_name.empty() && equal_ignoring_ascii_case(subject_name, issuer_name);
}

}  // namespace veltrano::certsource
