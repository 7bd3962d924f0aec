#pragma once

#include <expected>
#include <string>

#include "pades/pdf_object.h"

namespace veltrano::pades {

// A failure of the PDF reader; `text` is the reader's message, passed on inside the host's own.
struct ReadError {
  std::string text;
  // Set when cross-reference data names object numbers or generations past what the format
  // allows: such a document is never rebuilt by scanning, whatever its objects look like.
  bool beyond_number_limits = false;
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <typename T>
using ReadResult = std::expected<T, ReadError>;

inline std::unexpected<ReadError> read_error(std::string text) {
  return std::unexpected(ReadError{std::move(text)});
}

// "object has wrong type; expected type {expected} but found type {found}".
std::unexpected<ReadError> wrong_type(std::string_view expected, const Object& found);

// The value as the kind asked for, or the wrong-type error.
ReadResult<const Dictionary*> as_dictionary(const Object& object);
ReadResult<const Array*> as_array(const Object& object);
ReadResult<Reference> as_reference(const Object& object);

// The value under `key`, or the missing-key error.
ReadResult<const Object*> required_entry(const Dictionary& dictionary, std::string_view key);

}  // namespace veltrano::pades
