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

namespace veltrano {

// Browsers send requests of up to 64 MiB of JSON text (Firefox one byte more); a frame
// announced longer is refused from its prefix, its body never read.
inline constexpr std::uint32_t kMaxRequestSize = std::uint32_t{80} << 20;

// Why no body was read.
struct UnreadMessage {
  // The BAD_REQUEST text when the frame announced more than kMaxRequestSize bytes; nullopt when
  // the input ended or a read failed, or no buffer of the announced length could be had: then
  // there is nobody to answer.
  std::optional<std::string> refusal;
};

// A frame body: a zero-filled buffer of exactly the announced length. Its buffer can be taken
// over whole, so that what is decoded from the body (a document from its Base64) can be stored
// in the body's own memory rather than in a second buffer as large.
class MessageBody {
 public:
  std::span<std::uint8_t> bytes() { return data_; }
  ByteView bytes() const { return data_; }

  // The buffer itself; the body is left empty.
  Bytes take_bytes() && { return std::move(data_); }

 private:
  explicit MessageBody(Bytes data) : data_(std::move(data)) {}
  friend std::expected<MessageBody, UnreadMessage> read_message(platform::Console& console);

  Bytes data_;
};

// Reads one frame from standard input: a 4-byte little-endian length, then that many bytes,
// continuing short reads. Nothing after the frame is read, and nothing after the prefix of a
// frame that is too long.
std::expected<MessageBody, UnreadMessage> read_message(platform::Console& console);

// Writes the response as one frame (length prefix, compact JSON text) and flushes. The first
// failing step ends it; false then.
bool write_message(platform::Console& console, const MeasuredResponse& response);

}  // namespace veltrano
