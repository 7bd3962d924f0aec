#include "protocol/framing.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <string_view>

#include "protocol/json_writer.h"
#include "platform/memory_hints.h"

namespace veltrano {
namespace {

// At most this much is asked of one read: pipes return what is there anyway, and some systems
// touch every page of the buffer a read is given, which for a large announced length would
// commit gigabytes of memory that no data will ever fill.
constexpr std::size_t kMaxReadSize = std::size_t{1} << 20;

// Pieces of the response text are gathered up to this size before they are written.
constexpr std::size_t kWriteBufferSize = std::size_t{64} << 10;

// Fills the buffer completely; false at the end of input or on a read failure.
bool read_exactly(platform::Console& console, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    const std::int64_t count = console.read_stdin(buffer.first(std::min(buffer.size(), kMaxReadSize)));
    if (count <= 0) return false;
    // A platform that reports more than it was given room for is not believed.
    if (static_cast<std::uint64_t>(count) > buffer.size()) return false;
    buffer = buffer.subspan(static_cast<std::size_t>(count));
  }
  return true;
}

}  // namespace

std::expected<MessageBody, UnreadMessage> read_message(platform::Console& console) {
  std::array<std::uint8_t, 4> prefix{};
  if (!read_exactly(console, prefix)) return std::unexpected(UnreadMessage{});
  const std::uint32_t length =
      static_cast<std::uint32_t>(prefix[0]) | static_cast<std::uint32_t>(prefix[1]) << 8 |
      static_cast<std::uint32_t>(prefix[2]) << 16 | static_cast<std::uint32_t>(prefix[3]) << 24;
  if (length > kMaxRequestSize) {
    return std::unexpected(UnreadMessage{"pedido de " + std::to_string(length) +
                                         " bytes maior que o limite de " + std::to_string(kMaxRequestSize) +
                                         " bytes"});
  }
  static_assert(sizeof(std::size_t) >= sizeof(std::uint32_t));
  // The whole buffer is obtained before any of the body is read. Each piece is zero-filled just
  // before the bytes that fill it are read, so that a large announced length costs address
  // space, not touched memory, until bytes actually arrive, and the zeros are written while
  // their memory is in the caches anyway.
  Bytes data;
  try {
    data.reserve(length);
  } catch (const std::exception&) {  // std::bad_alloc, std::length_error
    return std::unexpected(UnreadMessage{});
  }
  // The pages of a large body are first touched as it is filled below, and on some systems a
  // page fault costs more than reading, decoding and hashing the page's bytes.
  platform::advise_large_pages(data.data(), length);
  while (data.size() < length) {
    const std::size_t at = data.size();
    data.resize(at + std::min<std::size_t>(length - at, kMaxReadSize));
    if (!read_exactly(console, std::span(data).subspan(at))) return std::unexpected(UnreadMessage{});
  }
  return MessageBody(std::move(data));
}

bool write_message(platform::Console& console, const MeasuredResponse& response) {
  // The prefix holds the low 32 bits of the length.
  const auto length = static_cast<std::uint32_t>(response.text_size());
  const std::array<std::uint8_t, 4> prefix{
      static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
      static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
  if (!console.write_stdout(prefix)) return false;

  // The text is never held whole: small pieces are gathered into one buffer, long ones (the
  // signed document's Base64) go out straight from the response. Standard output is
  // unbuffered, so each write_stdout is a system call.
  std::string buffer;
  buffer.reserve(kWriteBufferSize);
  const auto write = [&console](std::string_view text) {
    return console.write_stdout({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  };
  const bool written = json::write_json(response.value(), [&](std::string_view piece) {
    if (buffer.size() + piece.size() <= kWriteBufferSize) {
      buffer += piece;
      return true;
    }
    if (!buffer.empty() && !write(buffer)) return false;
    buffer.clear();
    if (piece.size() >= kWriteBufferSize) return write(piece);
    buffer += piece;
    return true;
  });
  if (!written) return false;
  if (!buffer.empty() && !write(buffer)) return false;
  return console.flush_stdout();
}

}  // namespace veltrano
