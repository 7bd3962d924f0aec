/*
 * Appends an incremental update to a PDF's bytes and leaves the input's own bytes as they are.
 * Both overloads of write_update end in append_update, which writes a header comment, the objects,
 * a cross-reference table or stream and the startxref tail. It notes where each object begins in
 * an Entry, and the section is built from those entries. The order matters, because an offset is
 * the output's size at the moment its object begins.
 */
#include "pades/incremental_update.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <set>
#include <string_view>
#include <vector>

#include "pades/pdf_writer.h"

namespace veltrano::pades {

namespace {

struct Entry {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  std::uint64_t offset = 0;
  // Kept in an object stream: `offset` is then the stream's number and `generation` unused.
  bool compressed = false;
  std::uint32_t index = 0;
};

// The pointers lead into the vector given to form_subsections, which must neither grow nor be
// reordered while a Subsection is in use. `first` plus the entry count is the number that would
// extend the run.
struct Subsection {
  std::uint32_t first = 0;
  std::vector<const Entry*> entries;
};

std::unexpected<HostError> save_error(std::string_view text) {
  return fail(kSignFailed, "save incremental: " + std::string(text));
}

// Objects of these types are never copied into an update.
bool is_left_out(const Object& object) {
  const Dictionary* dictionary = object.get_if<Dictionary>();
  if (const auto* stream = object.get_if<Stream>()) dictionary = &stream->dictionary;
  if (dictionary == nullptr) return false;
  const Object* type = dictionary->find("Type");
  const auto* type_name = type != nullptr ? type->get_if<Name>() : nullptr;
  return type_name != nullptr &&
         (type_name->bytes == "ObjStm" || type_name->bytes == "XRef" || type_name->bytes == "Linearized");
}

// Runs of consecutive object numbers among `entries` (which it sorts by number), formed from the
// entries themselves: the cost follows the update's size, never the numbers' range. Of two
// entries with one number, the later generation stands.
std::vector<Subsection> form_subsections(std::vector<Entry>& entries) {
  std::ranges::sort(entries, [](const Entry& a, const Entry& b) {
    return a.number != b.number ? a.number < b.number : a.generation < b.generation;
  });
  std::vector<Subsection> subsections;
  // Equal numbers now lie side by side, highest generation last, so skipping an entry whose
  // successor has the same number keeps that last one. Entries 4, 5 (generation 0), 5 (generation
  // 1) and 9 give two runs: 4 with two entries and 9 with one.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].number == entries[i].number) continue;
    const Entry& entry = entries[i];
    if (subsections.empty() || entry.number != subsections.back().first + subsections.back().entries.size()) {
      subsections.push_back(Subsection{entry.number, {}});
    }
    subsections.back().entries.push_back(&entry);
  }
  return subsections;
}

// For offsets of up to ten digits a line comes to 20 bytes, the space before the line feed
// included, so a reader can reach an entry by multiplication.
void write_table_line(Bytes& out, std::uint64_t offset, std::uint64_t generation, char kind) {
  char line[32];
  std::snprintf(line, sizeof line, "%010llu %05llu %c \n", static_cast<unsigned long long>(offset),
                static_cast<unsigned long long>(generation), kind);
  append(out, line);
}

void write_table(Bytes& out, std::vector<Entry>& entries, std::uint32_t highest, Dictionary trailer) {
  append(out, "xref\n");
  const std::vector<Subsection> subsections = form_subsections(entries);
  // Object 0, the head of the free list, opens the first subsection.
  const bool joins_first = !subsections.empty() && subsections.front().first == 1;
  // Entries 1, 2 and 7 give "0 3" with the free head and objects 1 and 2 under it, then "7 1".
  // Entries 5 and 6 give "0 1" for the head alone, then "5 2".
  const std::size_t first_count = joins_first ? subsections.front().entries.size() + 1 : 1;
  append(out, "0 " + std::to_string(first_count) + "\n");
  write_table_line(out, 0, 65535, 'f');
  for (std::size_t s = 0; s < subsections.size(); ++s) {
    const Subsection& subsection = subsections[s];
    if (s > 0 || !joins_first) {
      append(out, std::to_string(subsection.first) + " " + std::to_string(subsection.entries.size()) + "\n");
    }
    for (const Entry* entry : subsection.entries)
      write_table_line(out, entry->offset, entry->generation, 'n');
  }
  trailer.set("Size", Object(static_cast<std::int64_t>(highest) + 1));
  append(out, "trailer\n");
  write_object(out, Object(std::move(trailer)));
}

// Writes the low `width` bytes, highest first: 0x1234 in two bytes gives 0x12, 0x34. Higher bits
// are dropped silently, which is why write_stream checks its values first.
void push_big_endian(Bytes& out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Result<std::monostate> write_stream(Bytes& out, std::vector<Entry>& entries, std::uint32_t highest,
                                    std::uint64_t section_offset, Dictionary trailer) {
  // The stream is an object too and takes the number after the highest, so an update whose last
  // object is 8388606 can still end in a table but not in a stream.
  if (highest + 1 >= kMaxObjectNumber) return object_numbers_exhausted();
  const std::uint32_t stream_number = highest + 1;
  // The stream's own entry must be in before the subsections are formed, both to be listed and
  // because a later push could move the entries they point at.
  entries.push_back(Entry{stream_number, 0, section_offset});

  trailer.set("Type", Object(name("XRef")));
  trailer.set("Size", Object(static_cast<std::int64_t>(stream_number) + 1));
  trailer.set("W", Object(Array{Object(1), Object(4), Object(2)}));
  // Each row is 1 + 4 + 2 = 7 bytes, as "W" says. Objects 4, 5 and 9 give an Index of [4 2 9 1]
  // and a Length of 21.
  Bytes content;
  Array index;
  for (const Subsection& subsection : form_subsections(entries)) {
    index.emplace_back(static_cast<std::int64_t>(subsection.first));
    index.emplace_back(static_cast<std::int64_t>(subsection.entries.size()));
    for (const Entry* entry : subsection.entries) {
      // The offset field is four bytes wide, the third two.
      if (entry->offset > std::numeric_limits<std::uint32_t>::max()) return save_error("offset beyond 4 GiB");
      if (entry->compressed && entry->index > std::numeric_limits<std::uint16_t>::max())
        return save_error("object stream index beyond 65535");
      content.push_back(entry->compressed ? 2 : 1);
      push_big_endian(content, entry->offset, 4);
      push_big_endian(content, entry->compressed ? entry->index : entry->generation, 2);
    }
  }
  trailer.set("Index", Object(std::move(index)));
  // The rows are stored unencoded; a Filter carried over from the input's trailer would make
  // readers try to decode them.
  trailer.remove("Filter");
  trailer.set("Length", Object(static_cast<std::int64_t>(content.size())));

  append(out, std::to_string(stream_number) + " 0 obj\n");
  write_object(out, Object(Stream{std::move(trailer), std::move(content)}));
  append(out, " \nendobj\n");
  return std::monostate{};
}

}  // namespace

std::unexpected<HostError> object_numbers_exhausted() {
  return sign_failed("load PDF: object number beyond " + std::to_string(kMaxObjectNumber - 1) +
                     ", the largest a PDF may use");
}

// With the highest at 8388605 this still returns 8388606; the next call returns an id with no
// object behind it. Callers can go on building, since append_update fails on the mark before it
// writes anything.
ObjectId IncrementalUpdate::add_object(Object object) {
  // Checked before the increment: the number read from the document may be anything up to there.
  if (highest_object_number >= kMaxObjectNumber - 1) {
    numbers_exhausted = true;
    return ObjectId{kMaxObjectNumber, 0};
  }
  ++highest_object_number;
  const ObjectId id{highest_object_number, 0};
  objects.insert_or_assign(id, std::move(object));
  return id;
}

namespace {

// Appends the update to `out`, which holds the input's bytes.
Result<WrittenUpdate> append_update(Bytes out, const IncrementalUpdate& update) {
  if (update.numbers_exhausted || update.highest_object_number >= kMaxObjectNumber)
    return object_numbers_exhausted();
  if (update.marker[0] < 0x80 || update.marker[1] < 0x80 || update.marker[2] < 0x80 ||
      update.marker[3] < 0x80) {
    return save_error("Invalid binary mark");
  }
  WrittenUpdate written;
  written.update_start = out.size();
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  append(out, "%PDF-" + update.version + "\n");
  out.push_back('%');
  out.insert(out.end(), update.marker.begin(), update.marker.end());
  out.push_back('\n');

  // Offsets count from the same place as the input's own.
  const auto offset_now = [&] { return static_cast<std::uint64_t>(out.size() - update.offset_base); };

  std::vector<Entry> entries;
  // The offset is taken just before the "obj" line goes out: with 1200 bytes in the output and an
  // offset_base of 200 it is 1000. An object left out gets neither body nor entry.
  for (const auto& [id, object] : update.objects) {
    if (is_left_out(object)) continue;
    entries.push_back(Entry{id.number, id.generation, offset_now()});
    append(out, std::to_string(id.number) + " " + std::to_string(id.generation) + " obj\n");
    const bool is_scalar = needs_leading_space(object);
    if (is_scalar) out.push_back(' ');
    const Dictionary* signature = id == update.signature ? object.get_if<Dictionary>() : nullptr;
    if (signature != nullptr) {
      static constexpr std::array<std::string_view, 2> kPlaced{"ByteRange", "Contents"};
      const std::vector<std::size_t> places = write_dictionary_marking(out, *signature, kPlaced);
      written.byte_range_at = places[0];
      written.contents_at = places[1];
    } else {
      write_object(out, object);
    }
    if (is_scalar || object.is<Name>() || object.is<Stream>()) out.push_back(' ');
    append(out, "\nendobj\n");
  }

  // An object written by this update hides a listed one of the same number, whatever its
  // generation. The numbers are collected first because the loop below adds to `entries`.
  std::set<std::uint32_t> written_numbers;
  for (const Entry& entry : entries) written_numbers.insert(entry.number);
  for (std::size_t i = 0; update.listed && i < update.listed->size(); ++i) {
    const ScannedObject& listed = (*update.listed)[i];
    if (written_numbers.contains(listed.number)) continue;
    // A table has no entries for objects in object streams.
    if (listed.in_stream && update.cross_reference_kind == XrefKind::kTable)
      return save_error("compressed object in a table");
    entries.push_back(Entry{listed.number, listed.in_stream ? std::uint16_t{0} : listed.generation,
                            listed.offset, listed.in_stream, listed.index});
  }

  // Taken before the section is written: startxref must name its first byte, and a cross-reference
  // stream records the same offset in its own entry.
  const std::uint64_t section_offset = offset_now();
  Dictionary trailer = update.trailer;
  if (update.cross_reference_kind == XrefKind::kTable) {
    write_table(out, entries, update.highest_object_number, std::move(trailer));
  } else {
    auto stream =
        write_stream(out, entries, update.highest_object_number, section_offset, std::move(trailer));
    if (!stream) return std::unexpected(stream.error());
  }
  append(out, "\nstartxref\n" + std::to_string(section_offset) + "\n%%EOF");
  written.output = std::move(out);
  return written;
}

}  // namespace

Result<WrittenUpdate> write_update(const IncrementalUpdate& update) {
  const Bytes& input = *update.input;
  Bytes out;
  out.reserve(input.size() + kUpdateRoom);
  out.insert(out.end(), input.begin(), input.end());
  return append_update(std::move(out), update);
}

Result<WrittenUpdate> write_update(IncrementalUpdate&& update) {
  // The read document shares the input; once it is gone, the update's is normally the last
  // reference.
  { const Document read = std::move(update.previous); }
  // `update` is an lvalue here, so this calls the const overload, which copies the input and
  // leaves the shared bytes to their other holders.
  if (update.input.use_count() != 1) return write_update(update);
  Bytes out = std::move(*update.input);
  // The move has just emptied the shared buffer; append_update reads neither `input` nor
  // `previous`.
  update.input.reset();
  return append_update(std::move(out), update);
}

Result<Bytes> write_incremental_update(const IncrementalUpdate& update) {
  Result<WrittenUpdate> written = write_update(update);
  if (!written) return std::unexpected(std::move(written.error()));
  return std::move(written->output);
}

Result<Bytes> write_incremental_update(IncrementalUpdate&& update) {
  Result<WrittenUpdate> written = write_update(std::move(update));
  if (!written) return std::unexpected(std::move(written.error()));
  return std::move(written->output);
}

}  // namespace veltrano::pades
