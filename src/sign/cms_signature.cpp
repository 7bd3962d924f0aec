/*
 * Builds a detached CMS signature around an external signing call: first the signed attributes and
 * their SHA-256, then the container around the signature value that comes back. CmsToSign carries
 * the parsed certificate and the attributes from the first half to the second, so both work on the
 * same bytes. create_cms_signature runs the whole sequence. DER faults become host errors here,
 * while errors from the signing and stamping callbacks pass through as they came.
 */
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

Result<CmsToSign> prepare_cms(ByteView certificate_der, const Digest& document_digest,
                              ByteView extra_attribute) {
  DerResult<SignerCertificate> certificate = parse_signer_certificate(certificate_der);
  if (!certificate) return cms_failed(certificate.error());

  // The hash covers the certificate as encode_certificate writes it from the parsed form, not the
  // caller's input bytes.
  const DerResult<Bytes> encoded_certificate = encode_certificate(*certificate);
  if (!encoded_certificate) return cms_failed(encoded_certificate.error());
  const Digest certificate_hash = platform::Sha256::digest(*encoded_certificate);

  DerResult<SignedAttributes> attributes =
      encode_signed_attributes(document_digest, certificate_hash, extra_attribute);
  if (!attributes) return cms_failed(attributes.error());
  const Digest attributes_digest = platform::Sha256::digest(attributes->to_be_signed);
  return CmsToSign{std::move(*certificate), std::move(*attributes), attributes_digest};
}

Result<Bytes> timestamp_token(const SignatureStamper& stamp, ByteView signature_value) {
  Result<Bytes> stamped = stamp(signature_value);
  if (!stamped) return std::unexpected(std::move(stamped.error()));
  // Never a signature passed off as stamped without its token.
  if (stamped->empty()) return fail(kSignFailed, "carimbo do tempo vazio");
  return stamped;
}

Result<Bytes> assemble_cms(const CmsToSign& to_sign, ByteView signature, std::span<const Bytes> chain,
                           ByteView timestamp_token) {
  // The very attribute set that was signed goes into the SignerInfo.
  DerResult<Bytes> cms =
      encode_signed_data(to_sign.certificate, to_sign.attributes, signature, chain, timestamp_token);
  if (!cms) return cms_failed(cms.error());
  return std::move(*cms);
}

Result<Bytes> create_cms_signature(ByteView certificate_der, const Digest& document_digest,
                                   const DigestSigner& sign_digest, std::span<const Bytes> chain,
                                   const SignatureStamper& stamp) {
  Result<CmsToSign> to_sign = prepare_cms(certificate_der, document_digest);
  if (!to_sign) return std::unexpected(std::move(to_sign.error()));
  Result<Bytes> signature = sign_digest(to_sign->attributes_digest);
  if (!signature) return std::unexpected(std::move(signature.error()));
  // Stays empty without a stamper, and encode_signed_data then adds no unsigned attribute.
  Bytes token;
  if (stamp) {
    // The token covers the signature value, so this step can only follow sign_digest and must
    // precede the assembly.
    Result<Bytes> stamped = timestamp_token(stamp, *signature);
    if (!stamped) return std::unexpected(std::move(stamped.error()));
    token = std::move(*stamped);
  }
  // The chain and the token lie outside the signed attributes, so adding them here leaves the
  // signature valid.
  return assemble_cms(*to_sign, *signature, chain, token);
}

}  // namespace veltrano::sign
