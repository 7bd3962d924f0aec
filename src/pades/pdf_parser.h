#pragma once

// Parses PDF tokens and direct objects from a byte buffer, starting at a position. Streams and
// indirect objects are assembled by the reader, which can resolve an indirect Length.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "pades/pdf_object.h"
#include "pades/read_error.h"

namespace veltrano::pades {

bool is_pdf_whitespace(std::uint8_t byte);
// The value of a hexadecimal digit, either case; -1 for any other byte.
int hex_value(std::uint8_t byte);
bool is_pdf_delimiter(std::uint8_t byte);

class Parser {
 public:
  // Arrays and dictionaries nested deeper than this are refused.
  static constexpr int kMaxNesting = 128;

  Parser(ByteView bytes, std::size_t position) : bytes_(bytes), position_(position) {}

  std::size_t position() const { return position_; }
  void set_position(std::size_t position) { position_ = position; }
  bool at_end() const { return position_ >= bytes_.size(); }

  // Skips white space and comments.
  void skip_whitespace();
  // Consumes `keyword` if it comes next as a whole token (after white space).
  bool consume_keyword(std::string_view keyword);
  // Reads an unsigned decimal integer token (after white space).
  std::optional<std::uint64_t> read_unsigned();
  // Reads one direct object (after white space); a reference "n g R" counts as direct, and one
  // whose number or generation lies outside what the format allows is an error.
  ReadResult<Object> read_object();

 private:
  ReadResult<Object> read_value(int depth);
  ReadResult<Object> read_number();
  ReadResult<Object> read_name();
  ReadResult<Object> read_literal_string();
  ReadResult<Object> read_hex_string();
  ReadResult<Object> read_array(int depth);
  ReadResult<Object> read_dictionary(int depth);
  // After a number: the generation when "g R" follows, consumed; else nothing is consumed.
  std::optional<std::uint64_t> try_reference_tail();
  std::string_view token_at(std::size_t position) const;

  ByteView bytes_;
  std::size_t position_;
};

}  // namespace veltrano::pades

namespace veltrano::pades {

// Where a stream's content lies in the file.
struct StreamSpan {
  std::size_t start = 0;
  std::size_t size = 0;
};

// Where "endstream" occurs in a file, found in one pass over it the first time a stream without
// a usable length is met, so that many such streams never search the same bytes again.
class EndstreamIndex {
 public:
  // The first "endstream" at or after `from` in `bytes` (always the same file).
  std::optional<std::size_t> next(ByteView bytes, std::size_t from);

 private:
  std::optional<std::vector<std::size_t>> positions_;
};

// Finds the content of a stream whose "stream" keyword ends just before `position`: the end of
// line after the keyword is skipped, and the content is `length` bytes when "endstream" follows
// them; otherwise (no or a wrong length) it runs up to the next "endstream", which `index`
// finds when given.
ReadResult<StreamSpan> locate_stream_content(ByteView bytes, std::size_t position,
                                             std::optional<std::uint64_t> length,
                                             EndstreamIndex* index = nullptr);

// The first position at or after `from` where `needle` occurs.
std::optional<std::size_t> find_forward(ByteView bytes, std::string_view needle, std::size_t from);

}  // namespace veltrano::pades
