/*
 * Searches the personal stores for a certificate with a given thumbprint and hands it out together
 * with its open store. The search goes location by location and ends at the first match that can
 * be duplicated. The result is a move-only owner, which gives back its certificate context before
 * it closes the store.
 */
#include "certsource/windows/certificate_lookup.h"

#include <optional>
#include <utility>

#include "certsource/thumbprint.h"
#include "certsource/windows/certificate_fields.h"
#include "certsource/windows/signing_certificates.h"

namespace veltrano::certsource {

FoundCertificate::FoundCertificate(FoundCertificate&& other) noexcept
    : certificates_(other.certificates_),
      context_(std::exchange(other.context_, platform::CertHandle{0})),
      store_(std::move(other.store_)) {}

// Lets go of the certificate and store held so far before taking the other's; without the self
// check, that would free the very handle being moved.
FoundCertificate& FoundCertificate::operator=(FoundCertificate&& other) noexcept {
  if (this != &other) {
    release();
    certificates_ = other.certificates_;
    context_ = std::exchange(other.context_, platform::CertHandle{0});
    store_ = std::move(other.store_);
  }
  return *this;
}

void FoundCertificate::release() {
  if (context_ != platform::CertHandle{0}) {
    certificates_->cert_free_certificate_context(std::exchange(context_, platform::CertHandle{0}));
  }
  store_.close();
}

Result<FoundCertificate> find_certificate_by_thumbprint(platform::Platform& platform,
                                                        std::string_view thumbprint, Candidates candidates) {
  const std::string wanted = lower_case_thumbprint(thumbprint);
  for (const StoreLocation location : kStoreLocations) {
    Result<PersonalStore> store = open_personal_store(platform, location);
    // A location that cannot be opened is passed over, so the other one can still supply the
    // certificate.
    if (!store) continue;
    CertificateWalk walk(platform.certificates, store->handle());
    for (platform::CertHandle cert = walk.next(); cert != platform::CertHandle{0}; cert = walk.next()) {
      const std::optional<std::string> candidate = certificate_thumbprint(platform, cert);
      if (!candidate || !equal_ignoring_ascii_case(*candidate, wanted)) continue;
      // A certificate with the right thumbprint that does not qualify for signing counts as no
      // match, and the search goes on.
      if (candidates == Candidates::offered_for_signing && !signing_certificate_summary(platform, cert))
        continue;
      const platform::CertHandle duplicate = platform.certificates.cert_duplicate_certificate_context(cert);
      if (duplicate == platform::CertHandle{0}) continue;
      // The walk frees its own reference when it goes out of scope; the duplicate stays.
      return FoundCertificate(platform.certificates, duplicate, std::move(*store));
    }
  }
  return certificate_not_found();
}

}  // namespace veltrano::certsource
