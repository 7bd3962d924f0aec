#pragma once

// The Linux certificate source: the certificates with a private key in the user's NSS database
// and in the tokens of the PKCS#11 modules registered there; their keys sign inside NSS or the
// token, after a login through pinentry when the token asks for one.

#include <memory>
#include <string>

#include "certsource/certificate_source.h"

namespace veltrano::certsource {

class NssDatabase;

class NssCertificateSource final : public CertificateSource {
 public:
  // The database in `directory` is opened at the first question, read-only.
  explicit NssCertificateSource(std::string directory) : directory_(std::move(directory)) {}
  ~NssCertificateSource() override;

  Result<std::vector<certstore::CertificateSummary>> signing_certificates() override;
  Result<std::unique_ptr<SigningCertificate>> find_by_thumbprint(std::string_view thumbprint) override;

 private:
  Result<std::shared_ptr<NssDatabase>> database();

  std::string directory_;
  std::shared_ptr<NssDatabase> database_;
};

}  // namespace veltrano::certsource
