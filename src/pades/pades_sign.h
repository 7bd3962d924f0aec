#pragma once

// A PDF's signature in two steps around the signer: prepare writes the incremental update with
// its placeholders and digests the byte range; embed writes the CMS into the placeholder. The
// places of both placeholders are recorded by the writer as it writes them.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "common/appearance.h"
#include "common/bytes.h"
#include "common/host_error.h"
#include "pades/incremental_update.h"
#include "pades/signature_field.h"
#include "pades/signed_update_check.h"
#include "platform/platform.h"

namespace veltrano::pades {

using DocumentDigest = std::array<std::uint8_t, 32>;

// Spare capacity after a document's bytes that lets prepare_signature append its update in place
// instead of copying the document.
inline constexpr std::size_t kSpareCapacityForSigning = kUpdateRoom;

// The document with its update written, the byte range filled in and the placeholder still
// zeros: exactly as long as the signed document will be.
struct PreparedSignature {
  Bytes output;
  SignedUpdateLayout layout;
  std::size_t contents_at = 0;             // the placeholder's '<'
  DocumentDigest digest{};                 // SHA-256 over the byte range (everything but the placeholder)
  std::optional<std::size_t> page_count;   // as the document declares it, for the user's question
  std::optional<std::int64_t> stamp_page;  // 1-based page of the stamp; absent when invisible

  std::size_t signed_size() const { return output.size(); }
};

// Prepares the signature field (claiming the clock reading `signing_time` as the signing time),
// appends the incremental update, writes the byte range at its recorded place and digests the
// two ranges. With an appearance, the signature is visible (see prepare_signature_field). The
// placeholder holds `signature_room` bytes (kSigSize, or more for a time-stamped signature);
// `options` name an existing field and the reason, location and contact.
// Errors carry SIGN_FAILED (BAD_REQUEST for an appearance's or a field's).
Result<PreparedSignature> prepare_signature(Bytes document, platform::FileTime signing_time,
                                            const Appearance* appearance = nullptr,
                                            std::size_t signature_room = kSigSize,
                                            const SignatureOptions& options = {});

// Writes `cms` (the DER of the ContentInfo) into the prepared placeholder, in lowercase
// hexadecimal, and returns the signed document. SIGN_FAILED when the CMS is larger than the room.
Result<Bytes> embed_signature(PreparedSignature prepared, ByteView cms);

// Produces the DER of the CMS ContentInfo for a document digest.
using CmsSigner = std::function<Result<Bytes>(ByteView certificate_der, const DocumentDigest& digest)>;

// Told the signed document's size before the signer is called; its error ends the signing.
using SignedSizeCheck = std::function<Result<void>(std::size_t signed_size)>;

// The steps in one call, for callers whose signer is one function (the fuzzer, tools, tests):
// prepare, the size check, the signer, embed, and the read-back of the update (its CMS is not
// parsed here). Errors carry SIGN_FAILED, or the signer's or the size check's error unchanged.
Result<Bytes> pades_sign(Bytes document, platform::FileTime signing_time, ByteView certificate_der,
                         const CmsSigner& signer, const SignedSizeCheck& check_signed_size = {},
                         const Appearance* appearance = nullptr, std::size_t signature_room = kSigSize,
                         const SignatureOptions& options = {});

}  // namespace veltrano::pades
