#include "pades/cross_reference.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>

#include "pades/pdf_parser.h"
#include "pades/stream_decode.h"

namespace veltrano::pades {

namespace {

using Entries = std::map<std::uint32_t, XrefEntry>;

std::unexpected<ReadError> invalid_table() {
  return read_error("couldn't parse input: invalid cross reference table");
}

struct Section {
  Entries entries;
  Dictionary trailer;
  XrefKind kind = XrefKind::kTable;
};

ReadResult<Section> read_table(ByteView bytes, std::size_t position) {
  Parser parser(bytes, position);
  if (!parser.consume_keyword("xref")) return invalid_table();
  Section section;
  while (!parser.consume_keyword("trailer")) {
    const auto first = parser.read_unsigned();
    const auto count = parser.read_unsigned();
    if (!first || !count || *first > std::numeric_limits<std::uint32_t>::max() ||
        *count > std::numeric_limits<std::uint32_t>::max() - *first + 1) {
      return invalid_table();
    }
    // Entries are read as tokens, so each of the legal two-byte line ends (and a short one) works.
    for (std::uint64_t i = 0; i < *count; ++i) {
      const auto offset = parser.read_unsigned();
      const auto generation = parser.read_unsigned();
      if (!offset || !generation || *generation > std::numeric_limits<std::uint16_t>::max())
        return invalid_table();
      XrefEntry entry;
      entry.generation = static_cast<std::uint16_t>(*generation);
      if (parser.consume_keyword("n")) {
        entry.kind = XrefEntry::Kind::kInUse;
        entry.offset = *offset;
      } else if (!parser.consume_keyword("f")) {
        return invalid_table();
      }
      section.entries.emplace(static_cast<std::uint32_t>(*first + i), entry);
    }
  }
  auto trailer = parser.read_object();
  if (!trailer || !trailer->is<Dictionary>()) return invalid_table();
  section.trailer = std::move(*trailer->get_if<Dictionary>());
  return section;
}

// Reads a field of `width` bytes, most significant first.
std::uint64_t read_field(const std::uint8_t* data, std::int64_t width) {
  std::uint64_t value = 0;
  for (std::int64_t i = 0; i < width; ++i) value = (value << 8) | data[i];
  return value;
}

ReadResult<Section> read_stream_section(ByteView bytes, std::size_t position, std::size_t& budget) {
  Parser parser(bytes, position);
  const auto number = parser.read_unsigned();
  const auto generation = parser.read_unsigned();
  if (!number || !generation || *number > std::numeric_limits<std::uint32_t>::max() ||
      *generation > std::numeric_limits<std::uint16_t>::max() || !parser.consume_keyword("obj")) {
    return invalid_table();
  }
  const ObjectId id{static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation)};
  auto object = parser.read_object();
  if (!object || !object->is<Dictionary>() || !parser.consume_keyword("stream")) return invalid_table();
  Stream stream{std::move(*object->get_if<Dictionary>()), {}};
  const Object* type = stream.dictionary.find("Type");
  if (type == nullptr || *type != Object(name("XRef"))) return invalid_table();

  // A cross-reference stream's Length is direct: no object can be looked up before it is read.
  std::optional<std::uint64_t> length;
  if (const Object* value = stream.dictionary.find("Length")) {
    if (const auto* integer = value->get_if<std::int64_t>(); integer != nullptr && *integer >= 0) {
      length = static_cast<std::uint64_t>(*integer);
    }
  }
  auto span = locate_stream_content(bytes, parser.position(), length);
  if (!span) return std::unexpected(span.error());
  stream.content.assign(bytes.begin() + static_cast<std::ptrdiff_t>(span->start),
                        bytes.begin() + static_cast<std::ptrdiff_t>(span->start + span->size));
  auto data = decode_stream(stream, id, std::min(budget, kMaxDecodedStreamSize));
  if (!data) return std::unexpected(data.error());
  budget -= data->size();

  const Object* w_object = stream.dictionary.find("W");
  const Array* w = w_object != nullptr ? w_object->get_if<Array>() : nullptr;
  if (w == nullptr || w->size() < 3) return invalid_table();
  std::int64_t widths[3] = {};
  for (int i = 0; i < 3; ++i) {
    const auto* width = (*w)[static_cast<std::size_t>(i)].get_if<std::int64_t>();
    if (width == nullptr || *width < 0 || *width > 8) return invalid_table();
    widths[i] = *width;
  }
  const std::int64_t row = widths[0] + widths[1] + widths[2];
  if (row == 0) return invalid_table();

  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  const Object* index = stream.dictionary.find("Index");
  if (index == nullptr) {
    const Object* size = stream.dictionary.find("Size");
    const auto* size_value = size != nullptr ? size->get_if<std::int64_t>() : nullptr;
    if (size_value == nullptr || *size_value < 0) return invalid_table();
    ranges.emplace_back(0, static_cast<std::uint64_t>(*size_value));
  } else {
    const auto* pairs = index->get_if<Array>();
    if (pairs == nullptr || pairs->size() % 2 != 0) return invalid_table();
    for (std::size_t i = 0; i < pairs->size(); i += 2) {
      const auto* first = (*pairs)[i].get_if<std::int64_t>();
      const auto* count = (*pairs)[i + 1].get_if<std::int64_t>();
      if (first == nullptr || count == nullptr || *first < 0 || *count < 0) return invalid_table();
      ranges.emplace_back(static_cast<std::uint64_t>(*first), static_cast<std::uint64_t>(*count));
    }
  }

  Section section;
  section.kind = XrefKind::kStream;
  std::size_t cursor = 0;
  const auto row_size = static_cast<std::size_t>(row);
  for (const auto& [first, count] : ranges) {
    for (std::uint64_t i = 0; i < count; ++i) {
      // A stream shorter than its Index promises yields the rows it has.
      if (data->size() - cursor < row_size) break;
      const std::uint64_t object_number = first + i;
      if (object_number > std::numeric_limits<std::uint32_t>::max()) return invalid_table();
      const std::uint8_t* fields = data->data() + cursor;
      cursor += row_size;
      const std::uint64_t type = widths[0] == 0 ? 1 : read_field(fields, widths[0]);
      const std::uint64_t second = read_field(fields + widths[0], widths[1]);
      const std::uint64_t third = read_field(fields + widths[0] + widths[1], widths[2]);
      XrefEntry entry;
      if (type == 0) {
        entry.generation = static_cast<std::uint16_t>(third);
      } else if (type == 1) {
        if (third > std::numeric_limits<std::uint16_t>::max()) return invalid_table();
        entry.kind = XrefEntry::Kind::kInUse;
        entry.offset = second;
        entry.generation = static_cast<std::uint16_t>(third);
      } else if (type == 2) {
        if (second > std::numeric_limits<std::uint32_t>::max() ||
            third > std::numeric_limits<std::uint32_t>::max()) {
          return invalid_table();
        }
        entry.kind = XrefEntry::Kind::kCompressed;
        entry.stream_number = static_cast<std::uint32_t>(second);
        entry.index = static_cast<std::uint32_t>(third);
      } else {
        continue;  // other types are reserved and read as references to null
      }
      section.entries.emplace(static_cast<std::uint32_t>(object_number), entry);
    }
  }

  section.trailer = std::move(stream.dictionary);
  section.trailer.remove("Length");
  section.trailer.remove("W");
  section.trailer.remove("Index");
  if (section.trailer.contains("Filter")) {
    section.trailer.remove("DecodeParms");
    section.trailer.remove("Filter");
  }
  return section;
}

// The position of `offset` counted from `base`, when it lies inside the file.
std::optional<std::size_t> position_of(ByteView bytes, std::size_t base, std::int64_t offset) {
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes.size() - base) return std::nullopt;
  return base + static_cast<std::size_t>(offset);
}

ReadResult<Section> read_section(ByteView bytes, std::size_t position, std::size_t& budget) {
  Parser probe(bytes, position);
  if (probe.consume_keyword("xref")) return read_table(bytes, position);
  return read_stream_section(bytes, position, budget);
}

std::optional<std::int64_t> integer_entry(const Dictionary& dictionary, std::string_view key) {
  const Object* value = dictionary.find(key);
  if (value == nullptr) return std::nullopt;
  if (const auto* integer = value->get_if<std::int64_t>()) return *integer;
  return std::nullopt;
}

}  // namespace

ReadResult<CrossReference> read_cross_reference(ByteView bytes, std::size_t base, std::uint64_t start) {
  CrossReference result;
  result.decode_budget_left = decoded_size_budget(bytes.size());
  if (base >= bytes.size() || start > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return read_error("failed parsing cross reference table: invalid start value");
  }
  const auto first_position = position_of(bytes, base, static_cast<std::int64_t>(start));
  if (!first_position) return read_error("failed parsing cross reference table: invalid start value");

  std::set<std::size_t> visited;
  std::optional<std::size_t> position = first_position;
  bool newest = true;
  while (position) {
    // A Prev chain that comes back to a section already read ends there.
    if (!visited.insert(*position).second) break;
    auto section = read_section(bytes, *position, result.decode_budget_left);
    if (!section) return std::unexpected(section.error());
    ++result.sections;

    Entries entries = std::move(section->entries);
    if (const auto hidden = integer_entry(section->trailer, "XRefStm");
        hidden && section->kind == XrefKind::kTable) {
      const auto hidden_position = position_of(bytes, base, *hidden);
      if (!hidden_position)
        return read_error("failed parsing cross reference table: invalid start value of XRefStm");
      if (visited.insert(*hidden_position).second) {
        auto stream_section = read_stream_section(bytes, *hidden_position, result.decode_budget_left);
        if (!stream_section) return std::unexpected(stream_section.error());
        ++result.sections;
        // In a hybrid file the objects kept in object streams are free (or absent) in the table.
        for (const auto& [number, entry] : stream_section->entries) {
          auto existing = entries.find(number);
          if (existing == entries.end()) {
            entries.emplace(number, entry);
          } else if (existing->second.kind == XrefEntry::Kind::kFree &&
                     entry.kind != XrefEntry::Kind::kFree) {
            existing->second = entry;
          }
        }
      }
    }
    for (const auto& [number, entry] : entries) result.entries.emplace(number, entry);

    position.reset();
    if (const Object* prev = section->trailer.find("Prev")) {
      const auto* prev_offset = prev->get_if<std::int64_t>();
      if (prev_offset == nullptr)
        return read_error("failed parsing cross reference table: invalid start value in Prev field");
      position = position_of(bytes, base, *prev_offset);
      if (!position)
        return read_error("failed parsing cross reference table: invalid start value in Prev field");
    }
    if (newest) {
      result.trailer = std::move(section->trailer);
      result.kind = section->kind;
      newest = false;
    }
  }
  result.trailer.remove("Prev");
  if (result.sections > 1) result.trailer.remove("XRefStm");
  return result;
}

}  // namespace veltrano::pades
