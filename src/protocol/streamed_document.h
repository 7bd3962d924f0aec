#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/bytes.h"

namespace veltrano {

// The document of a request decoded from its Base64 while the frame is still arriving, so that
// the frame never holds the text and the document at once: the body keeps the JSON around the
// text, and the text's first symbols are cut from it and held decoded instead.

// What was cut: the body holds the rest of the text from `at` on, and `symbols` symbols (whole
// groups of four of the 64) before that rest gave `bytes`.
struct DecodedTextStart {
  std::size_t at = 0;
  std::size_t symbols = 0;
  Bytes bytes;

  friend bool operator==(const DecodedTextStart&, const DecodedTextStart&) = default;
};

// Finds, in a request's JSON text as it arrives, the start of its top-level `pdf_base64`
// member's string: the byte after its opening quotation mark, in a text that opens an object.
// It follows strings, escapes and nesting, and nothing else: it never judges the text, which the
// request decoder reads whole afterwards. On a text that is not well-formed it may find nothing;
// where it finds something, the text before that point is the start of a well-formed request or
// the decoder reports an error before reaching it.
class DocumentTextFinder {
 public:
  bool searching() const { return state_ != State::done; }
  // Looks at the next bytes of the text; the offset within them of the string's first byte when
  // it is there. It then stops looking.
  std::optional<std::size_t> scan(ByteView bytes);

 private:
  enum class State { before_value, between, in_string, in_escape, before_colon, before_quote, done };
  static constexpr char kKey[] = "pdf_base64";
  static constexpr std::size_t kKeySize = sizeof(kKey) - 1;

  State state_ = State::before_value;
  std::size_t depth_ = 0;        // arrays and objects open
  bool expect_key_ = false;      // in the top-level object, the next string is a key
  bool in_key_ = false;          // the string read is a key of the top-level object
  std::size_t key_matched_ = 0;  // bytes of it that equal kKey so far
  bool key_differs_ = false;
};

// Decodes the pieces of a document's text as they arrive, after DocumentTextFinder found it.
class DocumentTextDecoder {
 public:
  // `at`: where the text starts in the body; `most_symbols`: the longest it can be (what is
  // left of the frame); the bytes come with `spare_capacity` bytes of room after them.
  DocumentTextDecoder(std::size_t at, std::size_t most_symbols, std::size_t spare_capacity);

  // Takes the next bytes of the frame: returns how many of them were symbols of the 64, now
  // decoded or held until their group of four is whole. When that is fewer than given, the
  // text's run of symbols has ended: held() and the bytes after the run belong to the body.
  std::size_t take(ByteView piece);
  // The symbols of a group not yet whole (at most three).
  ByteView held() const { return ByteView(held_.data(), held_size_); }

  // What was decoded; nothing when the text did not start with a whole group of symbols (the
  // body then holds all of it, as it arrived).
  std::optional<DecodedTextStart> finish() &&;

 private:
  void decode(ByteView groups);

  DecodedTextStart decoded_;
  std::array<std::uint8_t, 4> held_{};
  std::size_t held_size_ = 0;
};

}  // namespace veltrano
