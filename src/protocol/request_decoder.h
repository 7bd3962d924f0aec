#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "common/bytes.h"
#include "protocol/framing.h"
#include "protocol/request.h"

namespace veltrano {

// The newest protocol this host speaks, which getStatus reports. Protocol 2: a request that
// declares it (or a newer one) has members the host does not know refused.
inline constexpr std::uint64_t kProtocolVersion = 2;

// Decodes a frame body into a Request: a JSON object with the members id, action and the
// optional pdf_base64 and thumbprint (unknown members skipped), or an array of 2 to 4 elements
// in that order. On failure returns the JSON reader's text with its position, e.g.
// "missing field `id` at line 1 column 2".
// An object may declare `protocol`, a non-negative integer (null or absent: 1). From 2 on, the
// first member the decoder does not read, at the top, in a document of `documents` or in an
// appearance, is refused: "membro desconhecido: \"documents[0].nome\"" (its path, 0-based
// indices). Above kProtocolVersion: "protocolo 3 não suportado; este host fala o protocolo 2".
// Another value: "protocol deve ser um número inteiro não negativo: recebido \"2\"". These
// texts have no position and come after every syntax and shape error.
std::expected<Request, std::string> decode_request(ByteView body);

// The same for a frame body the request may keep: pdf_base64, when plain, is then a view into
// the body rather than a copy, and the body lives exactly as long as that text, which can hand
// the body's buffer over (RequestText::take_buffer).
std::expected<Request, std::string> decode_request(MessageBody body);

}  // namespace veltrano
