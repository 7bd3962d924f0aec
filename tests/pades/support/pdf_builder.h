#pragma once

// Builds test PDFs in memory: objects are appended as text and the cross-reference data is
// computed from where they landed, so tests can write any structure without counting bytes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace veltrano::pades::testing {

class PdfBuilder {
 public:
  explicit PdfBuilder(std::string_view header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");

  // Appends "n g obj\n" body "\nendobj\n" and records its offset.
  PdfBuilder& object(std::uint32_t number, std::string_view body, std::uint16_t generation = 0);
  // Appends a stream object with a correct direct Length.
  PdfBuilder& stream(std::uint32_t number, std::string_view dictionary_entries, std::string_view content);
  // Appends bytes as they are (damaged objects, comments).
  PdfBuilder& raw(std::string_view bytes);
  // Records `number` at the current offset without writing anything (for a raw object).
  PdfBuilder& mark(std::uint32_t number);

  std::size_t size() const { return text_.size(); }
  // The bytes so far, for documents that end in hand-written cross-reference data.
  Bytes bytes() const { return to_bytes_(text_); }

  // Where `number` was last recorded; nullopt when it was not.
  std::optional<std::size_t> offset_of(std::uint32_t number) const;

  // The cross-reference table of every recorded object, from "xref" on (one subsection per run
  // of numbers), each offset moved by `shift`: for tables that do not match their file.
  std::string table_text(std::ptrdiff_t shift = 0) const;
  // One in-use entry of a table, 20 bytes.
  static std::string entry(std::size_t offset, std::uint16_t generation = 0);
  // One row of a cross-reference stream with W [1 4 2].
  static std::string stream_row(std::uint8_t type, std::uint32_t second, std::uint16_t third);

  // Ends the document with a cross-reference table listing every recorded object (one
  // subsection per run of numbers) and the trailer `trailer`.
  Bytes finish_with_table(std::string_view trailer);
  // Ends the document with cross-reference data the test writes: `table` (from "xref" on, as
  // damaged as the test needs), the trailer `trailer`, and a startxref giving where `table`
  // starts.
  Bytes finish_with_written_table(std::string_view table, std::string_view trailer);
  // Ends the document with "startxref", `offset` and "%%EOF", after what was written so far
  // (a cross-reference stream, a trailer of the test's own, or nothing).
  Bytes finish_with_startxref(std::size_t offset);
  // Ends the document with an uncompressed cross-reference stream (W [1 4 2]) as object
  // `number`; `entries` are extra dictionary entries such as "/Root 1 0 R".
  Bytes finish_with_stream(std::uint32_t number, std::string_view entries);

 private:
  static Bytes to_bytes_(const std::string& text) { return Bytes(text.begin(), text.end()); }

  std::string text_;
  std::map<std::uint32_t, std::pair<std::size_t, std::uint16_t>> offsets_;
};

Bytes to_bytes(std::string_view text);
std::string to_string(ByteView bytes);

// Adds a balanced tree of Pages nodes over `page_count` pages numbered `first_page`,
// `first_page + step`, ...: the root is object 2, the inner nodes take numbers from `next` on
// (which ends past them). Returns each page's parent.
std::map<std::uint32_t, std::uint32_t> add_page_tree(PdfBuilder& builder, std::size_t page_count,
                                                     std::uint32_t first_page, std::uint32_t step,
                                                     std::uint32_t& next);

// A document of about `target_size` bytes with many pages (each with its own content stream),
// a balanced page tree and the given cross-reference kind.
Bytes generate_document(std::size_t target_size, bool cross_reference_stream);

// A document of `page_count` small pages (about 100 bytes each) whose table is one run of
// 20-byte entries. When `shifted`, the entry of object 10 is a byte long and the one ten before
// the last a byte short: the first and last entries lie where entries of 20 bytes put them, the
// ones between a byte off.
Bytes shifted_table_document(std::size_t page_count, bool shifted);

// One page whose catalog's form has the default appearance (/Contents <0000...>), as long as a
// signature placeholder: a text that reads like the placeholder, which the update copies after
// the signature dictionary.
Bytes document_with_contents_lookalike();

// Two pages (the second turned 90 degrees) with a form: the empty signature field "Contratante"
// (field and widget one dictionary, box [300 100 200 60] on page 1; "Contratação" in UTF-16BE
// when `accented_names`), "Partes.Testemunha" (a signature field under a parent field, its widget
// a kid of its own at [200 435 200 60] of page 2 as a reader shows it), the text field "Nome"
// and the signature field "Diretor" with a /Lock.
Bytes document_with_signature_fields(bool accented_names = false);

}  // namespace veltrano::pades::testing
