// Object and generation numbers a document gives: what the format allows is read, anything past
// it is a damaged document at once (an update takes the number after the highest, so that
// number must be one a PDF may use); and lookups cost the same whatever order and layout the
// numbers come in.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pades/pdf_reader.h"
#include "pades/pdf_writer.h"
#include "support/pdf_builder.h"

namespace veltrano::pades {
namespace {

using testing::PdfBuilder;
using testing::to_bytes;
using testing::to_string;

constexpr const char* kDamagedTable = "couldn't parse input: invalid cross reference table";

// shared_ptr from new, not make_shared: see signature_field.cpp on MinGW-w64.
ReadResult<Document> open(Bytes bytes) {
  return Document::read(std::shared_ptr<const Bytes>(new Bytes(std::move(bytes))));
}

std::string lookup(const Document& document, ObjectId id) {
  auto object = document.get_object(id);
  if (!object) return "error: " + object.error().text;
  Bytes out;
  write_object(out, *object);
  return to_string(out);
}

// A one-page document whose table lists objects 0 to 3 and then `more` (subsection headers and
// entries as written), with `trailer` as its trailer.
Bytes table_document(const std::string& more, const std::string& trailer = "<</Size 4/Root 1 0 R>>") {
  PdfBuilder builder;
  builder.object(1, "<</Type/Catalog/Pages 2 0 R>>")
      .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
      .object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>");
  return builder.finish_with_written_table(builder.table_text() + more, trailer);
}

// Where PdfBuilder puts the first object, after its header.
constexpr std::uint32_t kFirstObject = 15;

// A row of a cross-reference stream with W [1 4 2].
const auto row = &PdfBuilder::stream_row;

// Object 1 "(one)", then a cross-reference stream, object 2, with `entries` in its dictionary
// and `rows` as its data.
Bytes stream_document(const std::string& entries, const std::string& rows_after_one = "") {
  PdfBuilder builder;
  EXPECT_EQ(builder.size(), kFirstObject);
  builder.object(1, "(one)");
  const std::size_t xref = builder.size();
  builder.stream(2, "/Type/XRef/W[1 4 2]/Root 1 0 R" + entries,
                 row(0, 0, 65535) + row(1, kFirstObject, 0) + row(1, static_cast<std::uint32_t>(xref), 0) +
                     rows_after_one);
  return builder.finish_with_startxref(xref);
}

TEST(ObjectNumbers, NumbersPastWhatTheFormatAllowsAreADamagedDocumentAtOpen) {
  struct Case {
    const char* name;
    Bytes input;
  };
  const Case cases[] = {
      {"a subsection from 4294967000", table_document("4294967000 1\n" + PdfBuilder::entry(9))},
      {"a subsection naming 4294967295", table_document("4294967295 1\n" + PdfBuilder::entry(9))},
      {"a subsection that wraps past 2^32",
       table_document("4294967295 2\n" + PdfBuilder::entry(9) + PdfBuilder::entry(9))},
      {"a subsection at 8388607", table_document("8388607 1\n" + PdfBuilder::entry(9))},
      {"a subsection whose last number is 8388607", table_document("8388600 8\n" +
                                                                   [] {
                                                                     std::string lines;
                                                                     for (int i = 0; i < 8; ++i)
                                                                       lines += PdfBuilder::entry(9);
                                                                     return lines;
                                                                   }())},
      {"an empty subsection at 8388607", table_document("8388607 0\n")},
      {"an in-use entry of generation 65536", table_document("4 1\n0000000009 65536 n \n")},
      {"a table Size past the last number", table_document("", "<</Size 8388608/Root 1 0 R>>")},
      {"a negative table Size", table_document("", "<</Size -1/Root 1 0 R>>")},
      {"a trailer reference to 9999999 0 R", table_document("", "<</Size 4/Root 9999999 0 R>>")},
      {"a trailer reference of generation 65536", table_document("", "<</Size 4/Root 1 65536 R>>")},
      {"a stream Index pair that overflows", stream_document("/Size 3/Index[9223372036854775807 3]")},
      {"a stream Index pair past the last number", stream_document("/Size 3/Index[0 2 8388606 2]")},
      {"a stream Index pair from 8388607", stream_document("/Size 3/Index[0 3 8388607 0]")},
      {"a stream Size past the last number", stream_document("/Size 8388608")},
      {"a stream W beyond eight bytes", stream_document("/Size 3/W[1 9223372036854775807 2]")},
      {"a stream W that is negative", stream_document("/Size 3/W[1 -4 2]")},
  };
  for (const Case& c : cases) {
    auto document = open(c.input);
    ASSERT_FALSE(document.has_value()) << c.name;
    EXPECT_EQ(document.error().text, kDamagedTable) << c.name;
  }
}

TEST(ObjectNumbers, TheLargestNumbersTheFormatAllowsAreRead) {
  // Object 8388606's entry points at object 1: the number is read and looked up.
  auto table = open(table_document("8388606 1\n" + PdfBuilder::entry(kFirstObject),
                                   "<</Size 8388607/Root 1 0 R/Info 8388606 65535 R>>"));
  ASSERT_TRUE(table.has_value()) << table.error().text;
  EXPECT_EQ(table->highest_object_number(), 8388606u);
  EXPECT_EQ(lookup(*table, {8388606, 0}), "error: found object ID does not match expected object ID");

  auto stream =
      open(stream_document("/Size 8388607/Index[0 3 8388605 2]", row(1, kFirstObject, 0) + row(2, 2, 0)));
  ASSERT_TRUE(stream.has_value()) << stream.error().text;
  EXPECT_EQ(stream->highest_object_number(), 8388606u);
  EXPECT_EQ(lookup(*stream, {8388605, 0}), "error: found object ID does not match expected object ID");
}

// A number that a lookup meets, not the opening: in an object, an object stream's header, a
// compressed entry or an object header.
TEST(ObjectNumbers, NumbersPastWhatTheFormatAllowsFailTheLookupThatMeetsThem) {
  PdfBuilder builder;
  builder.object(1, "<</Type/Catalog/Pages 9999999 0 R>>");
  builder.object(2, "[1 0 R 2 65536 R]");
  builder.mark(4).raw("4 65536 obj\n(four)\nendobj\n");
  const std::string text = to_string(builder.bytes());
  auto document = open(builder.finish_with_table("<</Size 5/Root 1 0 R>>"));
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(lookup(*document, {1, 0}),
            "error: invalid indirect object at byte offset " + std::to_string(text.find("1 0 obj")));
  EXPECT_EQ(lookup(*document, {2, 0}),
            "error: invalid indirect object at byte offset " + std::to_string(text.find("2 0 obj")));
  EXPECT_EQ(lookup(*document, {4, 0}), "error: found object ID does not match expected object ID");

  // Object 6 is kept in "object stream" 8388607.
  auto compressed =
      open(stream_document("/Size 7", row(0, 0, 0) + row(0, 0, 0) + row(0, 0, 0) + row(2, 8388607, 0)));
  ASSERT_TRUE(compressed.has_value()) << compressed.error().text;
  EXPECT_EQ(lookup(*compressed, {6, 0}), std::string("error: ") + kDamagedTable);
}

TEST(ObjectNumbers, AnObjectStreamHeaderPastTheLastNumberIsABadHeader) {
  PdfBuilder builder;
  builder.object(1, "(one)");
  const std::size_t objects = builder.size();
  builder.stream(3, "/Type/ObjStm/N 1/First 10", "8388607 0 (inside)");
  const std::size_t xref = builder.size();
  builder.stream(4, "/Type/XRef/W[1 4 2]/Size 6/Root 1 0 R",
                 row(0, 0, 65535) + row(1, kFirstObject, 0) + row(0, 0, 0) +
                     row(1, static_cast<std::uint32_t>(objects), 0) +
                     row(1, static_cast<std::uint32_t>(xref), 0) + row(2, 3, 0));
  const Bytes bytes = builder.finish_with_startxref(xref);
  auto document = open(bytes);
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(lookup(*document, {5, 0}), "error: invalid object stream: bad object offsets in stream 3 0");
}

// Subsections that overlap: the earlier one in the table has the entry, wherever the later ones
// start and end.
TEST(ObjectNumbers, OverlappingSubsectionsLeaveEachNumberToTheEarliest) {
  PdfBuilder builder;
  for (std::uint32_t number = 1; number <= 6; ++number)
    builder.object(number, "(object " + std::to_string(number) + ")");
  const auto at = [&](std::uint32_t number) { return PdfBuilder::entry(*builder.offset_of(number)); };
  // 3 and 4 first; then 2 to 5, whose 3 and 4 point at object 1 and are not used; then 1 to 6,
  // whose 2 to 5 point at object 1.
  auto document = open(builder.finish_with_written_table(
      "xref\n0 1\n0000000000 65535 f \n3 2\n" + at(3) + at(4) + "2 4\n" + at(2) + at(1) + at(1) + at(5) +
          "1 6\n" + at(1) + at(1) + at(1) + at(1) + at(1) + at(6),
      "<</Size 7>>"));
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(document->highest_object_number(), 6u);
  for (std::uint32_t number = 1; number <= 6; ++number) {
    EXPECT_EQ(lookup(*document, {number, 0}), "(object " + std::to_string(number) + ")") << number;
  }
  EXPECT_EQ(lookup(*document, {7, 0}), "error: missing xref entry");
}

// Index ranges out of order and overlapping: the first range with a row not of a reserved type
// for a number gives its entry.
TEST(ObjectNumbers, OverlappingStreamRangesLeaveReservedRowsToLaterRanges) {
  PdfBuilder builder;
  const std::size_t one = builder.size();
  builder.object(1, "(one)");
  const std::size_t two = builder.size();
  builder.object(2, "(two)");
  const std::size_t xref = builder.size();
  const auto o = static_cast<std::uint32_t>(one);
  const auto t = static_cast<std::uint32_t>(two);
  // Ranges: 2 (reserved), then 1 to 2 (one, two), then 0 to 3 (free, two, one, xref).
  builder.stream(3, "/Type/XRef/W[1 4 2]/Size 4/Index[2 1 1 2 0 4]/Root 1 0 R",
                 row(9, 0, 0) + row(1, o, 0) + row(1, t, 0) + row(0, 0, 65535) + row(1, t, 0) + row(1, o, 0) +
                     row(1, static_cast<std::uint32_t>(xref), 0));
  const Bytes bytes = builder.finish_with_startxref(xref);
  auto document = open(bytes);
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(lookup(*document, {1, 0}), "(one)");
  EXPECT_EQ(lookup(*document, {2, 0}), "(two)");
  EXPECT_EQ(lookup(*document, {0, 0}), "error: object ID 0 0 not found");
  EXPECT_EQ(lookup(*document, {4, 0}), "error: missing xref entry");
}

// A long run whose first and last entries lie where entries of 20 bytes put them but whose
// middle is a byte off (one entry a byte long, a later one a byte short): every entry reads
// right, looked up from the end backwards and then forwards, and a damaged entry where the
// entries line up again harms only its own lookup.
TEST(ObjectNumbers, AShiftedRunReadsEveryEntryRightInAnyOrder) {
  constexpr std::uint32_t kObjects = 2000;
  PdfBuilder builder;
  for (std::uint32_t number = 1; number <= kObjects; ++number) {
    builder.object(number, "(object " + std::to_string(number) + ")");
  }
  std::string table = "xref\n0 " + std::to_string(kObjects + 1) + "\n0000000000 65535 f \n";
  for (std::uint32_t number = 1; number <= kObjects; ++number) {
    std::string line = PdfBuilder::entry(*builder.offset_of(number));
    if (number == 10) line.insert(line.size() - 1, " ");          // a byte long
    if (number == kObjects - 10) line.erase(line.size() - 2, 1);  // a byte short
    if (number == kObjects - 5) line[3] = 'x';
    table += line;
  }
  auto document =
      open(builder.finish_with_written_table(table, "<</Size " + std::to_string(kObjects + 1) + ">>"));
  ASSERT_TRUE(document.has_value()) << document.error().text;
  const auto expected = [](std::uint32_t number) {
    return number == kObjects - 5 ? std::string("error: ") + kDamagedTable
                                  : "(object " + std::to_string(number) + ")";
  };
  EXPECT_EQ(lookup(*document, {500, 0}), expected(500));
  for (std::uint32_t number = kObjects; number >= 1; --number) {
    ASSERT_EQ(lookup(*document, {number, 0}), expected(number)) << number;
  }
  for (std::uint32_t number = 1; number <= kObjects; ++number) {
    ASSERT_EQ(lookup(*document, {number, 0}), expected(number)) << number;
  }
}

// Forty updates, each giving one object a new body, one more that frees object 45, and a last
// stream section whose rows for objects 1 to 3 are of a reserved type: each number is answered
// by the newest section that has an entry for it.
TEST(ObjectNumbers, ALongChainOfUpdatesAnswersEachNumberFromItsNewestSection) {
  PdfBuilder builder;
  for (std::uint32_t number = 1; number <= 50; ++number)
    builder.object(number, "(object " + std::to_string(number) + ")");
  std::size_t prev = builder.size();
  builder.finish_with_table("<</Size 51>>");
  // Each section's table, from "xref" on, after its objects.
  const auto add_section = [&](const std::string& table) {
    const std::size_t xref = builder.size();
    builder.finish_with_written_table("xref\n" + table, "<</Size 51/Prev " + std::to_string(prev) + ">>");
    prev = xref;
  };
  for (std::uint32_t number = 1; number <= 40; ++number) {
    const std::size_t offset = builder.size();
    builder.object(number, "(update " + std::to_string(number) + ")");
    add_section(std::to_string(number) + " 1\n" + PdfBuilder::entry(offset));
  }
  add_section("45 1\n0000000000 00001 f \n");
  const std::size_t stream = builder.size();
  builder.stream(60, "/Type/XRef/W[1 4 2]/Index[1 3 60 1]/Size 61/Prev " + std::to_string(prev),
                 row(7, 0, 0) + row(7, 0, 0) + row(7, 0, 0) + row(1, static_cast<std::uint32_t>(stream), 0));

  auto document = open(builder.finish_with_startxref(stream));
  ASSERT_TRUE(document.has_value()) << document.error().text;
  EXPECT_EQ(document->highest_object_number(), 60u);
  for (std::uint32_t number = 1; number <= 50; ++number) {
    const std::string expected = number == 45   ? "error: object ID 45 0 not found"
                                 : number <= 40 ? "(update " + std::to_string(number) + ")"
                                                : "(object " + std::to_string(number) + ")";
    EXPECT_EQ(lookup(*document, {number, 0}), expected) << number;
  }
  EXPECT_EQ(lookup(*document, {51, 0}), "error: missing xref entry");
}

// A broken object stream is answered the same for each object in it, every time; a failure
// that came from how deeply the lookup was nested is not kept for the next lookup. Object 1 is
// the head of a chain of 31 streams, each with an indirect Length, the last one object 100,
// kept in object stream 50: reached through the chain, stream 50 lies past the nesting limit.
TEST(ObjectNumbers, ObjectStreamFailuresAreKeptOnlyWhenTheDocumentAloneCausesThem) {
  PdfBuilder builder;
  for (std::uint32_t number = 1; number <= 31; ++number) {
    const std::uint32_t length = number < 31 ? number + 1 : 100;
    builder.mark(number).raw(std::to_string(number) + " 0 obj\n<</Length " + std::to_string(length) +
                             " 0 R>>stream\nlink\nendstream\nendobj\n");
  }
  builder.stream(50, "/Type/ObjStm/N 1/First 6", "100 0 4");
  builder.object(51, "(not a stream)");
  const std::size_t xref = builder.size();
  const auto at = [&](std::uint32_t number) {
    return static_cast<std::uint32_t>(*builder.offset_of(number));
  };
  std::string rows = row(0, 0, 65535);
  for (std::uint32_t number = 1; number <= 31; ++number) rows += row(1, at(number), 0);
  rows += row(1, at(50), 0) + row(1, at(51), 0) + row(2, 50, 0) + row(2, 51, 0) + row(2, 51, 1) +
          row(1, static_cast<std::uint32_t>(xref), 0);
  builder.stream(104, "/Type/XRef/W[1 4 2]/Size 105/Index[0 32 50 2 100 2 103 2]", rows);
  auto document = open(builder.finish_with_startxref(xref));
  ASSERT_TRUE(document.has_value()) << document.error().text;

  const std::string chain = lookup(*document, {1, 0});
  EXPECT_EQ(chain.substr(0, 10), "<</Length ") << chain;
  EXPECT_EQ(lookup(*document, {100, 0}), "4");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lookup(*document, {101, 0}), "error: invalid object stream: object 51 0 is not a stream");
    EXPECT_EQ(lookup(*document, {103, 0}), "error: invalid object stream: object 51 0 is not a stream");
  }
}

// Streams whose Length is wrong end at the next "endstream", whichever order they are read in;
// one with none after it is an error.
TEST(ObjectNumbers, StreamsWithoutAUsableLengthEndAtTheNextEndstream) {
  PdfBuilder builder;
  for (std::uint32_t number = 1; number <= 3; ++number) {
    builder.mark(number).raw(std::to_string(number) + " 0 obj\n<</Length 999>>stream\ncontent " +
                             std::to_string(number) + "\nendstream\nendobj\n");
  }
  const std::size_t last = builder.size();
  builder.mark(4).raw("4 0 obj\n<</Length 999>>stream\nno end\nendobj\n");
  const std::string text = to_string(builder.bytes());
  auto document = open(builder.finish_with_table("<</Size 5>>"));
  ASSERT_TRUE(document.has_value()) << document.error().text;
  for (std::uint32_t number = 3; number >= 1; --number) {
    auto object = document->get_object({number, 0});
    ASSERT_TRUE(object.has_value()) << object.error().text;
    ASSERT_TRUE(object->is<Stream>());
    EXPECT_EQ(to_string(object->get_if<Stream>()->content), "content " + std::to_string(number));
  }
  EXPECT_EQ(lookup(*document, {4, 0}), "error: invalid stream: no endstream after byte offset " +
                                           std::to_string(text.find("no end", last)));
}

}  // namespace
}  // namespace veltrano::pades
