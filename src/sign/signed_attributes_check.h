#pragma once

// What a server may ask the key to sign: the DER of CMS signed attributes, never a bare digest.
// A key that also logs the user in elsewhere (TLS client authentication) must not sign whatever
// a page hands over; bytes that parse as a SET OF Attribute with a content type and a message
// digest, hashed here, cannot stand for a TLS handshake or any other protocol's digest. And only
// a document signature's: the content type id-data (never, say, Authenticode's, which would
// make a page's bytes a code signature by the user), naming the certificate whose key signs.

#include <expected>
#include <string>

#include "common/bytes.h"
#include "sign/hash_algorithm.h"

namespace veltrano::sign {

// Checks, before any certificate is looked up, that `attributes` is exactly one DER SET OF
// Attribute (tag 0x31, nothing after it), its members in DER order (sorted by their encodings)
// and each one DER throughout (it re-encodes to the same bytes), with exactly one content-type
// attribute whose one value is id-data (1.2.840.113549.1.7.1), exactly one message-digest
// attribute (one OCTET STRING as long as `algorithm`'s hash) and exactly one
// signing-certificate-v2 attribute (1.2.840.113549.1.9.16.2.47) whose first ESSCertIDv2 has a
// certHash as long as its hash algorithm's (SHA-256 by default, SHA-384 or SHA-512); other
// attributes may stand beside them. The error names the rule that failed, in Portuguese.
std::expected<void, std::string> check_signed_attributes(ByteView attributes, HashAlgorithm algorithm);

// Checks, once the certificate is found and before its key is used, that the signing-certificate-v2
// of `attributes` (already checked above) names `certificate`: its first ESSCertIDv2's certHash
// is the hash of the certificate's DER under the hash algorithm it names.
std::expected<void, std::string> check_names_signing_certificate(ByteView attributes, ByteView certificate);

}  // namespace veltrano::sign
