#pragma once

#include <cstddef>

#include "common/bytes.h"

namespace veltrano::bench {

// A document of about `target_size` bytes as a scanner or a report generator makes them: many
// pages under a balanced page tree, each with a text content stream and an uncompressed RGB
// image of incompressible samples, ending in a cross-reference table or stream.
Bytes generate_bench_document(std::size_t target_size, bool cross_reference_stream);

}  // namespace veltrano::bench
