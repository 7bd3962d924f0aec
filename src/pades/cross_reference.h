#pragma once

// Reads a document's cross-reference data: the chain of tables and streams from "startxref"
// through every "Prev" (and a hybrid file's "XRefStm"), newest entry winning.

#include <cstddef>
#include <cstdint>
#include <map>

#include "common/bytes.h"
#include "pades/pdf_object.h"
#include "pades/read_error.h"

namespace veltrano::pades {

enum class XrefKind { kTable, kStream };

struct XrefEntry {
  enum class Kind { kFree, kInUse, kCompressed };
  Kind kind = Kind::kFree;
  std::uint64_t offset = 0;         // in use: byte offset of "n g obj"
  std::uint16_t generation = 0;     // in use or free
  std::uint32_t stream_number = 0;  // compressed: the object stream holding it
  std::uint32_t index = 0;          // compressed: its index inside that stream
};

struct CrossReference {
  std::map<std::uint32_t, XrefEntry> entries;
  Dictionary trailer;  // the newest section's, as the document's trailer
  XrefKind kind = XrefKind::kTable;
  std::size_t sections = 0;  // sections read, a hybrid file's XRefStm included
  // What is left of decoded_size_budget() after the cross-reference streams were decoded.
  std::size_t decode_budget_left = 0;
};

// Reads the sections starting at `start` (the number after "startxref"); every offset in the
// file is counted from `base`.
ReadResult<CrossReference> read_cross_reference(ByteView bytes, std::size_t base, std::uint64_t start);

}  // namespace veltrano::pades
