/*
 * Runs one time-stamp exchange in a straight line of hash, nonce, query, post and check, where the
 * first failure ends it.
 */
#include "timestamp/timestamp_token.h"

#include <array>
#include <utility>

#include "platform/crypto.h"
#include "platform/sha256.h"
#include "sign/der_error.h"
#include "sign/timestamp_protocol.h"

namespace veltrano::timestamp {

HostError no_server_configured() {
  return HostError{kBadRequest,
                   "carimbo do tempo pedido, mas nenhum servidor de carimbo do tempo está configurado neste "
                   "computador"};
}

Result<Bytes> fetch_signature_timestamp(const TimestampService& service, const std::string& url,
                                        ByteView signature_value) {
  const sign::MessageImprint imprint = platform::Sha256::digest(signature_value);
  std::array<std::uint8_t, 16> random{};
  platform::random_bytes(random);
  // These octets and the imprint go into both the query and the reply's check, which ties the
  // token to this request.
  const Bytes nonce = sign::nonce_integer(random);
  auto query = sign::encode_timestamp_request(imprint, nonce);
  if (!query) return sign_failed("pedido de carimbo do tempo: " + sign::der_error_text(query.error()));
  Result<Bytes> reply = service.post(url, *query);
  // The transport's error is passed on as it is, without a prefix.
  if (!reply) return std::unexpected(std::move(reply.error()));
  return sign::timestamp_token_from_reply(*reply, imprint, nonce);
}

}  // namespace veltrano::timestamp
