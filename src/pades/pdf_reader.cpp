/*
 * Opens a PDF and looks up its objects on demand. Document::read follows the file's
 * cross-reference data, while Document::rebuild scans the bytes for object headers; both leave a
 * Document for which find_entry says where a number lives. From there get_object goes to
 * get_object_at for an object with its own offset, or through get_compressed_object and the
 * object_stream cache for one packed in an object stream. Objects read at an offset pass through
 * decrypted, so decrypt_with has to come before the lookups that need plain text. The lookups are
 * const yet change mutable caches, a decode budget and the set of running lookups, so concurrent
 * calls on one Document need outside locking.
 */
#include "pades/pdf_reader.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "pades/find_last.h"
#include "pades/pdf_parser.h"
#include "pades/stream_decode.h"

namespace veltrano::pades {

namespace {

std::string id_text(ObjectId id) { return std::to_string(id.number) + " " + std::to_string(id.generation); }

std::unexpected<ReadError> not_found(ObjectId id) {
  return read_error("object ID " + id_text(id) + " not found");
}

std::unexpected<ReadError> invalid_object_at(std::uint64_t offset) {
  return read_error("invalid indirect object at byte offset " + std::to_string(offset));
}

// Marks an object as being looked up for the duration of one lookup.
class InProgress {
 public:
  // The set must not hold `id` yet: the destructor erases it unconditionally, so a second guard
  // for the same id would remove the outer one's mark too early. get_object checks for that first.
  InProgress(std::set<ObjectId>& set, ObjectId id) : set_(set), id_(id) { set_.insert(id_); }
  ~InProgress() { set_.erase(id_); }
  InProgress(const InProgress&) = delete;
  InProgress& operator=(const InProgress&) = delete;

 private:
  std::set<ObjectId>& set_;
  ObjectId id_;
};

// Decrypts every string in `object`, however deeply nested; false when one cannot be.
bool decrypt_strings(Object& object, ObjectId id, const StandardSecurity& security) {
  return for_each_string(object, [&](String& string) {
    // This view points into the string itself, so decryption has to finish before assign replaces
    // the bytes below.
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(string.bytes.data()), string.bytes.size());
    auto plain = security.decrypt(bytes, id, security.string_method());
    if (!plain) return false;
    string.bytes.assign(plain->begin(), plain->end());
    return true;
  });
}

// Where "%PDF-" is (the first byte when there is none) and the version after it.
ReadResult<std::pair<std::size_t, std::string>> read_header(ByteView view) {
  // Without a match the position falls back to 0, where the comparison below fails, so a file with
  // no "%PDF-" is refused. The size check keeps that comparison inside files shorter than five
  // bytes.
  const std::size_t header = find_forward(view, "%PDF-", 0).value_or(0);
  if (view.size() - header < 5 ||
      std::string_view(reinterpret_cast<const char*>(view.data()) + header, 5) != "%PDF-") {
    return read_error("couldn't parse input: invalid file header");
  }
  std::string version;
  // "%PDF-1.7" gives "1.7"; the first byte that is neither a digit nor a dot ends the version. An
  // empty version or one that starts with a dot is refused.
  for (std::size_t i = header + 5; i < view.size() && ((view[i] >= '0' && view[i] <= '9') || view[i] == '.');
       ++i) {
    version += static_cast<char>(view[i]);
  }
  if (version.empty() || version.front() == '.')
    return read_error("couldn't parse input: invalid file header");
  return std::pair{header, std::move(version)};
}

// Has the same text as the error for a file without objects, but with beyond_number_limits set, so
// that a caller can tell the two apart.
std::unexpected<ReadError> scan_beyond_limits() {
  auto error = read_error("couldn't parse input: invalid cross reference table");
  error.error().beyond_number_limits = true;
  return error;
}

// The unsigned number whose last digit is just before `end`, and where its first digit is; the
// byte before it white space or the start of the file. The backward walks over digits and white
// space stop at any other byte, so the walks from the "obj" keywords of a file never overlap.
struct BackwardNumber {
  std::size_t start = 0;
  std::optional<std::uint64_t> value;  // none when it does not fit in 64 bits
};
std::optional<BackwardNumber> number_before(ByteView view, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && view[start - 1] >= '0' && view[start - 1] <= '9') --start;
  // No digits at all, or digits glued to something else as in "x12", do not count as a number.
  if (start == end || (start > 0 && !is_pdf_whitespace(view[start - 1]))) return std::nullopt;
  BackwardNumber number{start, 0};
  for (std::size_t i = start; i < end && number.value; ++i) {
    const std::uint64_t digit = view[i] - '0';
    // Tests before multiplying, so the arithmetic never wraps. With 1844674407370955161 read so
    // far, a next digit 5 still fits and gives the 64-bit maximum, while a 6 lowers the bound to
    // 1844674407370955160 and the value is dropped. The number is still reported with its start,
    // so the caller can tell a too large number from no number.
    if (*number.value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      number.value.reset();
    } else {
      number.value = *number.value * 10 + digit;
    }
  }
  return number;
}

// Where the white space that ends just before `end` begins (`end` itself when there is none).
std::size_t whitespace_before(ByteView view, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && is_pdf_whitespace(view[start - 1])) --start;
  return start;
}

// An "N G obj" header whose keyword starts at `keyword`.
struct Header {
  std::size_t start = 0;
  std::optional<std::uint64_t> number;
  std::optional<std::uint64_t> generation;
};
// Works backwards from the keyword. In "12 0 obj" the keyword is at 5, the generation ends at 4
// and starts at 3, the number ends at 2 and starts at 0, which becomes the header's start. White
// space is required in both gaps, so the "obj" inside "endobj" is turned down.
std::optional<Header> header_at(ByteView view, std::size_t keyword) {
  // The keyword must end here: "obj<<" and "obj" at the end of the file pass, "object" does not.
  if (keyword + 3 < view.size() && !is_pdf_whitespace(view[keyword + 3]) &&
      !is_pdf_delimiter(view[keyword + 3]))
    return std::nullopt;
  const std::size_t generation_end = whitespace_before(view, keyword);
  if (generation_end == keyword) return std::nullopt;
  const auto generation = number_before(view, generation_end);
  if (!generation) return std::nullopt;
  const std::size_t number_end = whitespace_before(view, generation->start);
  if (number_end == generation->start) return std::nullopt;
  const auto number = number_before(view, number_end);
  if (!number) return std::nullopt;
  return Header{number->start, number->value, generation->value};
}

}  // namespace

void Document::decrypt_with(StandardSecurity security, std::optional<ObjectId> encrypt) {
  security_ = std::move(security);
  encrypt_object_ = encrypt;
  // Streams cached so far were read without this handler, and failures may have come from decoding
  // encrypted bytes, so both are dropped and read again when next asked for.
  object_streams_.clear();
  failed_object_streams_.clear();
}

ReadResult<Object> Document::decrypted(Object object, ObjectId id) const {
  // Without a handler everything passes unchanged. An empty encrypt_object_ equals no id, so then
  // no object is exempt on that ground.
  if (!security_ || encrypt_object_ == id) return object;
  auto* stream = object.get_if<Stream>();
  // This comes before the string pass, so the strings in a cross-reference stream's dictionary
  // stay as they are too.
  if (stream != nullptr && has_type(stream->dictionary, "XRef")) return object;
  if (!decrypt_strings(object, id, *security_)) {
    return read_error("couldn't decrypt a string of object " + id_text(id));
  }
  // Only the content of a Metadata stream can be exempt; the strings of its dictionary were
  // already decrypted above.
  if (stream != nullptr && !(has_type(stream->dictionary, "Metadata") && !security_->encrypts_metadata())) {
    auto plain = security_->decrypt(stream->content, id, security_->stream_method());
    if (!plain) return read_error("couldn't decrypt stream " + id_text(id));
    stream->content = std::move(*plain);
  }
  return object;
}

ReadResult<Document> Document::read(std::shared_ptr<const Bytes> bytes) {
  const ByteView view(*bytes);
  auto file_header = read_header(view);
  if (!file_header) return std::unexpected(file_header.error());
  auto [header, version] = std::move(*file_header);

  // The last "startxref" counts, because each incremental update appends its own at the end of the
  // file. The 9 below is the length of that keyword.
  const auto keyword = find_last(view, "startxref");
  if (!keyword) return read_error("couldn't parse input: invalid file trailer");
  Parser parser(view, *keyword + 9);
  const auto start = parser.read_unsigned();
  if (!start) return read_error("couldn't parse input: invalid file trailer");

  // Bytes before the header (added by a mail or web gateway) usually leave the offsets counted
  // from the header; a file written with them in place counts from the first byte.
  std::size_t base = header;
  auto cross_reference = read_cross_reference(view, base, *start);
  // The second attempt is made only when the header is not at byte 0, as it would otherwise repeat
  // the first. If both fail, the error of the first is the one returned.
  if (!cross_reference && header != 0) {
    auto from_first_byte = read_cross_reference(view, 0, *start);
    if (from_first_byte) {
      base = 0;
      cross_reference = std::move(from_first_byte);
    }
  }
  if (!cross_reference) return std::unexpected(cross_reference.error());

  Document document;
  // `view` stays valid after this move, since the document now shares ownership of the same
  // buffer.
  document.bytes_ = std::move(bytes);
  document.version_ = std::move(version);
  document.trailer_ = std::move(cross_reference->trailer);
  document.start_of_cross_reference_ = *start;
  document.offset_base_ = base;
  // Copied out, like the trailer above, before the whole structure is moved into the document on
  // the next line.
  document.decode_budget_left_ = cross_reference->decode_budget_left;
  document.cross_reference_ = std::move(*cross_reference);
  return document;
}

ReadResult<Object> Document::get_object(ObjectId id) const {
  // An id already in the set means that reading this object has led back to itself, for instance
  // through its own Length. The check must come before the guard, which adds the id.
  if (in_progress_.contains(id)) return read_error("reference cycle with object ID " + id_text(id));
  if (in_progress_.size() >= kMaxResolutionDepth) {
    return read_error("dereferencing object reached limit, may indicate a reference cycle");
  }
  const InProgress guard(in_progress_, id);
  const auto found = find_entry(id.number);
  if (!found) return std::unexpected(found.error());
  // No entry at all gives a different error from a free entry or a wrong generation, which both
  // report the id as not found.
  if (!*found) return read_error("missing xref entry");
  const XrefEntry& entry = **found;
  switch (entry.kind) {
    case XrefEntry::Kind::kFree:
      return not_found(id);
    case XrefEntry::Kind::kInUse:
      if (entry.generation != id.generation) return not_found(id);
      return get_object_at(id, entry.offset);
    case XrefEntry::Kind::kCompressed:
      // Objects in object streams have generation 0 by definition, so a reference with another
      // generation cannot mean this one.
      if (id.generation != 0) return not_found(id);
      return get_compressed_object(id, entry);
  }
  return not_found(id);
}

ReadResult<Object> Document::resolve(const Object& object) const {
  Object current = object;
  std::set<ObjectId> seen;
  while (const auto* ref = current.get_if<Reference>()) {
    const ObjectId id = object_id(*ref);
    // get_object's own cycle check cannot see this kind of loop: its guard is gone once each call
    // returns, so "1 0 R" leading to "2 0 R" and back is caught by `seen`.
    if (!seen.insert(id).second) return read_error("reference cycle with object ID " + id_text(id));
    // Tested after the insertion: 32 references are followed and the 33rd is refused.
    if (seen.size() > kMaxResolutionDepth) {
      return read_error("dereferencing object reached limit, may indicate a reference cycle");
    }
    auto next = get_object(id);
    if (!next) return next;
    current = std::move(*next);
  }
  return current;
}

Object Document::resolved_tree(const Object& object, int depth) const {
  // One counter is passed by reference through the whole recursion, so the limit holds for the
  // entire tree and not for each branch.
  int references_left = kMaxTreeReferences;
  return resolved_tree(object, depth, references_left);
}

Object Document::resolved_tree(const Object& object, int depth, int& references_left) const {
  Object plain = object;
  if (plain.is<Reference>()) {
    if (references_left == 0) return Object();
    --references_left;
    auto resolved = resolve(plain);
    if (!resolved) return Object();
    plain = std::move(*resolved);
  }
  // Tested after the reference is followed, so at depth 0 the value itself is resolved but
  // references inside it remain. For [5 0 R] with depth 1, the element becomes object 5, whose own
  // references are left alone. Each array or dictionary uses up one level, which also ends the
  // recursion on cyclic structures.
  if (depth == 0) return plain;
  if (auto* array = plain.get_if<Array>()) {
    for (Object& element : *array) element = resolved_tree(element, depth - 1, references_left);
  } else if (const auto* dictionary = plain.get_if<Dictionary>()) {
    std::vector<DictionaryEntry> entries;
    entries.reserve(dictionary->size());
    for (const DictionaryEntry& entry : dictionary->entries()) {
      entries.push_back({entry.key, resolved_tree(entry.value, depth - 1, references_left)});
    }
    // The entries are collected first and replace `plain` only now, because the loop reads from
    // the dictionary inside it.
    plain = Object(Dictionary::from_entries(std::move(entries)));
  }
  return plain;
}

ReadResult<Object> Document::get_object_at(ObjectId id, std::uint64_t offset) const {
  const ByteView view(*bytes_);
  // Compares with the bytes left after the base instead of adding first, so a huge offset cannot
  // wrap around. With 1000 bytes and a base of 10, offsets 0 to 989 are accepted.
  if (offset >= view.size() - offset_base_) return read_error("invalid byte offset");
  Parser parser(view, offset_base_ + static_cast<std::size_t>(offset));
  const auto number = parser.read_unsigned();
  const auto generation = parser.read_unsigned();
  if (!number || !generation || !parser.consume_keyword("obj")) return invalid_object_at(offset);
  // A stale or shifted offset can land on some other object's valid header; comparing both numbers
  // keeps that object from being returned under this id.
  if (*number != id.number || *generation != id.generation) {
    return read_error("found object ID does not match expected object ID");
  }
  auto object = parser.read_object();
  if (!object) return invalid_object_at(offset);
  auto* dictionary = object->get_if<Dictionary>();
  if (dictionary == nullptr || !parser.consume_keyword("stream")) return decrypted(std::move(*object), id);

  // stream_length may look up another object while this lookup is still marked. A Length that
  // leads back to this stream therefore fails as a cycle, yields no length, and the content is
  // found by "endstream" instead.
  auto span = locate_stream_content(view, parser.position(), stream_length(*dictionary), &endstreams_);
  if (!span) return std::unexpected(span.error());
  // The dictionary is moved out only after its Length was read. The content is copied as stored:
  // filters are applied later, by decode_stream.
  Stream stream{std::move(*dictionary), {}};
  stream.content.assign(view.begin() + static_cast<std::ptrdiff_t>(span->start),
                        view.begin() + static_cast<std::ptrdiff_t>(span->start + span->size));
  return decrypted(Object(std::move(stream)), id);
}

std::optional<std::uint64_t> Document::stream_length(const Dictionary& dictionary) const {
  const Object* length = dictionary.find("Length");
  if (length == nullptr) return std::nullopt;
  // An indirect Length that cannot be read is recovered from by finding "endstream".
  auto value = resolve(*length);
  if (!value) return std::nullopt;
  // A Length that is not an integer or is negative is treated like a missing one.
  const auto* integer = value->get_if<std::int64_t>();
  if (integer == nullptr || *integer < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*integer);
}

ReadResult<Object> Document::get_compressed_object(ObjectId id, const XrefEntry& entry) const {
  auto stream = object_stream(entry.stream_number);
  if (!stream) return std::unexpected(stream.error());
  const ObjectStream& objects = **stream;
  std::optional<std::size_t> offset;
  // The entry's index is tried first but trusted only when the number at that place matches;
  // otherwise the object is searched for by number.
  if (entry.index < objects.objects.size() && objects.objects[entry.index].first == id.number) {
    offset = objects.objects[entry.index].second;
  } else {
    const auto found = std::ranges::lower_bound(objects.by_number, id.number, {},
                                                &std::pair<std::uint32_t, std::size_t>::first);
    // lower_bound gives the first number not below the wanted one, which may be a larger one, so
    // equality has to be checked.
    if (found != objects.by_number.end() && found->first == id.number) offset = found->second;
  }
  if (!offset) return not_found(id);
  // The subtraction cannot wrap, since parse_object_stream refuses a `first` beyond the data. An
  // offset equal to the remaining size is refused too, as nothing would be left to read.
  if (*offset >= objects.data.size() - objects.first) {
    return read_error("invalid object stream: offset of object " + id_text(id) + " lies outside the stream");
  }
  Parser parser(objects.data, objects.first + *offset);
  auto object = parser.read_object();
  if (!object) return read_error("invalid object stream: " + object.error().text);
  return object;
}

ReadResult<const Document::ObjectStream*> Document::object_stream(std::uint32_t number) const {
  // The pointer handed out belongs to the cache and is valid only until object_streams_ is
  // cleared, so callers must not keep it across decrypt_with.
  if (const auto cached = object_streams_.find(number); cached != object_streams_.end())
    return cached->second.get();
  if (const auto failed = failed_object_streams_.find(number); failed != failed_object_streams_.end())
    return std::unexpected(failed->second);
  // Asked for by a lookup that nothing else is nested in, the answer depends on the document
  // alone: a failure then is kept, so that the objects of a broken stream do not each read and
  // decode it again.
  const bool keeps_failure = in_progress_.size() <= 1;
  auto parsed = parse_object_stream(number);
  if (!parsed) {
    if (keeps_failure) failed_object_streams_.emplace(number, parsed.error());
    return std::unexpected(parsed.error());
  }
  // Taken before the move; the object stays at the same heap address when the map takes over its
  // unique_ptr.
  const ObjectStream* result = parsed->get();
  object_streams_.emplace(number, std::move(*parsed));
  return result;
}

ReadResult<std::unique_ptr<Document::ObjectStream>> Document::parse_object_stream(
    std::uint32_t number) const {
  const auto found = find_entry(number);
  if (!found) return std::unexpected(found.error());
  // An object stream must have its own offset in the file. Refusing a compressed one here keeps
  // object streams from being nested in each other.
  if (!*found || (*found)->kind != XrefEntry::Kind::kInUse) {
    return read_error("invalid object stream: object " + std::to_string(number) + " is not an object stream");
  }
  const ObjectId id{number, (*found)->generation};
  auto object = get_object(id);
  if (!object) return std::unexpected(object.error());
  const auto* stream = object->get_if<Stream>();
  if (stream == nullptr)
    return read_error("invalid object stream: object " + id_text(id) + " is not a stream");
  // N and First have to be direct integers: a reference here is not followed and counts as
  // invalid.
  const Object* count = stream->dictionary.find("N");
  const Object* first = stream->dictionary.find("First");
  const auto* count_value = count != nullptr ? count->get_if<std::int64_t>() : nullptr;
  const auto* first_value = first != nullptr ? first->get_if<std::int64_t>() : nullptr;
  if (count_value == nullptr || first_value == nullptr || *count_value < 0 || *first_value < 0) {
    return read_error("invalid object stream: N or First is missing or invalid");
  }
  auto data = decode_stream(*stream, id, std::min(decode_budget_left_, kMaxDecodedStreamSize));
  if (!data) return std::unexpected(data.error());
  // Charged as soon as the data is decoded, so a stream whose header turns out bad below still
  // uses up its share.
  decode_budget_left_ -= data->size();

  auto parsed = std::make_unique<ObjectStream>();
  parsed->data = std::move(*data);
  // Each object needs at least one byte of header, so a count above the data size is impossible
  // and is refused before the loop. The casts are sound because negative values were ruled out
  // above.
  if (static_cast<std::uint64_t>(*first_value) > parsed->data.size() ||
      static_cast<std::uint64_t>(*count_value) > parsed->data.size()) {
    return read_error("invalid object stream: N or First exceeds the stream");
  }
  parsed->first = static_cast<std::size_t>(*first_value);
  Parser header(parsed->data, 0);
  // Reads pairs of object number and offset, all of which must end by `first`. With N 2, First 10
  // and data starting "11 0 12 5 ", object 11 begins at byte 10 and object 12 at byte 15.
  for (std::int64_t i = 0; i < *count_value; ++i) {
    const auto object_number = header.read_unsigned();
    const auto offset = header.read_unsigned();
    if (!object_number || !offset || *object_number >= kObjectNumberEnd ||
        header.position() > parsed->first) {
      return read_error("invalid object stream: bad object offsets in stream " + id_text(id));
    }
    parsed->objects.emplace_back(static_cast<std::uint32_t>(*object_number),
                                 static_cast<std::size_t>(*offset));
  }
  parsed->by_number = parsed->objects;
  // The sort has to be stable: pairs with equal numbers keep their order in the stream, so unique,
  // which keeps the first of each run, keeps the one listed first.
  std::ranges::stable_sort(parsed->by_number, {}, &std::pair<std::uint32_t, std::size_t>::first);
  const auto repeated =
      std::ranges::unique(parsed->by_number, {}, &std::pair<std::uint32_t, std::size_t>::first);
  parsed->by_number.erase(repeated.begin(), repeated.end());
  return parsed;
}

}  // namespace veltrano::pades

namespace veltrano::pades {

ReadResult<std::optional<XrefEntry>> Document::find_entry(std::uint32_t number) const {
  // A rebuilt document never consults cross_reference_ for entries; the scan's map replaces it
  // completely.
  if (!rebuilt_) return cross_reference_.find(*bytes_, number);
  const auto found = std::ranges::lower_bound(*rebuilt_, number, {}, &ScannedObject::number);
  if (found == rebuilt_->end() || found->number != number) return std::nullopt;
  XrefEntry entry;
  if (found->in_stream) {
    entry.kind = XrefEntry::Kind::kCompressed;
    // For an object in a stream, `offset` holds the number of that object stream, not a byte
    // position.
    entry.stream_number = static_cast<std::uint32_t>(found->offset);
    entry.index = found->index;
  } else {
    entry.kind = XrefEntry::Kind::kInUse;
    entry.offset = found->offset;
    entry.generation = found->generation;
  }
  return entry;
}

namespace {

// The entries of a trailer a rebuilt document keeps: those that name the document, not where
// its cross-reference data lay.
constexpr std::string_view kKeptTrailerEntries[] = {"Root", "Info", "ID", "Encrypt"};

Dictionary kept_trailer(const Dictionary& found) {
  Dictionary trailer;
  for (const std::string_view key : kKeptTrailerEntries) {
    // Entries the found trailer lacks are left out rather than set to null.
    if (const Object* value = found.find(key)) trailer.set(std::string(key), *value);
  }
  return trailer;
}

bool is_catalog(const ReadResult<Object>& object) {
  // An object that could not be read counts as no catalog, so callers can pass a lookup's result
  // without checking it.
  const auto* dictionary = object ? object->get_if<Dictionary>() : nullptr;
  return dictionary != nullptr && has_type(*dictionary, "Catalog");
}

// Orders `objects` by number keeping, of each number, the one found last.
void keep_last_of_each(ScannedObjects& objects) {
  // Stability keeps equal numbers in the order found, so the last of each run is the latest.
  // Number 5 at 10, 3 at 40 and 5 at 90 sort to 3, 5, 5, and what remains is 3 at 40 and 5 at 90.
  std::ranges::stable_sort(objects, {}, &ScannedObject::number);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (i + 1 < objects.size() && objects[i + 1].number == objects[i].number) continue;
    // `kept` never runs ahead of `i`, so compacting in place overwrites no element still to be
    // read.
    objects[kept++] = objects[i];
  }
  objects.resize(kept);
}

}  // namespace

ReadResult<Document> Document::rebuild(std::shared_ptr<const Bytes> bytes) {
  const ByteView view(*bytes);
  auto file_header = read_header(view);
  if (!file_header) return std::unexpected(file_header.error());
  auto [header, version] = std::move(*file_header);

  // Not make_shared: see signature_field.cpp on MinGW-w64.
  const std::shared_ptr<ScannedObjects> scanned(new ScannedObjects());
  std::vector<std::pair<std::uint32_t, std::uint64_t>> object_streams;  // number, offset
  std::optional<Dictionary> stream_trailer;
  std::optional<ObjectId> last_catalog;
  bool signature_dictionary = false;
  EndstreamIndex endstreams;
  for (auto keyword = find_forward(view, "obj", header); keyword;
       keyword = find_forward(view, "obj", *keyword)) {
    // Examined before the position moves past the keyword. Every path that continues from here
    // then searches on from at least three bytes further, so the scan always advances.
    const std::optional<Header> found = header_at(view, *keyword);
    *keyword += 3;
    if (!found || found->start < header) continue;
    if (!found->number || !found->generation || *found->number >= kObjectNumberEnd ||
        *found->generation > kMaxGeneration)
      return scan_beyond_limits();
    // Object 0 heads the free list; it is never an object.
    if (*found->number == 0) continue;
    const ObjectId id{static_cast<std::uint32_t>(*found->number),
                      static_cast<std::uint16_t>(*found->generation)};
    Parser parser(view, *keyword);
    auto object = parser.read_object();
    // A header whose object does not parse is not recorded, and the search resumes right after its
    // "obj", so objects that follow the damage are still found.
    if (!object) continue;
    // Counted from "%PDF-", in keeping with offset_base_ being set to `header` below;
    // get_object_at adds it back.
    const std::uint64_t offset = found->start - header;
    scanned->push_back(ScannedObject{offset, id.number, 0, id.generation, false});
    *keyword = parser.position();
    const auto* dictionary = object->get_if<Dictionary>();
    if (dictionary == nullptr) continue;
    if (has_type(*dictionary, "Catalog")) last_catalog = id;
    if (dictionary->contains("ByteRange")) signature_dictionary = true;
    if (!parser.consume_keyword("stream")) continue;
    if (has_type(*dictionary, "ObjStm")) object_streams.emplace_back(id.number, offset);
    if (has_type(*dictionary, "XRef")) stream_trailer = *dictionary;
    // Past the content, so that no header inside it counts.
    std::optional<std::uint64_t> length;
    // Only a direct Length is used, since an indirect one cannot be looked up before the map
    // exists. Without it the content runs up to the next "endstream".
    if (const Object* value = dictionary->find("Length")) {
      if (const auto* integer = value->get_if<std::int64_t>(); integer != nullptr && *integer >= 0)
        length = static_cast<std::uint64_t>(*integer);
    }
    if (auto span = locate_stream_content(view, parser.position(), length, &endstreams))
      *keyword = span->start + span->size;
  }
  if (scanned->empty()) return read_error("couldn't parse input: invalid cross reference table");
  keep_last_of_each(*scanned);

  // The last trailer dictionary that parses.
  std::optional<Dictionary> table_trailer;
  // Goes backwards through the occurrences, each time searching only the bytes before the last one
  // tried, until one is followed by a dictionary. A "trailer" in other text is passed over this
  // way.
  for (auto at = find_last(view, "trailer"); at && !table_trailer;
       at = find_last(view.first(*at), "trailer")) {
    Parser parser(view, *at + 7);
    auto object = parser.read_object();
    if (object && object->is<Dictionary>()) table_trailer = std::move(*object->get_if<Dictionary>());
    if (*at == 0) break;
  }

  Document document;
  document.bytes_ = std::move(bytes);
  document.version_ = std::move(version);
  document.offset_base_ = header;
  document.decode_budget_left_ = kMaxDecodedTotalSize;
  document.signature_dictionary_ = signature_dictionary;
  // The document shares this vector, so later changes made through `scanned` show up in its
  // lookups. Bytes, base, budget and map must all be set before the first object_stream call
  // below, which goes through find_entry.
  document.rebuilt_ = scanned;

  // The objects of each object stream, in the file's order: a later stream, or a later plain
  // definition, wins. Numbers the scan did not find go to `added`, merged in at the end.
  ScannedObjects added;
  for (const auto& [number, offset] : object_streams) {
    // Only the surviving definition of a stream's number is expanded. If a later object took the
    // number, or an earlier stream in this loop was found to contain it, the lookup would no
    // longer lead to this stream.
    const auto entry = std::ranges::lower_bound(*scanned, number, {}, &ScannedObject::number);
    if (entry == scanned->end() || entry->number != number || entry->in_stream || entry->offset != offset)
      continue;
    auto stream = document.object_stream(number);
    if (!stream) continue;
    const auto& contained = (*stream)->objects;
    for (std::size_t index = 0; index < contained.size(); ++index) {
      const std::uint32_t inner = contained[index].first;
      // A stream that lists its own number would otherwise replace the entry needed to find it.
      if (inner == 0 || inner == number) continue;
      const ScannedObject compressed{number, inner, static_cast<std::uint32_t>(index), 0, true};
      // Streams come in file order, so an entry already marked as in a stream is from an earlier
      // one, or earlier in this one, and gives way. A plain object gives way only when it lies
      // before this stream: with the stream at 900, a definition at 500 is replaced and one at
      // 1200 stays.
      const auto existing = std::ranges::lower_bound(*scanned, inner, {}, &ScannedObject::number);
      if (existing == scanned->end() || existing->number != inner) {
        // Inserting into `scanned` here would break the ordering that the binary searches of this
        // loop and of find_entry depend on.
        added.push_back(compressed);
      } else if (existing->in_stream || existing->offset < offset) {
        *existing = compressed;
      }
    }
  }
  if (!added.empty()) {
    keep_last_of_each(added);
    const std::size_t middle = scanned->size();
    scanned->insert(scanned->end(), added.begin(), added.end());
    // Both halves are already ordered and share no number, so merging restores one entry per
    // number in ascending order.
    std::ranges::inplace_merge(*scanned, scanned->begin() + static_cast<std::ptrdiff_t>(middle), {},
                               &ScannedObject::number);
  }
  const bool compressed = std::ranges::any_of(*scanned, &ScannedObject::in_stream);
  // Decoded again on lookup, with the budget the scan used given back.
  document.object_streams_.clear();
  document.failed_object_streams_.clear();
  document.decode_budget_left_ = kMaxDecodedTotalSize;

  // A parsed "trailer" dictionary is preferred even when a cross-reference stream was found as
  // well.
  Dictionary trailer = kept_trailer(table_trailer ? *table_trailer : stream_trailer.value_or(Dictionary{}));
  const Object* root = trailer.find("Root");
  const auto* root_reference = root != nullptr ? root->get_if<Reference>() : nullptr;
  // Root must be a reference that leads to a dictionary of type Catalog; a catalog written
  // directly into the trailer is not accepted.
  if (root_reference == nullptr || !is_catalog(document.get_object(object_id(*root_reference)))) {
    if (!last_catalog) {
      // A catalog kept inside an object stream.
      for (const ScannedObject& object : *scanned) {
        // The loop does not stop at the first match, so of several such catalogs the one with the
        // highest number is used.
        if (object.in_stream && is_catalog(document.get_object({object.number, 0})))
          last_catalog = ObjectId{object.number, 0};
      }
      // The search may have decoded many streams, so the caches and the budget are reset again for
      // the document's real use.
      document.object_streams_.clear();
      document.failed_object_streams_.clear();
      document.decode_budget_left_ = kMaxDecodedTotalSize;
    }
    if (!last_catalog) {
      return read_error(
          "a tabela de referências cruzadas está danificada e nenhum catálogo (/Type /Catalog) foi "
          "encontrado no arquivo");
    }
    trailer.set("Root", Object(reference(*last_catalog)));
  }
  document.trailer_ = std::move(trailer);
  // The map is ordered and not empty here, so its last element has the highest number.
  document.cross_reference_.highest_object_number = scanned->back().number;
  // Counts as stream kind when any object lives in an object stream, or when the only trailer
  // found came from a cross-reference stream.
  document.cross_reference_.kind =
      compressed || (!table_trailer && stream_trailer) ? XrefKind::kStream : XrefKind::kTable;
  return document;
}

}  // namespace veltrano::pades
