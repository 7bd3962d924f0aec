#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "common/appearance.h"
#include "common/bytes.h"
#include "common/host_error.h"
#include "pades/incremental_update.h"
#include "pades/signature_field.h"
#include "platform/platform.h"

namespace veltrano::pades {

using DocumentDigest = std::array<std::uint8_t, 32>;

// Produces the DER of the CMS ContentInfo for a document digest: the inputs and result of the
// signing procedure, with the certificate handle bound by the caller.
using CmsSigner = std::function<Result<Bytes>(ByteView certificate_der, const DocumentDigest& digest)>;

// Told the signed document's size once the update is written, before the signer is called. An
// error it returns ends the signing unchanged, with the key never used.
using SignedSizeCheck = std::function<Result<void>(std::size_t signed_size)>;

// Spare capacity after a document's bytes that lets pades_sign append its update in place
// instead of copying the document.
inline constexpr std::size_t kSpareCapacityForSigning = kUpdateRoom;

// Signs a PDF: prepares the signature field (claiming the clock reading `signing_time` as the
// signing time), appends the incremental update, fixes the byte range, digests the two ranges and
// embeds the signer's CMS. Errors carry SIGN_FAILED, or the signer's or the size check's error
// unchanged. The signed document is exactly as long as it is when the check sees it.
// With an appearance, the signature is visible (see prepare_signature_field). The signature's
// placeholder holds `signature_room` bytes (kSigSize, or more for a time-stamped signature); the
// size check counts it.
Result<Bytes> pades_sign(Bytes document, platform::FileTime signing_time, ByteView certificate_der,
                         const CmsSigner& signer, const SignedSizeCheck& check_signed_size = {},
                         const Appearance* appearance = nullptr, std::size_t signature_room = kSigSize);

}  // namespace veltrano::pades
