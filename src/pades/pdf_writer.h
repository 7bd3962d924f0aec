#pragma once

// Serialises object-model values to PDF bytes, with no white space beyond what separates two
// tokens that would otherwise run together.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "pades/pdf_object.h"

namespace veltrano::pades {

// Appends the bytes of `object` to `out`.
void write_object(Bytes& out, const Object& object);

// Whether a space must stand between a preceding key or element and this value.
bool needs_leading_space(const Object& object);

// The shortest decimal text that reads back as the same 32-bit value, without exponent and
// without a trailing ".0" (612, 0.5, 0.0000001).
std::string format_real(float value);

void append(Bytes& out, std::string_view text);

// Appends `dictionary` like write_object and tells where the value of each of `keys` begins in
// `out` (npos for a key it does not hold): the places are recorded as the bytes are written.
std::vector<std::size_t> write_dictionary_marking(Bytes& out, const Dictionary& dictionary,
                                                  std::span<const std::string_view> keys);

}  // namespace veltrano::pades
