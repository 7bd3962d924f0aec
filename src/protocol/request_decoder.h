#pragma once

#include <expected>
#include <string>

#include "common/bytes.h"
#include "protocol/framing.h"
#include "protocol/request.h"

namespace veltrano {

// Decodes a frame body into a Request: a JSON object with the members id, action and the
// optional pdf_base64 and thumbprint (unknown members skipped), or an array of 2 to 4 elements
// in that order. On failure returns the JSON reader's text with its position, e.g.
// "missing field `id` at line 1 column 2".
std::expected<Request, std::string> decode_request(ByteView body);

// The same for a frame body the request may keep: pdf_base64, when plain, is then a view into
// the body rather than a copy, and the body lives exactly as long as that text, which can hand
// the body's buffer over (RequestText::take_buffer).
std::expected<Request, std::string> decode_request(MessageBody body);

}  // namespace veltrano
