/*
 * Decides which certificates can be offered for signing and gathers them from the stores. Each
 * context from the walk goes through the tests in signing_certificate_summary, and one that passes
 * them comes back as a summary. The listing then keeps the first summary of each thumbprint across
 * both stores.
 */
#include "certsource/windows/signing_certificates.h"

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "certsource/icp_brasil.h"
#include "certsource/signing_rules.h"
#include "certsource/time_text.h"
#include "certsource/windows/certificate_fields.h"
#include "certsource/windows/personal_store.h"

namespace veltrano::certsource {
namespace {

constexpr std::uint32_t kCertKeyProvInfoPropId = 2;

bool has_private_key_link(platform::Certificates& certificates, platform::CertHandle cert) {
  // Only the size is asked for: the link is the property's presence.
  std::uint32_t size = 0;
  return certificates.cert_get_certificate_context_property(cert, kCertKeyProvInfoPropId, nullptr, &size);
}

bool intended_key_usage_fits_signing(platform::Certificates& certificates, platform::CertHandle cert) {
  std::uint8_t usage[2] = {0, 0};
  // FALSE means no key-usage extension.
  if (!certificates.cert_get_intended_key_usage(certificates.cert_encoding_type(cert), cert, usage,
                                                sizeof usage)) {
    // A missing extension is passed on as nullopt, so that the shared rule decides what it means.
    return certsource::key_usage_fits_signing(std::nullopt);
  }
  // The first byte is enough: digitalSignature (0x80) and nonRepudiation (0x40) are both in it.
  return certsource::key_usage_fits_signing(usage[0]);
}

}  // namespace

// The tests in order; nullopt at the first that fails.
std::optional<CertificateSummary> signing_certificate_summary(platform::Platform& platform,
                                                              platform::CertHandle cert) {
  const std::optional<platform::CertInfo> info = platform.certificates.cert_info(cert);
  if (!info) return std::nullopt;
  if (!has_private_key_link(platform.certificates, cert)) return std::nullopt;
  if (!intended_key_usage_fits_signing(platform.certificates, cert)) return std::nullopt;

  std::string subject = certificate_simple_name(platform, cert, NameOf::subject);
  std::string issuer = certificate_simple_name(platform, cert, NameOf::issuer);
  // Compared before the names are moved into the summary.
  if (is_self_issued(subject, issuer)) return std::nullopt;

  std::optional<std::string> thumbprint = certificate_thumbprint(platform, cert);
  if (!thumbprint) return std::nullopt;

  CertificateSummary summary;
  summary.thumbprint = std::move(*thumbprint);
  summary.subject_cn = std::move(subject);
  summary.issuer_cn = std::move(issuer);
  summary.serial_number = certificate_serial_text(platform, cert);
  // The dates are reported, not tested, so an expired certificate is still listed.
  summary.not_before = filetime_text(info->not_before);
  summary.not_after = filetime_text(info->not_after);
  summary.icp_brasil = read_icp_brasil(platform.certificates.cert_encoded(cert));
  return summary;
}

std::vector<CertificateSummary> list_signing_certificates(platform::Platform& platform) {
  std::vector<CertificateSummary> listed;
  std::set<std::string> thumbprints;
  for (const StoreLocation location : kStoreLocations) {
    Result<PersonalStore> store = open_personal_store(platform, location);
    if (!store) continue;
    // Declared after the store, so it is destroyed first and frees its context while the store is
    // open.
    CertificateWalk walk(platform.certificates, store->handle());
    for (platform::CertHandle cert = walk.next(); cert != platform::CertHandle{0}; cert = walk.next()) {
      std::optional<CertificateSummary> summary = signing_certificate_summary(platform, cert);
      // A thumbprint is recorded only for a copy that passed the tests. If the user's copy has no
      // private-key link, the machine's copy of the same certificate can still be listed.
      if (summary && thumbprints.insert(summary->thumbprint).second) listed.push_back(std::move(*summary));
    }
  }
  return listed;
}

}  // namespace veltrano::certsource
