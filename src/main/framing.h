#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "common/bytes.h"
#include "main/json_value.h"
#include "platform/platform.h"

namespace veltrano {

// A frame body: a zero-filled buffer of exactly the announced length. It is obtained from
// calloc so that a large announced length costs address space, not touched memory, until
// bytes actually arrive.
class MessageBody {
 public:
  // nullopt when the memory cannot be obtained.
  static std::optional<MessageBody> allocate(std::size_t size);

  std::span<std::uint8_t> bytes() { return {data_.get(), size_}; }
  ByteView bytes() const { return {data_.get(), size_}; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  MessageBody(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
};

// Reads one frame from standard input: a 4-byte little-endian length, then that many bytes,
// continuing short reads. nullopt when the input ends or a read fails anywhere in the frame, or
// when no buffer of the announced length can be had. Nothing after the frame is read.
std::optional<MessageBody> read_message(platform::Console& console);

// Writes the response as one frame (length prefix, compact JSON text) and flushes. The first
// failing step ends it; false then.
bool write_message(platform::Console& console, const json::Value& response);

}  // namespace veltrano
