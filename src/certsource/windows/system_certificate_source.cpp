/*
 * Builds the Windows certificate source, taking the browser window from the arguments once, so
 * that later dialogs can have it as owner.
 */
#include "certsource/windows/signing_dialog.h"
#include "certsource/windows/windows_certificate_source.h"

namespace veltrano::certsource {

std::unique_ptr<CertificateSource> make_system_certificate_source(platform::Platform& platform,
                                                                  std::span<const std::string> arguments) {
  return std::make_unique<WindowsCertificateSource>(platform, parent_window(arguments));
}

}  // namespace veltrano::certsource
