/*
 * Locates the `pdf_base64` string of a request while its frame is still arriving and turns the
 * Base64 into bytes piece by piece. DocumentTextFinder is a state machine whose state lasts
 * between calls, so a key or an escape may be split across two pieces. Once scan returns an
 * offset, DocumentTextDecoder takes the bytes from there on: take decodes whole groups of four and
 * carries the leftover symbols to the next call, and finish hands over the result.
 */
#include "protocol/streamed_document.h"

#include <algorithm>
#include <string_view>

#include "platform/memory_hints.h"
#include "protocol/base64.h"
#include "protocol/json_plain_run.h"

namespace veltrano {

namespace {

bool is_whitespace(std::uint8_t b) { return b == ' ' || b == '\n' || b == '\t' || b == '\r'; }

// The AVX2 decoder's stores run up to 32 bytes past what it writes.
constexpr std::size_t kDecoderOverrun = 32;

}  // namespace

std::optional<std::size_t> DocumentTextFinder::scan(ByteView bytes) {
  for (std::size_t i = 0; i < bytes.size() && state_ != State::done; ++i) {
    const std::uint8_t b = bytes[i];
    switch (state_) {
      case State::before_value:
        if (is_whitespace(b)) break;
        if (b != '{') {
          state_ = State::done;
          break;
        }
        depth_ = 1;
        expect_key_ = true;
        state_ = State::between;
        break;
      case State::between:
        if (b == '"') {
          // A string is a key only at depth 1 after the opening brace or a comma. In
          // {"a":"pdf_base64"} the second string is a value, because reading "a" cleared
          // expect_key_.
          in_key_ = depth_ == 1 && expect_key_;
          expect_key_ = false;
          key_matched_ = 0;
          key_differs_ = false;
          state_ = State::in_string;
        } else if (b == '{' || b == '[') {
          ++depth_;
        } else if (b == '}' || b == ']') {
          if (--depth_ == 0) state_ = State::done;
        } else if (b == ',' && depth_ == 1) {
          expect_key_ = true;
        }
        break;
      case State::in_string: {
        // The long strings of other members are passed over many bytes at a time.
        if (!in_key_) {
          i += json::plain_run(bytes.data() + i, bytes.size() - i);
          // The string goes on past this piece; the state stays in_string and the next call
          // resumes there.
          if (i == bytes.size()) break;
        }
        const std::uint8_t c = bytes[i];
        if (c == '\\') {
          // A key written with an escape never matches, even one that spells the same name.
          key_differs_ = true;
          state_ = State::in_escape;
        } else if (c == '"') {
          const bool found = in_key_ && !key_differs_ && key_matched_ == kKeySize;
          state_ = found ? State::before_colon : State::between;
        } else if (in_key_) {
          // Once all ten bytes have matched, a further byte marks the key as different, so
          // "pdf_base64x" is not taken for the member.
          if (key_matched_ < kKeySize && c == static_cast<std::uint8_t>(kKey[key_matched_]))
            ++key_matched_;
          else
            key_differs_ = true;
        }
        break;
      }
      case State::in_escape:
        state_ = State::in_string;
        break;
      case State::before_colon:
        if (is_whitespace(b)) break;
        state_ = b == ':' ? State::before_quote : State::done;
        break;
      case State::before_quote:
        if (is_whitespace(b)) break;
        // The search ends whatever follows the colon, so a null or a number leaves nothing to
        // stream. The offset returned equals the piece's size when the quotation mark is its last
        // byte.
        state_ = State::done;
        if (b == '"') return i + 1;
        break;
      case State::done:
        break;
    }
  }
  return std::nullopt;
}

DocumentTextDecoder::DocumentTextDecoder(std::size_t at, std::size_t most_symbols,
                                         std::size_t spare_capacity) {
  decoded_.at = at;
  const std::size_t room = most_symbols / 4 * 3 + kDecoderOverrun + spare_capacity;
  decoded_.bytes.reserve(room);
  // Filled as the frame arrives, as the body would have been.
  platform::advise_large_pages(decoded_.bytes.data(), room);
}

void DocumentTextDecoder::decode(ByteView groups) {
  Bytes& bytes = decoded_.bytes;
  const std::size_t at = bytes.size();
  // The room for the overrun is added before decoding and cut off afterwards. The constructor's
  // reserve covers it, so the buffer does not move while the pieces stay within most_symbols.
  bytes.resize(at + groups.size() / 4 * 3 + kDecoderOverrun);
  const std::string_view text(reinterpret_cast<const char*>(groups.data()), groups.size());
  bytes.resize(at + base64_decode_groups(text, bytes.data() + at));
  decoded_.symbols += groups.size();
}

std::size_t DocumentTextDecoder::take(ByteView piece) {
  const std::size_t run = base64_symbol_run(piece.data(), piece.size());
  std::size_t used = 0;
  if (held_size_ > 0) {
    used = std::min(run, held_.size() - held_size_);
    std::copy_n(piece.data(), used, held_.data() + held_size_);
    held_size_ += used;
    if (held_size_ < held_.size()) return used;
    decode(held_);
    held_size_ = 0;
  }
  // With 2 symbols held and 11 more arriving, 2 complete the held group, 8 are decoded directly
  // and 1 is held for the next call.
  const std::size_t groups = (run - used) / 4 * 4;
  decode(piece.subspan(used, groups));
  used += groups;
  held_size_ = run - used;
  std::copy_n(piece.data() + used, held_size_, held_.data());
  return run;
}

std::optional<DecodedTextStart> DocumentTextDecoder::finish() && {
  if (decoded_.symbols == 0) return std::nullopt;
  return std::move(decoded_);
}

}  // namespace veltrano
