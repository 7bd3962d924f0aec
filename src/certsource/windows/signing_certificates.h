#pragma once

#include <optional>
#include <vector>

#include "certsource/certificate_summary.h"
#include "platform/platform.h"

namespace veltrano::certsource {

// The certificates offered for signing: those of the current user's "MY" store, then the local
// machine's, in enumeration order, each thumbprint once (the first copy wins). Certificates
// without a private-key link, with a key usage unfit for signing, that are self-issued, or
// without a thumbprint are left out. Stores that cannot be opened are skipped; never fails.
std::vector<CertificateSummary> list_signing_certificates(platform::Platform& platform);

// One certificate's summary as the listing gives it, or nullopt when the listing leaves the
// certificate out: the one place of those rules, which the lookup by thumbprint applies too.
std::optional<CertificateSummary> signing_certificate_summary(platform::Platform& platform,
                                                              platform::CertHandle cert);

}  // namespace veltrano::certsource
