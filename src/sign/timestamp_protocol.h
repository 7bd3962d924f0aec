#pragma once

// The RFC 3161 exchange, in our own DER: the TimeStampReq for a signature value's SHA-256 and
// the checks of the TimeStampResp that answers it. The token a granted reply carries goes into
// the SignerInfo as the unsigned attribute signature-time-stamp-token.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/host_error.h"
#include "sign/der_error.h"

namespace veltrano::sign {

using MessageImprint = std::array<std::uint8_t, 32>;

// id-aa-signatureTimeStampToken, 1.2.840.113549.1.9.16.2.14: OBJECT IDENTIFIER content octets.
inline constexpr std::array<std::uint8_t, 11> kIdSignatureTimeStampToken{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                                                         0x01, 0x09, 0x10, 0x02, 0x0E};

// The content octets of a positive INTEGER made of `random` (a leading zero octet added when
// the first bit is set, leading zero octets dropped): the nonce of a request. Empty input, or
// input of zeros only, gives the INTEGER 0's single zero octet.
Bytes nonce_integer(ByteView random);

// TimeStampReq { version 1, messageImprint { SHA-256, imprint }, nonce, certReq TRUE }, with
// the nonce's INTEGER content octets (nonce_integer).
DerResult<Bytes> encode_timestamp_request(const MessageImprint& imprint, ByteView nonce);

// The complete DER of the TimeStampToken (a ContentInfo around a SignedData whose content is a
// TSTInfo) of a reply to the request for `imprint` and `nonce`: the status must be granted (0)
// or granted with modifications (1), and the TSTInfo must carry the same SHA-256 imprint and the
// same nonce. Every failure is SIGN_FAILED with a Portuguese text that says what was wrong.
Result<Bytes> timestamp_token_from_reply(ByteView reply, const MessageImprint& imprint, ByteView nonce);

// The genTime of a token's TSTInfo to the second, as RFC 3339 in UTC ("2026-12-31T05:40:12Z",
// always 20 characters; a fraction of a second is dropped), or nullopt when the token cannot be
// read that far.
std::optional<std::string> timestamp_token_time(ByteView token);

}  // namespace veltrano::sign
