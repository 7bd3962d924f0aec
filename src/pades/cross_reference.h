#pragma once

// Reads a document's cross-reference data: the chain of tables and streams from "startxref"
// through every "Prev" (and a hybrid file's "XRefStm"), newest entry winning.
//
// Opening reads only each section's outline: the subsection headers of a table and the decoded
// rows of a stream. An entry is read when its object is looked up, so opening costs the same
// whether the document has ten objects or a million. A lookup goes straight to the section and
// the subsection that answer it (in time logarithmic in their number), and a run of table
// entries is read at most once, however many lookups it serves.
//
// Every object number is below kObjectNumberEnd and every generation at most kMaxGeneration; a
// section that names others is a damaged table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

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

// A subsection of a cross-reference table: `count` entries for the objects from `first` on.
struct XrefTableRun {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::size_t position = 0;  // in the file, of the first entry
  // The length of every entry, end of line included, when they all have the length of the
  // first; 0 when they do not, and `entries` holds them, read when the table was opened.
  std::size_t stride = 0;
  std::vector<XrefEntry> entries;
  // A run with a stride whose entries do not all lie where it puts them (one a byte short, one a
  // byte long): the entries read one by one from the first so far, and where the next begins.
  // A lookup continues from there, so the run is read once however many objects are looked up.
  mutable std::vector<XrefEntry> read_in_order;
  mutable std::size_t next_in_order = 0;
};

// The decoded rows of a cross-reference stream and the object numbers they stand for. Moved,
// never copied: `data` may point into `decoded`.
struct XrefStreamRows {
  XrefStreamRows() = default;
  XrefStreamRows(XrefStreamRows&&) = default;
  XrefStreamRows& operator=(XrefStreamRows&&) = default;
  XrefStreamRows(const XrefStreamRows&) = delete;
  XrefStreamRows& operator=(const XrefStreamRows&) = delete;

  struct Range {
    std::uint64_t first = 0;
    std::uint64_t rows = 0;     // the rows of the range that the data holds
    std::size_t first_row = 0;  // the index of its first row in `data`
  };
  ByteView data;  // the rows: in the file itself when the stream has no filter, else in `decoded`
  Bytes decoded;
  std::array<std::size_t, 3> widths{};
  std::vector<Range> ranges;  // those with rows, in ascending order of `first` when they do not overlap
  bool ranges_overlap = false;
  // When ranges overlap: for each number, the first row of a range that is not of a reserved
  // type, ordered by number.
  std::vector<std::pair<std::uint32_t, std::size_t>> row_of_number;
};

// One section: a table, a stream, or a hybrid file's table with its XRefStm stream.
struct XrefSection {
  bool is_table = false;
  std::vector<XrefTableRun> runs;  // a table's, in the file's order
  // The numbers the runs cover, as disjoint pieces: first number -> (one past the last, the run
  // that gives it). Where runs overlap, the earlier run has the entry.
  std::map<std::uint32_t, std::pair<std::uint32_t, std::size_t>> run_pieces;
  std::optional<XrefStreamRows> rows;  // a stream's, or a hybrid table's stream
};

struct CrossReference {
  Dictionary trailer;  // the newest section's, as the document's trailer
  XrefKind kind = XrefKind::kTable;
  std::vector<XrefSection> sections;  // newest first
  // The numbers some section has an entry for, as disjoint pieces: first number -> (one past the
  // last, the newest section that has an entry for them), so that a lookup goes straight to the
  // section that answers it however long the chain of updates.
  std::map<std::uint32_t, std::pair<std::uint32_t, std::size_t>> section_pieces;
  // The largest object number that any section has an entry for (0 when none has).
  std::uint32_t highest_object_number = 0;
  // What is left of kMaxDecodedTotalSize after the cross-reference streams were decoded.
  std::size_t decode_budget_left = 0;

  // The entry the newest section that has one gives `number`, read from `bytes` (the file the
  // sections were read from); none when no section has one.
  ReadResult<std::optional<XrefEntry>> find(ByteView bytes, std::uint32_t number) const;
};

// Reads the sections starting at `start` (the number after "startxref"); every offset in the
// file is counted from `base`.
ReadResult<CrossReference> read_cross_reference(ByteView bytes, std::size_t base, std::uint64_t start);

}  // namespace veltrano::pades
