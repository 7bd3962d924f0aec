#pragma once

// The Linux certificate source: the certificates with a private key in the user's NSS databases
// (~/.pki/nssdb, Firefox's default profile) and in the tokens of the PKCS#11 modules registered
// there or with p11-kit; their keys sign inside NSS or the token, after a login through pinentry
// when the token (or a database's primary password) asks for one.

#include <memory>
#include <string>
#include <vector>

#include "certsource/certificate_source.h"
#include "certsource/nss/database_order.h"

namespace veltrano::certsource {

class NssDatabases;

class NssCertificateSource final : public CertificateSource {
 public:
  // The databases are opened at the first question, read-only, in the order given.
  explicit NssCertificateSource(std::vector<NssDatabaseLocation> locations)
      : locations_(std::move(locations)) {}
  ~NssCertificateSource() override;

  Result<std::vector<certsource::CertificateSummary>> signing_certificates() override;
  Result<std::unique_ptr<SigningCertificate>> find_by_thumbprint(std::string_view thumbprint) override;
  Result<std::unique_ptr<Certificate>> find_certificate(std::string_view thumbprint) override;

 private:
  Result<std::shared_ptr<NssDatabases>> databases();
  // The first certificate with that thumbprint, among those the listing offers or among all.
  Result<std::unique_ptr<SigningCertificate>> find(std::string_view thumbprint, bool offered_only);

  std::vector<NssDatabaseLocation> locations_;
  std::shared_ptr<NssDatabases> databases_;
};

}  // namespace veltrano::certsource
