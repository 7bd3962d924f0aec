#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "common/bytes.h"
#include "platform/platform.h"
#include "protocol/json_value.h"
#include "protocol/response.h"
#include "protocol/streamed_document.h"

namespace veltrano {

// Browsers send requests of up to 64 MiB of JSON text (Firefox one byte more); a frame
// announced longer is refused from its prefix, its body never read.
inline constexpr std::uint32_t kMaxRequestSize = std::uint32_t{80} << 20;

// Why no body was read.
struct UnreadMessage {
  // The BAD_REQUEST text when the frame announced more than kMaxRequestSize bytes; nullopt when
  // the input ended or a read failed, or no buffer for the body or its document could be had:
  // then there is nobody to answer.
  std::optional<std::string> refusal;
};

// A frame body: the bytes of the frame, except the start of a top-level `pdf_base64` text, which
// was decoded as it arrived (see streamed_document.h) and is held decoded beside them. Its
// buffer can be taken over whole, so that what is decoded from the rest of the body can be
// stored in the body's own memory rather than in a second buffer as large.
class MessageBody {
 public:
  std::span<std::uint8_t> bytes() { return data_; }
  ByteView bytes() const { return data_; }
  const std::optional<DecodedTextStart>& decoded_text() const { return decoded_text_; }

  // The buffer itself and the decoded start; the body is left empty.
  Bytes take_bytes() && { return std::move(data_); }
  std::optional<DecodedTextStart> take_decoded_text() { return std::exchange(decoded_text_, std::nullopt); }

 private:
  MessageBody(Bytes data, std::optional<DecodedTextStart> decoded_text)
      : data_(std::move(data)), decoded_text_(std::move(decoded_text)) {}
  friend std::expected<MessageBody, UnreadMessage> read_message(platform::Console& console,
                                                                std::size_t document_spare_capacity);

  Bytes data_;
  std::optional<DecodedTextStart> decoded_text_;
};

// Reads one frame from standard input: a 4-byte little-endian length, then that many bytes,
// continuing short reads. Nothing after the frame is read, and nothing after the prefix of a
// frame that is too long. A document decoded while it arrives comes with
// `document_spare_capacity` bytes of room after it.
std::expected<MessageBody, UnreadMessage> read_message(platform::Console& console,
                                                       std::size_t document_spare_capacity = 0);

// Writes the response as one frame (length prefix, compact JSON text) and flushes. The first
// failing step ends it; false then.
bool write_message(platform::Console& console, const MeasuredResponse& response);

}  // namespace veltrano
