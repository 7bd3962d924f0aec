#pragma once

// Documents whose cross-reference data does not match the file, of the kinds readers open by
// scanning the file for its objects; and two that cannot be signed so.

#include <string>
#include <vector>

#include "support/pdf_builder.h"

namespace veltrano::pades::testing {

struct DamagedDocument {
  const char* name;
  Bytes bytes;
};

// A one-page document with a line on its page and an Info dictionary defined twice (the later
// "(newest)" is the one readers take, and the one the builder's table lists), its table left to
// the caller; `signature` adds a signature dictionary as object 6.
inline PdfBuilder damaged_body(bool with_catalog = true, bool signature = false) {
  PdfBuilder builder;
  if (with_catalog) builder.object(1, "<</Type/Catalog/Pages 2 0 R>>");
  builder.object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  builder.object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Contents 4 0 R>>");
  builder.stream(4, "", "10 10 m 290 290 l S");
  builder.object(5, "<</Producer(oldest)>>");
  builder.object(5, "<</Producer(newest)>>");
  if (signature) builder.object(6, "<</Type/Sig/Filter/Adobe.PPKLite/ByteRange[0 10 20 30]/Contents<00>>>");
  return builder;
}

// Every table entry lies 3 bytes past its object.
inline Bytes shifted_offsets() {
  PdfBuilder builder = damaged_body();
  return builder.finish_with_written_table(builder.table_text(3), "<</Size 6/Root 1 0 R/Info 5 0 R>>");
}

// The table stops in the middle of its third entry; no trailer follows.
inline Bytes truncated_table() {
  PdfBuilder builder = damaged_body();
  const std::size_t xref = builder.size();
  const std::string table = builder.table_text();
  builder.raw(table.substr(0, table.find(" n \n", table.find(" n \n") + 1) + 8) + "\n");
  return builder.finish_with_startxref(xref);
}

// A startxref past the end of the file.
inline Bytes startxref_off_the_end(PdfBuilder builder = damaged_body(),
                                   std::string_view trailer = "<</Size 6/Root 1 0 R/Info 5 0 R>>") {
  builder.raw(builder.table_text() + "trailer\n" + std::string(trailer) + "\n");
  return builder.finish_with_startxref(builder.size() + 100000);
}

// Catalog, page tree and page inside object stream 6; the cross-reference stream's entry for
// object 6 lies 7 bytes past it.
inline Bytes object_stream_entry_wrong() {
  const std::string objects[] = {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Contents 4 0 R>>"};
  std::string header;
  std::string body;
  for (std::size_t i = 0; i < 3; ++i) {
    header += std::to_string(i + 1) + " " + std::to_string(body.size()) + " ";
    body += objects[i] + "\n";
  }
  PdfBuilder builder;
  builder.stream(4, "", "10 10 m 290 290 l S");
  builder.stream(6, "/Type/ObjStm/N 3/First " + std::to_string(header.size()), header + body);
  const std::size_t xref = builder.size();
  std::string rows = PdfBuilder::stream_row(0, 0, 65535);
  for (std::uint16_t i = 0; i < 3; ++i) rows += PdfBuilder::stream_row(2, 6, i);
  rows += PdfBuilder::stream_row(1, static_cast<std::uint32_t>(*builder.offset_of(4)), 0) +
          PdfBuilder::stream_row(0, 0, 0) +
          PdfBuilder::stream_row(1, static_cast<std::uint32_t>(*builder.offset_of(6) + 7), 0) +
          PdfBuilder::stream_row(1, static_cast<std::uint32_t>(xref), 0);
  builder.stream(7, "/Type/XRef/Size 8/W[1 4 2]/Root 1 0 R", rows);
  return builder.finish_with_startxref(xref);
}

// The documents above, each signed validly once rebuilt.
inline std::vector<DamagedDocument> rebuildable_documents() {
  return {{"offsets shifted", shifted_offsets()},
          {"a truncated table", truncated_table()},
          {"a startxref off the end", startxref_off_the_end()},
          {"an object stream whose table entry is wrong", object_stream_entry_wrong()}};
}

// A signature dictionary among the objects, and a startxref off the end.
inline Bytes damaged_with_signature() {
  return startxref_off_the_end(damaged_body(true, true), "<</Size 7/Root 1 0 R>>");
}

// Pages but no catalog, and a startxref off the end.
inline Bytes damaged_without_catalog() {
  PdfBuilder builder = damaged_body(false);
  builder.raw("trailer\n<</Size 6/Info 5 0 R>>\n");
  return builder.finish_with_startxref(builder.size() + 100000);
}

inline constexpr const char* kDamagedWithSignatures =
    "load PDF: a tabela de refer\xC3\xAAncias cruzadas est\xC3\xA1 danificada e o documento j\xC3\xA1 tem "
    "assinaturas; reconstru\xC3\xAD-la invalidaria as assinaturas anteriores";
inline constexpr const char* kDamagedWithoutCatalog =
    "load PDF: a tabela de refer\xC3\xAAncias cruzadas est\xC3\xA1 danificada e nenhum cat\xC3\xA1logo "
    "(/Type /Catalog) foi encontrado no arquivo";

}  // namespace veltrano::pades::testing
