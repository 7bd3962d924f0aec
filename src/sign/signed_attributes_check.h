#pragma once

// What a server may ask the key to sign: the DER of CMS signed attributes, never a bare digest.
// A key that also logs the user in elsewhere (TLS client authentication) must not sign whatever
// a page hands over; bytes that parse as a SET OF Attribute with a content type and a message
// digest, hashed here, cannot stand for a TLS handshake or any other protocol's digest.

#include <expected>
#include <string>

#include "common/bytes.h"
#include "sign/hash_algorithm.h"

namespace veltrano::sign {

// Checks that `attributes` is exactly one DER SET OF Attribute (tag 0x31, nothing after it) with
// exactly one content-type attribute (one OBJECT IDENTIFIER value) and exactly one message-digest
// attribute (one OCTET STRING value as long as `algorithm`'s hash); other attributes may stand
// beside them. The error names what is wrong, in Portuguese.
std::expected<void, std::string> check_signed_attributes(ByteView attributes, HashAlgorithm algorithm);

}  // namespace veltrano::sign
