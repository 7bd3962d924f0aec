#include "protocol/framing.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <string_view>

#include "platform/memory_hints.h"
#include "protocol/json_writer.h"

namespace veltrano {
namespace {

// At most this much is asked of one read: pipes return what is there anyway, and some systems
// touch every page of the buffer a read is given, which for a large announced length would
// commit gigabytes of memory that no data will ever fill.
constexpr std::size_t kMaxReadSize = std::size_t{1} << 20;

// A document's text is read and decoded this much at a time (what a pipe holds at once), and
// the body until that text is found.
constexpr std::size_t kPieceSize = std::size_t{64} << 10;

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

std::expected<MessageBody, UnreadMessage> read_message(platform::Console& console,
                                                       std::size_t document_spare_capacity) {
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
  // The body's buffer is first as large as the pieces read while the document's text is looked
  // for; then, without it, as large as the whole frame, or, after it, as the rest. Each piece is
  // zero-filled just before the bytes that fill it are read, so that a large announced length
  // costs address space, not touched memory, until bytes actually arrive, and the zeros are
  // written while their memory is in the caches anyway.
  Bytes data;
  Bytes piece;
  const auto make_room = [&data](std::size_t size) {
    try {
      data.reserve(size);
      return true;
    } catch (const std::exception&) {  // std::bad_alloc, std::length_error
      return false;
    }
  };
  if (!make_room(std::min<std::size_t>(length, kPieceSize))) return std::unexpected(UnreadMessage{});
  // Past its first piece, or once it is known to hold no such document (a batch's body), the
  // body gets room for the whole frame, never copied again. Its pages are first touched as it
  // is filled, and on some systems a page fault costs more than reading, decoding and hashing
  // the page's bytes: large pages, where the system has them.
  const auto make_room_for_the_frame = [&] {
    if (data.capacity() >= length) return true;
    if (!make_room(length)) return false;
    platform::advise_large_pages(data.data() + data.size(), length - data.size());
    return true;
  };
  DocumentTextFinder finder;
  std::optional<DocumentTextDecoder> document;
  bool in_document = false;  // the bytes arriving are the document's symbols
  std::size_t received = 0;
  // The body's bytes after `at`, and the document's symbols held back, go after the body.
  const auto end_document = [&](ByteView tail) {
    const ByteView held = document->held();
    if (!make_room(data.size() + held.size() + tail.size() + (length - received))) return false;
    data.insert(data.end(), held.begin(), held.end());
    data.insert(data.end(), tail.begin(), tail.end());
    in_document = false;
    return true;
  };
  while (received < length) {
    if (in_document) {
      // The document's text is read piece by piece beside the body, never into it.
      piece.resize(std::min<std::size_t>(length - received, kPieceSize));
      if (!read_exactly(console, piece)) return std::unexpected(UnreadMessage{});
      received += piece.size();
      const std::size_t taken = document->take(piece);
      if (taken < piece.size() && !end_document(ByteView(piece).subspan(taken)))
        return std::unexpected(UnreadMessage{});
      continue;
    }
    // Until the document's text is found, the body is read in small pieces: what it holds of
    // the text is touched memory that decoding as it arrives is there to avoid.
    const std::size_t at = data.size();
    const std::size_t size =
        std::min<std::size_t>(length - received, finder.searching() ? kPieceSize : kMaxReadSize);
    if (data.capacity() - at < size && !make_room_for_the_frame()) return std::unexpected(UnreadMessage{});
    data.resize(at + size);
    if (!read_exactly(console, std::span(data).subspan(at))) return std::unexpected(UnreadMessage{});
    received += data.size() - at;
    if (!finder.searching()) continue;
    const std::optional<std::size_t> found = finder.scan(ByteView(data).subspan(at));
    if (!found && !finder.searching() && !make_room_for_the_frame()) return std::unexpected(UnreadMessage{});
    if (!found) continue;
    const std::size_t text_at = at + *found;
    try {
      document.emplace(text_at, length - received + (data.size() - text_at), document_spare_capacity);
    } catch (const std::exception&) {  // std::bad_alloc: no buffer for the document
      return std::unexpected(UnreadMessage{});
    }
    const Bytes arrived(data.begin() + static_cast<std::ptrdiff_t>(text_at), data.end());
    data.resize(text_at);
    in_document = true;
    const std::size_t taken = document->take(arrived);
    if (taken < arrived.size() && !end_document(ByteView(arrived).subspan(taken)))
      return std::unexpected(UnreadMessage{});
  }
  if (in_document && !end_document({})) return std::unexpected(UnreadMessage{});
  return MessageBody(std::move(data), document ? std::move(*document).finish() : std::nullopt);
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
