#pragma once

// Fixes the byte range, digests the document outside the signature placeholder and writes the
// signer's CMS into it.

#include "common/bytes.h"
#include "common/host_error.h"
#include "pades/pades_sign.h"

namespace veltrano::pades {

// Works in place on the writer's output, whose length never changes. Errors carry SIGN_FAILED,
// or the signer's error unchanged.
Result<Bytes> embed_signature(Bytes output, ByteView certificate_der, const CmsSigner& signer);

}  // namespace veltrano::pades
