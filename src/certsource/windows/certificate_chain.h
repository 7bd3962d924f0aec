#pragma once

#include <vector>

#include "common/bytes.h"
#include "common/host_error.h"
#include "platform/platform.h"

namespace veltrano::certsource {

// The DER of the certificates above `cert`, from its issuer up to the root, as far as the current
// user's chain engine builds the chain from the stores of this computer; the network is never
// asked (cache-only retrieval, no root update). Empty when the issuer is not in any store. A
// failed chain call is INTERNAL "cadeia do certificado: " and the Windows error text.
Result<std::vector<Bytes>> certificate_chain(platform::Platform& platform, platform::CertHandle cert);

}  // namespace veltrano::certsource
