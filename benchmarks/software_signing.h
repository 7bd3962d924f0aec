#pragma once

#include <string>

#include "common/bytes.h"
#include "fake_platform.h"
#include "platform/platform.h"

namespace veltrano::bench {

// A platform whose certificate store holds the test signer's certificate, with a CNG key that
// signs through the OpenSSL test key: the whole signPdf path runs as on Windows, with the key
// operation done in software. Standard input and output are the given console's.
class SoftwareSigning {
 public:
  explicit SoftwareSigning(platform::Console& console);

  platform::Platform platform() {
    return {console_, fake_.clock, fake_.errors, fake_.certificates, fake_.keys, fake_.registry, fake_.http};
  }
  platform::CertHandle certificate() const { return certificate_; }

 private:
  platform::Console& console_;
  fake::FakePlatform fake_;
  platform::CertHandle certificate_{};
};

// The thumbprint that names the test signer's certificate in that store.
std::string signer_thumbprint();

// The frame a browser sends to sign `document`: the length prefix and the JSON request, which
// asks for the update alone when `update_only`.
Bytes sign_pdf_frame(ByteView document, const std::string& thumbprint, bool update_only = false);

}  // namespace veltrano::bench
