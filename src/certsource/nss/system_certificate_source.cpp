#include "certsource/nss/nss_certificate_source.h"
#include "certsource/nss/nss_database.h"

namespace veltrano::certsource {

std::unique_ptr<CertificateSource> make_system_certificate_source(platform::Platform&) {
  return std::make_unique<NssCertificateSource>(user_nss_database_directory());
}

}  // namespace veltrano::certsource
