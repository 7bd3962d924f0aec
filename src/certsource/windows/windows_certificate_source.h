#pragma once

// The Windows certificate source: the "MY" stores of the current user and the local machine and
// the keys of the Windows key providers, all through the platform port (src/certsource and the
// key-provider procedure of src/sign). Windows-only in the product; natively it runs over the
// tests' scripted platform.

#include "certsource/certificate_source.h"

namespace veltrano::certsource {

class WindowsCertificateSource final : public CertificateSource {
 public:
  // `owner`: the browser window that dialogs and PIN prompts stand in front of; 0 for none.
  explicit WindowsCertificateSource(platform::Platform& platform, platform::WindowHandle owner = 0)
      : platform_(platform), owner_(owner) {}

  Result<std::vector<certsource::CertificateSummary>> signing_certificates() override;
  Result<std::unique_ptr<SigningCertificate>> find_by_thumbprint(std::string_view thumbprint) override;
  Result<std::unique_ptr<Certificate>> find_certificate(std::string_view thumbprint) override;

 private:
  platform::Platform& platform_;
  platform::WindowHandle owner_;
};

}  // namespace veltrano::certsource
