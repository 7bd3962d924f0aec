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
// "(newest)" is the one readers take), its table made by `finish`.
inline std::string damaged_body(bool with_catalog = true, std::string_view extra = {}) {
  PdfBuilder builder;
  if (with_catalog) builder.object(1, "<</Type/Catalog/Pages 2 0 R>>");
  builder.object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  builder.object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Contents 4 0 R>>");
  builder.stream(4, "", "10 10 m 290 290 l S");
  builder.object(5, "<</Producer(oldest)>>");
  builder.object(5, "<</Producer(newest)>>");
  builder.raw(extra);
  return to_string(builder.bytes());
}

// The table of the objects at `offsets` (number -> offset), each shifted by `shift`.
inline std::string table_text(const std::vector<std::pair<std::uint32_t, std::size_t>>& offsets,
                              std::size_t shift) {
  std::string table = "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const auto& [number, offset] : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset + shift);
    table += line;
  }
  return table;
}

// The offsets of "N 0 obj" for each number, the last definition of each.
inline std::vector<std::pair<std::uint32_t, std::size_t>> object_offsets(const std::string& text,
                                                                         std::uint32_t highest) {
  std::vector<std::pair<std::uint32_t, std::size_t>> offsets;
  for (std::uint32_t number = 1; number <= highest; ++number) {
    const std::size_t at = text.rfind("\n" + std::to_string(number) + " 0 obj");
    if (at != std::string::npos) offsets.emplace_back(number, at + 1);
  }
  return offsets;
}

// Every table entry lies 3 bytes past its object.
inline Bytes shifted_offsets() {
  std::string text = damaged_body();
  const std::size_t xref = text.size();
  text += table_text(object_offsets(text, 5), 3) + "trailer\n<</Size 6/Root 1 0 R/Info 5 0 R>>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  return to_bytes(text);
}

// The table stops in the middle of its third entry; no trailer follows.
inline Bytes truncated_table() {
  std::string text = damaged_body();
  const std::size_t xref = text.size();
  const std::string table = table_text(object_offsets(text, 5), 0);
  text += table.substr(0, table.find(" n \n", table.find(" n \n") + 1) + 8);
  text += "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return to_bytes(text);
}

// A startxref past the end of the file.
inline Bytes startxref_off_the_end() {
  std::string text = damaged_body();
  text += table_text(object_offsets(text, 5), 0) + "trailer\n<</Size 6/Root 1 0 R/Info 5 0 R>>\nstartxref\n" +
          std::to_string(text.size() + 100000) + "\n%%EOF\n";
  return to_bytes(text);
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
  PdfBuilder builder("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  builder.stream(4, "", "10 10 m 290 290 l S");
  const std::size_t stream_at = builder.size();
  builder.stream(6, "/Type/ObjStm/N 3/First " + std::to_string(header.size()), header + body);
  const std::size_t xref = builder.size();
  const std::size_t four_at = to_string(builder.bytes()).find("4 0 obj");
  std::string rows;
  const auto row = [&rows](std::uint8_t type, std::uint32_t second, std::uint16_t third) {
    rows += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>(second >> shift);
    rows += static_cast<char>(third >> 8);
    rows += static_cast<char>(third);
  };
  row(0, 0, 65535);
  for (std::uint16_t i = 0; i < 3; ++i) row(2, 6, i);
  row(1, static_cast<std::uint32_t>(four_at), 0);
  row(0, 0, 0);
  row(1, static_cast<std::uint32_t>(stream_at + 7), 0);
  row(1, static_cast<std::uint32_t>(xref), 0);
  std::string text = to_string(builder.bytes());
  text += "7 0 obj\n<</Type/XRef/Size 8/W[1 4 2]/Root 1 0 R/Length " + std::to_string(rows.size()) +
          ">>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return to_bytes(text);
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
  std::string text = damaged_body(
      true, "6 0 obj\n<</Type/Sig/Filter/Adobe.PPKLite/ByteRange[0 10 20 30]/Contents<00>>>\nendobj\n");
  text += table_text(object_offsets(text, 6), 0) + "trailer\n<</Size 7/Root 1 0 R>>\nstartxref\n" +
          std::to_string(text.size() + 100000) + "\n%%EOF\n";
  return to_bytes(text);
}

// Pages but no catalog, and a startxref off the end.
inline Bytes damaged_without_catalog() {
  std::string text = damaged_body(false);
  text += "trailer\n<</Size 6/Info 5 0 R>>\nstartxref\n" + std::to_string(text.size() + 100000) + "\n%%EOF\n";
  return to_bytes(text);
}

inline constexpr const char* kDamagedWithSignatures =
    "load PDF: a tabela de refer\xC3\xAAncias cruzadas est\xC3\xA1 danificada e o documento j\xC3\xA1 tem "
    "assinaturas; reconstru\xC3\xAD-la invalidaria as assinaturas anteriores";
inline constexpr const char* kDamagedWithoutCatalog =
    "load PDF: a tabela de refer\xC3\xAAncias cruzadas est\xC3\xA1 danificada e nenhum cat\xC3\xA1logo "
    "(/Type /Catalog) foi encontrado no arquivo";

}  // namespace veltrano::pades::testing
