#include "pades/cross_reference.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <string>

#include "pades/pdf_parser.h"
#include "pades/stream_decode.h"

namespace veltrano::pades {

namespace {

using MaybeEntry = ReadResult<std::optional<XrefEntry>>;

std::unexpected<ReadError> invalid_table() {
  return read_error("couldn't parse input: invalid cross reference table");
}

std::unexpected<ReadError> numbers_beyond_limits() {
  auto error = invalid_table();
  error.error().beyond_number_limits = true;
  return error;
}

// ---- Tables ----

// Reads one entry, "offset generation n" or "offset generation f", as tokens, so each of the
// legal two-byte line ends (and a short one) works. An in-use entry's generation must fit in 16
// bits; a free entry's is never used to read anything, and some writers put 65536 on the head of
// the free list: any number is taken, as 65535.
std::optional<XrefEntry> read_table_entry(Parser& parser) {
  const auto offset = parser.read_unsigned();
  const auto generation = parser.read_unsigned();
  if (!offset || !generation) return std::nullopt;
  constexpr std::uint64_t kHighestGeneration = std::numeric_limits<std::uint16_t>::max();
  XrefEntry entry;
  if (parser.consume_keyword("n")) {
    if (*generation > kHighestGeneration) return std::nullopt;
    entry.kind = XrefEntry::Kind::kInUse;
    entry.offset = *offset;
  } else if (!parser.consume_keyword("f")) {
    return std::nullopt;
  }
  // A free entry arrives here with the default kind and an offset of 0; the first number it has in
  // the file is dropped.
  entry.generation = static_cast<std::uint16_t>(std::min(*generation, kHighestGeneration));
  return entry;
}

// The entry that starts exactly at `position`, a token of its own.
std::optional<XrefEntry> table_entry_at(ByteView bytes, std::size_t position) {
  // A computed position can land inside a number, whose remaining digits would parse as a smaller
  // but plausible offset. Requiring whitespace before it and none at it rules that out.
  if (position >= bytes.size() || is_pdf_whitespace(bytes[position]) ||
      (position > 0 && !is_pdf_whitespace(bytes[position - 1]))) {
    return std::nullopt;
  }
  Parser parser(bytes, position);
  return read_table_entry(parser);
}

// True when the parser stands before "trailer" or a subsection header, not before one more
// entry.
bool at_end_of_run(Parser parser) {
  // The parser is taken by value, so looking ahead here leaves the caller's position alone.
  if (parser.consume_keyword("trailer")) return true;
  if (!parser.read_unsigned() || !parser.read_unsigned()) return false;
  // Two numbers alone don't tell a header from an entry: "0 6" is a header, while "0000000017
  // 00000 n" is an entry because of its letter.
  return !parser.consume_keyword("n") && !parser.consume_keyword("f");
}

// Reads the outline of the subsection whose entries follow the parser's position, and leaves
// the parser after its last entry. When the first and the last entry lie where entries of one
// length put them, the rest are read on lookup; otherwise all of them are read now.
ReadResult<XrefTableRun> read_run(ByteView bytes, Parser& parser, std::uint32_t first, std::uint32_t count) {
  XrefTableRun run;
  run.first = first;
  run.count = count;
  if (count == 0) return run;
  parser.skip_whitespace();
  run.position = parser.position();
  run.next_in_order = run.position;

  Parser probe = parser;
  if (read_table_entry(probe)) {
    probe.skip_whitespace();
    const std::size_t stride = probe.position() - run.position;
    // The last entry must lie inside the file.
    const std::size_t room = bytes.size() - run.position;
    if (stride > 0 && (count == 1 || stride <= (room - 1) / (count - 1))) {
      const std::size_t last = run.position + static_cast<std::size_t>(count - 1) * stride;
      Parser after(bytes, last);
      if ((count == 1 || table_entry_at(bytes, last)) && read_table_entry(after) && at_end_of_run(after)) {
        run.stride = stride;
        parser.set_position(after.position());
        return run;
      }
    }
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto entry = read_table_entry(parser);
    if (!entry) return invalid_table();
    run.entries.push_back(*entry);
  }
  return run;
}

MaybeEntry entry_of_run(ByteView bytes, const XrefTableRun& run, std::uint32_t index) {
  if (run.stride == 0) return run.entries[index];
  if (const auto entry = table_entry_at(bytes, run.position + static_cast<std::size_t>(index) * run.stride))
    return entry;
  // An entry of another length before this one: the entries up to it, read one by one, once.
  if (index < run.read_in_order.size()) return run.read_in_order[index];
  Parser parser(bytes, run.next_in_order);
  while (run.read_in_order.size() <= index) {
    const auto entry = read_table_entry(parser);
    if (!entry) return invalid_table();
    run.read_in_order.push_back(*entry);
    run.next_in_order = parser.position();
  }
  return run.read_in_order[index];
}

MaybeEntry find_in_runs(ByteView bytes, const XrefSection& section, std::uint32_t number) {
  auto piece = section.run_pieces.upper_bound(number);
  if (piece == section.run_pieces.begin()) return std::nullopt;
  --piece;
  const auto [end, run_index] = piece->second;
  if (number >= end) return std::nullopt;
  const XrefTableRun& run = section.runs[run_index];
  return entry_of_run(bytes, run, number - run.first);
}

// Adds to `pieces` the numbers from `first` up to `end` that nothing added before covers, as
// given by `run` (a run, or a section). `covered` is the union of what was added before, its
// touching intervals merged, so that each interval is passed over once however they overlap.
void add_run_pieces(std::map<std::uint32_t, std::pair<std::uint32_t, std::size_t>>& pieces,
                    std::map<std::uint32_t, std::uint32_t>& covered, std::uint32_t first, std::uint32_t end,
                    std::size_t run) {
  auto interval = covered.upper_bound(first);
  if (interval != covered.begin() && std::prev(interval)->second >= first) --interval;
  std::uint32_t cursor = first;
  std::uint32_t merged_first = first;
  std::uint32_t merged_end = end;
  while (interval != covered.end() && interval->first <= end) {
    if (interval->first > cursor) pieces.emplace(cursor, std::pair{interval->first, run});
    cursor = std::max(cursor, interval->second);
    merged_first = std::min(merged_first, interval->first);
    merged_end = std::max(merged_end, interval->second);
    interval = covered.erase(interval);
  }
  if (cursor < end) pieces.emplace(cursor, std::pair{end, run});
  covered.emplace(merged_first, merged_end);
}

// A trailer's Size, when it is a number, counts the objects: at most kObjectNumberEnd of them.
bool size_in_range(const Dictionary& trailer) {
  const Object* size = trailer.find("Size");
  const auto* value = size != nullptr ? size->get_if<std::int64_t>() : nullptr;
  return value == nullptr || (*value >= 0 && static_cast<std::uint64_t>(*value) <= kObjectNumberEnd);
}

struct Table {
  std::vector<XrefTableRun> runs;
  std::map<std::uint32_t, std::pair<std::uint32_t, std::size_t>> run_pieces;
  Dictionary trailer;
};

ReadResult<Table> read_table(ByteView bytes, std::size_t position) {
  Parser parser(bytes, position);
  if (!parser.consume_keyword("xref")) return invalid_table();
  Table table;
  std::map<std::uint32_t, std::uint32_t> covered;
  while (!parser.consume_keyword("trailer")) {
    const auto first = parser.read_unsigned();
    const auto count = parser.read_unsigned();
    if (!first || !count) return invalid_table();
    if (*first >= kObjectNumberEnd || *count > kObjectNumberEnd - *first) return numbers_beyond_limits();
    auto run =
        read_run(bytes, parser, static_cast<std::uint32_t>(*first), static_cast<std::uint32_t>(*count));
    if (!run) return std::unexpected(run.error());
    if (run->count == 0) continue;
    add_run_pieces(table.run_pieces, covered, run->first, run->first + run->count, table.runs.size());
    table.runs.push_back(std::move(*run));
  }
  auto trailer = parser.read_object();
  if (!trailer || !trailer->is<Dictionary>()) return invalid_table();
  if (!size_in_range(*trailer->get_if<Dictionary>())) return numbers_beyond_limits();
  table.trailer = std::move(*trailer->get_if<Dictionary>());
  return table;
}

// ---- Streams ----

// Reads a field of `width` bytes, most significant first.
std::uint64_t read_field(const std::uint8_t* data, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | data[i];
  return value;
}

std::size_t row_size(const XrefStreamRows& rows) { return rows.widths[0] + rows.widths[1] + rows.widths[2]; }

std::uint64_t row_type(const XrefStreamRows& rows, std::size_t row) {
  // A type field of width 0 means that the rows leave it out, and type 1 (in use) is then the
  // default.
  return rows.widths[0] == 0 ? 1 : read_field(rows.data.data() + row * row_size(rows), rows.widths[0]);
}

// The entry of row `row`; none for the reserved types, which are read as references to null.
MaybeEntry row_entry(const XrefStreamRows& rows, std::size_t row) {
  const std::uint8_t* fields = rows.data.data() + row * row_size(rows);
  const std::uint64_t type = row_type(rows, row);
  const std::uint64_t second = read_field(fields + rows.widths[0], rows.widths[1]);
  const std::uint64_t third = read_field(fields + rows.widths[0] + rows.widths[1], rows.widths[2]);
  XrefEntry entry;
  switch (type) {
    case 0:
      entry.generation = static_cast<std::uint16_t>(third);
      return entry;
    case 1:
      if (third > std::numeric_limits<std::uint16_t>::max()) return numbers_beyond_limits();
      entry.kind = XrefEntry::Kind::kInUse;
      entry.offset = second;
      entry.generation = static_cast<std::uint16_t>(third);
      return entry;
    case 2:
      if (second >= kObjectNumberEnd || third > std::numeric_limits<std::uint32_t>::max())
        return numbers_beyond_limits();
      entry.kind = XrefEntry::Kind::kCompressed;
      entry.stream_number = static_cast<std::uint32_t>(second);
      entry.index = static_cast<std::uint32_t>(third);
      return entry;
    default:
      return std::nullopt;
  }
}

MaybeEntry find_in_rows(const XrefStreamRows& rows, std::uint32_t number) {
  if (rows.ranges_overlap) {
    const auto found = std::ranges::lower_bound(rows.row_of_number, number, {},
                                                &std::pair<std::uint32_t, std::size_t>::first);
    if (found == rows.row_of_number.end() || found->first != number) return std::nullopt;
    return row_entry(rows, found->second);
  }
  const auto after =
      std::ranges::upper_bound(rows.ranges, std::uint64_t{number}, {}, &XrefStreamRows::Range::first);
  if (after == rows.ranges.begin()) return std::nullopt;
  const XrefStreamRows::Range& range = *std::prev(after);
  if (number - range.first >= range.rows) return std::nullopt;
  return row_entry(rows, range.first_row + static_cast<std::size_t>(number - range.first));
}

// Orders the ranges for lookup: ascending and apart they are searched as they are; otherwise
// each number gets the row of the first range that has one not of a reserved type for it (a
// reserved row leaves the number to a later range).
void index_rows(XrefStreamRows& rows) {
  for (std::size_t i = 1; i < rows.ranges.size(); ++i) {
    if (rows.ranges[i].first < rows.ranges[i - 1].first + rows.ranges[i - 1].rows) rows.ranges_overlap = true;
  }
  if (!rows.ranges_overlap) return;
  for (const XrefStreamRows::Range& range : rows.ranges) {
    for (std::uint64_t i = 0; i < range.rows; ++i) {
      const std::size_t row = range.first_row + static_cast<std::size_t>(i);
      if (row_type(rows, row) <= 2)
        rows.row_of_number.emplace_back(static_cast<std::uint32_t>(range.first + i), row);
    }
  }
  std::ranges::stable_sort(rows.row_of_number, {}, &std::pair<std::uint32_t, std::size_t>::first);
  const auto repeated =
      std::ranges::unique(rows.row_of_number, {}, &std::pair<std::uint32_t, std::size_t>::first);
  rows.row_of_number.erase(repeated.begin(), repeated.end());
}

// The largest object number the rows have an entry for.
std::optional<std::uint64_t> highest_in_rows(const XrefStreamRows& rows) {
  std::optional<std::uint64_t> highest;
  for (const XrefStreamRows::Range& range : rows.ranges) {
    // Searches back from the end of the range past reserved rows. The counter is one above the row
    // it tests, so the unsigned value can stop at 0. For a range of 5 rows from object 10 whose
    // last row is reserved, i = 4 matches and gives 10 + 4 - 1 = 13.
    for (std::uint64_t i = range.rows; i > 0; --i) {
      if (row_type(rows, range.first_row + static_cast<std::size_t>(i - 1)) <= 2) {
        highest = std::max(highest.value_or(0), range.first + i - 1);
        break;
      }
    }
  }
  return highest;
}

struct StreamSection {
  XrefStreamRows rows;
  Dictionary trailer;
};

ReadResult<StreamSection> read_stream_section(ByteView bytes, std::size_t position, std::size_t& budget,
                                              EndstreamIndex& endstreams) {
  Parser parser(bytes, position);
  const auto number = parser.read_unsigned();
  const auto generation = parser.read_unsigned();
  if (!number || !generation || !parser.consume_keyword("obj")) return invalid_table();
  if (*number >= kObjectNumberEnd || *generation > kMaxGeneration) return numbers_beyond_limits();
  const ObjectId id{static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation)};
  auto object = parser.read_object();
  if (!object || !object->is<Dictionary>() || !parser.consume_keyword("stream")) return invalid_table();
  Dictionary dictionary = std::move(*object->get_if<Dictionary>());
  if (!has_type(dictionary, "XRef")) return invalid_table();
  if (!size_in_range(dictionary)) return numbers_beyond_limits();

  // A cross-reference stream's Length is direct: no object can be looked up before it is read.
  std::optional<std::uint64_t> length;
  if (const Object* value = dictionary.find("Length")) {
    if (const auto* integer = value->get_if<std::int64_t>(); integer != nullptr && *integer >= 0) {
      length = static_cast<std::uint64_t>(*integer);
    }
  }
  auto span = locate_stream_content(bytes, parser.position(), length, &endstreams);
  if (!span) return std::unexpected(span.error());
  StreamSection section;
  XrefStreamRows& rows = section.rows;
  auto data = decode_stream_content(dictionary, bytes.subspan(span->start, span->size), id,
                                    std::min(budget, kMaxDecodedStreamSize), rows.decoded);
  if (!data) return std::unexpected(data.error());
  budget -= data->size();
  rows.data = *data;

  const Object* w_object = dictionary.find("W");
  const Array* w = w_object != nullptr ? w_object->get_if<Array>() : nullptr;
  if (w == nullptr || w->size() < 3) return invalid_table();
  for (std::size_t i = 0; i < 3; ++i) {
    const auto* width = (*w)[i].get_if<std::int64_t>();
    if (width == nullptr || *width < 0 || *width > 8) return invalid_table();
    rows.widths[i] = static_cast<std::size_t>(*width);
  }
  if (row_size(rows) == 0) return invalid_table();

  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  const Object* index = dictionary.find("Index");
  if (index == nullptr) {
    const Object* size = dictionary.find("Size");
    const auto* size_value = size != nullptr ? size->get_if<std::int64_t>() : nullptr;
    if (size_value == nullptr) return invalid_table();
    ranges.emplace_back(0, static_cast<std::uint64_t>(*size_value));
  } else {
    const auto* pairs = index->get_if<Array>();
    if (pairs == nullptr || pairs->size() % 2 != 0) return invalid_table();
    for (std::size_t i = 0; i < pairs->size(); i += 2) {
      const auto* first = (*pairs)[i].get_if<std::int64_t>();
      const auto* count = (*pairs)[i + 1].get_if<std::int64_t>();
      if (first == nullptr || count == nullptr || *first < 0 || *count < 0) return invalid_table();
      if (static_cast<std::uint64_t>(*first) >= kObjectNumberEnd ||
          static_cast<std::uint64_t>(*count) > kObjectNumberEnd - static_cast<std::uint64_t>(*first)) {
        return numbers_beyond_limits();
      }
      ranges.emplace_back(static_cast<std::uint64_t>(*first), static_cast<std::uint64_t>(*count));
    }
  }
  // A stream shorter than its Index promises yields the rows it has.
  const std::size_t total_rows = rows.data.size() / row_size(rows);
  std::size_t next_row = 0;
  for (const auto& [first, count] : ranges) {
    XrefStreamRows::Range range;
    range.first = first;
    range.first_row = next_row;
    range.rows = std::min<std::uint64_t>(count, total_rows - next_row);
    if (range.rows == 0) continue;
    next_row += static_cast<std::size_t>(range.rows);
    rows.ranges.push_back(range);
  }
  index_rows(rows);

  section.trailer = std::move(dictionary);
  section.trailer.remove("Length");
  section.trailer.remove("W");
  section.trailer.remove("Index");
  if (section.trailer.contains("Filter")) {
    section.trailer.remove("DecodeParms");
    section.trailer.remove("Filter");
  }
  return section;
}

// ---- Sections ----

MaybeEntry find_in_section(ByteView bytes, const XrefSection& section, std::uint32_t number) {
  if (!section.is_table) return find_in_rows(*section.rows, number);
  auto in_table = find_in_runs(bytes, section, number);
  if (!in_table || !section.rows) return in_table;
  if (*in_table && (*in_table)->kind != XrefEntry::Kind::kFree) return in_table;
  // In a hybrid file the objects kept in object streams are free (or absent) in the table.
  auto in_stream = find_in_rows(*section.rows, number);
  if (!in_stream || !*in_table) return in_stream;
  if (*in_stream && (*in_stream)->kind != XrefEntry::Kind::kFree) return in_stream;
  return in_table;
}

// Calls `add` with each interval of numbers [first, end) that the section has an entry for: a
// table's subsections, and a stream's rows not of a reserved type.
void for_each_covered(const XrefSection& section,
                      const std::function<void(std::uint32_t, std::uint32_t)>& add) {
  for (const XrefTableRun& run : section.runs) add(run.first, run.first + run.count);
  if (!section.rows) return;
  const XrefStreamRows& rows = *section.rows;
  for (const XrefStreamRows::Range& range : rows.ranges) {
    // Rows from `start` on have entries while `in_interval`.
    std::uint64_t start = 0;
    bool in_interval = false;
    for (std::uint64_t i = 0; i <= range.rows; ++i) {
      const bool has_entry =
          i < range.rows && row_type(rows, range.first_row + static_cast<std::size_t>(i)) <= 2;
      if (has_entry && !in_interval) start = range.first + i;
      if (!has_entry && in_interval)
        add(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(range.first + i));
      in_interval = has_entry;
    }
  }
}

std::optional<std::uint64_t> highest_in_section(const XrefSection& section) {
  std::optional<std::uint64_t> highest = section.rows ? highest_in_rows(*section.rows) : std::nullopt;
  for (const XrefTableRun& run : section.runs) {
    // Runs are never empty here, so the subtraction can't wrap; the sum is done in 64 bits.
    highest = std::max<std::uint64_t>(highest.value_or(0), std::uint64_t{run.first} + run.count - 1);
  }
  return highest;
}

// The position of `offset` counted from `base`, when it lies inside the file.
std::optional<std::size_t> position_of(ByteView bytes, std::size_t base, std::int64_t offset) {
  // The base must not exceed the file size, which read_cross_reference checks first. Comparing
  // with the bytes after the base avoids overflow: in a file of 100 bytes with base 10, offset 89
  // gives 99 and offset 90 gives none.
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes.size() - base) return std::nullopt;
  return base + static_cast<std::size_t>(offset);
}

// A missing key and a value of another type both give none, so an XRefStm that isn't an integer is
// ignored, whereas such a Prev is an error.
std::optional<std::int64_t> integer_entry(const Dictionary& dictionary, std::string_view key) {
  const Object* value = dictionary.find(key);
  if (value == nullptr) return std::nullopt;
  if (const auto* integer = value->get_if<std::int64_t>()) return *integer;
  return std::nullopt;
}

}  // namespace

MaybeEntry CrossReference::find(ByteView bytes, std::uint32_t number) const {
  auto piece = section_pieces.upper_bound(number);
  if (piece == section_pieces.begin()) return std::nullopt;
  --piece;
  const auto [end, newest] = piece->second;
  if (number >= end) return std::nullopt;
  // The newest section that covers the number answers it; the older ones are a safety net.
  for (std::size_t index = newest; index < sections.size(); ++index) {
    auto entry = find_in_section(bytes, sections[index], number);
    if (!entry || *entry) return entry;
  }
  return std::nullopt;
}

ReadResult<CrossReference> read_cross_reference(ByteView bytes, std::size_t base, std::uint64_t start) {
  CrossReference result;
  result.decode_budget_left = kMaxDecodedTotalSize;
  if (base >= bytes.size() || start > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return read_error("failed parsing cross reference table: invalid start value");
  }
  const auto first_position = position_of(bytes, base, static_cast<std::int64_t>(start));
  if (!first_position) return read_error("failed parsing cross reference table: invalid start value");

  std::set<std::size_t> visited;
  std::map<std::uint32_t, std::uint32_t> covered;
  EndstreamIndex endstreams;
  std::size_t sections_read = 0;
  std::optional<std::uint64_t> highest;
  std::optional<std::size_t> position = first_position;
  while (position) {
    // A Prev chain that comes back to a section already read ends there.
    if (!visited.insert(*position).second) break;
    XrefSection section;
    Dictionary trailer;
    if (Parser(bytes, *position).consume_keyword("xref")) {
      auto table = read_table(bytes, *position);
      if (!table) return std::unexpected(table.error());
      section.is_table = true;
      section.runs = std::move(table->runs);
      section.run_pieces = std::move(table->run_pieces);
      trailer = std::move(table->trailer);
    } else {
      auto stream = read_stream_section(bytes, *position, result.decode_budget_left, endstreams);
      if (!stream) return std::unexpected(stream.error());
      section.rows = std::move(stream->rows);
      trailer = std::move(stream->trailer);
    }
    ++sections_read;

    if (const auto hidden = integer_entry(trailer, "XRefStm"); hidden && section.is_table) {
      const auto hidden_position = position_of(bytes, base, *hidden);
      if (!hidden_position)
        return read_error("failed parsing cross reference table: invalid start value of XRefStm");
      if (visited.insert(*hidden_position).second) {
        auto stream = read_stream_section(bytes, *hidden_position, result.decode_budget_left, endstreams);
        if (!stream) return std::unexpected(stream.error());
        ++sections_read;
        section.rows = std::move(stream->rows);
      }
    }
    if (const auto section_highest = highest_in_section(section))
      highest = std::max(highest.value_or(0), *section_highest);

    position.reset();
    if (const Object* prev = trailer.find("Prev")) {
      const auto* prev_offset = prev->get_if<std::int64_t>();
      if (prev_offset == nullptr)
        return read_error("failed parsing cross reference table: invalid start value in Prev field");
      position = position_of(bytes, base, *prev_offset);
      if (!position)
        return read_error("failed parsing cross reference table: invalid start value in Prev field");
    }
    for_each_covered(section, [&](std::uint32_t first, std::uint32_t end) {
      add_run_pieces(result.section_pieces, covered, first, end, result.sections.size());
    });
    if (result.sections.empty()) {
      result.trailer = std::move(trailer);
      result.kind = section.is_table ? XrefKind::kTable : XrefKind::kStream;
    }
    result.sections.push_back(std::move(section));
  }
  result.trailer.remove("Prev");
  if (sections_read > 1) result.trailer.remove("XRefStm");
  result.highest_object_number = static_cast<std::uint32_t>(highest.value_or(0));
  return result;
}

}  // namespace veltrano::pades
