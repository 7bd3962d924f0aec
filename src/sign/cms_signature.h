#pragma once

// The detached CAdES signature of a document digest, whoever holds the key: the CMS is built
// here once, and only the RSA signature of the signed attributes comes from the key's keeper.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "common/bytes.h"
#include "common/host_error.h"
#include "sign/cms.h"
#include "sign/signer_certificate.h"

namespace veltrano::sign {

using Digest = std::array<std::uint8_t, 32>;

// The big-endian RSASSA-PKCS1-v1_5 signature of a SHA-256 digest by the signer's key, or the
// keeper's SIGN_FAILED error.
using DigestSigner = std::function<Result<Bytes>(const Digest& digest)>;

// The complete DER of a time-stamp token over a signature value, or the SIGN_FAILED error that
// says why there is none.
using SignatureStamper = std::function<Result<Bytes>(ByteView signature_value)>;

// What the key is asked to sign and what the CMS is then assembled from: the signer's
// certificate as read, the signed attributes over the document digest and their SHA-256.
struct CmsToSign {
  SignerCertificate certificate;
  SignedAttributes attributes;
  Digest attributes_digest{};
};

// The steps of a signature, in order: the attributes (the certificate parsed, so that one that
// cannot be read never causes a prompt), the key's signature over `attributes_digest`, the
// time-stamp when asked for, the CMS. Their failures are SIGN_FAILED ("CMS: ..." for the DER).
// A non-empty `extra_attribute` (the complete encoding of one more signed attribute, such as the
// signature-policy identifier) joins the attributes.
Result<CmsToSign> prepare_cms(ByteView certificate_der, const Digest& document_digest,
                              ByteView extra_attribute = {});
// The time-stamp token over a signature value; an empty token is refused.
Result<Bytes> timestamp_token(const SignatureStamper& stamp, ByteView signature_value);
Result<Bytes> assemble_cms(const CmsToSign& to_sign, ByteView signature, std::span<const Bytes> chain = {},
                           ByteView timestamp_token = {});

// The DER of the ContentInfo with the SignedData over `document_digest` for the certificate
// `certificate_der`, the signed attributes' SHA-256 signed by `sign_digest`. The certificate is
// parsed before the signer is asked. The certificates of `chain` follow the signer's in the CMS.
// With `stamp`, the signature value is time-stamped once it is made and the token goes into the
// SignerInfo; its error ends the signing unchanged. Every failure is SIGN_FAILED.
Result<Bytes> create_cms_signature(ByteView certificate_der, const Digest& document_digest,
                                   const DigestSigner& sign_digest, std::span<const Bytes> chain = {},
                                   const SignatureStamper& stamp = {});

}  // namespace veltrano::sign
