/*
 * Appends PDF text to one string while noting the byte offset at which each numbered object
 * starts, then turns those offsets into a cross-reference table or stream. Offsets count from the
 * first header byte, so the order of calls is the order in the file, and a finish method closes
 * the document. The map of offsets is sorted by object number, which lets both kinds of
 * cross-reference data split the numbers into consecutive runs. The free functions produce whole
 * documents with the builder; the two with a variable page count share one page-tree routine.
 */
#include "pdf_builder.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace veltrano::pades::testing {

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string to_string(ByteView bytes) { return std::string(bytes.begin(), bytes.end()); }

PdfBuilder::PdfBuilder(std::string_view header) : text_(header) {}

PdfBuilder& PdfBuilder::object(std::uint32_t number, std::string_view body, std::uint16_t generation) {
  // Recorded before the header line is appended, so the offset is that of the object number
  // itself. Writing a number again moves its record to the new copy; the older copy stays in the
  // file, unlisted.
  offsets_[number] = {text_.size(), generation};
  text_ += std::to_string(number) + " " + std::to_string(generation) + " obj\n";
  text_ += body;
  text_ += "\nendobj\n";
  return *this;
}

PdfBuilder& PdfBuilder::stream(std::uint32_t number, std::string_view dictionary_entries,
                               std::string_view content) {
  std::string body = "<<";
  body += dictionary_entries;
  // The length covers the content alone, not the line break added before endstream: 5 bytes of
  // content give /Length 5.
  body += "/Length " + std::to_string(content.size()) + ">>\nstream\n";
  body += content;
  body += "\nendstream";
  return object(number, body);
}

PdfBuilder& PdfBuilder::raw(std::string_view bytes) {
  text_ += bytes;
  return *this;
}

PdfBuilder& PdfBuilder::mark(std::uint32_t number) {
  // The record has generation 0 and points at the next byte to be appended, so the raw object has
  // to follow directly.
  offsets_[number] = {text_.size(), 0};
  return *this;
}

std::optional<std::size_t> PdfBuilder::offset_of(std::uint32_t number) const {
  const auto found = offsets_.find(number);
  if (found == offsets_.end()) return std::nullopt;
  return found->second.first;
}

std::string PdfBuilder::entry(std::size_t offset, std::uint16_t generation) {
  char line[32];
  // 10 digits, a space, 5 digits and 4 closing characters make the 20 bytes that
  // shifted_table_document counts with. Even a 20-digit offset fits the buffer: 30 characters and
  // the terminator.
  std::snprintf(line, sizeof line, "%010zu %05u n \n", offset, static_cast<unsigned>(generation));
  return line;
}

std::string PdfBuilder::stream_row(std::uint8_t type, std::uint32_t second, std::uint16_t third) {
  std::string row(1, static_cast<char>(type));
  // Both numbers go out with the high byte first, as cross-reference streams require: type 1,
  // offset 0x1234 and generation 0 give 01 00 00 12 34 00 00, 7 bytes.
  for (int shift = 24; shift >= 0; shift -= 8) row += static_cast<char>((second >> shift) & 0xFF);
  row += static_cast<char>(third >> 8);
  row += static_cast<char>(third & 0xFF);
  return row;
}

std::string PdfBuilder::table_text(std::ptrdiff_t shift) const {
  // The free head has a subsection of its own, so object 1 starts a new one instead of joining it;
  // shifted_table_document searches for that second header.
  std::string table = "xref\n0 1\n0000000000 65535 f \n";
  std::vector<std::pair<std::uint32_t, std::pair<std::size_t, std::uint16_t>>> run;
  // Writes the collected run as one subsection and empties it. Objects 1, 2, 3 and 5 come out
  // under the headers "1 3" and "5 1".
  auto flush = [&] {
    if (run.empty()) return;
    table += std::to_string(run.front().first) + " " + std::to_string(run.size()) + "\n";
    for (const auto& [number, at] : run) {
      // The sum is signed so that a negative shift works: offset 120 with shift -5 is written as
      // 0000000115.
      table += entry(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at.first) + shift), at.second);
    }
    run.clear();
  };
  for (const auto& item : offsets_) {
    if (!run.empty() && run.back().first + 1 != item.first) flush();
    run.push_back(item);
  }
  // The loop flushes only when it meets a gap, so the last run is still waiting here.
  flush();
  return table;
}

Bytes PdfBuilder::finish_with_table(std::string_view trailer) {
  return finish_with_written_table(table_text(), trailer);
}

Bytes PdfBuilder::finish_with_written_table(std::string_view table, std::string_view trailer) {
  // Taken before the table is appended, because startxref must give the position of the table's
  // first byte.
  const std::size_t xref = text_.size();
  text_ += table;
  text_ += "trailer\n";
  text_ += trailer;
  text_ += "\n";
  return finish_with_startxref(xref);
}

Bytes PdfBuilder::finish_with_startxref(std::size_t offset) {
  // The ending stays in the builder's text, so anything appended after this call follows the %%EOF
  // line.
  text_ += "startxref\n" + std::to_string(offset) + "\n%%EOF\n";
  return to_bytes(text_);
}

Bytes PdfBuilder::finish_with_stream(std::uint32_t number, std::string_view entries) {
  // The stream lists itself, so its offset has to be in the map before the rows are built; writing
  // the object later records the same offset again. This also means the map is not empty below.
  offsets_[number] = {text_.size(), 0};
  const std::size_t xref = text_.size();
  std::string content;
  std::string index;
  std::uint32_t run_start = 0;
  std::uint32_t run_count = 0;
  for (const auto& [object_number, at] : offsets_) {
    // A gap closes the run. With objects 1 to 4 and the stream as 7, Index becomes [1 4 7 1], Size
    // is 8 and the content is 5 rows of 7 bytes.
    if (run_count > 0 && run_start + run_count != object_number) {
      index += std::to_string(run_start) + " " + std::to_string(run_count) + " ";
      run_count = 0;
    }
    if (run_count == 0) run_start = object_number;
    ++run_count;
    content += stream_row(1, static_cast<std::uint32_t>(at.first), at.second);
  }
  index += std::to_string(run_start) + " " + std::to_string(run_count);
  const std::uint32_t size = offsets_.rbegin()->first + 1;
  std::string dictionary = "/Type/XRef/Size " + std::to_string(size) + "/W[1 4 2]/Index[" + index + "]";
  dictionary += entries;
  stream(number, dictionary, content);
  return finish_with_startxref(xref);
}

// Works upwards from the pages: while a level has more than 16 nodes, each group of up to 16 gets
// a parent, and the remaining nodes become the root's kids. For 300 pages that makes 19 nodes,
// then 2, so `next` grows by 21. The returned map holds the parents of the inner nodes as well as
// those of the pages.
std::map<std::uint32_t, std::uint32_t> add_page_tree(PdfBuilder& builder, std::size_t page_count,
                                                     std::uint32_t first_page, std::uint32_t step,
                                                     std::uint32_t& next) {
  constexpr std::size_t kFanOut = 16;
  struct Node {
    std::uint32_t number = 0;
    std::size_t count = 0;  // pages below
    std::vector<std::uint32_t> kids;
  };
  std::vector<Node> level;
  for (std::size_t i = 0; i < page_count; ++i) {
    level.push_back(Node{static_cast<std::uint32_t>(first_page + i * step), 1, {}});
  }
  std::map<std::uint32_t, std::uint32_t> parent;
  std::vector<Node> inner;
  while (level.size() > kFanOut) {
    std::vector<Node> parents;
    for (std::size_t i = 0; i < level.size(); i += kFanOut) {
      Node node{next++, 0, {}};
      for (std::size_t j = i; j < std::min(level.size(), i + kFanOut); ++j) {
        node.kids.push_back(level[j].number);
        // Adds up pages, not direct kids, since /Count is the number of leaves: with 300 pages the
        // two nodes under the root count 256 and 44.
        node.count += level[j].count;
        parent[level[j].number] = node.number;
      }
      parents.push_back(node);
      inner.push_back(node);
    }
    level = std::move(parents);
  }
  Node root{2, page_count, {}};
  for (const Node& node : level) {
    root.kids.push_back(node.number);
    parent[node.number] = 2;
  }
  inner.push_back(root);

  // Writing waits until the whole tree is known, because a node's /Parent number is assigned only
  // when the level above it is built. The root is the one node without a /Parent.
  for (const Node& node : inner) {
    std::string body = "<</Type/Pages";
    if (node.number != 2) body += "/Parent " + std::to_string(parent[node.number]) + " 0 R";
    body += "/Kids[";
    for (const std::uint32_t kid : node.kids) body += std::to_string(kid) + " 0 R ";
    body += "]/Count " + std::to_string(node.count) + ">>";
    builder.object(node.number, body);
  }
  return parent;
}

Bytes generate_document(std::size_t target_size, bool cross_reference_stream) {
  constexpr std::size_t kContentSize = 8000;
  // Each page is reckoned at 8160 bytes, its content plus 160 for the objects around it: a target
  // of 1,000,000 gives 122 pages, and a tiny target still gives one.
  const std::size_t page_count = std::max<std::size_t>(1, target_size / (kContentSize + 160));

  std::string filler;
  while (filler.size() < kContentSize) filler += "0 0 m 100 100 l S BT /F1 12 Tf (filler text) Tj ET\n";
  filler.resize(kContentSize);

  // Numbering: 1 catalog, 2 root Pages, then page and content pairs, then the inner nodes.
  std::uint32_t next = static_cast<std::uint32_t>(3 + 2 * page_count);
  PdfBuilder builder;
  builder.object(1, "<</Type/Catalog/Pages 2 0 R>>");
  std::map<std::uint32_t, std::uint32_t> parent = add_page_tree(builder, page_count, 3, 2, next);
  for (std::uint32_t page = 3; page < 3 + 2 * page_count; page += 2) {
    builder.object(page, "<</Type/Page/Parent " + std::to_string(parent[page]) +
                             " 0 R/MediaBox[0 0 595.276 841.89]/Contents " + std::to_string(page + 1) +
                             " 0 R/Resources<<>>>>");
    builder.stream(page + 1, "", filler);
  }
  // By now `next` is past the inner nodes, the first unused number. It serves as the stream's own
  // number or as the table's /Size, which is the highest number plus one.
  if (cross_reference_stream) return builder.finish_with_stream(next, "/Root 1 0 R");
  return builder.finish_with_table("<</Size " + std::to_string(next) + "/Root 1 0 R>>");
}

Bytes shifted_table_document(std::size_t page_count, bool shifted) {
  // Numbering: 1 catalog, 2 root Pages, then the pages, then the inner nodes: one run.
  std::uint32_t next = static_cast<std::uint32_t>(3 + page_count);
  PdfBuilder builder;
  builder.object(1, "<</Type/Catalog/Pages 2 0 R>>");
  std::map<std::uint32_t, std::uint32_t> parent = add_page_tree(builder, page_count, 3, 1, next);
  for (std::uint32_t page = 3; page < 3 + page_count; ++page) {
    builder.object(page,
                   "<</Type/Page/Parent " + std::to_string(parent[page]) + " 0 R/MediaBox[0 0 595 842]>>");
  }
  Bytes bytes = builder.finish_with_table("<</Size " + std::to_string(next) + "/Root 1 0 R>>");
  if (!shifted) return bytes;
  // The table: "xref", "0 1", the free head, "1 <count>", then object 1's entry and on.
  const std::string text = to_string(bytes);
  // The numbers from 1 to `next - 1` have no gap, so one header covers them. Searching from the
  // end finds it in the table, after all the objects.
  const std::string run_header = "\n1 " + std::to_string(next - 1) + "\n";
  const std::size_t entries = text.rfind(run_header) + run_header.size();
  constexpr std::size_t kEntry = 20;
  // Object 10's line end, and the space before the line end of object `next - 11`.
  const std::size_t long_end = entries + 10 * kEntry - 1;
  // Entries of objects 11 to `next - 11` start a byte late, and the removed space puts the
  // following ones back in place. The short entry must come after the long one, so `next` has to
  // be at least 22, which takes 17 pages.
  const std::size_t short_space = entries + static_cast<std::size_t>(next - 11) * kEntry - 2;
  std::string shifted_text = text.substr(0, long_end) + " " + text.substr(long_end, short_space - long_end) +
                             text.substr(short_space + 1);
  return to_bytes(shifted_text);
}

// The run of 16384 zeros matches the one in placeholder_signature; the two lengths have to change
// together.
Bytes document_with_contents_lookalike() {
  PdfBuilder builder;
  builder
      .object(1, "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[]/DA(/Contents <" + std::string(16384, '0') +
                     ">)>>>>")
      .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
      .object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>");
  return builder.finish_with_table("<</Size 4/Root 1 0 R>>");
}

// Both pages inherit their MediaBox from the root. On the turned page a point (x, y) shows at (y,
// 595 - x), so x from 100 to 160 and y from 200 to 400 become the box at 200, 435, 200 wide and 60
// high.
Bytes document_with_signature_fields(bool accented_names) {
  PdfBuilder builder;
  builder.object(1, "<</Type/Catalog/Pages 2 0 R/AcroForm 10 0 R>>")
      .object(2, "<</Type/Pages/Kids[3 0 R 5 0 R]/Count 2/MediaBox[0 0 595 842]>>")
      .object(3, "<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<<>>/Annots[11 0 R 14 0 R 15 0 R]>>")
      .stream(4, "", "0 0 1 rg 250 350 60 60 re f")
      .object(5, "<</Type/Page/Parent 2 0 R/Rotate 90/Contents 6 0 R/Resources<<>>/Annots[13 0 R]>>")
      .stream(6, "", "1 0 0 rg 250 350 60 60 re f")
      .object(10, "<</Fields[11 0 R 12 0 R 14 0 R 15 0 R]/DA(/Helv 0 Tf 0 g)>>")
      // Field and widget in one dictionary, on the upright page.
      .object(11,
              std::string("<</FT/Sig/T") +
                  (accented_names ? "<FEFF0043006F006E0074007200610074006100E700E3006F>" : "(Contratante)") +
                  "/Type/Annot/Subtype/Widget/Rect[300 100 500 160]/F 4/P 3 0 R>>")
      // A parent field, its signature field below it, whose widget is a kid of its own on the turned
      // page (the page's user space: the box shows as [200 435 200 60]).
      .object(12, "<</T(Partes)/Kids[16 0 R]>>")
      .object(16, "<</FT/Sig/T(Testemunha)/Parent 12 0 R/Kids[13 0 R]>>")
      .object(13, "<</Type/Annot/Subtype/Widget/Parent 16 0 R/Rect[100 200 160 400]/F 4/P 5 0 R>>")
      // A text field and a locked signature field.
      .object(14, "<</FT/Tx/T(Nome)/Type/Annot/Subtype/Widget/Rect[50 700 250 720]/F 4/P 3 0 R>>")
      .object(15,
              "<</FT/Sig/T(Diretor)/Lock<</Type/SigFieldLock/Action/All>>/Type/Annot/Subtype/Widget"
              "/Rect[50 600 250 640]/F 4/P 3 0 R>>");
  // Numbers 7 to 9 are unused, so the table has the runs "1 6" and "10 7". Object 16 is written
  // before 13, but the map puts them in order.
  return builder.finish_with_table("<</Size 17/Root 1 0 R>>");
}

}  // namespace veltrano::pades::testing
