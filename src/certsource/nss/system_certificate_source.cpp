/*
 * Builds the certificate source with its database order fixed from the browser's arguments; the
 * databases are opened only when it is first queried.
 */
#include "certsource/nss/database_order.h"
#include "certsource/nss/nss_certificate_source.h"

namespace veltrano::certsource {

std::unique_ptr<CertificateSource> make_system_certificate_source(platform::Platform&,
                                                                  std::span<const std::string> arguments) {
  return std::make_unique<NssCertificateSource>(nss_databases_in_order(user_home_directory(), arguments));
}

}  // namespace veltrano::certsource
