#pragma once

// The signer's X.509 certificate (version 1, 2 or 3), held field by field so that it can be
// written again: for a certificate stored in DER, writing it back gives the stored bytes.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "sign/der.h"
#include "sign/der_error.h"

namespace veltrano::sign {

struct AlgorithmIdentifier {
  Bytes algorithm;                // OBJECT IDENTIFIER content octets
  std::optional<Bytes> parameters;  // complete encoding of the parameters, when present
};

struct BitString {
  std::uint8_t unused_bits = 0;
  Bytes bytes;
};

struct AttributeTypeAndValue {
  Bytes type;   // OBJECT IDENTIFIER content octets
  Bytes value;  // complete encoding of the value (any type)
};

// A relative distinguished name: its members in DER SET OF order.
using RelativeDistinguishedName = std::vector<AttributeTypeAndValue>;
using Name = std::vector<RelativeDistinguishedName>;

struct Time {
  bool generalized = false;  // GeneralizedTime, otherwise UTCTime
  Bytes text;                // YYMMDDHHMMSSZ or YYYYMMDDHHMMSSZ
};

struct Extension {
  Bytes id;              // OBJECT IDENTIFIER content octets
  bool critical = false;
  Bytes value;           // OCTET STRING content
};

struct SignerCertificate {
  int version = 0;  // 0 for v1 (field absent), 1 for v2, 2 for v3
  Bytes serial_number;  // INTEGER content octets, at most 21
  AlgorithmIdentifier signature;
  Name issuer;
  Time not_before;
  Time not_after;
  Name subject;
  AlgorithmIdentifier public_key_algorithm;
  BitString public_key;
  std::optional<BitString> issuer_unique_id;
  std::optional<BitString> subject_unique_id;
  std::optional<std::vector<Extension>> extensions;
  AlgorithmIdentifier signature_algorithm;
  BitString signature_value;
};

// Parses exactly one DER certificate with nothing after it.
DerResult<SignerCertificate> parse_signer_certificate(ByteView der);

// The certificate's DER.
DerResult<Bytes> encode_certificate(const SignerCertificate& certificate);

// Pieces of the certificate that the CMS writer repeats (the signer's issuer and serial).
std::size_t name_length(const Name& name);
void write_name(DerWriter& writer, const Name& name);

}  // namespace veltrano::sign
