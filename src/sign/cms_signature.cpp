#include "sign/cms_signature.h"

#include <string>
#include <utility>

#include "platform/sha256.h"
#include "sign/cms.h"
#include "sign/der_error.h"
#include "sign/signer_certificate.h"

namespace veltrano::sign {
namespace {

std::unexpected<HostError> cms_failed(const DerError& error) {
  return fail(kSignFailed, "CMS: " + der_error_text(error));
}

}  // namespace

Result<Bytes> create_cms_signature(ByteView certificate_der, const Digest& document_digest,
                                   const DigestSigner& sign_digest, std::span<const Bytes> chain,
                                   const SignatureStamper& stamp) {
  // Parsed before any key access: a certificate that cannot be read never causes a prompt.
  const DerResult<SignerCertificate> certificate = parse_signer_certificate(certificate_der);
  if (!certificate) return cms_failed(certificate.error());

  const DerResult<Bytes> encoded_certificate = encode_certificate(*certificate);
  if (!encoded_certificate) return cms_failed(encoded_certificate.error());
  const Digest certificate_hash = platform::Sha256::digest(*encoded_certificate);

  const DerResult<SignedAttributes> attributes = encode_signed_attributes(document_digest, certificate_hash);
  if (!attributes) return cms_failed(attributes.error());
  const Digest attributes_digest = platform::Sha256::digest(attributes->to_be_signed);

  Result<Bytes> signature = sign_digest(attributes_digest);
  if (!signature) return std::unexpected(std::move(signature.error()));

  Bytes token;
  if (stamp) {
    Result<Bytes> stamped = stamp(*signature);
    if (!stamped) return std::unexpected(std::move(stamped.error()));
    // Never a signature passed off as stamped without its token.
    if (stamped->empty()) return fail(kSignFailed, "carimbo do tempo vazio");
    token = std::move(*stamped);
  }

  // The very attribute set that was signed goes into the SignerInfo.
  DerResult<Bytes> cms = encode_signed_data(*certificate, *attributes, *signature, chain, token);
  if (!cms) return cms_failed(cms.error());
  return std::move(*cms);
}

}  // namespace veltrano::sign
