#pragma once

// Fixes the byte range, digests the document outside the signature placeholder and writes the
// signer's CMS into it.

#include "common/bytes.h"
#include "common/host_error.h"
#include "pades/pades_sign.h"
#include "pades/signature_field.h"

namespace veltrano::pades {

// Works in place on the writer's output, whose length never changes; the placeholder holds
// `signature_room` bytes. Errors carry SIGN_FAILED, or the signer's error unchanged.
Result<Bytes> embed_signature(Bytes output, ByteView certificate_der, const CmsSigner& signer,
                              std::size_t signature_room = kSigSize);

}  // namespace veltrano::pades
