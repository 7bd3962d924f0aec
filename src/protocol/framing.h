#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "common/bytes.h"
#include "protocol/json_value.h"
#include "protocol/response.h"
#include "platform/platform.h"

namespace veltrano {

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
  friend std::optional<MessageBody> read_message(platform::Console& console);

  Bytes data_;
};

// Reads one frame from standard input: a 4-byte little-endian length, then that many bytes,
// continuing short reads. nullopt when the input ends or a read fails anywhere in the frame, or
// when no buffer of the announced length can be had. Nothing after the frame is read.
std::optional<MessageBody> read_message(platform::Console& console);

// Writes the response as one frame (length prefix, compact JSON text) and flushes. The first
// failing step ends it; false then.
bool write_message(platform::Console& console, const MeasuredResponse& response);

}  // namespace veltrano
