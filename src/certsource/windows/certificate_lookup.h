#pragma once

#include <string>
#include <string_view>

#include "certsource/windows/personal_store.h"
#include "common/host_error.h"
#include "platform/platform.h"

namespace veltrano::certsource {

// A certificate found by thumbprint: its own reference to the context, and the store it came
// from, still open. Released together, the context first.
class FoundCertificate {
 public:
  FoundCertificate(platform::Certificates& certificates, platform::CertHandle context, PersonalStore store)
      : certificates_(&certificates), context_(context), store_(std::move(store)) {}
  ~FoundCertificate() { release(); }
  FoundCertificate(FoundCertificate&& other) noexcept;
  FoundCertificate& operator=(FoundCertificate&& other) noexcept;
  FoundCertificate(const FoundCertificate&) = delete;
  FoundCertificate& operator=(const FoundCertificate&) = delete;

  platform::CertHandle context() const { return context_; }
  // Frees the context, then closes the store; does nothing the second time.
  void release();

 private:
  platform::Certificates* certificates_;
  platform::CertHandle context_;
  PersonalStore store_;
};

// Which certificates a lookup considers.
enum class Candidates {
  offered_for_signing,  // those list_signing_certificates lists (signing_certificate_summary)
  any,
};

// The first certificate among `candidates`, current user's store first, whose thumbprint equals
// the requested one ignoring letter case. No trimming and no removal of separators. A copy that
// is not a candidate is passed over, so that a later copy that is one is found, as the listing
// lists it. Fails with NO_CERTIFICATE.
Result<FoundCertificate> find_certificate_by_thumbprint(platform::Platform& platform,
                                                        std::string_view thumbprint, Candidates candidates);

}  // namespace veltrano::certsource
