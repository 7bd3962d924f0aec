/*
 * Asks Windows to build a certificate's chain and returns copies of the encodings above it. The
 * chain context is held by a small guard while its elements are read, so the result owns its bytes
 * and outlives the chain.
 */
#include "certsource/windows/certificate_chain.h"

#include "platform/windows_error.h"

namespace veltrano::certsource {
namespace {

constexpr std::uint32_t kCertChainCacheOnlyUrlRetrieval = 0x80000000;
constexpr std::uint32_t kCertChainDisableAuthRootAutoUpdate = 0x00000100;

// Frees the chain exactly once, on each way out of the scope; copying is deleted because two
// owners would free it twice.
class ChainContext {
 public:
  ChainContext(platform::Certificates& certificates, platform::ChainHandle chain)
      : certificates_(certificates), chain_(chain) {}
  ~ChainContext() { certificates_.cert_free_certificate_chain(chain_); }
  ChainContext(const ChainContext&) = delete;
  ChainContext& operator=(const ChainContext&) = delete;

 private:
  platform::Certificates& certificates_;
  platform::ChainHandle chain_;
};

}  // namespace

Result<std::vector<Bytes>> certificate_chain(platform::Platform& platform, platform::CertHandle cert) {
  platform::ChainHandle chain{0};
  if (!platform.certificates.cert_get_certificate_chain(
          0, cert, platform::StoreHandle{0},
          kCertChainCacheOnlyUrlRetrieval | kCertChainDisableAuthRootAutoUpdate, &chain)) {
    return fail(kInternal, "cadeia do certificado: " +
                               platform::windows_error_text(platform::last_platform_error(platform.errors)));
  }
  // Set up only after the call succeeded, and before the steps below that allocate and might
  // throw.
  const ChainContext owned(platform.certificates, chain);
  std::vector<Bytes> issuers;
  const std::vector<platform::CertHandle> elements = platform.certificates.cert_chain_elements(chain);
  // The first element is the certificate itself.
  for (std::size_t i = 1; i < elements.size(); ++i) {
    const ByteView encoded = platform.certificates.cert_encoded(elements[i]);
    // Copied because the chain is freed on return. A chain of certificate, intermediate and root
    // gives two entries; one with a single element gives none.
    issuers.emplace_back(encoded.begin(), encoded.end());
  }
  return issuers;
}

}  // namespace veltrano::certsource
