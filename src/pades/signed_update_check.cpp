/*
 * Reads back the update at the end of a signed output and returns the bytes of /Contents only if
 * the update hangs together. check_signed_update goes the way a reader would: the last startxref,
 * the cross-reference section, the objects it lists, then from /Root through the form and a
 * field's /V to the signature dictionary and its /ByteRange. The section has to be read first,
 * since its offsets are what later finds the objects. Offsets written in the document count from
 * layout.offset_base, while positions here count from the start of the output; in_update converts
 * between them. The first mismatch ends the check with an error.
 */
#include "pades/signed_update_check.h"

#include <algorithm>
#include <map>
#include <utility>

#include "pades/find_last.h"
#include "pades/incremental_update.h"
#include "pades/pdf_parser.h"

namespace veltrano::pades {

namespace {

// An object of the update: where it starts, as its cross-reference entry says.
using Offsets = std::map<std::uint32_t, std::size_t>;

// A dictionary as read, with where the value of one of its keys lies.
struct ReadDictionary {
  Dictionary dictionary;
  // A half-open range in the output, from the value's first byte to just after its last; both stay
  // 0 when the marked key is not met.
  std::size_t value_start = 0;
  std::size_t value_end = 0;
};

// The position in the output of an offset the update wrote, when it lies in the update.
std::optional<std::size_t> in_update(std::uint64_t offset, ByteView output,
                                     const SignedUpdateLayout& layout) {
  // Comparing before adding keeps a huge offset from wrapping around. The subtraction needs
  // offset_base to be within the output, which check_signed_update tests before any call.
  if (offset > output.size() - layout.offset_base) return std::nullopt;
  // With offset_base 100 and update_start 1000, offset 950 becomes position 1050 and is accepted,
  // while 800 becomes 900, before the update, and is refused.
  const std::size_t position = layout.offset_base + static_cast<std::size_t>(offset);
  if (position < layout.update_start || position >= output.size()) return std::nullopt;
  return position;
}

// Reads "<<", the entries and ">>" key by key, so that the place of `marked`'s value is known.
std::optional<ReadDictionary> read_dictionary_at(Parser& parser, ByteView output, std::string_view marked) {
  parser.skip_whitespace();
  const std::size_t at = parser.position();
  // The min keeps the subtraction from wrapping when the parser stands past the end; with two
  // bytes left, output[at + 1] is in range.
  if (output.size() - std::min(at, output.size()) < 2 || output[at] != '<' || output[at + 1] != '<')
    return std::nullopt;
  parser.set_position(at + 2);
  ReadDictionary read;
  for (;;) {
    parser.skip_whitespace();
    const std::size_t here = parser.position();
    if (here + 1 < output.size() && output[here] == '>' && output[here + 1] == '>') {
      parser.set_position(here + 2);
      return read;
    }
    ReadResult<Object> key = parser.read_object();
    if (!key || !key->is<Name>()) return std::nullopt;
    // Whitespace is skipped before the position is taken, so that value_start falls on the value's
    // first byte; /ByteRange is later compared with it exactly.
    parser.skip_whitespace();
    const std::size_t value_start = parser.position();
    ReadResult<Object> value = parser.read_object();
    if (!value) return std::nullopt;
    if (key->get_if<Name>()->bytes == marked) {
      read.value_start = value_start;
      read.value_end = parser.position();
    }
    read.dictionary.set(key->get_if<Name>()->bytes, std::move(*value));
  }
}

// "n g obj" for the number `number` at `position`, and the dictionary after it.
std::optional<ReadDictionary> read_object_dictionary(ByteView output, std::size_t position,
                                                     std::uint32_t number, std::string_view marked = {}) {
  Parser parser(output, position);
  const auto read_number = parser.read_unsigned();
  const auto read_generation = parser.read_unsigned();
  // A number that could not be read also compares unequal to `number`, so it needs no test of its
  // own.
  if (read_number != number || !read_generation || !parser.consume_keyword("obj")) return std::nullopt;
  return read_dictionary_at(parser, output, marked);
}

// A value written directly gives nullopt, so /Root, /AcroForm and /V count only as references.
std::optional<ObjectId> reference_in(const Dictionary& dictionary, std::string_view key) {
  const Object* value = dictionary.find(key);
  const auto* ref = value != nullptr ? value->get_if<Reference>() : nullptr;
  if (ref == nullptr) return std::nullopt;
  return object_id(*ref);
}

// Does not follow references: a number held in another object is treated as missing.
std::optional<std::int64_t> integer_in(const Object& object) {
  const auto* value = object.get_if<std::int64_t>();
  return value != nullptr ? std::optional(*value) : std::nullopt;
}

// The entries of a cross-reference table at `position`, and its trailer.
std::optional<Dictionary> read_table(ByteView output, std::size_t position, Offsets& in_use) {
  Parser parser(output, position);
  if (!parser.consume_keyword("xref")) return std::nullopt;
  // Each round reads one subsection. Anything that is neither "trailer" nor a pair of numbers
  // fails the read, so broken input cannot keep the loop going.
  while (!parser.consume_keyword("trailer")) {
    const auto first = parser.read_unsigned();
    const auto count = parser.read_unsigned();
    // `first` is tested before it is subtracted, and the sum is never formed, so neither can wrap.
    // A subsection "12 3" covers objects 12, 13 and 14.
    if (!first || !count || *first >= kMaxObjectNumber || *count > kMaxObjectNumber - *first)
      return std::nullopt;
    for (std::uint64_t i = 0; i < *count; ++i) {
      const auto offset = parser.read_unsigned();
      const auto generation = parser.read_unsigned();
      if (!offset || !generation) return std::nullopt;
      // Only entries in use are kept; free ones are read just to get past them.
      if (parser.consume_keyword("n")) {
        in_use[static_cast<std::uint32_t>(*first + i)] = static_cast<std::size_t>(*offset);
      } else if (!parser.consume_keyword("f")) {
        return std::nullopt;
      }
    }
  }
  ReadResult<Object> trailer = parser.read_object();
  if (!trailer || !trailer->is<Dictionary>()) return std::nullopt;
  return std::move(*trailer->get_if<Dictionary>());
}

// The entries of the update's cross-reference stream at `position` (written unfiltered, with
// W [1 4 2]), and its dictionary, which is the trailer.
std::optional<Dictionary> read_stream(ByteView output, std::size_t position, Offsets& in_use) {
  Parser parser(output, position);
  const auto number = parser.read_unsigned();
  if (!number || !parser.read_unsigned() || !parser.consume_keyword("obj")) return std::nullopt;
  ReadResult<Object> head = parser.read_object();
  if (!head || !head->is<Dictionary>() || !parser.consume_keyword("stream")) return std::nullopt;
  const Dictionary& dictionary = *head->get_if<Dictionary>();
  const Object* length = dictionary.find("Length");
  const auto length_value = length != nullptr ? integer_in(*length) : std::nullopt;
  // Refused before the cast, which would turn -1 into an enormous length.
  if (!length_value || *length_value < 0) return std::nullopt;
  const auto span =
      locate_stream_content(output, parser.position(), static_cast<std::uint64_t>(*length_value));
  if (!span) return std::nullopt;
  const ByteView content = output.subspan(span->start, span->size);

  const Object* widths = dictionary.find("W");
  const Object* index = dictionary.find("Index");
  const Array* w = widths != nullptr ? widths->get_if<Array>() : nullptr;
  const Array* pairs = index != nullptr ? index->get_if<Array>() : nullptr;
  // The decoding below is fixed to these widths, so any other W is refused rather than misread.
  if (w == nullptr || pairs == nullptr || *w != Array{Object(1), Object(4), Object(2)} ||
      pairs->size() % 2 != 0)
    return std::nullopt;
  // One byte of type, four of offset and two of generation, as W was just found to say.
  constexpr std::size_t kEntrySize = 7;
  std::size_t at = 0;
  for (std::size_t p = 0; p < pairs->size(); p += 2) {
    const auto first = integer_in((*pairs)[p]);
    const auto count = integer_in((*pairs)[p + 1]);
    if (!first || !count || *first < 0 || *count < 0 || *first >= kMaxObjectNumber ||
        *count > kMaxObjectNumber - *first)
      return std::nullopt;
    for (std::int64_t i = 0; i < *count; ++i) {
      // `at` grows only after this test and so never passes the end; an /Index that promises more
      // entries than the content holds fails here.
      if (content.size() - at < kEntrySize) return std::nullopt;
      const ByteView entry = content.subspan(at, kEntrySize);
      at += kEntrySize;
      // Type 1 is an object at a byte offset; other types have no offset to check. `at` has
      // already moved on, so skipping keeps the next entry aligned.
      if (entry[0] != 1) continue;
      // The offset is big-endian: bytes 00 01 02 03 give 66051.
      const std::size_t offset = (std::size_t{entry[1]} << 24) | (std::size_t{entry[2]} << 16) |
                                 (std::size_t{entry[3]} << 8) | std::size_t{entry[4]};
      in_use[static_cast<std::uint32_t>(*first + i)] = offset;
    }
  }
  return dictionary;
}

}  // namespace

// Gives every failure of the check the same lead-in, so its message is told apart from other
// signing errors.
std::unexpected<HostError> signed_check_failed(std::string what) {
  return sign_failed("verificação do documento assinado: " + what);
}

Result<Bytes> check_signed_update(ByteView output, const SignedUpdateLayout& layout) {
  // Establishes offset_base <= update_start <= output.size(), on which the subspan below and the
  // subtractions in in_update and in the object loop rely.
  if (layout.update_start > output.size() || layout.offset_base > layout.update_start)
    return signed_check_failed("a atualização não está no documento");
  const ByteView update = output.subspan(layout.update_start);

  // The tail the writer ends with: startxref, the section's offset, %%EOF.
  const auto keyword = find_last(update, "startxref");
  if (!keyword) return signed_check_failed("startxref ausente na atualização");
  // The match is relative to the update, hence update_start is added back; 9 is the length of
  // "startxref".
  Parser tail(output, layout.update_start + *keyword + 9);
  const auto section_offset = tail.read_unsigned();
  const auto section = section_offset ? in_update(*section_offset, output, layout) : std::nullopt;
  if (!section) return signed_check_failed("startxref não aponta para a seção da atualização");

  Offsets in_use;
  // The section must be of the kind the layout names: read_table insists on "xref" and read_stream
  // on an object header, so the other kind comes out as unreadable.
  const std::optional<Dictionary> trailer = layout.cross_reference_kind == XrefKind::kTable
                                                ? read_table(output, *section, in_use)
                                                : read_stream(output, *section, in_use);
  if (!trailer) return signed_check_failed("seção de referência cruzada ilegível");

  // Every entry of the section points at the object with its number, inside the update.
  // The objects found there are those of the update; a rebuilt document's section also points
  // into the input, at its objects as the scan found them.
  std::map<std::uint32_t, std::size_t> positions;
  for (const auto& [number, offset] : in_use) {
    auto position = in_update(offset, output, layout);
    // With offset_base 0 and update_start 1000, an entry at 400 passes only if the layout lists
    // input objects; an offset past the end of the output fails either way.
    const bool in_input =
        !position && layout.lists_input_objects && offset < layout.update_start - layout.offset_base;
    if (in_input) position = layout.offset_base + static_cast<std::size_t>(offset);
    // The 0 only gives the parser somewhere to start; a missing position is tested first below,
    // before anything is read from there.
    Parser parser(output, position.value_or(0));
    if (!position || parser.read_unsigned() != number || !parser.read_unsigned() ||
        !parser.consume_keyword("obj"))
      return signed_check_failed("a referência cruzada do objeto " + std::to_string(number) +
                                 " não aponta para ele");
    // Objects of the input are checked but not recorded, so the steps below can reach only what
    // the update itself wrote.
    if (!in_input) positions[number] = *position;
  }

  if (reference_in(*trailer, "Root") != layout.root) return signed_check_failed("/Root do trailer incorreto");
  const Object* prev = trailer->find("Prev");
  // An absent or non-integer /Prev compares as nullopt, so it fails wherever the layout expects a
  // number.
  if ((prev != nullptr ? integer_in(*prev) : std::nullopt) != layout.prev)
    return signed_check_failed("/Prev do trailer incorreto");

  // The catalog's form holds a field whose value is the signature dictionary.
  const auto object_in_update = [&](std::optional<ObjectId> id, std::string_view marked = {}) {
    // Passing nullopt through lets the calls be chained without a test between them, and the
    // lookup guards positions.at from throwing.
    if (!id || !positions.contains(id->number)) return std::optional<ReadDictionary>();
    return read_object_dictionary(output, positions.at(id->number), id->number, marked);
  };
  const auto catalog = object_in_update(layout.root);
  const auto form = catalog ? object_in_update(reference_in(catalog->dictionary, "AcroForm")) : std::nullopt;
  // /Fields has to be an array written directly in the form; a reference to one leaves field_list
  // null and the loop below does not run.
  const Object* fields = form ? form->dictionary.find("Fields") : nullptr;
  const Array* field_list = fields != nullptr ? fields->get_if<Array>() : nullptr;
  bool reaches = false;
  // A filled field may sit deep in the form's tree, whose other nodes are not in the update: its
  // new revision must be, with the signature as its value.
  if (layout.filled_field && form) {
    const auto field = object_in_update(layout.filled_field);
    reaches = field && reference_in(field->dictionary, "V") == layout.signature;
    if (!reaches) return signed_check_failed("o campo preenchido não leva ao dicionário da assinatura");
  }
  // For a new field, one entry whose /V is the signature is enough. Older fields outside the
  // update give nullopt and are passed over, and the loop is skipped when the filled field has
  // already matched.
  for (std::size_t i = 0; field_list != nullptr && i < field_list->size() && !reaches; ++i) {
    const auto* ref = (*field_list)[i].get_if<Reference>();
    const auto field = ref != nullptr ? object_in_update(object_id(*ref)) : std::nullopt;
    reaches = field && reference_in(field->dictionary, "V") == layout.signature;
  }
  if (!reaches) return signed_check_failed("o novo campo não leva ao dicionário da assinatura");

  // Marking "Contents" records where its value lies, for the comparison with /ByteRange at the
  // end.
  const auto signature = object_in_update(layout.signature, "Contents");
  if (!signature) return signed_check_failed("dicionário da assinatura ilegível");
  const Object* range_entry = signature->dictionary.find("ByteRange");
  const Array* range = range_entry != nullptr ? range_entry->get_if<Array>() : nullptr;
  // -1 stands for whatever is missing: an array of the wrong size leaves the first number at -1,
  // which fails the test for zero.
  std::array<std::int64_t, 4> numbers{-1, -1, -1, -1};
  for (std::size_t i = 0; range != nullptr && range->size() == 4 && i < 4; ++i)
    numbers[i] = integer_in((*range)[i]).value_or(-1);
  const auto [zero, a, b, c] = numbers;
  const auto length = static_cast<std::uint64_t>(output.size());
  // The covered parts are [0, a) and [b, b + c), and the second must end with the output. In 20000
  // bytes with a = 1000 and b = 17386, c must be 2614. b is held against the length before it is
  // subtracted from it, so the difference cannot wrap.
  if (zero != 0 || a < 0 || b < a || c < 0 || static_cast<std::uint64_t>(b) > length ||
      static_cast<std::uint64_t>(c) != length - static_cast<std::uint64_t>(b))
    return signed_check_failed("/ByteRange não cobre o documento inteiro fora de /Contents");

  const Object* contents = signature->dictionary.find("Contents");
  const String* text = contents != nullptr ? contents->get_if<String>() : nullptr;
  // The gap must match the string with its angle brackets: 8192 bytes of room take 2 * 8192 + 2 =
  // 16386 characters, as from 1000 to 17386. A wider gap would leave other bytes of the document
  // uncovered by the signature.
  if (text == nullptr || text->form != StringForm::kHexadecimal ||
      text->bytes.size() != layout.signature_room || signature->value_start != static_cast<std::size_t>(a) ||
      signature->value_end != static_cast<std::size_t>(b))
    return signed_check_failed(
        "o intervalo fora de /ByteRange não é exatamente a string hexadecimal de /Contents");
  // Returns the whole room, signature_room bytes long, including whatever follows the signature in
  // it.
  return Bytes(text->bytes.begin(), text->bytes.end());
}

}  // namespace veltrano::pades
