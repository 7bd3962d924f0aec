/*
 * Runs the signing steps in order, handing the document's bytes from one to the next and stopping
 * at the first error. The same `signature_room` goes to the step that prepares the placeholder and
 * the one that fills it, and the two must agree.
 */
#include "pades/pades_sign.h"

#include <utility>

#include "pades/embed_signature.h"
#include "pades/incremental_update.h"
#include "pades/signature_field.h"

namespace veltrano::pades {

Result<Bytes> pades_sign(Bytes document, platform::FileTime signing_time, ByteView certificate_der,
                         const CmsSigner& signer, const SignedSizeCheck& check_signed_size,
                         const Appearance* appearance, std::size_t signature_room) {
  auto update = prepare_signature_field(std::move(document), signing_time, appearance, signature_room);
  if (!update) return std::unexpected(update.error());
  auto output = write_incremental_update(std::move(*update));
  if (!output) return std::unexpected(output.error());
  // An empty function means no size check.
  if (check_signed_size) {
    if (auto accepted = check_signed_size(output->size()); !accepted)
      return std::unexpected(accepted.error());
  }
  return embed_signature(std::move(*output), certificate_der, signer, signature_room);
}

}  // namespace veltrano::pades
