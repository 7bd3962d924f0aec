#pragma once

// The detached CMS SignedData with the four signed attributes: content type, signing time,
// message digest and signing certificate version 2.

#include <array>
#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "sign/der_error.h"
#include "sign/signer_certificate.h"

namespace veltrano::sign {

// A moment in UTC, in whole seconds.
struct UtcTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

struct SignedAttributes {
  // The complete encodings of the four attributes, in DER SET OF order.
  std::vector<Bytes> attributes;
  // 31 81 A2 and the attribute block: the 165 bytes the key signs. The SignerInfo carries the
  // same block behind A0 81 A2.
  Bytes to_be_signed;
};

// Builds the four attributes and the bytes to be signed. Years outside 1950-2049 cannot be
// written as UTCTime and are refused with the date/time kind.
DerResult<SignedAttributes> encode_signed_attributes(const std::array<std::uint8_t, 32>& document_digest,
                                                     const UtcTime& signing_time,
                                                     const std::array<std::uint8_t, 32>& certificate_hash);

// The DER of the ContentInfo around the SignedData, for the attributes that were signed and the
// signature value (for RSA, big-endian and as long as the modulus).
DerResult<Bytes> encode_signed_data(const SignerCertificate& certificate, const SignedAttributes& attributes,
                                    ByteView signature);

}  // namespace veltrano::sign
