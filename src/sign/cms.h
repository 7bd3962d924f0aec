#pragma once

// The detached CMS SignedData with the three signed attributes: content type, message digest and
// signing certificate version 2. The signing time is not among them: PAdES signatures carry it
// in the signature dictionary's M entry.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "sign/der_error.h"
#include "sign/signer_certificate.h"

namespace veltrano::sign {

struct SignedAttributes {
  // The complete encodings of the attributes, in DER SET OF order.
  std::vector<Bytes> attributes;
  // The SET tag and the attribute block: the bytes the key signs (31 81 84 and 132 bytes for the
  // three attributes alone). The SignerInfo carries the same block behind [0].
  Bytes to_be_signed;
};

// Builds the three attributes and the bytes to be signed. A non-empty `extra_attribute` (the
// complete encoding of one Attribute of another type, such as the signature policy identifier)
// joins them in its SET OF place.
DerResult<SignedAttributes> encode_signed_attributes(const std::array<std::uint8_t, 32>& document_digest,
                                                     const std::array<std::uint8_t, 32>& certificate_hash,
                                                     ByteView extra_attribute = {});

// The DER of the ContentInfo around the SignedData, for the attributes that were signed and the
// signature value (for RSA, big-endian and as long as the modulus). The certificate set holds the
// signer's certificate, then `chain` (each one DER certificate) in its order. A non-empty
// `timestamp_token` (the complete DER of a TimeStampToken over the signature value) becomes the
// SignerInfo's one unsigned attribute, signature-time-stamp-token.
DerResult<Bytes> encode_signed_data(const SignerCertificate& certificate, const SignedAttributes& attributes,
                                    ByteView signature, std::span<const Bytes> chain = {},
                                    ByteView timestamp_token = {});

// The message-digest attribute's value in the first SignerInfo of a CMS ContentInfo with
// SignedData (the DER may be followed by padding); nullopt when it cannot be read that far.
std::optional<Bytes> cms_message_digest(ByteView cms);

// The common name (UTF-8) in the subject of the certificate that signed the first SignerInfo of a
// CMS ContentInfo with SignedData (the DER may be followed by padding): the certificate among
// its certificates whose serial number the SignerInfo names, else the first one. nullopt when
// the CMS, the certificate or the name cannot be read.
std::optional<std::string> cms_signer_common_name(ByteView cms);

}  // namespace veltrano::sign
